// The network generator: the committed demo network is what the generator makes of its description, and
// the networks it makes open with everything the program's services read from them.
#include "platform/simnet/simnet.h"
#include "tests/common/testsupport.h"
#include "tools/netgen/netgen.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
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
