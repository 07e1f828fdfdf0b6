// Saves on a disk that fills up: every writer of the program's files reports the failure, names the file and
// the system's reason, and leaves the previous file whole with nothing beside it. The full disk is a
// file-size limit in a forked child: every write past it fails as on a disk with that much room left.
#include "deploy/altcredentials.h"
#include "deploy/resultlistfile.h"
#include "platform/widgets/exportwriters.h"
#include "platform/win/inifile.h"
#include "platform/win/winfiles.h"
#include "tests/common/forkedchild.h"
#include "tests/common/testsupport.h"
#include "tests/deploy/deployfixtures.h"

#include <QDir>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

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
};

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
             } catch (const EIniFileException&) {
                 return QStringLiteral("failed");
             }
         }},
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

TEST(FullDisk, EverySaveFailsLoudlyAndKeepsThePreviousFileWhole) {
    for (const rlim_t room : {rlim_t(0), rlim_t(3000)}) {
        for (const TWriterCase& c : WriterCases()) {
            SCOPED_TRACE(std::string(c.Name) + ", room " + std::to_string(room));
            TempFolder folder;
            const QString path = folder.File(QString::fromLatin1(c.File));
            const QByteArray previous = c.PreviousFixture ? deploytest::Fixture(c.PreviousFixture)
                                                          : QByteArray("the previous file, which must survive");
            testsupport::WriteFile(path, previous);
            testsupport::WriteFile(folder.File(QStringLiteral("source.bin")), QByteArray(9000, 's'));
            const QStringList before = QDir(folder.Path()).entryList(QDir::Files | QDir::Hidden);

            const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
            const int code = testsupport::RunInChild(
                [&] {
                    const QString message = c.Write(path, folder.Path());
                    if (message.isEmpty())
                        return 1; // reported success
                    if (message != QLatin1String("failed") &&
                        !(message.contains(QDir::toNativeSeparators(path)) || message.contains(path)))
                        return 2; // the message does not name the file
                    if (message != QLatin1String("failed") && !message.contains(reason))
                        return 5; // nor the system's reason
                    return 0;
                },
                room);
            EXPECT_NE(code, 1) << "the save reported success";
            EXPECT_NE(code, 2) << "the message does not name the file";
            EXPECT_NE(code, 5) << "the message does not give the system's reason";
            EXPECT_EQ(code, 0);
            EXPECT_EQ(testsupport::ReadFile(path), previous);
            EXPECT_EQ(QDir(folder.Path()).entryList(QDir::Files | QDir::Hidden), before) << "a file was left behind";
        }
    }
}

} // namespace
