#pragma once
// "Have I Administrator Rights": for each chosen machine, whether the user logged on at this computer belongs
// to the machine's administrators. One thread asks the machines in turn and ticks or clears each machine's
// box; a box not reached before a stop stays greyed (null).
#include "core/lists.h"
#include "inventory/processedmachinesform.h"

#include <memory>

class TTableLock;

class THaveIAdminRightsThread : public TBaseProcessThread {
public:
    /// Table: the dialog's rows; Guard: the table's thread guard, held for the whole run.
    THaveIAdminRightsThread(QObject* dialog, TkbmMemTable* table, TTableLock* guard);
    ~THaveIAdminRightsThread() override;

    /// Called with each machine's name before it is checked; tests hold the thread in mid-run with it.
    static std::function<void(const QString& machine)> BeforeMachineHook;

protected:
    void Execute() override;

private:
    TkbmMemTable* FTable;
    TTableLock* FGuard;
};

class THaveIAdministratorRightsToMachinesForm : public TBaseProcessedMachinesForm {
    Q_OBJECT
public:
    explicit THaveIAdministratorRightsToMachinesForm(QWidget* owner = nullptr);
    ~THaveIAdministratorRightsToMachinesForm() override;

    /// Lists the machines of MachineTable whose IDs are in IdList (IDs not found are skipped), checks them and
    /// shows the answers modally; true only for modal result 1 (the window's own ways out give cancel).
    static bool Execute(QWidget* owner, TkbmMemTable* machineTable, const TIntegerList& idList);

    /// Appends the rows of the machines of IdList found in MachineTable (null rights) and shows their count.
    void LoadMachines(TkbmMemTable* machineTable, const TIntegerList& idList);

    /// ProviderName, DomainName, MachineName (60 characters) and HaveIAdminRights (Boolean, null until
    /// checked).
    std::unique_ptr<TkbmMemTable> tbAdminRights;
    /// The thread guard on tbAdminRights: the checking thread holds it from its start to its end.
    TTableLock& AdminRightsThreadDataSet();

    void StartProcess(QObject* sender) override;
};
