#pragma once
// TMachineAvailableShortCuts, "Available ShortCuts": the choice of the action type (Normal, File Copy,
// Directory Copy) and of the definition before a run. The lists are refilled from the definition tables
// whenever the action type is set; "&Execute" (captioned by run control) hands the selection to the run
// through TDefinitionChoice; "&Shortcut Database" opens the definitions window on a kind's page and
// refills the lists when it has closed.
#include "deploy/shortcutdefinitions.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class QComboBox;
class QMenu;
class TFrmAddInformation;

namespace Ui {
class TMachineAvailableShortCuts;
}

class TMachineAvailableShortCuts : public QDialog {
    Q_OBJECT
public:
    /// The choice (with its definitions) stays the caller's: run control reads the selection from it.
    explicit TMachineAvailableShortCuts(TDefinitionChoice& choice, QWidget* parent = nullptr);
    ~TMachineAvailableShortCuts() override;

    TDefinitionChoice& Choice() { return m_choice; }
    /// The definitions window that the "&Shortcut Database" items open (created after this window).
    void SetDefinitionsWindow(TFrmAddInformation* window);

    /// What run control sets before showing: the first action type and its change, the header texts, the
    /// execute button's caption, and no choice made.
    void PrepareForRun(const QString& topMsg, const QString& bottomMsg, const QString& executeCaption);
    /// Shows the dialog modally (through the dialog seam); true when a definition was chosen.
    bool Execute();

    QComboBox* NameList(TShortCutKind kind) const;
    QMenu* PopupMenuAddShortCut() const { return m_menu; }

public slots:
    /// Selects the action type's page and reloads the tables into the name lists.
    void cbActionsChange();
    void btnExecuteClick();
    void btnCloseClick();
    void AddShortCutInformationNormal1Click() { OpenDefinitions(skNormal); }
    void AddShortCutInformationFileCopy1Click() { OpenDefinitions(skFileCopy); }
    void AddShortCutInformationDirectoryCopy1Click() { OpenDefinitions(skDirectoryCopy); }

protected:
    /// Opens with the focus in the action type, chosen first.
    void showEvent(QShowEvent* event) override;

private:
    void FillNameLists(const TDefinitionLoadResult& lists);
    void NamesChange(TShortCutKind kind);
    void OpenDefinitions(TShortCutKind kind);

    std::unique_ptr<Ui::TMachineAvailableShortCuts> ui;
    TDefinitionChoice& m_choice;
    QPointer<TFrmAddInformation> m_definitionsWindow;
    QMenu* m_menu = nullptr;
};
