#include "deploy/workerreports.h"

namespace {
const QString kProvider = QStringLiteral("Microsoft Windows Network");
} // namespace

const QString TMachineReporter::NoError = QStringLiteral("No Error");

TMachineReporter::TMachineReporter(IWorkerReports& reports, const TWorkerTag& tag, const QString& machine,
                                   const QString& domain, const QString& runAction, bool single, bool live)
    : FReports(reports), FTag(tag), FMachine(machine), FDomain(domain), FRunAction(runAction), FSingle(single),
      FLive(live), FFailReason(NoError) {}

void TMachineReporter::StatusText(const QString& text) const {
    if (FSingle)
        FReports.SetStatusText(FTag, text + FMachine);
}

void TMachineReporter::PlainStatusText(const QString& text) const {
    FReports.SetStatusText(FTag, text);
}

void TMachineReporter::Live(const QString& text, int imageIndex) const {
    if (FLive)
        FReports.AddLiveResult(FTag, FDomain, FMachine, text, imageIndex);
}

void TMachineReporter::StatusRow(const QString& status, const QString& description) const {
    FReports.AddStatusRow(FTag, FMachine, status, description);
}

void TMachineReporter::FailedComputer(const QString& reason) {
    FFailReason = reason;
    FReports.AddFailedComputer(FTag, kProvider, FDomain, FMachine, FFailReason, FRunAction);
}

void TMachineReporter::MultiTasking(const QString& text, int imageIndex) const {
    FReports.AddMultiTaskingResult(FTag, FDomain, FMachine, text, imageIndex);
}

void TMachineReporter::Variable(const QString& variable, const QString& data) const {
    FReports.AddVariable(FTag, FDomain, FMachine, variable, data);
}

void TMachineReporter::Finished() const {
    FReports.WorkerFinished(FTag, FMachine);
}
