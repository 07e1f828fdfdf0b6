// Saves on a disk that fills up: every writer of the program's files reports the failure, names the file and
// the system's reason, and leaves the previous file whole with nothing beside it. The full disk is a
// file-size limit in a forked child: every write past it fails as on a disk with that much room left.
#include "deploy/altcredentials.h"
#include "deploy/resultlistfile.h"
#include "deploy/shortcutdefinitions.h"
#include "deploy/tablefilesettings.h"
#include "inventory/machinetable.h"
#include "platform/widgets/exportwriters.h"
#include "platform/win/inifile.h"
#include "platform/win/winerror.h"
#include "platform/win/winfiles.h"
#include "tests/common/forkedchild.h"
#include "tests/common/testsupport.h"
#include "tests/deploy/deployfixtures.h"

#include <QDir>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace {

using deploytest::TempFolder;

class ManyRows : public TExportSource {
public:
    int ColumnCount() const override { return 2; }
    QString Caption(int c) const override { return c == 0 ? QStringLiteral("Machine") : QStringLiteral("Status"); }
    int RowCount() const override { return 300; }
    QVariant Value(int r, int c) const override {
        return c == 0 ? QVariant(QStringLiteral("PC-%1").arg(r, 5, 10, QLatin1Char('0'))) : QVariant("Done");
    }
    QString Text(int r, int c) const override { return Value(r, c).toString(); }
};

struct TWriterCase {
    const char* Name;
    const char* File;
    /// Writes some kilobytes over path; empty when the writer reported success, else its message (or "failed"
    /// where the writer gives a code only).
    std::function<QString(const QString& path, const QString& folder)> Write;
    /// The previous file, where the writer reads it first.
    const char* PreviousFixture = nullptr;
    /// The full disk's reason is the Windows system message (a writer of the Windows layer), not the system's own text.
    bool WindowsReasons = false;
    /// The files the writer saves beside File, each on its own (fixtures of the same names, in place before).
    std::vector<const char*> Beside = {};
};

/// The reasons a message must give for a full disk and for a read-only file.
QString FullDiskReason(const TWriterCase& c) {
    return c.WindowsReasons ? RawSystemMessage(ERROR_DISK_FULL).trimmed()
                            : QString::fromLocal8Bit(std::strerror(EFBIG));
}

// Every save says so alike, the settings file's too.
QString ReadOnlyReason(const TWriterCase&) {
    return QStringLiteral("The file is read-only");
}

/// What is wrong with a writer's message for a failure: "" when it failed loudly, naming the file and the reason.
QString MessageFault(const QString& message, const QString& path, const QString& reason) {
    if (message.isEmpty())
        return QStringLiteral("the save reported success");
    if (message == QLatin1String("failed"))
        return {};
    if (!message.contains(QDir::toNativeSeparators(path)) && !message.contains(path))
        return QStringLiteral("the message does not name the file: ") + message;
    if (!message.contains(reason))
        return QStringLiteral("the message does not give the reason \"%1\": %2").arg(reason, message);
    return {};
}

QString Failed(bool ok) {
    return ok ? QString() : QStringLiteral("failed");
}

const std::vector<TWriterCase>& WriterCases() {
    static const std::vector<TWriterCase> cases = {
        {"settings file", "Settings.ini",
         [](const QString& path, const QString&) {
             try {
                 TIniFile(path).WriteString(QStringLiteral("Settings"), QStringLiteral("Columns"),
                                            QString(6000, QLatin1Char('c')));
                 return QString();
             } catch (const EIniFileException& e) {
                 return e.Message();
             }
         },
         nullptr, true},
        {"machine list", "Machines.nml",
         [](const QString& path, const QString&) {
             TkbmMemTable machines(QStringLiteral("tbMachineData"));
             SetupMachineTable(machines);
             const auto format = MakeMainBinaryFormat();
             for (int i = 0; i < 100; ++i) {
                 machines.Append();
                 machines.Field(mfMachineName)->SetValue(QStringLiteral("PC-%1").arg(i, 5, 10, QLatin1Char('0')));
                 machines.Post();
             }
             try {
                 machines.SaveToFileViaFormat(path, format.get());
                 return QString();
             } catch (const EMemTableError& e) {
                 return e.Message();
             }
         }},
        {"definitions file",
         "ShortCut_Normal.dat",
         [](const QString&, const QString& folder) {
             TShortcutDefinitions definitions;
             definitions.SetFolder(folder);
             definitions.LoadShortcutTables(true);
             for (int i = 0; i < 40; ++i) {
                 TShortcutDefinitionRecord added = DemoNormalDefinition();
                 added.ShortCutName = QStringLiteral("Notepad %1").arg(i);
                 definitions.AddDefinition(added);
             }
             const TDefinitionSaveResult saved = definitions.SaveShortcutTables();
             return saved.Ok ? QString() : saved.Error;
         },
         "ShortCut_Normal.dat",
         false,
         {"ShortCut_FileCopy.dat", "ShortCut_DirectoryCopy.dat"}},
        {"result list file", "Results.lvf",
         [](const QString& path, const QString&) {
             std::vector<TResultListItem> items(300);
             for (TResultListItem& item : items)
                 item = {QStringLiteral("PC-00001"), {QStringLiteral("Done"), QStringLiteral("0")}, 1};
             return SaveResultListFile(items, path).Error;
         }},
        {"credentials table file", "AlternateCredentials.acr",
         [](const QString&, const QString& folder) {
             TAltCredentials credentials;
             credentials.SetFolder(folder);
             credentials.Load();
             for (int i = 0; i < 60; ++i)
                 credentials.StoreFromEditor(emAdd, QStringLiteral("DOMAIN%1").arg(i), QStringLiteral("Administrator"),
                                             QStringLiteral("Secret%1").arg(i), QStringLiteral("Lab machines"));
             return credentials.Save().Error;
         },
         "AlternateCredentials.acr"},
        {"exported rows", "Machines.csv",
         [](const QString& path, const QString&) {
             QString error;
             return ExportRows(efCsv, ManyRows(), path, {}, &error) ? QString() : error;
         }},
        {"local file copy", "Copied.bin",
         [](const QString& path, const QString& folder) {
             const QString source = QDir(folder).filePath(QStringLiteral("source.bin"));
             // Written before the limit: the copy is what meets the full disk.
             return Failed(CopyFile(source, path, false));
         }},
    };
    return cases;
}

// The file the case writes over, as it was before, the files saved beside it and the source a copy reads; the
// previous file's bytes.
QByteArray WritePreviousFiles(const TWriterCase& c, const TempFolder& folder, const QString& path) {
    const QByteArray previous = c.PreviousFixture ? deploytest::Fixture(c.PreviousFixture)
                                                  : QByteArray("the previous file, which must survive");
    testsupport::WriteFile(path, previous);
    testsupport::WriteFile(folder.File(QStringLiteral("source.bin")), QByteArray(9000, 's'));
    for (const char* beside : c.Beside)
        folder.CopyFixture(beside, QString::fromLatin1(beside));
    return previous;
}

TEST(FullDisk, EverySaveFailsLoudlyAndKeepsThePreviousFileWhole) {
    for (const rlim_t room : {rlim_t(0), rlim_t(3000)}) {
        for (const TWriterCase& c : WriterCases()) {
            SCOPED_TRACE(std::string(c.Name) + ", room " + std::to_string(room));
            TempFolder folder;
            const QString path = folder.File(QString::fromLatin1(c.File));
            const QByteArray previous = WritePreviousFiles(c, folder, path);
            const QStringList before = QDir(folder.Path()).entryList(QDir::Files | QDir::Hidden);

            const int code = testsupport::RunInChild(
                [&] {
                    const QString fault = MessageFault(c.Write(path, folder.Path()), path, FullDiskReason(c));
                    if (!fault.isEmpty())
                        ADD_FAILURE() << fault.toStdString();
                    return fault.isEmpty() ? 0 : 1;
                },
                room);
            EXPECT_EQ(code, 0);
            EXPECT_EQ(testsupport::ReadFile(path), previous);
            EXPECT_EQ(QDir(folder.Path()).entryList(QDir::Files | QDir::Hidden), before) << "a file was left behind";
        }
    }
}

} // namespace

namespace {

// A file that nobody may write to is read-only, as a file with the read-only attribute is on Windows: no save
// replaces it, also as root (whom the system would let), and the message names the file and the reason.
TEST(ReadOnlyFile, EverySaveRefusesItWithTheReasonAndKeepsItAsItIs) {
    for (const TWriterCase& c : WriterCases()) {
        SCOPED_TRACE(c.Name);
        TempFolder folder;
        const QString path = folder.File(QString::fromLatin1(c.File));
        const QByteArray previous = WritePreviousFiles(c, folder, path);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        const QStringList before = QDir(folder.Path()).entryList(QDir::Files | QDir::Hidden);

        SetLastError(ERROR_SUCCESS);
        const QString message = c.Write(path, folder.Path());
        EXPECT_EQ(MessageFault(message, path, ReadOnlyReason(c)), QString());
        if (message == QLatin1String("failed")) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        }
        EXPECT_EQ(testsupport::ReadFile(path), previous);
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0444u);
        EXPECT_EQ(QDir(folder.Path()).entryList(QDir::Files | QDir::Hidden), before) << "a file was left behind";
    }
}

} // namespace
