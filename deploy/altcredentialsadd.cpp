/*
 * Edits one alternate credential in a small dialog whose OK button is enabled only while domain,
 * user name and password are all filled. The caller sets the mode and calls PrepareAdd or
 * PrepareEdit before each showing. btnOKClick hands the four texts and the mode to the shared
 * TAltCredentials store and reacts to the refusal text it gets back. An empty refusal closes the
 * editor as accepted, kFailed closes it as rejected, kRequired focuses an empty required edit, and
 * any other text focuses the field the store reported.
 */
#include "deploy/altcredentialsadd.h"

#include "deploy/machinesetting.h"
#include "platform/widgets/dialogseam.h"
#include "ui/controls.h"
#include "ui_altcredentialsadd.h"

#include <QCoreApplication>
#include <QValidator>

namespace {

/// Domain and workgroup names are entered in upper case.
class TUpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Always returns Acceptable and only rewrites the text, so typing "workgroup" shows and stores
    // "WORKGROUP"; the position argument is not used.
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

// btnOKClick tells refusals apart only by comparing them with these exact texts; a refusal
// matching none of them takes the branch that focuses the field the store named.
const QString kRequired = QStringLiteral("Please fill required fields!");
const QString kDuplicate = QStringLiteral("Domain/Workgroup already exist!");
const QString kFailed = QStringLiteral("Failed save alt-credential data");

} // namespace

TMachineAlternateCredentialsAdd::TMachineAlternateCredentialsAdd(TAltCredentials& credentials, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TMachineAlternateCredentialsAdd>()), m_credentials(credentials) {
    ui->setupUi(this);
    StyleDialogHeader(ui->pnlHeader, ui->lblHeaderTitle);
    setFixedHeight(sizeHint().height());
    // The validator is parented to the edit, so Qt frees it with the edit.
    ui->edDomainWorkgroup->setValidator(new TUpperCaseValidator(ui->edDomainWorkgroup));
    ui->edPassword->setEchoMode(QLineEdit::Password);
    ui->edPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    ui->btnOK->setDefault(true);
    // Starts disabled; each text change in the three required edits recomputes it through
    // UpdateOkButton. The description takes no part in the check.
    ui->btnOK->setEnabled(false);
    for (QLineEdit* edit : {ui->edDomainWorkgroup, ui->edUserName, ui->edPassword})
        connect(edit, &QLineEdit::textChanged, this, &TMachineAlternateCredentialsAdd::UpdateOkButton);
    connect(ui->btnOK, &QPushButton::clicked, this, &TMachineAlternateCredentialsAdd::btnOKClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    FixFormWindowSize(this);
}

TMachineAlternateCredentialsAdd::~TMachineAlternateCredentialsAdd() = default;

void TMachineAlternateCredentialsAdd::PrepareAdd() {
    for (QLineEdit* edit : {ui->edDomainWorkgroup, ui->edUserName, ui->edPassword, ui->edDescription})
        edit->clear();
    ui->btnOK->setText(QStringLiteral("&Add"));
    // Disabled explicitly because clear() emits textChanged only for edits that actually held
    // text.
    ui->btnOK->setEnabled(false);
    ui->lblDomainWorkgroup->setEnabled(true);
    ui->edDomainWorkgroup->setEnabled(true);
    ui->edDomainWorkgroup->setFocus();
}

void TMachineAlternateCredentialsAdd::PrepareEdit(const TAltCredentialRecord& values) {
    ui->edDomainWorkgroup->setText(values.Domain);
    ui->edUserName->setText(values.UserName);
    ui->edPassword->setText(values.Password);
    ui->edDescription->setText(values.Description);
    ui->btnOK->setText(QStringLiteral("&Edit"));
    ui->lblDomainWorkgroup->setEnabled(false);
    ui->edDomainWorkgroup->setEnabled(false);
    // setText emits textChanged only when the text changes, so a row equal to the edits' previous
    // contents would otherwise leave the button as it was.
    UpdateOkButton();
    ui->edUserName->setFocus();
}

void TMachineAlternateCredentialsAdd::UpdateOkButton() {
    ui->btnOK->setEnabled(TAltCredentials::EditorOkEnabled(ui->edDomainWorkgroup->text(), ui->edUserName->text(),
                                                           ui->edPassword->text()));
}

void TMachineAlternateCredentialsAdd::btnOKClick() {
    TCredentialField field = TCredentialField::None;
    // field is an out value through which the store names the offending edit; if it stays None,
    // the domain edit is used below.
    const QString refusal = m_credentials.StoreFromEditor(m_mode, ui->edDomainWorkgroup->text(), ui->edUserName->text(),
                                                          ui->edPassword->text(), ui->edDescription->text(), &field);
    if (refusal.isEmpty()) {
        accept();
        return;
    }
    ShowError(this, QCoreApplication::applicationName(), refusal);
    // A failed save shows the error box first and then closes the editor as rejected.
    if (refusal == kFailed) {
        reject();
    } else if (refusal == kRequired) {
        // The last empty one of domain, user name and password.
        QLineEdit* focus = ui->edDomainWorkgroup;
        // With user name and password both empty, the loop ends on the password edit, which gets
        // the focus.
        for (QLineEdit* edit : {ui->edDomainWorkgroup, ui->edUserName, ui->edPassword})
            if (edit->text().isEmpty())
                focus = edit;
        focus->setFocus();
    } else {
        // A domain already there, or a text that cannot be stored: the editor stays open on it.
        QLineEdit* edit = field == TCredentialField::UserName      ? ui->edUserName
                          : field == TCredentialField::Password    ? ui->edPassword
                          : field == TCredentialField::Description ? ui->edDescription
                                                                   : ui->edDomainWorkgroup;
        edit->setFocus();
        // For a duplicate the domain edit only gets the focus; for the other refusals its whole
        // text is selected, so typing replaces it.
        if (refusal != kDuplicate)
            edit->selectAll();
    }
}
