// Preparing a network folder from the demo network: processes that prepare one folder at the same moment
// each open a complete network, a folder of the user's own is never filled up, and nothing half-copied is
// left where a network is looked for.
#include "platform/simnet/simnet.h"
#include "tests/common/selfprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace simnet;

namespace {

const char* const kFolderVariable = "KARVELO_TEST_PREPARE_FOLDER";
const char* const kLateVariable = "KARVELO_TEST_PREPARE_LATE";

// What a complete copy holds: every file of the demo network with its size, and a network that opens with
// every machine.
void ExpectCompleteNetwork(const QString& folder) {
    const QString demoFolder = TSimNetwork::DemoNetworkFolder();
    QDirIterator it(demoFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString source = it.next();
        const QFileInfo copy(folder + u'/' + QDir(demoFolder).relativeFilePath(source));
        EXPECT_TRUE(copy.isFile() && copy.size() == it.fileInfo().size()) << copy.filePath().toStdString();
        ++files;
    }
    EXPECT_GT(files, 100);
    QString error;
    const auto demo = TSimNetwork::Load(demoFolder, &error);
    ASSERT_TRUE(demo) << error.toStdString();
    const auto net = TSimNetwork::Load(folder, &error);
    ASSERT_TRUE(net) << error.toStdString();
    EXPECT_EQ(net->Machines().size(), demo->Machines().size());
}

// Entries of a folder other than the given names: what preparing left behind.
QStringList OtherEntries(const QString& folder, const QStringList& expected) {
    QStringList other;
    for (const QString& name :
         QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!expected.contains(name))
            other << name;
    }
    return other;
}

} // namespace

// The helper process: waits for the word to start (a late helper then waits until the folder shows a
// network.json, as a process that starts while others are still copying), prepares the folder and opens what
// is there.
TEST(PrepareFolder, HelperPreparesAndOpens) {
    const QString folder = qEnvironmentVariable(kFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs as the helper of ProcessesPreparingOneFolderAtOnceEachOpenACompleteNetwork";
    QFile in;
    ASSERT_TRUE(in.open(stdin, QIODevice::ReadOnly));
    in.readLine(); // the helpers are released by the same line
    if (qEnvironmentVariableIsSet(kLateVariable)) {
        QDeadlineTimer deadline(60000);
        const QString marker = folder + QStringLiteral("/network.json");
        while (!QFileInfo::exists(marker) && !deadline.hasExpired())
            QThread::usleep(200);
        ASSERT_TRUE(QFileInfo::exists(marker)) << "nobody made the network";
    }
    QString error;
    ASSERT_TRUE(TSimNetwork::PrepareFolder(folder, &error)) << error.toStdString();
    ExpectCompleteNetwork(folder);
}

TEST(PrepareFolder, ProcessesPreparingOneFolderAtOnceEachOpenACompleteNetwork) {
    // The target missing, and the target made empty beforehand (a folder made by hand or by an installer).
    for (const bool existsEmpty : {false, true}) {
        SCOPED_TRACE(existsEmpty ? "empty folder" : "missing folder");
        QTemporaryDir parent;
        ASSERT_TRUE(parent.isValid());
        const QString folder = parent.filePath(QStringLiteral("network"));
        if (existsEmpty) {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        // Two helpers prepare at once, a third as soon as the folder shows up, and this process meanwhile.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kFolderVariable), folder);
        QProcessEnvironment lateEnv = env;
        lateEnv.insert(QString::fromLatin1(kLateVariable), QStringLiteral("1"));
        const QString helperName = QStringLiteral("PrepareFolder.HelperPreparesAndOpens");
        std::unique_ptr<QProcess> helpers[] = {StartSelfTest(helperName, lateEnv), StartSelfTest(helperName, env),
                                               StartSelfTest(helperName, env)};
        for (const auto& helper : helpers)
            ASSERT_TRUE(helper->waitForStarted(30000));
        for (const auto& helper : helpers)
            helper->write("go\n");
        QString error;
        EXPECT_TRUE(TSimNetwork::PrepareFolder(folder, &error)) << error.toStdString();
        for (const auto& helper : helpers) {
            ASSERT_TRUE(helper->waitForFinished(120000));
            const QString output = QString::fromLocal8Bit(helper->readAll());
            EXPECT_EQ(helper->exitStatus(), QProcess::NormalExit) << output.toStdString();
            EXPECT_EQ(helper->exitCode(), 0) << output.toStdString();
            EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        }
        ExpectCompleteNetwork(folder);
        // The copies of the processes that came second are gone.
        EXPECT_EQ(OtherEntries(parent.path(), {QStringLiteral("network")}), QStringList());
    }
}

TEST(PrepareFolder, AFolderThatCannotBecomeANetworkIsRefusedAndLeftAlone) {
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    // A folder with files of its own but no network.json, a file where the folder should be, and a file where
    // its parent should be.
    const QString ownFolder = parent.filePath(QStringLiteral("mine"));
    ASSERT_TRUE(QDir().mkpath(ownFolder));
    QFile notes(ownFolder + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("mine");
    notes.close();
    const QString file = parent.filePath(QStringLiteral("file"));
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    const struct {
        QString Folder;
        const char* Reason;
    } cases[] = {
        {ownFolder, "the folder holds files but no network.json"},
        {file, "a file of that name is in the way"},
        {file + QStringLiteral("/network"), "cannot make the folder"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(TSimNetwork::PrepareFolder(c.Folder, &error));
        EXPECT_TRUE(error.contains(c.Folder)) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.Reason))) << error.toStdString();
        QString openError;
        EXPECT_EQ(TSimNetwork::PrepareAndOpenShared(c.Folder, &openError), nullptr);
        EXPECT_EQ(openError, error);
    }
    EXPECT_EQ(QDir(ownFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("notes.txt")});
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_EQ(OtherEntries(parent.path(), {QStringLiteral("mine"), QStringLiteral("file")}), QStringList());
}
