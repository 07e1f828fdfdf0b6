#include "inventory/domaindialog.h"

#include "core/network.h"
#include "inventory/dialogparts.h"
#include "platform/widgets/dialogseam.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TRefreshSpecificDomainForm::TRefreshSpecificDomainForm(QWidget* owner) : TQvyBaseForm(owner) {
    setObjectName(QStringLiteral("RefreshSpecificDomainForm"));
    setWindowTitle(QStringLiteral("Scan Specific Domain"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetPosition(poOwnerFormCenter);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(
        new TDialogHeading(QStringLiteral("Scan Domain"), QStringLiteral("Scan domain for machines."), this));
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    outer->addWidget(rule);

    auto* body = new QGridLayout;
    body->setContentsMargins(16, 14, 16, 14);
    body->setHorizontalSpacing(10);
    cbProvider = NewEditableCombo(QStringLiteral("cbProvider"), this);
    cbDomain = NewEditableCombo(QStringLiteral("cbDomain"), this);
    auto* lbProvider = new QLabel(QStringLiteral("Provider"), this);
    lbProvider->setBuddy(cbProvider);
    auto* lbDomain = new QLabel(QStringLiteral("Domain/Workgroup"), this);
    lbDomain->setBuddy(cbDomain);
    body->addWidget(lbProvider, 0, 0);
    body->addWidget(cbProvider, 0, 1);
    body->addWidget(lbDomain, 1, 0);
    body->addWidget(cbDomain, 1, 1);
    body->setColumnStretch(1, 1);
    outer->addLayout(body);
    outer->addStretch();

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
    connect(cbProvider, &QComboBox::editTextChanged, this, &TRefreshSpecificDomainForm::DataChange);
    connect(cbDomain, &QComboBox::editTextChanged, this, &TRefreshSpecificDomainForm::DataChange);
    setFixedSize(qMax(380, sizeHint().width()), sizeHint().height());
}

void TRefreshSpecificDomainForm::FillProviderDomainLists(TkbmMemTable& table) {
    ::FillProviderDomainLists(table, cbProvider, cbDomain);
    DataChange();
}

void TRefreshSpecificDomainForm::DataChange() {
    btOK->setEnabled(!cbProvider->currentText().isEmpty() && !cbDomain->currentText().isEmpty());
}

bool TRefreshSpecificDomainForm::Execute(QWidget* owner, TkbmMemTable& table, QString& provider, QString& domain) {
    TRefreshSpecificDomainForm dialog(owner);
    dialog.FillProviderDomainLists(table);
    dialog.cbProvider->setEditText(GetNetworkProviderName());
    dialog.cbDomain->setEditText(QString());
    if (Dialogs().ExecDialog(&dialog) != QDialog::Accepted)
        return false;
    provider = dialog.cbProvider->currentText();
    domain = dialog.cbDomain->currentText();
    return true;
}
