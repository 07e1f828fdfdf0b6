/*
 * Runs the dialog for scanning a network by address range. It collects a provider, a domain, a
 * from and a to address, and a list of addresses to skip, and Execute copies them into a
 * TIPRangeScanRequest on OK. The widgets come from the designer form; the constructor copies their
 * pointers into public fields that the other methods use. Every change to the names, the octets or
 * the list's selection goes through ActionListUpdate, which recomputes the enabled states of the
 * address groups, the add and delete actions and their buttons. OK depends only on the from and to
 * octets.
 */
#include "inventory/addressrangedialog.h"

#include "core/log.h"
#include "core/network.h"
#include "inventory/dialogparts.h"
#include "platform/widgets/dialogseam.h"
#include "ui/controls.h"
#include "ui_addressrangedialog.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TRefreshViaIPRangeForm::TRefreshViaIPRangeForm(QWidget* owner)
    : TQvyBaseForm(owner), ui(std::make_unique<Ui::TRefreshViaIPRangeForm>()) {
    // setupUi must run first, because every pointer copied below comes from ui.
    ui->setupUi(this);
    setObjectName(QStringLiteral("RefreshViaIPRangeForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetPosition(poOwnerFormCenter);
    ui->Heading->SetTexts(QStringLiteral("Scan Network via IP-Range"), QStringLiteral("Scan network from ip-range."));
    ui->Heading->setFixedHeight(ui->Heading->sizeHint().height());

    cbProvider = ui->cbProvider;
    cbDomain = ui->cbDomain;
    gbIPRange = ui->gbIPRange;
    gbIgnore = ui->gbIgnore;
    lbFrom = ui->lbFrom;
    lbTo = ui->lbTo;
    TOctetEdit* from[] = {ui->FromSegment1, ui->FromSegment2, ui->FromSegment3, ui->FromSegment4};
    TOctetEdit* to[] = {ui->ToSegment1, ui->ToSegment2, ui->ToSegment3, ui->ToSegment4};
    TOctetEdit* ignore[] = {ui->IgnoreSegment1, ui->IgnoreSegment2, ui->IgnoreSegment3, ui->IgnoreSegment4};
    for (int i = 0; i < 4; ++i) {
        FromSegment[i] = from[i];
        ToSegment[i] = to[i];
        IgnoreSegment[i] = ignore[i];
    }
    IPListToIgnore = ui->IPListToIgnore;
    aiAddIgnoreIP = ui->aiAddIgnoreIP;
    aiDeleteIgnoredIP = ui->aiDeleteIgnoredIP;
    btAddIgnore = ui->btAddIgnore;
    btDeleteIgnore = ui->btDeleteIgnore;
    btOK = ui->btOK;
    btCancel = ui->btCancel;

    cbProvider->setMinimumWidth(200);
    // Two columns of addresses, filled top to bottom.
    IPListToIgnore->setGridSize(
        QSize(fontMetrics().horizontalAdvance(QStringLiteral("000.000.000.000")) + 12, fontMetrics().height() + 4));
    // Tall enough for six rows plus 8 pixels of frame.
    IPListToIgnore->setFixedHeight(6 * (fontMetrics().height() + 4) + 8);
    IPListToIgnore->addAction(aiDeleteIgnoredIP);

    connect(aiAddIgnoreIP, &QAction::triggered, this, &TRefreshViaIPRangeForm::aiAddIgnoreIPExecute);
    connect(aiDeleteIgnoredIP, &QAction::triggered, this, &TRefreshViaIPRangeForm::aiDeleteIgnoredIPExecute);
    connect(btAddIgnore, &QPushButton::clicked, aiAddIgnoreIP, &QAction::trigger);
    connect(btDeleteIgnore, &QPushButton::clicked, aiDeleteIgnoredIP, &QAction::trigger);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cbProvider, &QComboBox::editTextChanged, this, &TRefreshViaIPRangeForm::cbProviderChange);
    connect(cbDomain, &QComboBox::editTextChanged, this, &TRefreshViaIPRangeForm::cbProviderChange);
    for (TOctetEdit* box : FromSegment)
        connect(box, &QLineEdit::textChanged, this, &TRefreshViaIPRangeForm::FromSegment1Change);
    for (TOctetEdit* box : ToSegment)
        connect(box, &QLineEdit::textChanged, this, &TRefreshViaIPRangeForm::FromSegment1Change);
    for (TOctetEdit* box : IgnoreSegment)
        connect(box, &QLineEdit::textChanged, this, &TRefreshViaIPRangeForm::FromSegment1Change);
    connect(IPListToIgnore, &QListWidget::itemSelectionChanged, this, &TRefreshViaIPRangeForm::ActionListUpdate);

    // Sets the initial enabled states before any data is filled in.
    ActionListUpdate();
    cbDomain->setFocus();
    // The size is fixed to the layout's hint, with a width of at least 560.
    setFixedSize(sizeHint().expandedTo(QSize(560, 0)));
}

TRefreshViaIPRangeForm::~TRefreshViaIPRangeForm() = default;

void TRefreshViaIPRangeForm::FillProviderDomainLists(TkbmMemTable& table) {
    ::FillProviderDomainLists(table, cbProvider, cbDomain);
    ActionListUpdate();
}

QString TRefreshViaIPRangeForm::FromAddress() const {
    return OctetAddress(FromSegment);
}

QString TRefreshViaIPRangeForm::ToAddress() const {
    return OctetAddress(ToSegment);
}

QString TRefreshViaIPRangeForm::IgnoreAddress() const {
    return OctetAddress(IgnoreSegment);
}

QStringList TRefreshViaIPRangeForm::IgnoreList() const {
    // Reads the entries in the list's order.
    QStringList lines;
    for (int i = 0; i < IPListToIgnore->count(); ++i)
        lines.append(IPListToIgnore->item(i)->text());
    return lines;
}

void TRefreshViaIPRangeForm::cbProviderChange() {
    ActionListUpdate();
}

// Runs on every change the enabled states depend on (the names, the octets, the list's selection).
void TRefreshViaIPRangeForm::ActionListUpdate() {
    const bool filled = !cbProvider->currentText().isEmpty() && !cbDomain->currentText().isEmpty();
    // lbFrom's enabled flag records the state last applied. The controls in both group boxes are
    // switched only when the provider-and-domain check flips.
    if (lbFrom->isEnabled() != filled) {
        lbFrom->setEnabled(filled);
        lbTo->setEnabled(filled);
        EnableContainerControls(gbIPRange, filled);
        EnableContainerControls(gbIgnore, filled);
    }
    // Delete needs the current item to be selected as well. A current item that has lost its
    // selection does not count.
    aiDeleteIgnoredIP->setEnabled(filled && IPListToIgnore->currentItem() &&
                                  IPListToIgnore->currentItem()->isSelected());
    // Add needs both names filled and the ignore octets to pass OctetsNonZero.
    aiAddIgnoreIP->setEnabled(filled && OctetsNonZero(IgnoreSegment));
    btAddIgnore->setEnabled(aiAddIgnoreIP->isEnabled());
    btDeleteIgnore->setEnabled(aiDeleteIgnoredIP->isEnabled());
}

void TRefreshViaIPRangeForm::FromSegment1Change() {
    // OK needs both address groups to pass OctetsNonZero. It then refreshes the other states,
    // since the ignore octets also lead here.
    btOK->setEnabled(OctetsNonZero(FromSegment) && OctetsNonZero(ToSegment));
    ActionListUpdate();
}

void TRefreshViaIPRangeForm::aiAddIgnoreIPExecute() {
    const QString text = IgnoreAddress();
    try {
        // The match is on the exact address text. An address already listed is reported in the
        // standard error box and is not added.
        if (!IPListToIgnore->findItems(text, Qt::MatchExactly).isEmpty())
            throw EErrorMessageException(QStringLiteral("Dulicate IP Addresses not allowed"));
    } catch (const Exception& e) {
        ::ShowError(this, ApplicationTitle(), e.Message());
        return;
    }
    IPListToIgnore->addItem(text);
    // Clearing the octets fires textChanged on each box, and the focus returns to the first one
    // for the next address.
    for (TOctetEdit* box : IgnoreSegment)
        box->SetValue(0);
    IgnoreSegment[0]->setFocus();
    ActionListUpdate();
}

void TRefreshViaIPRangeForm::aiDeleteIgnoredIPExecute() {
    // Deleting the item removes it from the list, and only a selected current item is removed.
    if (QListWidgetItem* item = IPListToIgnore->currentItem(); item && item->isSelected())
        delete item;
    ActionListUpdate();
}

bool TRefreshViaIPRangeForm::Execute(QWidget* owner, TkbmMemTable& table, TIPRangeScanRequest& request) {
    TRefreshViaIPRangeForm dialog(owner);
    dialog.FillProviderDomainLists(table);
    // These are set after the fill, so the provider always starts as the network provider and the
    // domain starts empty, whatever the fill chose.
    dialog.cbProvider->setEditText(GetNetworkProviderName());
    dialog.cbDomain->setEditText(QString());
    if (Dialogs().ExecDialog(&dialog) != QDialog::Accepted)
        return false;
    // The request is written only after an accept, so a cancelled dialog leaves it untouched.
    request.Provider = dialog.cbProvider->currentText();
    request.Domain = dialog.cbDomain->currentText();
    request.FromAddress = dialog.FromAddress();
    request.ToAddress = dialog.ToAddress();
    request.IgnoreList = dialog.IgnoreList();
    return true;
}
