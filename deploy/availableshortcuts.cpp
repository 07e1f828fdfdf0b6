/*
 * Lets the user pick an action type, and one definition per type, before a run, keeping the pick
 * in a caller-owned TDefinitionChoice. cbActions drives everything: its index picks the Notebook
 * page and, through SetAction, the names refilled into all three lists. Each list reports its
 * current text back through SelectName. PrepareForRun must come before Execute, which shows the
 * dialog and returns the choice's ShortcutChosen flag.
 */
#include "deploy/availableshortcuts.h"

#include "deploy/addinformation.h"
#include "deploy/machinesetting.h"
#include "platform/widgets/dialogseam.h"
#include "ui_availableshortcuts.h"

#include <QLayout>
#include <QMenu>
#include <QSignalBlocker>

TMachineAvailableShortCuts::TMachineAvailableShortCuts(TDefinitionChoice& choice, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TMachineAvailableShortCuts>()), m_choice(choice) {
    ui->setupUi(this);
    StyleDialogHeader(ui->pnlHeader, ui->lblTopMsg);
    // The window takes the size its texts need, also when run control changes them.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("PopupMenuAddShortCut"));
    m_menu->addAction(QStringLiteral("&Add/Edit ShortCut Information [Normal]"), this,
                      &TMachineAvailableShortCuts::AddShortCutInformationNormal1Click);
    m_menu->addAction(QStringLiteral("&Add/Edit ShortCut Information [File Copy]"), this,
                      &TMachineAvailableShortCuts::AddShortCutInformationFileCopy1Click);
    m_menu->addAction(QStringLiteral("&Add/Edit ShortCut Information [Directory Copy]"), this,
                      &TMachineAvailableShortCuts::AddShortCutInformationDirectoryCopy1Click);
    ui->btnShortcutDatabase->setMenu(m_menu);

    connect(ui->cbActions, &QComboBox::currentIndexChanged, this, &TMachineAvailableShortCuts::cbActionsChange);
    // Each lambda captures its own kind, so a change in any list reaches NamesChange with that
    // list's kind.
    for (int k = 0; k < kShortCutKindCount; ++k) {
        const auto kind = TShortCutKind(k);
        connect(NameList(kind), &QComboBox::currentIndexChanged, this, [this, kind] { NamesChange(kind); });
    }
    connect(ui->btnExecute, &QPushButton::clicked, this, &TMachineAvailableShortCuts::btnExecuteClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &TMachineAvailableShortCuts::btnCloseClick);
}

TMachineAvailableShortCuts::~TMachineAvailableShortCuts() = default;

QComboBox* TMachineAvailableShortCuts::NameList(TShortCutKind kind) const {
    switch (kind) {
    case skFileCopy:
        return ui->cbFileCopyNames;
    case skDirectoryCopy:
        return ui->cbDirectoryCopyNames;
    // skNormal, and any other value, fall back to the normal list.
    default:
        return ui->cbNormalNames;
    }
}

void TMachineAvailableShortCuts::SetDefinitionsWindow(TFrmAddInformation* window) {
    m_definitionsWindow = window;
}

void TMachineAvailableShortCuts::PrepareForRun(const QString& topMsg, const QString& bottomMsg,
                                               const QString& executeCaption) {
    {
        // The blocker stops setCurrentIndex from firing cbActionsChange. It is called directly
        // below, so it also runs when the index was already 0 and no signal would come.
        const QSignalBlocker block(ui->cbActions);
        ui->cbActions->setCurrentIndex(0);
    }
    cbActionsChange();
    ui->lblTopMsg->setText(topMsg);
    ui->lblBottomMsg->setText(bottomMsg);
    ui->btnExecute->setText(executeCaption);
    // Reset runs last, after SetAction, so the dialog opens with the choice reset.
    m_choice.Reset();
}

void TMachineAvailableShortCuts::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui->cbActions->setFocus(Qt::OtherFocusReason);
}

bool TMachineAvailableShortCuts::Execute() {
    Dialogs().ExecDialog(this);
    return m_choice.ShortcutChosen;
}

void TMachineAvailableShortCuts::cbActionsChange() {
    const int index = ui->cbActions->currentIndex();
    // An empty combo gives -1. The index is cast straight to TShortCutKind and used as the page
    // index, so the items and pages must follow skNormal to skDirectoryCopy in order.
    if (index < skNormal || index > skDirectoryCopy)
        return;
    ui->Notebook->setCurrentIndex(index);
    FillNameLists(m_choice.SetAction(TShortCutKind(index)));
}

void TMachineAvailableShortCuts::FillNameLists(const TDefinitionLoadResult& lists) {
    for (int k = 0; k < kShortCutKindCount; ++k) {
        QComboBox* list = NameList(TShortCutKind(k));
        // Blocked so the refill does not call NamesChange; the first name is preselected without
        // being reported to the choice.
        const QSignalBlocker block(list);
        list->clear();
        list->addItems(lists.Names[size_t(k)]);
        // An empty list gets -1, meaning no selection.
        list->setCurrentIndex(list->count() > 0 ? 0 : -1);
    }
}

void TMachineAvailableShortCuts::NamesChange(TShortCutKind kind) {
    m_choice.SelectName(kind, NameList(kind)->currentText());
}

void TMachineAvailableShortCuts::btnExecuteClick() {
    m_choice.Execute();
    // The choice is executed before the dialog closes as accepted, so Execute's caller sees its
    // result.
    accept();
}

void TMachineAvailableShortCuts::btnCloseClick() {
    reject();
}

void TMachineAvailableShortCuts::OpenDefinitions(TShortCutKind kind) {
    // QPointer becomes null once the definitions window is destroyed, and then nothing opens.
    if (!m_definitionsWindow)
        return;
    m_definitionsWindow->Execute(kind);
    // The lists are rebuilt afterwards for the current action type, so definitions added or
    // changed there show up.
    cbActionsChange();
}
