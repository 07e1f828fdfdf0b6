#pragma once
// The machines a fetch scan wrote: after the fetch, every machine of the machine table updated at or after
// the moment the scan began, sorted by provider, domain and machine.
#include "inventory/processedmachinesform.h"

#include <QDateTime>
#include <memory>

class TMachineFetchedMachinesForm : public TBaseProcessedMachinesForm {
    Q_OBJECT
public:
    explicit TMachineFetchedMachinesForm(QWidget* owner = nullptr);
    ~TMachineFetchedMachinesForm() override;

    /// Shows the machines of MachineTable updated since Since, modally; true only for modal result 1 (the
    /// window's own ways out give cancel).
    static bool Execute(QWidget* owner, TkbmMemTable* machineTable, const QDateTime& since);

    /// The query: "Select ProviderName, DomainName, MachineName, Description FROM MachineData WHERE
    /// LastUpdateDateTime >= :LastUpdateDateTime ORDER BY ProviderName, DomainName, MachineName".
    void SetMachineTable(TkbmMemTable* machineTable) { FMachineData = machineTable; }
    QDateTime LastUpdateDateTime;
    /// Runs the query into xQuery; the rows it found.
    int OpenQuery();

    /// The query's result rows, shown by the grid.
    std::unique_ptr<TkbmMemTable> xQuery;

    void StartProcess(QObject* sender) override;

private:
    TkbmMemTable* FMachineData = nullptr;
};
