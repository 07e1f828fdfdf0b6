/*
 * Builds the reports that one machine's worker sends through IWorkerReports. Every report starts
 * from Make with the worker's tag and machine, and each method fills the fields its kind needs.
 * The reporter keeps the last fail reason, which is NoError until FailedComputer sets one; the
 * worker reads it at its end to choose its multi-tasking line.
 */
#include "deploy/workerreports.h"

namespace {
const QString kProvider = QStringLiteral("Microsoft Windows Network");
} // namespace

const QString TMachineReporter::NoError = QStringLiteral("No Error");

TMachineReporter::TMachineReporter(IWorkerReports& reports, const TWorkerTag& tag, const QString& machine,
                                   const QString& domain, const QString& runAction, bool single, bool live)
    : FReports(reports), FTag(tag), FMachine(machine), FDomain(domain), FRunAction(runAction), FSingle(single),
      FLive(live), FFailReason(NoError) {}

TWorkerReport TMachineReporter::Make(TWorkerReport::TKind kind) const {
    TWorkerReport report;
    report.Kind = kind;
    report.Tag = FTag;
    report.Machine = FMachine;
    return report;
}

void TMachineReporter::StatusText(const QString& text) const {
    // Status texts go out only for a single-machine run, with the machine name appended, so
    // "Pinging \\" becomes "Pinging \\PC1".
    if (FSingle)
        PlainStatusText(text + FMachine);
}

void TMachineReporter::PlainStatusText(const QString& text) const {
    TWorkerReport report = Make(TWorkerReport::StatusText);
    report.Machine.clear(); // a status text names no machine of its own
    report.Text = text;
    FReports.Report(std::move(report));
}

void TMachineReporter::Live(const QString& text, int imageIndex) const {
    // Live lines are dropped when FLive is false, so callers may call this unconditionally.
    if (!FLive)
        return;
    TWorkerReport report = Make(TWorkerReport::Live);
    report.Domain = FDomain;
    report.Text = text;
    report.ImageIndex = imageIndex;
    FReports.Report(std::move(report));
}

void TMachineReporter::StatusRow(const QString& status, const QString& description) const {
    TWorkerReport report = Make(TWorkerReport::StatusRow);
    report.Status = status;
    report.Description = description;
    FReports.Report(std::move(report));
}

void TMachineReporter::FailedComputer(const QString& reason) {
    // The reason is kept before sending, and a later call overwrites it, so the last failure
    // reported is the one the worker's end shows.
    FFailReason = reason;
    TWorkerReport report = Make(TWorkerReport::FailedComputer);
    report.Provider = kProvider;
    report.Domain = FDomain;
    report.Reason = FFailReason;
    report.Action = FRunAction;
    FReports.Report(std::move(report));
}

void TMachineReporter::MultiTasking(const QString& text, int imageIndex) const {
    TWorkerReport report = Make(TWorkerReport::MultiTasking);
    report.Domain = FDomain;
    report.Text = text;
    report.ImageIndex = imageIndex;
    FReports.Report(std::move(report));
}

void TMachineReporter::Variable(const QString& variable, const QString& data) const {
    TWorkerReport report = Make(TWorkerReport::Variable);
    report.Domain = FDomain;
    report.VariableName = variable;
    report.Data = data;
    FReports.Report(std::move(report));
}

void TMachineReporter::Finished() const {
    FReports.Report(Make(TWorkerReport::Finished));
}
