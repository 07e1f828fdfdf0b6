#pragma once
// What the deployment worker's tests share: a small generated network (a domain with an administrator's
// workstation and a domain controller, machines with a user logged on and without, with the Remote Registry
// service stopped or disabled, a workgroup machine the program's logon may not administer), each test on its
// own copy; a recorder of the worker's reports in the order produced, with a hook that runs on the worker's
// thread as each report arrives; and the run of one worker to its end.
#include "deploy/runsnapshot.h"
#include "deploy/shortcutthread.h"
#include "deploy/workerreports.h"
#include "tests/common/simnetfixture.h"

#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <vector>

/// Readable QString output in test failures.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << "{";
    for (const QString& s : list)
        *os << "\n  \"" << s.toStdString() << '"';
    *os << " }";
}

namespace workertest {

/// One report as the worker produced it.
using TReport = TWorkerReport;

/// The fields a report of its kind fills, in the order the result views show them (e.g. machine, status,
/// description of a status row).
QStringList Fields(const TReport& report);

class TRecordingReports : public IWorkerReports {
public:
    /// Runs on the worker's thread after each report is recorded.
    std::function<void(const TReport&)> OnReport;

    std::vector<TReport> All() const;
    /// The reports of one kind, in order.
    std::vector<TReport> Of(TReport::TKind kind) const;
    /// Of one kind, each report's fields joined by " | " (with " #image" for lines).
    QStringList Lines(TReport::TKind kind) const;
    /// The text of each status text or live line, in order.
    QStringList Texts(TReport::TKind kind) const;

    void Report(TWorkerReport report) override;

private:
    mutable QMutex FLock;
    std::vector<TReport> FReports;
};

/// The network every worker test starts from (see workerfixture.cpp).
extern const char* const NetworkDescription;

class WorkerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    /// A run with every check on, one worker and live results, creating the Normal shortcut "Word" on the
    /// desktop; no alternate credentials.
    TRunSnapshot CreateRun() const;

    /// Runs one worker for the machine to its end and gives its reports.
    std::shared_ptr<TRecordingReports> RunWorker(const QString& machine, const QString& domain, const TRunSnapshot& run,
                                                 const std::function<void(const TReport&)>& onReport = {},
                                                 const QString& caption = QStringLiteral("Creating ShortCut"));

    /// The real file behind a Windows path of the network.
    QString NativeOf(const QString& windowsPath) const;
    bool Exists(const QString& windowsPath) const;
    simnet::TSimMachine* Machine(const char* name) const;
    /// Whether the user's hive is loaded under HKEY_USERS on the machine.
    bool HiveLoaded(const char* machine, const QString& sid) const;
    QString SidOf(const char* domain, const char* user) const;

    static inline std::unique_ptr<QTemporaryDir> Generated;
    std::unique_ptr<QTemporaryDir> Copy; // made anew by each SetUp
    simnet::TSimNetwork* Net = nullptr;
    QTemporaryDir Sources; // files and folders of this computer that definitions copy
};

} // namespace workertest
