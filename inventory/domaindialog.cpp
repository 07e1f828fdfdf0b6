/*
 * Asks the user for a network provider and a domain to scan, in a fixed-size modal dialog. The
 * constructor builds a heading, the provider and domain rows and an OK/Cancel row. It wires OK to
 * accept and Cancel to reject, and keeps OK in step with edits of either combo's text. Execute
 * fills the lists from a table, presets the provider, runs the dialog and copies both texts out
 * only when it is accepted.
 */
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
    outer->addWidget(NewSunkenRule(this));

    auto* body = new QGridLayout;
    body->setContentsMargins(16, 14, 16, 14);
    body->setHorizontalSpacing(10);
    AddProviderDomainRows(body, cbProvider, cbDomain, this);
    body->setColumnStretch(1, 1);
    outer->addLayout(body);
    outer->addStretch();

    outer->addWidget(NewSunkenRule(this));
    outer->addLayout(NewOkCancelRow(btOK, btCancel, this));

    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cbProvider, &QComboBox::editTextChanged, this, &TRefreshSpecificDomainForm::DataChange);
    connect(cbDomain, &QComboBox::editTextChanged, this, &TRefreshSpecificDomainForm::DataChange);
    // The width is at least 380 pixels, or the wider size hint. With the size fixed, the user
    // cannot resize the dialog.
    setFixedSize(qMax(380, sizeHint().width()), sizeHint().height());
}

void TRefreshSpecificDomainForm::FillProviderDomainLists(TkbmMemTable& table) {
    ::FillProviderDomainLists(table, cbProvider, cbDomain);
    // Re-checks OK after filling, so its state matches whatever texts the filled lists leave.
    DataChange();
}

void TRefreshSpecificDomainForm::DataChange() {
    // Both texts must be non-empty: a provider with a blank domain leaves OK disabled.
    btOK->setEnabled(!cbProvider->currentText().isEmpty() && !cbDomain->currentText().isEmpty());
}

bool TRefreshSpecificDomainForm::Execute(QWidget* owner, TkbmMemTable& table, QString& provider, QString& domain) {
    TRefreshSpecificDomainForm dialog(owner);
    dialog.FillProviderDomainLists(table);
    dialog.cbProvider->setEditText(GetNetworkProviderName());
    // The domain starts blank, so the user has to name one.
    dialog.cbDomain->setEditText(QString());
    // On cancel or close, provider and domain are left untouched.
    if (Dialogs().ExecDialog(&dialog) != QDialog::Accepted)
        return false;
    provider = dialog.cbProvider->currentText();
    domain = dialog.cbDomain->currentText();
    return true;
}
