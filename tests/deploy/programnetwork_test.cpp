// The program's network at start: a missing folder becomes a copy of the demo network and is opened; a folder
// that cannot be prepared or opened is reported in a message box with the folder and the reason, and is left
// as it was.
#include "deploy/programnetwork.h"
#include "platform/simnet/simnet.h"
#include "platform/widgets/dialogseam.h"
#include "tests/common/forkedchild.h"
#include "tests/common/testsupport.h"
#include "tests/common/unreadablefile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sys/stat.h>

namespace {

// Every file below the folder with a hash of its contents.
std::map<QString, QByteArray> Contents(const QString& folder) {
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        files[QDir(folder).relativeFilePath(path)] =
            f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1) : "dir";
    }
    return files;
}

} // namespace

TEST(ProgramNetwork, AMissingFolderBecomesTheDemoNetworkAndOpens) {
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    const QString folder = parent.filePath(QStringLiteral("network"));
    TScriptedDialogs dialogs;
    ASSERT_TRUE(OpenProgramNetwork(folder));
    EXPECT_TRUE(dialogs.Asked.empty());
    simnet::TSimNetwork& net = simnet::TSimNetwork::Shared();
    EXPECT_EQ(net.Folder(), QDir(folder).absolutePath());
    EXPECT_EQ(net.LocalMachineName(), QStringLiteral("ADMINPC"));
    EXPECT_GE(net.Machines().size(), 12u);
}

TEST(ProgramNetwork, AFolderThatCannotBeOpenedIsReportedAndLeftAsItWas) {
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    const struct {
        const char* Name;
        std::map<QString, QByteArray> Files; // what the folder holds
        const char* Reason;                  // what the message says of it
    } cases[] = {
        {"own", {{"notes.txt", "mine"}}, "the folder holds files but no network.json"},
        {"broken", {{"network.json", "{\"domains\": ["}}, "/broken/network.json: "},
        {"halfcopied",
         {{"network.json", "{\"localMachine\": \"PC1\"}"}, {"machines/PC1/HKLM.reg", "Windows Registry Editor"}},
         "/halfcopied/machines/PC1/machine.json: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString folder = parent.filePath(QString::fromLatin1(c.Name));
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const auto& [file, contents] : c.Files)
            testsupport::WriteFile(folder + u'/' + file, contents);
        const auto before = Contents(folder);
        simnet::TSimNetwork* shared = &simnet::TSimNetwork::Shared();

        TScriptedDialogs dialogs;
        EXPECT_FALSE(OpenProgramNetwork(folder));
        ASSERT_EQ(dialogs.Asked.size(), 1u);
        const TScriptedDialogs::TAsked& box = dialogs.Asked.front();
        EXPECT_EQ(box.Kind, QStringLiteral("message"));
        EXPECT_EQ(box.Icon, QMessageBox::Critical);
        EXPECT_EQ(box.Caption, QStringLiteral("Karvelo"));
        EXPECT_TRUE(box.Text.startsWith(QStringLiteral("Karvelo cannot open its network in \"%1\".").arg(folder)))
            << box.Text.toStdString();
        EXPECT_TRUE(box.Text.contains(QString::fromLatin1(c.Reason))) << box.Text.toStdString();
        EXPECT_TRUE(box.Text.endsWith(QStringLiteral("The program will close."))) << box.Text.toStdString();

        // Nothing was written into the folder or beside it, and the process's network is the one it had.
        EXPECT_EQ(Contents(folder), before);
        EXPECT_EQ(&simnet::TSimNetwork::Shared(), shared);
    }
    EXPECT_EQ(QDir(parent.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("broken"), QStringLiteral("halfcopied"), QStringLiteral("own")}));
}

// This computer's HKEY_LOCAL_MACHINE file that does not load (cut short, not a registry file, a named pipe in its
// place) is reported at start with the file and the reason; the program goes on with the network, and the file
// stays as it is. Each start runs in a child that an alarm ends, so a read that waits fails instead of hanging.
TEST(ProgramNetwork, AMachineHiveOfThisComputerThatDoesNotLoadIsReportedAndTheProgramGoesOn) {
    const struct {
        const char* Name;
        const char* Reason;
    } cases[] = {{"cut", "cut short"}, {"junk", "not a registry file"}, {"pipe", "named pipe"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir parent;
        const QString folder = parent.filePath(QStringLiteral("network"));
        ASSERT_TRUE(simnet::TSimNetwork::PrepareFolder(folder));
        const QString hklm = folder + QStringLiteral("/machines/ADMINPC/HKLM.reg");
        const QByteArray whole = testsupport::ReadFile(hklm);
        ASSERT_FALSE(whole.isEmpty());
        QFile::remove(hklm);
        const QByteArray damage = QByteArray(c.Name) == "cut"    ? whole.left(whole.lastIndexOf("\n\n") + 1)
                                  : QByteArray(c.Name) == "junk" ? QByteArray("\x01\x02 not a hive\n")
                                                                 : QByteArray();
        if (damage.isEmpty())
            ASSERT_EQ(::mkfifo(QFile::encodeName(hklm).constData(), 0600), 0);
        else
            testsupport::WriteFile(hklm, damage);

        const int step = testsupport::RunInChild([&] {
            ::alarm(20);
            TScriptedDialogs dialogs;
            if (!OpenProgramNetwork(folder))
                return 1;
            if (dialogs.Asked.size() != 1)
                return 2;
            const TScriptedDialogs::TAsked& box = dialogs.Asked.front();
            if (box.Icon != QMessageBox::Warning || box.Caption != QStringLiteral("Karvelo"))
                return 3;
            if (!box.Text.contains(QStringLiteral("HKEY_LOCAL_MACHINE")) || !box.Text.contains(hklm) ||
                !box.Text.contains(QLatin1StringView(c.Reason)))
                return 4;
            // The network is the program's, its other registries answer.
            simnet::TSimNetwork& net = simnet::TSimNetwork::Shared();
            return net.Folder() == QDir(folder).absolutePath() && net.FindMachine(u"PC-XP01") ? 0 : 5;
        });
        EXPECT_EQ(step, 0) << "1 = not opened, 2 = no message or more, 3 = another box, 4 = without the file or "
                              "the reason, 5 = another network, -1 = waited";
        if (damage.isEmpty())
            EXPECT_FALSE(QFileInfo(hklm).isFile());
        else
            EXPECT_EQ(testsupport::ReadFile(hklm), damage);
    }
}

// A file of the network larger than any of its kind can be (a sparse one costs no disk) is reported at start with
// its name and size, never read whole nor ending the program without a word: a network.json too large closes the
// program after its message, a hive of this computer or of its user too large is reported and the program goes on.
// Each start runs in a child that an alarm ends.
TEST(ProgramNetwork, AFileOfTheNetworkTooLargeForItsKindIsReportedAtStart) {
    const qint64 huge = qint64(64) << 30;
    const struct {
        const char* File;
        bool Opens;
        QMessageBox::Icon Icon;
        QString Reason;
    } cases[] = {
        {"network.json", false, QMessageBox::Critical,
         QStringLiteral("The file is %1 bytes; a network file is at most %2 bytes").arg(huge).arg(qint64(64) << 20)},
        {"machines/ADMINPC/HKLM.reg", true, QMessageBox::Warning,
         QStringLiteral("The file is %1 bytes; a hive file is at most %2 bytes").arg(huge).arg(qint64(256) << 20)},
        {"machines/ADMINPC/drives/C/Documents and Settings/netadmin/NTUSER.DAT", true, QMessageBox::Warning,
         QStringLiteral("The file is %1 bytes; a hive file is at most %2 bytes").arg(huge).arg(qint64(256) << 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        QTemporaryDir parent;
        const QString folder = parent.filePath(QStringLiteral("network"));
        ASSERT_TRUE(simnet::TSimNetwork::PrepareFolder(folder));
        const QString file = folder + u'/' + QString::fromLatin1(c.File);
        ASSERT_TRUE(QFile::resize(file, huge));
        const int step = testsupport::RunInChild([&] {
            ::alarm(30);
            TScriptedDialogs dialogs;
            if (OpenProgramNetwork(folder) != c.Opens)
                return 1;
            if (dialogs.Asked.size() != 1)
                return 2;
            const TScriptedDialogs::TAsked& box = dialogs.Asked.front();
            if (box.Icon != c.Icon || !box.Text.contains(QStringLiteral("%1: %2").arg(file, c.Reason)))
                return 3;
            return 0;
        });
        EXPECT_EQ(step, 0) << "1 = opened or not as it should, 2 = no message or more, 3 = another box or without the "
                              "file and its size, 4 = raised, -1 = aborted or held";
        EXPECT_EQ(QFileInfo(file).size(), huge);
    }
}

// This computer's user's hive that does not load (cut short, not a registry file, unreadable, a key added below its
// end line) is reported at start with the file and the reason, as the machine's is; the program goes on, and the
// file stays as it is.
TEST(ProgramNetwork, TheUsersHiveOfThisComputerThatDoesNotLoadIsReportedWithTheFileAndTheReason) {
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("network"));
    ASSERT_TRUE(simnet::TSimNetwork::PrepareFolder(folder));
    const QString hive =
        folder + QStringLiteral("/machines/ADMINPC/drives/C/Documents and Settings/netadmin/NTUSER.DAT");
    const QByteArray whole = testsupport::ReadFile(hive);
    ASSERT_EQ(whole.left(2), QByteArray("\xFF\xFE", 2));
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(whole.constData() + 2), (whole.size() - 2) / 2);
    const QString added = text + QStringLiteral("[HKEY_CURRENT_USER\\Software\\Added]\r\n\r\n");
    const struct {
        const char* Name;
        QByteArray Bytes; // empty: the whole file, which reads fail on
        const char* Reason;
    } cases[] = {
        {"cut", whole.left(whole.size() / 2 + (whole.size() / 2) % 2), "cut short"},
        {"junk", QByteArray("\x01\x02 not a hive\n"), "not a registry file"},
        {"unreadable", QByteArray(), "Is a directory"},
        {"a key below the end line",
         QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(added.utf16()), added.size() * 2),
         "text follows the end line \"; End of file\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray kept = c.Bytes.isEmpty() ? whole : c.Bytes;
        testsupport::WriteFile(hive, kept);
        std::optional<testsupport::TUnreadableFile> unreadable;
        if (c.Bytes.isEmpty())
            unreadable.emplace(hive);
        TScriptedDialogs dialogs;
        ASSERT_TRUE(OpenProgramNetwork(folder));
        ASSERT_EQ(dialogs.Asked.size(), 1u);
        const TScriptedDialogs::TAsked& box = dialogs.Asked.front();
        EXPECT_EQ(box.Icon, QMessageBox::Warning);
        EXPECT_TRUE(box.Text.startsWith(
            QStringLiteral("The registry of this computer's user (HKEY_CURRENT_USER) cannot be read:")))
            << box.Text.toStdString();
        EXPECT_TRUE(box.Text.contains(hive + QStringLiteral(": "))) << box.Text.toStdString();
        EXPECT_TRUE(box.Text.contains(QLatin1StringView(c.Reason))) << box.Text.toStdString();
        unreadable.reset();
        EXPECT_EQ(testsupport::ReadFile(hive), kept);
    }
}

// This computer's user's hive that cannot be written (a file nobody may write to) is told once at start, with the
// file and the reason; the program goes on, and the file stays as it is.
TEST(ProgramNetwork, TheUsersHiveOfThisComputerThatCannotBeWrittenIsToldOnce) {
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("network"));
    ASSERT_TRUE(simnet::TSimNetwork::PrepareFolder(folder));
    const QString hive =
        folder + QStringLiteral("/machines/ADMINPC/drives/C/Documents and Settings/netadmin/NTUSER.DAT");
    const QByteArray whole = testsupport::ReadFile(hive);
    ASSERT_TRUE(QFile::setPermissions(hive, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    TScriptedDialogs dialogs;
    ASSERT_TRUE(OpenProgramNetwork(folder));
    ASSERT_EQ(dialogs.Asked.size(), 1u);
    const TScriptedDialogs::TAsked& box = dialogs.Asked.front();
    EXPECT_EQ(box.Icon, QMessageBox::Warning);
    EXPECT_TRUE(box.Text.startsWith(
        QStringLiteral("The registry of this computer's user (HKEY_CURRENT_USER) cannot be written:")))
        << box.Text.toStdString();
    EXPECT_TRUE(box.Text.contains(hive + QStringLiteral(": The file is read-only"))) << box.Text.toStdString();
    EXPECT_EQ(testsupport::ReadFile(hive), whole);
}
