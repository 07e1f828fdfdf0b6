// Processors read from a machine's registry.
#include "core/cpuinfo.h"
#include "core/log.h"
#include "tests/platform/win/smallnetwork.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh small network in its own temporary folder, with an NT 4 machine added
// whose registry holds one processor and no other hardware keys.
class CpuInfo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        smallnet::Write(Dir.path());
        // NT 4 answers without the Remote Registry service; its one processor has a "~MHz" of the wrong type.
        testsupport::WriteFile(Dir.filePath(QStringLiteral("machines/NT4BOX/HKLM.reg")),
                               "REGEDIT4\r\n\r\n"
                               "[HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0]\r\n"
                               "\"Identifier\"=\"x86 Family 6 Model 5 Stepping 2\"\r\n"
                               "\"~MHz\"=\"450\"\r\n");
        // The network is opened as the process's shared network, which the calls below reach by
        // machine name alone.
        ASSERT_TRUE(testsupport::OpenSharedNetwork(Dir.path()));
    }

    QTemporaryDir Dir;
};

} // namespace

TEST(ProcessorMHz, RoundedToTheNearestQuarterHundred) {
    // The cases show where the result turns: a value up to 13 above a multiple of 25 goes down and
    // 14 or more goes up. For example, 1813 = 1800 + 13 gives 1800, 1814 gives 1825, and 1839 =
    // 1825 + 14 gives 1850. Zero stays zero.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {2394, 2400}, {1833, 1825}, {2660, 2650}, {1995, 2000}, {1813, 1800}, {1814, 1825}, {1838, 1825}, {1839, 1850},
        {1863, 1850}, {1864, 1875}, {1888, 1875}, {1889, 1900}, {2400, 2400}, {0, 0},       {99, 100},
    };
    for (const auto& [raw, shown] : cases)
        EXPECT_EQ(RoundProcessorMHz(raw), shown) << raw;
}

// PC1 has two processors in the small network. The second has no name string and holds its feature
// set as text, so those fields come back empty and zero instead of failing the read.
TEST_F(CpuInfo, ReadsEachProcessorsValues) {
    TCpuInfoArray cpus;
    ASSERT_TRUE(GetCpuInfo(QStringLiteral("\\\\PC1"), cpus));
    ASSERT_EQ(cpus.size(), 2u);
    EXPECT_EQ(cpus[0].Identifier, QStringLiteral("x86 Family 6 Model 15 Stepping 6"));
    EXPECT_EQ(cpus[0].ProcessorNameString, QStringLiteral("Intel(R) Core(TM)2 CPU 6600 @ 2.40GHz"));
    EXPECT_EQ(cpus[0].VendorIdentifier, QStringLiteral("GenuineIntel"));
    EXPECT_EQ(cpus[0].FeatureSet, 0xA0000001u);
    EXPECT_EQ(cpus[0].MHz, 2400u);
    EXPECT_EQ(cpus[0].UpdateStatus, 2u);
    EXPECT_EQ(cpus[1].ProcessorNameString, QString());
    EXPECT_EQ(cpus[1].FeatureSet, 0u) << "a text, not a DWORD";
    EXPECT_EQ(cpus[1].MHz, 1825u);
    EXPECT_EQ(cpus[1].UpdateStatus, 0u);
    // Every registry connection that GetCpuInfo opened has been closed again.
    EXPECT_EQ(RegOpenConnectionCount(), 0);

    QString text;
    ASSERT_TRUE(GetProcessorInfoText(QStringLiteral("PC1"), text));
    // Each processor is written as "~MHz: N name (vendor), identifier", joined by ", "; the second
    // processor's empty name leaves two spaces in a row.
    EXPECT_EQ(text, QStringLiteral("~MHz: 2400 Intel(R) Core(TM)2 CPU 6600 @ 2.40GHz (GenuineIntel), "
                                   "x86 Family 6 Model 15 Stepping 6, "
                                   "~MHz: 1825  (GenuineIntel), x86 Family 6 Model 15 Stepping 6"));
}

TEST_F(CpuInfo, ValueOfTheWrongTypeEmptiesTheListButSucceeds) {
    // The list starts with one entry, to show that the call clears what was there before.
    TCpuInfoArray cpus{TCpuInfo{}};
    EXPECT_TRUE(GetCpuInfo(QStringLiteral("NT4BOX"), cpus));
    EXPECT_TRUE(cpus.empty());
    QString text = QStringLiteral("old");
    EXPECT_TRUE(GetProcessorInfoText(QStringLiteral("NT4BOX"), text));
    EXPECT_EQ(text, QString());
}

TEST_F(CpuInfo, FailuresGiveNoProcessors) {
    TCpuInfoArray cpus;
    // A text is reported first, so the code checked below is the one this call set and not a
    // leftover.
    ReportErrorText(QStringLiteral("before"));
    EXPECT_FALSE(GetCpuInfo(QStringLiteral("OFFPC"), cpus));
    EXPECT_EQ(GetLastErrorCode(), ERROR_BAD_NETPATH);
    ReportErrorText(QStringLiteral("before"));
    EXPECT_FALSE(GetCpuInfo(QStringLiteral("PC2"), cpus)) << "Remote Registry not running";
    EXPECT_EQ(GetLastErrorCode(), ERROR_BAD_NETPATH);
    EXPECT_FALSE(GetCpuInfo(QString(), cpus)) << "the local computer's registry has no processors here";
    QStringList list{QStringLiteral("old")};
    EXPECT_FALSE(GetProcessorInfoList(QStringLiteral("OFFPC"), list));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(RegOpenConnectionCount(), 0);
}
