#pragma once
// TMachineAlternateCredentialsAdd, "Add/Edit Alternate Credentials": the editor of one credential. "&OK"
// is enabled once domain, user name and password are given; it stores the credential as the mode says, or
// keeps the editor open on the field concerned with an error box: required fields missing, a domain already
// present, or a text too long to be stored (never cut short).
#include "deploy/altcredentials.h"
#include "deploy/editormode.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TMachineAlternateCredentialsAdd;
}

class TMachineAlternateCredentialsAdd : public QDialog {
    Q_OBJECT
public:
    explicit TMachineAlternateCredentialsAdd(TAltCredentials& credentials, QWidget* parent = nullptr);
    ~TMachineAlternateCredentialsAdd() override;

    /// Set by the credentials window before each showing (CredentialEditorMode).
    TEditorMode EditorMode() const { return m_mode; }
    void SetEditorMode(TEditorMode mode) { m_mode = mode; }

    /// "&Add": the edits emptied, "&OK" captioned "&Add" and disabled, the domain editable.
    void PrepareAdd();
    /// "&Edit": the edits filled from a row (its password decoded), "&OK" captioned "&Edit", the domain fixed.
    void PrepareEdit(const TAltCredentialRecord& values);

public slots:
    void btnOKClick();
    /// "&OK" enabled exactly when domain, user name and password are all given.
    void UpdateOkButton();

private:
    std::unique_ptr<Ui::TMachineAlternateCredentialsAdd> ui;
    TAltCredentials& m_credentials;
    TEditorMode m_mode = emAdd;
};
