#include "inventory/addressrangedialog.h"

#include "core/log.h"
#include "core/network.h"
#include "inventory/dialogparts.h"
#include "platform/widgets/dialogseam.h"
#include "ui/controls.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Four octet boxes with dots between them.
QHBoxLayout* AddressRow(TOctetEdit* (&boxes)[4], const QString& prefix, int firstMax, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            row->addWidget(new QLabel(QStringLiteral("."), parent));
        boxes[i] = new TOctetEdit(i == 0 ? firstMax : 999, parent);
        boxes[i]->setObjectName(prefix + QString::number(i + 1));
        row->addWidget(boxes[i]);
    }
    row->addStretch();
    return row;
}

} // namespace

TRefreshViaIPRangeForm::TRefreshViaIPRangeForm(QWidget* owner) : TQvyBaseForm(owner) {
    setObjectName(QStringLiteral("RefreshViaIPRangeForm"));
    setWindowTitle(QStringLiteral("Scan Network via IP-Range"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetPosition(poOwnerFormCenter);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new TDialogHeading(QStringLiteral("Scan Network via IP-Range"),
                                        QStringLiteral("Scan network from ip-range."), this));
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    outer->addWidget(rule);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 10);
    body->setSpacing(10);
    auto* names = new QGridLayout;
    names->setHorizontalSpacing(10);
    cbProvider = NewEditableCombo(QStringLiteral("cbProvider"), this);
    cbDomain = NewEditableCombo(QStringLiteral("cbDomain"), this);
    auto* lbProvider = new QLabel(QStringLiteral("Provider"), this);
    lbProvider->setBuddy(cbProvider);
    auto* lbDomain = new QLabel(QStringLiteral("Domain/Workgroup"), this);
    lbDomain->setBuddy(cbDomain);
    names->addWidget(lbProvider, 0, 0);
    names->addWidget(cbProvider, 0, 1);
    names->addWidget(lbDomain, 1, 0);
    names->addWidget(cbDomain, 1, 1);
    names->setColumnStretch(1, 1);
    body->addLayout(names);

    auto* groups = new QHBoxLayout;
    gbIPRange = new QGroupBox(QStringLiteral("IP Range"), this);
    gbIPRange->setObjectName(QStringLiteral("gbIPRange"));
    auto* range = new QGridLayout(gbIPRange);
    lbFrom = new QLabel(QStringLiteral("From:"), gbIPRange);
    lbTo = new QLabel(QStringLiteral("To:"), gbIPRange);
    range->addWidget(lbFrom, 0, 0);
    range->addLayout(AddressRow(FromSegment, QStringLiteral("FromSegment"), 255, gbIPRange), 0, 1);
    range->addWidget(lbTo, 1, 0);
    range->addLayout(AddressRow(ToSegment, QStringLiteral("ToSegment"), 999, gbIPRange), 1, 1);
    range->setRowStretch(2, 1);
    lbFrom->setBuddy(FromSegment[0]);
    lbTo->setBuddy(ToSegment[0]);
    groups->addWidget(gbIPRange, 0, Qt::AlignTop);

    gbIgnore = new QGroupBox(QStringLiteral("IPs to Ignore"), this);
    gbIgnore->setObjectName(QStringLiteral("gbIgnore"));
    auto* ignore = new QGridLayout(gbIgnore);
    ignore->addLayout(AddressRow(IgnoreSegment, QStringLiteral("IgnoreSegment"), 255, gbIgnore), 0, 0);
    btAddIgnore = new QPushButton(QStringLiteral("&Add"), gbIgnore);
    btAddIgnore->setObjectName(QStringLiteral("btAddIgnore"));
    ignore->addWidget(btAddIgnore, 0, 1);
    IPListToIgnore = new QListWidget(gbIgnore);
    IPListToIgnore->setObjectName(QStringLiteral("IPListToIgnore"));
    IPListToIgnore->setSortingEnabled(true);
    // Two columns of addresses, filled top to bottom.
    IPListToIgnore->setFlow(QListView::TopToBottom);
    IPListToIgnore->setWrapping(true);
    IPListToIgnore->setResizeMode(QListView::Adjust);
    IPListToIgnore->setGridSize(
        QSize(fontMetrics().horizontalAdvance(QStringLiteral("000.000.000.000")) + 12, fontMetrics().height() + 4));
    IPListToIgnore->setFixedHeight(6 * (fontMetrics().height() + 4) + 8);
    ignore->addWidget(IPListToIgnore, 1, 0);
    btDeleteIgnore = new QPushButton(QStringLiteral("&Delete"), gbIgnore);
    btDeleteIgnore->setObjectName(QStringLiteral("btDeleteIgnore"));
    ignore->addWidget(btDeleteIgnore, 1, 1, Qt::AlignTop);
    groups->addWidget(gbIgnore, 1);
    body->addLayout(groups);
    outer->addLayout(body);

    aiAddIgnoreIP = new QAction(QStringLiteral("&Add"), this);
    aiAddIgnoreIP->setObjectName(QStringLiteral("aiAddIgnoreIP"));
    aiDeleteIgnoredIP = new QAction(QStringLiteral("&Delete"), this);
    aiDeleteIgnoredIP->setObjectName(QStringLiteral("aiDeleteIgnoredIP"));
    aiDeleteIgnoredIP->setShortcut(QKeySequence::Delete);
    aiDeleteIgnoredIP->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    IPListToIgnore->addAction(aiDeleteIgnoredIP);
    connect(aiAddIgnoreIP, &QAction::triggered, this, &TRefreshViaIPRangeForm::aiAddIgnoreIPExecute);
    connect(aiDeleteIgnoredIP, &QAction::triggered, this, &TRefreshViaIPRangeForm::aiDeleteIgnoredIPExecute);
    connect(btAddIgnore, &QPushButton::clicked, aiAddIgnoreIP, &QAction::trigger);
    connect(btDeleteIgnore, &QPushButton::clicked, aiDeleteIgnoredIP, &QAction::trigger);
    connect(aiAddIgnoreIP, &QAction::changed, this, [this] { btAddIgnore->setEnabled(aiAddIgnoreIP->isEnabled()); });
    connect(aiDeleteIgnoredIP, &QAction::changed, this,
            [this] { btDeleteIgnore->setEnabled(aiDeleteIgnoredIP->isEnabled()); });

    auto* buttonRule = new QFrame(this);
    buttonRule->setFrameShape(QFrame::HLine);
    buttonRule->setFrameShadow(QFrame::Sunken);
    outer->addWidget(buttonRule);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 8, 16, 10);
    buttons->addStretch();
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setDefault(true);
    btOK->setEnabled(false);
    btCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    outer->addLayout(buttons);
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

    ActionListUpdate();
    cbDomain->setFocus();
    setFixedSize(sizeHint().expandedTo(QSize(560, 0)));
}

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
    if (lbFrom->isEnabled() != filled) {
        lbFrom->setEnabled(filled);
        lbTo->setEnabled(filled);
        EnableContainerControls(gbIPRange, filled);
        EnableContainerControls(gbIgnore, filled);
    }
    aiDeleteIgnoredIP->setEnabled(filled && IPListToIgnore->currentItem() &&
                                  IPListToIgnore->currentItem()->isSelected());
    aiAddIgnoreIP->setEnabled(filled && OctetsNonZero(IgnoreSegment));
    btAddIgnore->setEnabled(aiAddIgnoreIP->isEnabled());
    btDeleteIgnore->setEnabled(aiDeleteIgnoredIP->isEnabled());
}

void TRefreshViaIPRangeForm::FromSegment1Change() {
    btOK->setEnabled(OctetsNonZero(FromSegment) && OctetsNonZero(ToSegment));
    ActionListUpdate();
}

void TRefreshViaIPRangeForm::aiAddIgnoreIPExecute() {
    const QString text = IgnoreAddress();
    try {
        if (!IPListToIgnore->findItems(text, Qt::MatchExactly).isEmpty())
            throw EErrorMessageException(QStringLiteral("Dulicate IP Addresses not allowed"));
    } catch (const Exception& e) {
        ::ShowError(this, ApplicationTitle(), e.Message());
        return;
    }
    IPListToIgnore->addItem(text);
    for (TOctetEdit* box : IgnoreSegment)
        box->SetValue(0);
    IgnoreSegment[0]->setFocus();
    ActionListUpdate();
}

void TRefreshViaIPRangeForm::aiDeleteIgnoredIPExecute() {
    if (QListWidgetItem* item = IPListToIgnore->currentItem(); item && item->isSelected())
        delete item;
    ActionListUpdate();
}

bool TRefreshViaIPRangeForm::Execute(QWidget* owner, TkbmMemTable& table, TIPRangeScanRequest& request) {
    TRefreshViaIPRangeForm dialog(owner);
    dialog.FillProviderDomainLists(table);
    dialog.cbProvider->setEditText(GetNetworkProviderName());
    dialog.cbDomain->setEditText(QString());
    if (Dialogs().ExecDialog(&dialog) != QDialog::Accepted)
        return false;
    request.Provider = dialog.cbProvider->currentText();
    request.Domain = dialog.cbDomain->currentText();
    request.FromAddress = dialog.FromAddress();
    request.ToAddress = dialog.ToAddress();
    request.IgnoreList = dialog.IgnoreList();
    return true;
}
