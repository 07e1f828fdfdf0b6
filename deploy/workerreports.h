#pragma once
// How a deployment worker hands what it finds to the user-interface thread: the status rows, failed-computer
// rows, live and multi-tasking lines, status texts and fetched variables of the result views, and its
// completion last. The run control implements the interface by posting each report to the user-interface
// thread, which applies them in the order produced; every report carries the run and the worker it comes
// from, so the reports a worker makes after a hard stop are dropped by that tag.
#include <QString>
#include <cstdint>

/// The run a worker belongs to and its number, unique within that run.
struct TWorkerTag {
    std::uint64_t RunId = 0;
    int WorkerNumber = 0;
};

/// Picture of a live or multi-tasking line.
constexpr int liSuccess = 0; // success or progress
constexpr int liFailure = 1;

/// One report of a worker. Which fields a report fills depends on its kind:
///   StatusRow       Machine, Status, Description (a row of the result table)
///   FailedComputer  Provider, Domain, Machine, Reason, Action (a row of the failed-computer list)
///   Live            Domain, Machine, Text, ImageIndex (a line of the live results: one worker, live results on)
///   MultiTasking    Domain, Machine, Text, ImageIndex (the one line of a machine in the multi-tasking results)
///   StatusText      Text (the main window's status text; "<RED>" and "</RED>" mark red text)
///   Variable        Domain, Machine, VariableName, Data (a row of the fetch-variables window)
///   Finished        Machine (the worker is done with its machine: nothing follows from it)
struct TWorkerReport {
    enum TKind { StatusRow, FailedComputer, Live, MultiTasking, StatusText, Variable, Finished };
    TKind Kind = StatusRow;
    TWorkerTag Tag;
    QString Machine;
    QString Domain;
    QString Status;
    QString Description;
    QString Provider;
    QString Reason;
    QString Action;
    QString Text;
    int ImageIndex = liSuccess;
    QString VariableName;
    QString Data;
};

class IWorkerReports {
public:
    virtual ~IWorkerReports() = default;
    /// Called on the worker's thread, in the order the worker produces its reports.
    virtual void Report(TWorkerReport report) = 0;
};

/// The reports of one worker about its machine, with the rules that decide which of them a step produces:
/// status texts only when the run has one worker, live lines only when it has one worker and live results
/// are on. It keeps the machine's fail reason, which every failed-computer row carries.
class TMachineReporter {
public:
    TMachineReporter(IWorkerReports& reports, const TWorkerTag& tag, const QString& machine, const QString& domain,
                     const QString& runAction, bool single, bool live);

    /// "No Error" until the first failure that gives a failed-computer row.
    static const QString NoError;

    const QString& Machine() const { return FMachine; }
    const QString& Domain() const { return FDomain; }
    const QString& FailReason() const { return FFailReason; }
    bool Failed() const { return FFailReason != NoError; }

    /// The status text followed by the machine name, when the run has one worker.
    void StatusText(const QString& text) const;
    /// A status text shown whatever the thread count, as it is.
    void PlainStatusText(const QString& text) const;
    /// A live line, when live.
    void Live(const QString& text, int imageIndex) const;
    void StatusRow(const QString& status, const QString& description) const;
    /// Sets the fail reason and adds the failed-computer row that carries it.
    void FailedComputer(const QString& reason);
    void MultiTasking(const QString& text, int imageIndex) const;
    void Variable(const QString& variable, const QString& data) const;
    void Finished() const;

private:
    /// A report of this worker about its machine.
    TWorkerReport Make(TWorkerReport::TKind kind) const;

    IWorkerReports& FReports;
    TWorkerTag FTag;
    QString FMachine;
    QString FDomain;
    QString FRunAction;
    bool FSingle;
    bool FLive;
    QString FFailReason;
};
