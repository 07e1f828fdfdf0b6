// The machine frame in the main window: the frame's scan signals shown on the status line, the commands of the
// machine tree and the machine dialogs they open.
#include "deploy/mainform.h"

#include "core/network.h"
#include "deploy/activemachines.h"
#include "deploy/queuetable.h"
#include "deploy/scanoptions.h"
#include "deploy/waitcursor.h"
#include "inventory/addbyiprange.h"
#include "inventory/addmachines.h"
#include "inventory/addressrangedialog.h"
#include "inventory/adminrights.h"
#include "inventory/disconnectedmachines.h"
#include "inventory/domaindialog.h"
#include "inventory/editbasicdata.h"
#include "inventory/fetchedmachines.h"
#include "inventory/machineframe.h"
#include "inventory/scandatedialog.h"
#include "ui/qvymsgdialog.h"
#include "ui_mainform.h"

#include <QApplication>

// This builds the frame inside its host and hands the frame's machine table to the filter page. It
// also routes the tree's right-click to the machine popup menu. ConnectFrame runs last because it
// reads EnumTreeListFrame1, which is set only at the top of this method.
void TMainForm::CreateMachineFrame() {
    EnumTreeListFrame1 = new TEnumTreeListFrame(ui->EnumTreeListFrameHost);
    EnumTreeListFrame1->setObjectName(QStringLiteral("EnumTreeListFrame1"));
    ui->EnumTreeListFrameHost->layout()->addWidget(EnumTreeListFrame1);
    FilterPage->SetTable(EnumTreeListFrame1->tbMachineData);
    TdxTreeList* tree = EnumTreeListFrame1->tlMachineList;
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The request's position is taken relative to the tree's viewport and mapped to screen
    // coordinates, where popup places the menu.
    connect(tree, &QWidget::customContextMenuRequested, this,
            [this, tree](const QPoint& pos) { EnumPopupMenu->popup(tree->viewport()->mapToGlobal(pos)); });
    // Del deletes machines only while the tree has the focus (the queue's grid has its own Del).
    tree->addAction(Action(QStringLiteral("aiActionDelete")));
    ConnectFrame();
}

// This fills the frame's question callbacks and the MachineDialogs callbacks with lambdas that
// open the dialogs. The commands in ConnectFrame test each MachineDialogs callback before calling
// it, so one left unset makes its command do nothing. The lambdas hold the frame and its table by
// pointer.
void TMainForm::ConnectMachineDialogs() {
    TEnumTreeListFrame* frame = EnumTreeListFrame1;
    TkbmMemTable* table = frame->tbMachineData;
    // Days is passed by reference, so the dialog can change the number it starts from.
    frame->AskScanDays = [this](const QString& caption, int& days) {
        return TMachineFetchFromDateForm::Execute(this, caption, days);
    };
    frame->AskMachines = [frame](QString& provider, QString& domain, QStringList& names) {
        return TMachineAddMachinesForm::Ask(frame, provider, domain, names);
    };
    MachineDialogs.AskDomain = [this, table](QString& provider, QString& domain) {
        return TRefreshSpecificDomainForm::Execute(this, *table, provider, domain);
    };
    MachineDialogs.AskAddressRange = [this, table](TIPRangeScanRequest& range) {
        return TRefreshViaIPRangeForm::Execute(this, *table, range);
    };
    MachineDialogs.AddMachinesViaAddressRange = [this, table](QTreeWidgetItem* node) {
        return TMachineAddMachinesViaIPRangeForm::Execute(this, node, *table);
    };
    MachineDialogs.EditExtraData = [this, table] { return TMachineEditExtraDataForm::Execute(this, *table); };
    MachineDialogs.DisplayRedMachines = [this, frame] {
        // The scan option flags are read when the dialog opens, not when it is wired, so later
        // changes to the options apply.
        TMachineDisconnectedMachinesForm::Execute(this, frame, TDataContentFlags(EnumOptionFlags()));
    };
    MachineDialogs.HaveIAdminRights = [this, table](const TIntegerList& ids) {
        THaveIAdministratorRightsToMachinesForm::Execute(this, table, ids);
    };
    MachineDialogs.AddActiveMachinesToQueue = [this, frame] {
        TAddActiveMachinesToQueueForm::AddSelectedMachines(this, *frame, *FQueue);
    };
    MachineDialogs.ShowFetchedMachines = [this, table](const QDateTime& start) {
        TMachineFetchedMachinesForm::Execute(this, table, start);
    };
}

// The dialog callbacks are set first. The frame's scan signals are then connected to the status
// line and progress bar, and each named action is bound to its frame command.
void TMainForm::ConnectFrame() {
    TEnumTreeListFrame* frame = EnumTreeListFrame1;
    ConnectMachineDialogs();
    connect(frame, &TEnumTreeListFrame::OnThreadStart, this, [this] { EnumThreadStarted(); });
    connect(frame, &TEnumTreeListFrame::OnThreadTerminate, this, [this] { EnumThreadTerminated(); });
    connect(frame, &TEnumTreeListFrame::BuildingNetwork, this, &TMainForm::WMBuildingNetwork);
    connect(frame, &TEnumTreeListFrame::ProcessingMachine, this, &TMainForm::WMProcessingMachine);
    connect(frame, &TEnumTreeListFrame::ScanProgress, this, &TMainForm::WMWorkerProgress);
    // Queued: the view opens once the end of the fetch has been shown, not inside the scan's completion.
    connect(
        frame, &TEnumTreeListFrame::MachinesFetched, this,
        [this](const QDateTime& start) {
            // If ShowFetchedMachines is unset, the end of a fetch opens no view.
            if (MachineDialogs.ShowFetchedMachines)
                RunGuarded([&] { MachineDialogs.ShowFetchedMachines(start); });
        },
        Qt::QueuedConnection);
    connect(frame, &TEnumTreeListDataFrame::FileProgress, this, &TMainForm::SetProgress);
    connect(frame, &TEnumTreeListDataFrame::MachineCountChanged, this,
            [this](int count) { EnumStatusPane->SetCaption(MainFormTexts::MachineCount(count)); });

    // The flags are taken anew on every command, so each scan uses the scan options as they stand
    // when it starts.
    const auto flags = [this] { return TDataContentFlags(EnumOptionFlags()); };
    Connect("aiActionRefreshAll", [frame, flags] { frame->LoadAll(flags()); });
    Connect("aiActionRefreshSelected", [frame, flags] { frame->RefreshSelected(flags()); });
    Connect("aiActionRefreshviaDomain", [this, frame, flags] {
        // The provider is filled in beforehand and may be changed by the dialog. When the dialog
        // returns false, no domain scan starts.
        QString provider = GetNetworkProviderName();
        QString domain;
        if (!MachineDialogs.AskDomain || !MachineDialogs.AskDomain(provider, domain))
            return;
        frame->LoadSpecificDomain(provider, domain, flags());
    });
    Connect("aiActionRefreshviaIPRange", [this, frame, flags] {
        TIPRangeScanRequest range;
        range.Provider = GetNetworkProviderName();
        if (!MachineDialogs.AskAddressRange || !MachineDialogs.AskAddressRange(range))
            return;
        // The table is emptied and the tree rebuilt only after the range dialog has been accepted,
        // so an address-range refresh replaces the machines rather than adding to them.
        frame->tbMachineData->EmptyTable();
        frame->RebuildTree();
        frame->LoadViaIPRange(range.Provider, range.Domain, flags(), range.IgnoreList, range.FromAddress,
                              range.ToAddress);
    });
    // Each fetch works from the node selected at the moment the command fires; only the mode
    // differs between the three commands.
    Connect("aiActionFetchNew", [this, frame, flags] { frame->FetchNew(SelectedNode, smAll, flags()); });
    Connect("aiActionFetchAged30Days", [this, frame, flags] { frame->FetchNew(SelectedNode, smOver30Days, flags()); });
    Connect("aiActionFetchCustom", [this, frame, flags] { frame->FetchNew(SelectedNode, smCustom, flags()); });
    Connect("aiActionUpdateAllSelected", [frame, flags] { frame->UpdateByScanDate(smAll, flags()); });
    Connect("aiActionUpdateExistingScanDate30", [frame, flags] { frame->UpdateByScanDate(smOver30Days, flags()); });
    Connect("aiActionUpdateExistingCustom", [frame, flags] { frame->UpdateByScanDate(smCustom, flags()); });
    Connect("aiActionAddMachines", [this, frame] {
        // Actions are refreshed after adding, because their enabled states depend on the machines
        // now in the tree.
        frame->AddMachines(SelectedNode);
        UpdateActions();
    });
    Connect("aiActionAddMachinesviaIPRange", [this, frame] {
        if (MachineDialogs.AddMachinesViaAddressRange && MachineDialogs.AddMachinesViaAddressRange(SelectedNode)) {
            frame->RebuildTree();
            UpdateActions();
        }
    });
    Connect("aiActionRename", [this, frame] {
        if (SelectedNode)
            frame->RenameNode(SelectedNode);
    });
    Connect("aiActionDelete", [this, frame] {
        TWaitCursor wait;
        frame->DeleteSelectedNodes();
        // SelectedNode is cleared because the node it pointed to may be among those just deleted.
        SelectedNode = nullptr;
        UpdateActions();
    });
    Connect("aiAdddescription", [this, frame] {
        if (SelectedNode)
            frame->EditDescription();
    });
    Connect("aiIgnoreDeadMachine", [frame] {
        TWaitCursor wait;
        frame->IgnoreDeadMachines();
    });
    Connect("aiEditData", [this, frame] {
        if (!SelectedNode || !MachineDialogs.EditExtraData)
            return;
        // EditExtraData receives only the table, so the selected machine's row must first be made
        // current by its ID. If no row has that ID, nothing opens.
        if (!frame->tbMachineData->Locate(QStringLiteral("ID"), QVariant(frame->NodeId(SelectedNode))))
            return;
        // The node is redrawn only when the dialog reports a change.
        if (MachineDialogs.EditExtraData())
            frame->RefreshMachineNode(SelectedNode);
    });
    Connect("aiExpandAll", [frame] { frame->tlMachineList->expandAll(); });
    Connect("aiCollapse", [frame] { frame->tlMachineList->collapseAll(); });
    Connect("aiClear", [this, frame] {
        if (!ShowConfirmation(QStringLiteral("Continue clearing all data?"), QStringLiteral("Clearing Data")))
            return;
        // This runs only after the user confirms. SelectedNode is then cleared, since every node
        // is gone.
        frame->ClearMachines();
        SelectedNode = nullptr;
        UpdateActions();
    });
    Connect("aiToolsCurrentloggedonUser", [frame] {
        TWaitCursor wait;
        frame->ShowLoggedOnUser();
    });
    Connect("aiToolsDisplayRedMachines", [this] {
        if (MachineDialogs.DisplayRedMachines)
            MachineDialogs.DisplayRedMachines();
    });
    Connect("aiToolsHaveIAdminRights", [this, frame] {
        TIntegerList ids;
        // The admin-rights check opens only when the frame yields a selection of machine IDs.
        if (frame->SelectedMachineIds(false, ids) && MachineDialogs.HaveIAdminRights)
            MachineDialogs.HaveIAdminRights(ids);
    });
    Connect("aiAddActiveMachinesToQueue", [this] {
        if (MachineDialogs.AddActiveMachinesToQueue)
            MachineDialogs.AddActiveMachinesToQueue();
        // The queue count is shown again even when the callback is unset.
        ShowQueueCount();
    });
    Connect("aiToolsAllMachinesToText", [this] { MachineNamesToText(true); });
    Connect("aiToolsConnectedMachinesToText", [this] { MachineNamesToText(false); });
    Connect("aiPrintMachineList", [this] { PrintMachineTree(false); });
    Connect("aiPrintPreviewMachineList", [this] { PrintMachineTree(true); });
}

// A scan's start and end both refresh the actions, so commands follow whether a scan is running.
void TMainForm::EnumThreadStarted() {
    UpdateActions();
    ResetProgress(true);
}

void TMainForm::EnumThreadTerminated() {
    UpdateActions();
    // Pending events are handled before the progress bar is reset and the status text cleared, so
    // updates queued during the scan do not land after the reset.
    QCoreApplication::processEvents();
    ResetProgress(false);
    SetStatusText(QString());
    ShowMachineCount();
    // Override cursors stack, so each one pushed is popped; a single restore could leave a wait
    // cursor showing.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void TMainForm::WMBuildingNetwork(const QString& provider) {
    SetStatusText(MainFormTexts::BuildingNetwork(provider));
}

void TMainForm::WMProcessingMachine(int state, const QString& name) {
    // A signal without a machine name leaves the status text as it was.
    if (name.isEmpty())
        return;
    SetStatusText(MainFormTexts::ProcessingMachine(state, name));
}

void TMainForm::WMWorkerProgress(int percent) {
    // Only the low 16 bits are kept. For example, 65586 (0x00010032) becomes 0x32, which is 50.
    SetProgress(percent & 0xFFFF);
}

int TMainForm::EnumOptionFlags() const {
    return FScanOptions->EnumOptionFlags();
}
