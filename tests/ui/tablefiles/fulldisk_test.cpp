// Saves on a file system that is really full: a small tmpfs mounted for the test (root only).
#include "tabletestsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace tablefiles_test;

namespace {

/// A 64 KiB tmpfs over a temporary folder, unmounted again at the end.
class SmallFileSystem {
public:
    SmallFileSystem() {
        // Mounting needs root; without it, or without a temporary folder, Mounted stays false and
        // the test skips.
        if (geteuid() != 0 || !m_dir.isValid())
            return;
        // size=64k caps the tmpfs so Fill can use it up quickly.
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallFileSystem() {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }
    QString FilePath(const QString& name) const { return m_dir.filePath(name); }
    QStringList Files() const {
        // Hidden files are listed too, so a leftover temporary file whose name starts with a dot
        // would still show.
        QStringList files = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
        files.sort();
        return files;
    }

    /// Writes a filler file until no byte more fits.
    void Fill() {
        QFile filler(FilePath("filler"));
        // Unbuffered, so each write reaches the file system at once and a failed write is seen
        // right away.
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        // Whole blocks until one fails, then single bytes, so not one byte of room is left.
        while (filler.write(block) == block.size()) {
        }
        while (filler.write("x", 1) == 1) {
        }
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

} // namespace

TEST(TableFileSave, AFullDiskKeepsThePreviousFileAndReportsTheFailure) {
    struct Case {
        const char* file;
        std::function<std::unique_ptr<TMemTableFormat>()> format;
    };
    const Case cases[] = {
        {"Queue.mdf",
         [] {
             auto format = std::make_unique<TkbmBinaryStreamFormat>();
             // The binary format takes the program's settings before it saves.
             UseProgramSettings(*format);
             return format;
         }},
        {"ShortCut_Normal.dat", [] { return std::make_unique<TkbmCSVStreamFormat>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SmallFileSystem disk;
        if (!disk.Mounted())
            GTEST_SKIP() << "needs root and a tmpfs mount";
        auto format = c.format();
        auto table = QueueTable();
        table->Append();
        table->FieldByName("MachineName")->SetAsString("PC-01");
        table->Post();
        const QString path = disk.FilePath(c.file);
        // The first save runs while there is still room and gives the file that must survive the
        // later failure.
        table->SaveToFileViaFormat(path, format.get());
        const QByteArray previous = testsupport::ReadFile(path);
        ASSERT_FALSE(previous.isEmpty());

        disk.Fill();
        table->Append();
        table->FieldByName("MachineName")->SetAsString("PC-02");
        table->Post();
        try {
            // This save cannot fit; it must throw and leave the previous file untouched.
            table->SaveToFileViaFormat(path, format.get());
            ADD_FAILURE() << "a save to a full disk reported success";
        } catch (const EMemTableError& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot write file \"%1\".").arg(path)))
                << e.Message().toStdString();
        }
        EXPECT_EQ(testsupport::ReadFile(path), previous);
        // Only the saved file and the filler remain, so the failed save left no temporary file
        // behind.
        EXPECT_EQ(disk.Files(), QStringList({QString::fromLatin1(c.file), "filler"})); // no temporary file left
        EXPECT_FALSE(table->TableLock().IsLocked());
        // Both records stay in memory after the failure.
        EXPECT_EQ(table->RecordCount(), 2);
    }
}
