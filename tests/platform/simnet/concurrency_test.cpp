// Thirty workers and a scan thread use the network at once: loading happens once, and sessions, hives and
// faults stay consistent under one lock per machine.
#include "platform/simnet/simnet.h"
#include "platform/win/winerror.h"

#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace simnet;

TEST(SimNetworkThreads, ThirtyWorkersShareOneNetwork) {
    QTemporaryDir dir;
    ASSERT_TRUE(TSimNetwork::PrepareFolder(dir.path()));
    auto net = TSimNetwork::Load(dir.path());
    ASSERT_TRUE(net);
    TSimMachine* pc = net->FindMachine(u"PC-XP01");
    ASSERT_TRUE(pc);
    const QString sid = pc->LoggedOnAtStart.at(0).Sid;
    const QString mjones = QStringLiteral("C:\\Documents and Settings\\mjones\\NTUSER.DAT");

    // One slot per thread, written only at that thread's own index t, so the vector needs no lock;
    // each slot ends holding the last hive pointer its thread saw.
    std::vector<const TRegKey*> hives(31);
    std::atomic<int> loads{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 31; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Looking the machine up by its address and checking admin access run outside the
                // machine lock, alongside other threads' locked registry work.
                if (net->FindMachine(u"10.1.0.21") != pc || net->CheckAccess(pc, TSimAccess::Admin) != 0)
                    ++failures;
                {
                    QMutexLocker lock(&pc->Mutex());
                    TRegKeyPtr hive = pc->UsersKey()->FindSubKey(sid);
                    hives[std::size_t(t)] = hive.get();
                    // Load and unload happen in the same locked block, so no other thread ever
                    // finds this hive loaded, and each of the attempts is expected to succeed.
                    if (pc->LoadHive(QStringLiteral("S-1-5-21-77"), mjones) == ERROR_SUCCESS) {
                        ++loads;
                        if (pc->UnloadHive(QStringLiteral("S-1-5-21-77")) != ERROR_SUCCESS)
                            ++failures;
                    }
                }
                // Each thread sets and then takes a fault under its own name, X0 to X30, so no
                // other thread can take it first.
                pc->SetFault(QStringLiteral("X%1").arg(t), TSimFault{5, {}, 1});
                if (!pc->TakeFault(QStringLiteral("X%1").arg(t)))
                    ++failures;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    // 31 threads × 50 iterations = 1550 successful loads.
    EXPECT_EQ(loads.load(), 31 * 50);
    for (const TRegKey* h : hives)
        EXPECT_EQ(h, hives[0]); // the logged-on user's hive was loaded once
    EXPECT_NE(hives[0], nullptr);
    // Every load was matched by an unload, so the profile file is no longer held open.
    EXPECT_FALSE(pc->IsHeldOpen(mjones));
}
