// The network generator: the committed demo network is what the generator makes of its description, and
// the networks it makes open with everything the program's services read from them.
#include "platform/simnet/regtree.h"
#include "platform/simnet/simnet.h"
#include "tests/common/failingread.h"
#include "tests/common/testsupport.h"
#include "tools/netgen/netgen.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <map>

using namespace simnet;

namespace {

const QString kSource = QStringLiteral(KARVELO_SOURCE_DIR);

std::map<QString, QByteArray> Snapshot(const QString& folder) {
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(folder).relativeFilePath(path);
        if (rel == QLatin1StringView(".gitattributes"))
            continue;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        files[rel] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
    }
    return files;
}

} // namespace

TEST(NetGen, CommittedDemoNetworkMatchesItsDescription) {
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(netgen::GenerateNetworkFromFile(kSource + "/tools/demo-network.json", dir.path(), &error))
        << error.toStdString();
    const auto generated = Snapshot(dir.path());
    const auto committed = Snapshot(kSource + "/tools/demo-network");
    for (const auto& [path, hash] : generated) {
        auto it = committed.find(path);
        ASSERT_TRUE(it != committed.end())
            << path.toStdString() << " is missing: run the regenerate-demo-network target and commit the result";
        EXPECT_EQ(it->second, hash) << path.toStdString() << " differs: regenerate the demo network";
    }
    EXPECT_EQ(generated.size(), committed.size()) << "the demo network holds files the generator no longer makes";
}

// A description whose read fails part way is refused with the file and the system's reason, never taken for what
// was read of it, and nothing is generated.
TEST(NetGen, ADescriptionWhoseReadFailsPartWayIsRefusedWithTheReason) {
    QTemporaryDir dir;
    const QString description = dir.filePath(QStringLiteral("description.json"));
    ASSERT_TRUE(QFile::copy(kSource + "/tools/demo-network.json", description));
    const QString folder = dir.filePath(QStringLiteral("network"));
    const testsupport::TReadFailingAt failing(description, 100);
    QString error;
    EXPECT_FALSE(netgen::GenerateNetworkFromFile(description, folder, &error));
    EXPECT_EQ(error.toStdString(), (description + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(EIO))).toStdString());
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(NetGen, GenerationIsRepeatable) {
    QTemporaryDir a;
    QTemporaryDir b;
    ASSERT_TRUE(netgen::GenerateNetwork(netgen::LargeNetworkDescription(40), a.path()));
    ASSERT_TRUE(netgen::GenerateNetwork(netgen::LargeNetworkDescription(40), b.path()));
    EXPECT_EQ(Snapshot(a.path()), Snapshot(b.path()));
    // A second run into the same folder replaces the machines of the first.
    ASSERT_TRUE(netgen::GenerateNetwork(netgen::LargeNetworkDescription(10), a.path()));
    auto net = TSimNetwork::Load(a.path());
    ASSERT_TRUE(net);
    EXPECT_EQ(net->Machines().size(), 10u);
}

TEST(NetGen, LargeNetworkOpensWithUniqueNamesAndAddresses) {
    QTemporaryDir dir;
    ASSERT_TRUE(netgen::GenerateNetwork(netgen::LargeNetworkDescription(600), dir.path()));
    QString error;
    auto net = TSimNetwork::Load(dir.path(), &error);
    ASSERT_TRUE(net) << error.toStdString();
    ASSERT_EQ(net->Machines().size(), 600u);
    for (TSimMachine* m : net->Machines()) {
        EXPECT_EQ(net->FindMachine(m->Name), m);
        EXPECT_EQ(net->FindMachine(m->AddressText), m) << m->AddressText.toStdString();
    }
    EXPECT_TRUE(net->LocalMachine());
}

namespace {

int KeyCount(const TRegKey& key) {
    int count = 1;
    for (int i = 0; i < key.SubKeyCount(); ++i)
        count += KeyCount(*key.SubKey(i));
    return count;
}

} // namespace

// Every hive of the demo network and of a freshly generated one loads whole and usable with every key its file
// names, and so does each in the form the networks made by earlier versions hold (without the comment lines that
// end a hive file now): the check for files cut short refuses none of them.
TEST(NetGen, EveryHiveOfTheDemoAndOfAGeneratedNetworkLoadsWhole) {
    QTemporaryDir generated;
    ASSERT_TRUE(
        netgen::GenerateNetwork(netgen::LargeNetworkDescription(20, netgen::TLargeNetwork::Full), generated.path()));
    QTemporaryDir earlierForm;
    for (const QString& folder : {kSource + "/tools/demo-network", generated.path()}) {
        SCOPED_TRACE(folder.toStdString());
        int hives = 0;
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = it.fileName().toUpper();
            const THiveKind kind = name == "HKLM.REG"       ? THiveKind::Machine
                                   : name == "NTUSER.DAT"   ? THiveKind::User
                                   : name == "USRCLASS.DAT" ? THiveKind::Classes
                                                            : THiveKind(-1);
            if (kind == THiveKind(-1))
                continue;
            ++hives;
            TRegFile file;
            ASSERT_TRUE(ParseRegFile(testsupport::ReadFile(path), file)) << path.toStdString();
            file.Sealed = false;
            const QString earlier = earlierForm.filePath(QStringLiteral("hive%1").arg(hives));
            testsupport::WriteFile(earlier, WriteRegFile(file));
            for (const QString& hivePath : {path, earlier}) {
                TRegHive hive(kind, QStringLiteral("root"), hivePath);
                QString error;
                EXPECT_EQ(hive.Load(false, &error), 0u) << path.toStdString() << ": " << error.toStdString();
                EXPECT_TRUE(hive.Usable()) << path.toStdString();
                EXPECT_EQ(std::size_t(KeyCount(*hive.Root())), file.Sections.size()) << path.toStdString();
            }
        }
        EXPECT_GE(hives, 30);
    }
}

// The large network karvelo-netgen writes for a run: machines with their drives and profiles on disk like the
// demo network's, the program's logon logged on to the local machine with a profile of its own, and a spread
// of systems, machines that are switched off and injected faults.
TEST(NetGen, FullLargeNetworkHasProfilesOnDiskAndTheLogonsProfile) {
    QTemporaryDir dir;
    const QJsonObject description = netgen::LargeNetworkDescription(100, netgen::TLargeNetwork::Full);
    ASSERT_TRUE(netgen::GenerateNetwork(description, dir.path()));
    QString error;
    auto net = TSimNetwork::Load(dir.path(), &error);
    ASSERT_TRUE(net) << error.toStdString();
    ASSERT_EQ(net->Machines().size(), 100u);

    TSimMachine* local = net->LocalMachine();
    ASSERT_TRUE(local);
    ASSERT_EQ(local->LoggedOnAtStart.size(), 1u);
    EXPECT_EQ(local->LoggedOnAtStart.front().Sid, net->Logon().Sid);
    EXPECT_TRUE(QFile::exists(local->NativePath(local->LoggedOnAtStart.front().ProfilePath + "\\NTUSER.DAT")));

    QSet<QString> systems;
    int offline = 0;
    int loggedOn = 0;
    for (TSimMachine* m : net->Machines()) {
        systems.insert(m->OsVersion);
        offline += m->Online ? 0 : 1;
        loggedOn += m->LoggedOnAtStart.empty() ? 0 : 1;
        for (const TSimLoggedOnUser& user : m->LoggedOnAtStart)
            EXPECT_TRUE(QFile::exists(m->NativePath(user.ProfilePath + "\\Desktop\\desktop.ini")))
                << m->Name.toStdString();
        EXPECT_TRUE(QDir(dir.path() + "/machines/" + m->Name + "/drives/C").exists()) << m->Name.toStdString();
    }
    EXPECT_EQ(systems, (QSet<QString>{"4.0", "5.0", "5.1", "5.2", "6.0"}));
    EXPECT_GE(offline, 5);
    EXPECT_LE(offline, 15);
    EXPECT_GE(loggedOn, 50);

    int stopped = 0;
    int disabled = 0;
    int faults = 0;
    for (const QJsonValue& v : description.value("machines").toArray()) {
        const QJsonObject m = v.toObject();
        stopped += m.value("remoteRegistry").toString() == "stopped" ? 1 : 0;
        disabled += m.value("remoteRegistry").toString() == "disabled" ? 1 : 0;
        faults += m.contains("faults") ? 1 : 0;
    }
    EXPECT_GE(stopped, 2);
    EXPECT_GE(disabled, 2);
    EXPECT_GE(faults, 1);
}

TEST(NetGen, TheCommandWritesAFullLargeNetworkAndRefusesABadCount) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("large");
    QProcess netgen;
    netgen.start(QStringLiteral(KARVELO_NETGEN), {"--large", "12", folder});
    ASSERT_TRUE(netgen.waitForFinished(120000));
    EXPECT_EQ(netgen.exitCode(), 0) << netgen.readAllStandardError().toStdString();
    auto net = TSimNetwork::Load(folder);
    ASSERT_TRUE(net);
    EXPECT_EQ(net->Machines().size(), 12u);
    ASSERT_TRUE(net->LocalMachine());
    EXPECT_EQ(net->LocalMachine()->LoggedOnAtStart.size(), 1u);
    EXPECT_TRUE(QDir(folder + "/machines/WS00001/drives/C").exists());

    for (const char* count : {"abc", "0", "-5"}) {
        const QString other = dir.filePath(QStringLiteral("bad") + count);
        netgen.start(QStringLiteral(KARVELO_NETGEN), {"--large", count, other});
        ASSERT_TRUE(netgen.waitForFinished(30000));
        EXPECT_EQ(netgen.exitCode(), 2) << count;
        EXPECT_TRUE(QString::fromLocal8Bit(netgen.readAllStandardError()).contains("the number of machines")) << count;
        EXPECT_FALSE(QFileInfo::exists(other)) << count;
    }
}
