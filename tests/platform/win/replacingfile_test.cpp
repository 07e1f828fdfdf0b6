// The checked replacing write under every save: a save cut short at any point leaves the previous file
// whole, the next write of the same file clears what a dead process left, password files are owner-only,
// and a failure carries the system's reason.
#include "platform/base/replacingfile.h"
#include "tests/common/forkedchild.h"
#include "tests/common/testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

mode_t ModeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode & 07777;
}

TEST(ReplacingFile, ASaveCutShortAnywhereLeavesThePreviousFileAndTheNextSaveClearsItsLeftover) {
    struct Case {
        const char* Point;
        qsizetype LeftoverSize; // what of the new content the leftover holds
        std::function<void(TReplacingFile&)> Cut;
    };
    const QByteArray next(20000, 'n');
    const Case cases[] = {
        {"after opening", 0, [](TReplacingFile&) { ::_exit(0); }},
        {"in the middle of writing", 7000,
         [&](TReplacingFile& file) {
             file.Write(next.left(7000));
             ::_exit(0);
         }},
        {"before the rename", 20000,
         [&](TReplacingFile& file) {
             TReplacingFile::SetTestPoint([](const char* point, const QString&) {
                 if (std::strcmp(point, "written") == 0)
                     ::_exit(0);
             });
             file.Write(next);
             file.Commit();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Point);
        QTemporaryDir dir;
        const QString target = QDir(dir.path()).filePath(QStringLiteral("Machines.nml"));
        const QString other = QDir(dir.path()).filePath(QStringLiteral("Other.nml"));
        testsupport::WriteFile(target, "previous");
        testsupport::RunInChild([&] {
            TReplacingFile file(target, TReplacingFile::ForcedWrite);
            if (!file.Open())
                return 1;
            c.Cut(file);
            return 2;
        });
        EXPECT_EQ(testsupport::ReadFile(target), "previous");
        const QStringList leftovers = TReplacingFile::Leftovers(target);
        ASSERT_EQ(leftovers.size(), 1);
        EXPECT_EQ(testsupport::ReadFile(leftovers[0]).size(), c.LeftoverSize);
        EXPECT_TRUE(TReplacingFile::Leftovers(other).isEmpty()) << "another file's leftovers are its own";

        // A passing file of this target that a running process (this one) is writing stays; so does the other
        // file's leftover.
        const QString live =
            QDir(dir.path()).filePath(QStringLiteral(".karvelo-writing.%1.999.Machines.nml").arg(qint64(::getpid())));
        const QString othersLeftover =
            QDir(dir.path())
                .filePath(QStringLiteral(".karvelo-writing.%1.1.Other.nml").arg(testsupport::EndedProcessId()));
        testsupport::WriteFile(live, "live");
        testsupport::WriteFile(othersLeftover, "other");
        TReplacingFile again(target);
        ASSERT_TRUE(again.Open());
        ASSERT_TRUE(again.Write("newest"));
        ASSERT_TRUE(again.Commit());
        EXPECT_EQ(testsupport::ReadFile(target), "newest");
        QStringList expected{QFileInfo(live).fileName(), QFileInfo(othersLeftover).fileName(), "Machines.nml"};
        expected.sort();
        EXPECT_EQ(Entries(dir.path()), expected);
    }
    TReplacingFile::SetTestPoint({});
}

// A passing file that nobody may write to is one the program keeps there on purpose (a list it could not rename): the
// next write of the target leaves it, whoever writes, while it still clears the writable leftovers beside it; the
// leftovers found for a recovery include it.
TEST(ReplacingFile, TheNextSaveLeavesAReadOnlyLeftoverOfADeadProcess) {
    QTemporaryDir dir;
    const QString target = QDir(dir.path()).filePath(QStringLiteral("Machines.nml"));
    const qint64 ended = testsupport::EndedProcessId();
    const QString kept = QDir(dir.path()).filePath(QStringLiteral(".karvelo-writing.%1.1.Machines.nml").arg(ended));
    const QString cleared = QDir(dir.path()).filePath(QStringLiteral(".karvelo-writing.%1.2.Machines.nml").arg(ended));
    testsupport::WriteFile(kept, "kept list");
    testsupport::WriteFile(cleared, "half a list");
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0444), 0);
    EXPECT_EQ(TReplacingFile::Leftovers(target).size(), 2);
    TReplacingFile file(target);
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Write("newest"));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(testsupport::ReadFile(kept), "kept list");
    EXPECT_FALSE(QFile::exists(cleared));
    EXPECT_EQ(TReplacingFile::Leftovers(target), QStringList({kept}));
}

// A named pipe in the target's place is no file to replace: the save is refused with the reason a read of it gives,
// and the pipe stays, with no passing file beside it.
TEST(ReplacingFile, ANamedPipeInTheTargetsPlaceIsRefusedAndStays) {
    QTemporaryDir dir;
    const QString target = QDir(dir.path()).filePath(QStringLiteral("Machines.nml"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    TReplacingFile file(target);
    EXPECT_FALSE(file.Open());
    EXPECT_EQ(file.Error(), EINVAL);
    EXPECT_EQ(file.ErrorString(), QStringLiteral("It is a named pipe, not a file"));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList({"Machines.nml"}));
}

TEST(ReplacingFile, PasswordFilesAreOwnerOnlyAndOtherFilesKeepTheirMode) {
    QTemporaryDir dir;
    const QString fresh = QDir(dir.path()).filePath(QStringLiteral("fresh.acr"));
    const QString wide = QDir(dir.path()).filePath(QStringLiteral("wide.acr"));
    const QString kept = QDir(dir.path()).filePath(QStringLiteral("kept.ini"));
    testsupport::WriteFile(wide, "old");
    testsupport::WriteFile(kept, "old");
    ::chmod(QFile::encodeName(wide).constData(), 0644);
    ::chmod(QFile::encodeName(kept).constData(), 0640);
    for (const auto& [path, options] : {std::pair{fresh, int(TReplacingFile::OwnerOnly)},
                                        std::pair{wide, int(TReplacingFile::OwnerOnly)}, std::pair{kept, 0}}) {
        TReplacingFile file(path, options);
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write("new"));
        ASSERT_TRUE(file.Commit());
    }
    EXPECT_EQ(ModeOf(fresh), 0600u);
    EXPECT_EQ(ModeOf(wide), 0600u) << "an existing file of wider access is replaced owner-only";
    EXPECT_EQ(ModeOf(kept), 0640u);
}

TEST(ReplacingFile, AFailedWriteGivesTheSystemsReasonAndLeavesNothing) {
    QTemporaryDir dir;
    const QString target = QDir(dir.path()).filePath(QStringLiteral("Results.lvf"));
    testsupport::WriteFile(target, "previous");
    const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
    const int code = testsupport::RunInChild(
        [&] {
            TReplacingFile file(target, TReplacingFile::ForcedWrite);
            if (!file.Open())
                return 1;
            if (file.Write(QByteArray(5000, 'x')))
                return 2;
            return file.ErrorString() == reason ? 0 : 3;
        },
        1000);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(testsupport::ReadFile(target), "previous");
    EXPECT_EQ(Entries(dir.path()), QStringList({"Results.lvf"}));
}

} // namespace
