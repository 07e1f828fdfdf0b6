/*
 * Runs a dialog that looks up the machines of an address range on a TPingThread and lists them in
 * the in-memory table tbMachineData, which the grid shows. The thread drives a TAddressSweep. It
 * reports each address through PostProcessing and posts each host found to AppendFoundHost on the
 * user-interface thread, so the table is only written there. The enabled states form a chain:
 * filling both provider and domain enables the octet boxes; the octets enable Get Host Name(s)
 * while idle; OK needs an idle dialog and at least one row. Execute fills the lists, shows the
 * dialog and, on OK, merges FoundHosts into the caller's table.
 */
#include "inventory/addbyiprange.h"

#include "core/log.h"
#include "core/network.h"
#include "inventory/dialogparts.h"
#include "inventory/machinetable.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/dialogseam.h"
#include "platform/widgets/treelist.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Column indices of tbMachineData, in the order the constructor adds its fields (ID 0,
// ProviderName 1, DomainName 2, MachineName 3). Field and RowValue rely on that order, so a new
// field must be added in step here.
enum TFoundField { ffID, ffProviderName, ffDomainName, ffMachineName };
} // namespace

// ---- the sweep thread -------------------------------------------------------------------------------------

std::function<void(const QString& address)> TMachineAddMachinesViaIPRangeForm::TPingThread::BeforeAddressHook;

TMachineAddMachinesViaIPRangeForm::TPingThread::TPingThread(TMachineAddMachinesViaIPRangeForm* dialog,
                                                            const QString& fromAddress, const QString& toAddress,
                                                            const QString& provider, const QString& domain)
    : TBaseProcessThread(dialog), FDialog(dialog), FFrom(fromAddress), FTo(toAddress), FProvider(provider),
      FDomain(domain) {}

// Terminate comes first, so the sweep's Stopped check returns true and the sweep ends before the
// next address. The wait only happens for a thread that actually started, and it keeps the members
// the sweep reads alive until Execute returns.
TMachineAddMachinesViaIPRangeForm::TPingThread::~TPingThread() {
    Terminate();
    if (Started())
        WaitFor();
}

void TMachineAddMachinesViaIPRangeForm::TPingThread::Execute() {
    TAddressSweep sweep;
    // Polled by the sweep, so a stop request takes effect between addresses, not during a lookup.
    sweep.Stopped = [this] { return Terminated(); };
    sweep.OnProcessing = [this](const QString& address) {
        // The hook runs before the address is posted, so a test that blocks in it holds the sweep
        // at a known address.
        if (BeforeAddressHook)
            BeforeAddressHook(address);
        PostProcessing(address);
    };
    // The posted closure holds the dialog pointer and a copy of the host rather than this thread,
    // so it does not depend on the thread object when the user-interface thread runs it later.
    TMachineAddMachinesViaIPRangeForm* dialog = FDialog;
    sweep.OnFound = [this, dialog](const TFoundHost& host) {
        PostToDialog([dialog, host] { dialog->AppendFoundHost(host); });
    };
    try {
        sweep.Run(FFrom, FTo, FProvider, FDomain);
    } catch (...) {
        // Nothing crosses the thread's top; what was found so far stays listed.
        LogErrorEntry(ExceptionText(), QStringLiteral("TPingThread.Execute"));
    }
    // Reached both after a normal end and after a logged exception.
    TBaseProcessThread::Execute();
}

// ---- the dialog -------------------------------------------------------------------------------------------

TMachineAddMachinesViaIPRangeForm::TMachineAddMachinesViaIPRangeForm(QWidget* owner)
    : TBaseProcessedMachinesForm(owner),
      tbMachineData(std::make_unique<TkbmMemTable>(QStringLiteral("tbMachineData"))) {
    setObjectName(QStringLiteral("MachineAddMachinesViaIPRangeForm"));
    setWindowTitle(QStringLiteral("Add Machines via IP-Range"));
    SetBorderStyle(bsDialog);
    resize(560, 520);
    Heading->SetTexts(QStringLiteral("Add Machines via IP-Range"),
                      QStringLiteral("Find machines by their addresses and add them to the machine list."));

    // The order of these four calls fixes the TFoundField indices. ID is an auto-increment key
    // that AppendFoundHost never sets.
    tbMachineData->AddField(QStringLiteral("ID"), ftAutoInc)->SetVisible(false);
    tbMachineData->AddField(QStringLiteral("ProviderName"), ftString, 60)->SetDisplayLabel(QStringLiteral("Provider"));
    tbMachineData->AddField(QStringLiteral("DomainName"), ftString, 60)->SetDisplayLabel(QStringLiteral("Domain"));
    tbMachineData->AddField(QStringLiteral("MachineName"), ftString, 60)->SetDisplayLabel(QStringLiteral("Machine"));
    // The table is opened before it is handed to the grid and before its columns are looked up by
    // field name.
    tbMachineData->Open();
    dxDBGrid1->SetDataSet(tbMachineData.get());
    dxDBGrid1->SetColumnWidth(dxDBGrid1->ColumnByFieldName(QStringLiteral("ProviderName")), 190);
    dxDBGrid1->SetColumnWidth(dxDBGrid1->ColumnByFieldName(QStringLiteral("DomainName")), 120);
    dxDBGrid1->SetColumnWidth(dxDBGrid1->ColumnByFieldName(QStringLiteral("MachineName")), 170);

    // The inputs above the list of hosts found.
    auto* inputs = new QWidget(this);
    inputs->setObjectName(QStringLiteral("InputArea"));
    auto* grid = new QGridLayout(inputs);
    grid->setContentsMargins(0, 0, 0, 4);
    grid->setHorizontalSpacing(10);
    AddProviderDomainRows(grid, cbProvider, cbDomain, inputs, 2);
    // Builds one address row: four TOctetEdit boxes with "." labels between them, named prefix
    // plus 1 to 4 (e.g. "FromSegment1"). The first box takes firstMax as its limit and the others
    // take 999. Every box starts disabled until cbProviderChange finds both provider and domain
    // filled.
    auto addressRow = [inputs](TOctetEdit*(&boxes)[4], const QString& prefix, int firstMax) {
        auto* row = new QHBoxLayout;
        row->setSpacing(2);
        for (int i = 0; i < 4; ++i) {
            if (i > 0)
                row->addWidget(new QLabel(QStringLiteral("."), inputs));
            boxes[i] = new TOctetEdit(i == 0 ? firstMax : 999, inputs);
            boxes[i]->setObjectName(prefix + QString::number(i + 1));
            boxes[i]->setEnabled(false);
            row->addWidget(boxes[i]);
        }
        row->addStretch();
        return row;
    };
    lbFrom = new QLabel(QStringLiteral("From:"), inputs);
    lbTo = new QLabel(QStringLiteral("To:"), inputs);
    lbFrom->setEnabled(false);
    lbTo->setEnabled(false);
    grid->addWidget(lbFrom, 2, 0);
    // The From row's first box is limited to 255 and the To row's to 999. Grid rows 2 and 3 hold
    // the two address rows.
    grid->addLayout(addressRow(FromSegment, QStringLiteral("FromSegment"), 255), 2, 1);
    grid->addWidget(lbTo, 3, 0);
    grid->addLayout(addressRow(ToSegment, QStringLiteral("ToSegment"), 999), 3, 1);
    btGetHostNames = new QPushButton(QStringLiteral("Get Host Name(s)"), inputs);
    btGetHostNames->setObjectName(QStringLiteral("btGetHostNames"));
    btGetHostNames->setEnabled(false);
    btGetHostNames->setAutoDefault(false);
    grid->addWidget(btGetHostNames, 3, 2, Qt::AlignRight);
    grid->setColumnStretch(1, 1);
    // Inserted at index 0 so the inputs sit above the grid of hosts found.
    ClientLayout->insertWidget(0, inputs);

    btOK = new QPushButton(QStringLiteral("OK"), OptionsArea);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setDefault(true);
    btOK->setEnabled(false);
    OptionsArea->layout()->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding));
    OptionsArea->layout()->addWidget(btOK);
    btClose->setText(QStringLiteral("&Cancel"));

    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btGetHostNames, &QPushButton::clicked, this, &TMachineAddMachinesViaIPRangeForm::btGetHostNamesClick);
    connect(cbProvider, &QComboBox::editTextChanged, this, &TMachineAddMachinesViaIPRangeForm::cbProviderChange);
    connect(cbDomain, &QComboBox::editTextChanged, this, &TMachineAddMachinesViaIPRangeForm::cbProviderChange);
    for (TOctetEdit* box : FromSegment)
        connect(box, &QLineEdit::textChanged, this, &TMachineAddMachinesViaIPRangeForm::FromSegment1Change);
    for (TOctetEdit* box : ToSegment)
        connect(box, &QLineEdit::textChanged, this, &TMachineAddMachinesViaIPRangeForm::FromSegment1Change);
    // Each table change that can alter the row count refreshes the shown count. That includes the
    // Post in AppendFoundHost and the EmptyTable before a new sweep.
    tbMachineData->AfterPost = [this](TkbmMemTable&) { tbMachineDataAfterCountChange(); };
    tbMachineData->AfterDelete = [this](TkbmMemTable&) { tbMachineDataAfterCountChange(); };
    tbMachineData->AfterRefresh = [this](TkbmMemTable&) { tbMachineDataAfterCountChange(); };
}

TMachineAddMachinesViaIPRangeForm::~TMachineAddMachinesViaIPRangeForm() {
    // The thread is finished first so nothing more is posted from it. The callbacks are then
    // cleared and the grid unbound, so table events during teardown do not call into this dialog.
    if (ProcessThread)
        FinishThreadNow();
    tbMachineData->AfterPost = nullptr;
    tbMachineData->AfterDelete = nullptr;
    tbMachineData->AfterRefresh = nullptr;
    dxDBGrid1->SetDataSet(nullptr);
}

void TMachineAddMachinesViaIPRangeForm::FillProviderDomainLists(TkbmMemTable& table) {
    ::FillProviderDomainLists(table, cbProvider, cbDomain);
    // With no provider chosen from the table, the network provider's name is used. It is added to
    // the list only if no entry matches it case-insensitively.
    if (cbProvider->currentText().isEmpty()) {
        const QString lanman = GetNetworkProviderName();
        if (cbProvider->findText(lanman, Qt::MatchFixedString) < 0)
            cbProvider->addItem(lanman);
        cbProvider->setCurrentIndex(cbProvider->findText(lanman, Qt::MatchFixedString));
        cbProvider->setEditText(lanman);
    }
    // The focus goes to the first empty step: the domain box, or else the first From octet.
    if (cbDomain->currentText().isEmpty())
        cbDomain->setFocus();
    else
        FromSegment[0]->setFocus();
    // Brings the octet boxes' enabled state in line with the texts just set.
    cbProviderChange();
}

QString TMachineAddMachinesViaIPRangeForm::FromAddress() const {
    return OctetAddress(FromSegment);
}

QString TMachineAddMachinesViaIPRangeForm::ToAddress() const {
    return OctetAddress(ToSegment);
}

// Restores the inputs' enabled state for the current provider and domain.
void TMachineAddMachinesViaIPRangeForm::StartProcess(QObject*) {
    cbProviderChange();
}

void TMachineAddMachinesViaIPRangeForm::cbProviderChange() {
    const bool filled = !cbProvider->currentText().isEmpty() && !cbDomain->currentText().isEmpty();
    lbFrom->setEnabled(filled);
    lbTo->setEnabled(filled);
    for (TOctetEdit* box : FromSegment)
        box->setEnabled(filled);
    for (TOctetEdit* box : ToSegment)
        box->setEnabled(filled);
}

void TMachineAddMachinesViaIPRangeForm::FromSegment1Change() {
    // Get Host Name(s) is enabled only while no sweep is running and both octet groups pass
    // OctetsNonZero. All eight boxes are connected here, so a change in any of them re-evaluates
    // this.
    btGetHostNames->setEnabled(!Busy() && OctetsNonZero(FromSegment) && OctetsNonZero(ToSegment));
}

void TMachineAddMachinesViaIPRangeForm::tbMachineDataAfterCountChange() {
    SetRecordCount(tbMachineData->RecordCount());
}

void TMachineAddMachinesViaIPRangeForm::SetBusy(bool busy) {
    TBaseProcessedMachinesForm::SetBusy(busy);
    // OK needs an idle dialog and at least one host listed. An empty sweep leaves it disabled.
    btOK->setEnabled(!busy && tbMachineData->RecordCount() > 0);
    // A finished sweep can be started again without touching the addresses.
    FromSegment1Change();
    tbMachineDataAfterCountChange();
}

void TMachineAddMachinesViaIPRangeForm::btGetHostNamesClick() {
    // Each sweep starts from an empty list, so the hosts of an earlier sweep are not merged twice.
    // The button is disabled at once so a second click cannot start another thread before the busy
    // state takes over.
    tbMachineData->EmptyTable();
    tbMachineDataAfterCountChange();
    btGetHostNames->setEnabled(false);
    RunProcessThread(
        new TPingThread(this, FromAddress(), ToAddress(), cbProvider->currentText(), cbDomain->currentText()));
}

void TMachineAddMachinesViaIPRangeForm::AppendFoundHost(const TFoundHost& host) {
    // Post fires AfterPost, which updates the shown count. This runs only on the user-interface
    // thread, by way of PostToDialog.
    tbMachineData->Append();
    tbMachineData->Field(ffProviderName)->SetAsString(host.ProviderName);
    tbMachineData->Field(ffDomainName)->SetAsString(host.DomainName);
    tbMachineData->Field(ffMachineName)->SetAsString(host.MachineName);
    tbMachineData->Post();
}

std::vector<TFoundHost> TMachineAddMachinesViaIPRangeForm::FoundHosts() const {
    std::vector<TFoundHost> hosts;
    // Reads the rows by position, 0 to RecordCount()-1, so the hosts come out in the order they
    // were appended.
    for (int row = 0; row < tbMachineData->RecordCount(); ++row)
        hosts.push_back({tbMachineData->RowValue(row, ffProviderName).toString(),
                         tbMachineData->RowValue(row, ffDomainName).toString(),
                         tbMachineData->RowValue(row, ffMachineName).toString()});
    return hosts;
}

int TMachineAddMachinesViaIPRangeForm::MergeFoundMachines(TkbmMemTable& table) {
    const std::vector<TFoundHost> hosts = FoundHosts();
    // The count is taken before the merge so that an error can still report how many rows were
    // added. For example, if the table holds 10 rows and 3 are added before a throw, the method
    // returns 13 - 10 = 3.
    const int before = table.RecordCount();
    try {
        return ::MergeFoundMachines(hosts, table);
    } catch (const EMemTableError& e) {
        ShowError(this, ApplicationTitle(), e.Message());
    } catch (const std::exception& e) {
        ShowError(this, ApplicationTitle(), QString::fromLocal8Bit(e.what()));
    }
    return table.RecordCount() - before;
}

bool TMachineAddMachinesViaIPRangeForm::Execute(QWidget* owner, QTreeWidgetItem* node, TkbmMemTable& table) {
    auto* dialog = new TMachineAddMachinesViaIPRangeForm(owner);
    // Deletes the dialog on every way out of Execute, including an exception from ExecDialog or
    // the merge.
    struct Free {
        TMachineAddMachinesViaIPRangeForm* d;
        ~Free() { delete d; }
    } free{dialog};
    // Makes the node's ID row the table's current row before the lists are filled from that table.
    if (node)
        table.Locate(QStringLiteral("ID"), QVariant(qint32(TdxTreeList::NodeData(node))));
    dialog->FillProviderDomainLists(table);
    const bool ok = Dialogs().ExecDialog(dialog) == QDialog::Accepted;
    // Only an accepted dialog merges. Errors are shown inside MergeFoundMachines, and the return
    // value reports only whether the dialog was accepted.
    if (ok)
        dialog->MergeFoundMachines(table);
    return ok;
}
