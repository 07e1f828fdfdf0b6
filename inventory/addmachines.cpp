/*
 * Runs a dialog that takes a provider, a domain and machine names typed one per line, and returns
 * them to the caller without changing any table. btOKClick accepts only when two passes both
 * succeed. The first pass checks every non-blank line with CheckMachineTableName. The second
 * checks every name from MachineNames against FTable, if the dialog has one. An event filter turns
 * typed lowercase letters into capitals. Ask builds the dialog over a frame's table and copies the
 * answer out only when the dialog was accepted.
 */
#include "inventory/addmachines.h"

#include "core/network.h"
#include "inventory/dialogparts.h"
#include "inventory/machinetable.h"
#include "inventory/machinetreeframe.h"
#include "platform/widgets/dialogseam.h"
#include "ui/qvymsgdialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Table may be null. In that case the lists are not filled from it and no duplicate check is made.
TMachineAddMachinesForm::TMachineAddMachinesForm(TkbmMemTable* table, QWidget* owner) : QDialog(owner), FTable(table) {
    setObjectName(QStringLiteral("MachineAddMachinesForm"));
    setWindowTitle(QStringLiteral("Add Machine(s)"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(
        new TDialogHeading(QStringLiteral("Add Machines"), QStringLiteral("Add custom machines manually."), this));
    outer->addWidget(NewSunkenRule(this));

    auto* body = new QGridLayout;
    body->setContentsMargins(16, 12, 16, 8);
    body->setHorizontalSpacing(10);
    AddProviderDomainRows(body, cbProvider, cbDomain, this);
    auto* lbMemo = new QLabel(QStringLiteral("Enter names for the new Machine(s)"), this);
    body->addWidget(lbMemo, 2, 0, 1, 2);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves the focus instead of inserting a tab character into a name.
    Memo1->setTabChangesFocus(true);
    Memo1->setMinimumHeight(150);
    // Routes the memo's key presses through eventFilter for the capitalisation.
    Memo1->installEventFilter(this);
    lbMemo->setBuddy(Memo1);
    body->addWidget(Memo1, 3, 0, 1, 2);
    outer->addLayout(body);

    outer->addWidget(NewSunkenRule(this));
    outer->addLayout(NewOkCancelRow(btOK, btCancel, this));

    connect(btOK, &QPushButton::clicked, this, &TMachineAddMachinesForm::btOKClick);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cbProvider, &QComboBox::editTextChanged, this, &TMachineAddMachinesForm::DataChange);
    connect(cbDomain, &QComboBox::editTextChanged, this, &TMachineAddMachinesForm::DataChange);
    connect(Memo1, &QPlainTextEdit::textChanged, this, &TMachineAddMachinesForm::DataChange);
    resize(380, 380);
    // The fixed size is the layout's size hint, but never smaller than 380 by 380.
    setFixedSize(sizeHint().expandedTo(QSize(380, 380)));
}

void TMachineAddMachinesForm::FillProviderDomainLists(const QString& provider, const QString& domain) {
    if (FTable)
        ::FillProviderDomainLists(*FTable, cbProvider, cbDomain, provider, domain);
    if (cbProvider->currentText().isEmpty()) {
        const QString lanman = GetNetworkProviderName();
        int index = cbProvider->findText(lanman, Qt::MatchFixedString);
        // When the provider name is not in the list it is appended, so its index is the last one.
        if (index < 0) {
            cbProvider->addItem(lanman);
            index = cbProvider->count() - 1;
        }
        cbProvider->setCurrentIndex(index);
        cbProvider->setEditText(lanman);
    }
    if (cbDomain->currentText().isEmpty())
        cbDomain->setFocus();
    else
        Memo1->setFocus();
    // Sets OK's enabled state for the texts the fill has just put in.
    DataChange();
}

QString TMachineAddMachinesForm::Provider() const {
    return cbProvider->currentText();
}

QString TMachineAddMachinesForm::Domain() const {
    return cbDomain->currentText();
}

QStringList TMachineAddMachinesForm::MachineNames() const {
    QStringList names;
    for (const QString& line : Memo1->toPlainText().split(u'\n')) {
        // A name with blanks around it would never be found on the network, and "\\PC" is PC.
        if (line.trimmed().isEmpty())
            continue;
        QString name;
        QString reason;
        // The reason is not used here, because btOKClick has already checked every line before the
        // dialog can be accepted. Only the cleaned name is kept.
        CheckMachineName(line, name, reason);
        names.append(name);
    }
    return names;
}

void TMachineAddMachinesForm::DataChange() {
    // OK needs some memo text plus both a provider and a domain.
    btOK->setEnabled(!Memo1->toPlainText().isEmpty() && !cbProvider->currentText().isEmpty() &&
                     !cbDomain->currentText().isEmpty());
}

void TMachineAddMachinesForm::btOKClick() {
    const QString provider = Provider();
    const QString domain = Domain();
    // Every line must be a name a machine can have before any is looked up: the name goes into paths.
    const QStringList lines = Memo1->toPlainText().split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed().isEmpty())
            continue;
        QString name;
        QString reason;
        if (!CheckMachineTableName(lines[i], name, reason)) {
            ::ShowError(QStringLiteral("Line %1: \"%2\" cannot be a machine name: %3.")
                            .arg(QString::number(i + 1), lines[i].trimmed(), reason),
                        QStringLiteral("Invalid Machine Name"));
            return;
        }
    }
    if (FTable) {
        // The lookup needs an exact match on all three fields. The first name already held stops
        // the accept and names that machine.
        for (const QString& name : MachineNames()) {
            const int row = FTable->FindRow(QStringLiteral("ProviderName;DomainName;MachineName"),
                                            QVariantList{provider, domain, name});
            if (row >= 0) {
                ::ShowInformation(QStringLiteral("Machine %1/%2 already exists.").arg(domain, name),
                                  QStringLiteral("Duplicate Machine Name"));
                return;
            }
        }
    }
    accept();
}

bool TMachineAddMachinesForm::eventFilter(QObject* watched, QEvent* event) {
    // Names are typed in capitals; pasted text keeps its case.
    if (watched == Memo1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString typed = key->text();
        // Only a single ASCII letter from a to z typed without Ctrl or Alt is changed. Shortcuts
        // such as Ctrl+A and other characters pass through unchanged.
        if (typed.size() == 1 && typed[0] >= u'a' && typed[0] <= u'z' &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            Memo1->insertPlainText(typed.toUpper());
            // Returning true swallows the original key press, so the letter appears once, as a
            // capital.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TMachineAddMachinesForm::Ask(TEnumTreeListDataFrame* frame, QString& provider, QString& domain,
                                  QStringList& names) {
    // Without a frame the dialog has no table, so there is no list filling from it and no
    // duplicate check. The dialog lives on the stack for the duration of this call.
    TMachineAddMachinesForm dialog(frame ? frame->tbMachineData : nullptr, frame);
    dialog.FillProviderDomainLists(provider, domain);
    if (Dialogs().ExecDialog(&dialog) != QDialog::Accepted)
        return false;
    // The in-out arguments are written only after an accept. A cancelled dialog leaves the
    // caller's values as they were.
    provider = dialog.Provider();
    domain = dialog.Domain();
    names = dialog.MachineNames();
    return true;
}
