/*
 * Implements what the three shortcut definition editors share: storing the controls' values as a
 * new or updated row, focusing the name on each showing, and filling and selecting the
 * special-folder list.
 */
#include "deploy/definitioneditor.h"

#include "platform/widgets/dialogseam.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <exception>

TDefinitionEditor::TDefinitionEditor(TShortcutDefinitions& definitions, TShortCutKind kind, QWidget* parent)
    : QDialog(parent), m_definitions(definitions), m_kind(kind) {}

void TDefinitionEditor::btnAddUpdateClick() {
    // Any mode other than add or edit closes the editor without storing anything.
    if (m_mode != emAdd && m_mode != emEdit) {
        reject();
        return;
    }
    TShortcutDefinitionRecord definition = Values();
    // The editor's own kind overrides whatever Values put there.
    definition.Kind = m_kind;
    QString refusal;
    try {
        refusal = m_mode == emAdd
                      ? m_definitions.AddDefinition(definition)
                      : m_definitions.UpdateDefinition(m_definitions.Table(m_kind).CurrentRow(), definition);
    } catch (const std::exception& e) {
        // An exception also becomes a refusal, with its message after a carriage return, so it
        // takes the same path as a rejected value.
        refusal = QStringLiteral("The definition could not be stored.\r%1").arg(QString::fromLocal8Bit(e.what()));
    }
    if (!refusal.isEmpty()) {
        ShowError(this, QCoreApplication::applicationName(), refusal);
        NameEdit()->setFocus();
        return;
    }
    accept();
}

void TDefinitionEditor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Also after a showing that left the focus on a button: typing goes into the name.
    NameEdit()->setFocus(Qt::OtherFocusReason);
}

void TDefinitionEditor::FillFolderList(QComboBox* list) {
    list->clear();
    list->addItems(ShellSpecialFolderNames());
    list->setCurrentIndex(0);
}

void TDefinitionEditor::SelectFolder(QComboBox* list, const QString& name) {
    // MatchFixedString compares without regard to letter case, so "desktop" selects an item
    // "Desktop"; no match gives -1, which becomes item 0.
    const int index = list->findText(name, Qt::MatchFixedString);
    list->setCurrentIndex(index < 0 ? 0 : index);
}
