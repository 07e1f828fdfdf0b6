// The program's network at start: a missing folder becomes a copy of the demo network and is opened; a folder
// that cannot be prepared or opened is reported in a message box with the folder and the reason, and is left
// as it was.
#include "deploy/programnetwork.h"
#include "platform/simnet/simnet.h"
#include "platform/widgets/dialogseam.h"
#include "tests/common/testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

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
