/*
 * Builds the fetch-variables window: a heading with a pin button, a four-column list of variable
 * lines, and a context menu with export, clear and the always-on-top switch. Lines enter only
 * through AddVariable and leave through Clear; LineCount and Line read them back. One checkable
 * action drives both the pin button and the menu item. SetAlwaysOnTop keeps that action and the
 * window flag in step, and showEvent raises the window whenever the flag is set.
 */
#include "deploy/fetchvariables.h"

#include "deploy/machinesetting.h"
#include "platform/widgets/advancedexportdialog.h"
#include "platform/widgets/listcolumnfit.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TMachineFetchVariables::TMachineFetchVariables(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TMachineFetchVariables"));
    setWindowTitle(QStringLiteral("Fetch variables"));
    setWindowFlag(Qt::WindowMinMaxButtonsHint);
    resize(960, 420);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("pnlHeader"));
    header->setAutoFillBackground(true);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 8, 8, 8);
    auto* headerLayout = new QVBoxLayout;
    headerLayout->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Fetch variables"), header);
    auto* text = new QLabel(QStringLiteral("Fetch variables from remote computers."), header);
    text->setIndent(12);
    headerLayout->addWidget(title);
    headerLayout->addWidget(text);
    headerRow->addLayout(headerLayout, 1);
    StyleDialogHeader(header, title);

    // The always-on-top switch: a window manager offers no place for it in its title bar or system menu, so
    // the heading holds its button and the window's menu its item; both show the one state.
    FAlwaysOnTop = new QAction(QStringLiteral("Always on &top"), this);
    FAlwaysOnTop->setObjectName(QStringLiteral("mniAlwaysOnTop"));
    FAlwaysOnTop->setCheckable(true);
    FAlwaysOnTop->setToolTip(QStringLiteral("Always on top"));
    FAlwaysOnTop->setIcon(QIcon::fromTheme(QStringLiteral("window-pin"),
                                           QApplication::style()->standardIcon(QStyle::SP_TitleBarShadeButton)));
    connect(FAlwaysOnTop, &QAction::toggled, this, &TMachineFetchVariables::SetAlwaysOnTop);
    FAlwaysOnTopButton = new QToolButton(header);
    FAlwaysOnTopButton->setObjectName(QStringLiteral("btnAlwaysOnTop"));
    FAlwaysOnTopButton->setDefaultAction(FAlwaysOnTop);
    FAlwaysOnTopButton->setAutoRaise(true);
    headerRow->addWidget(FAlwaysOnTopButton, 0, Qt::AlignTop);
    layout->addWidget(header);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    FList = new QTreeWidget(this);
    FList->setObjectName(QStringLiteral("ListViewVariables"));
    FList->setRootIsDecorated(false);
    FList->setUniformRowHeights(true);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setHeaderLabels(
        {QStringLiteral("Domain"), QStringLiteral("Computer"), QStringLiteral("Variable"), QStringLiteral("Data")});
    // Starting widths in pixels for Domain, Computer, Variable and Data; the loop below assumes
    // exactly four entries, one per header label.
    const int widths[] = {125, 125, 125, 563};
    for (int column = 0; column < 4; ++column)
        FList->setColumnWidth(column, widths[column]);
    TListColumnFitter::Install(FList);
    FList->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(FList, 1);

    FMenu = new QMenu(this);
    FMenu->setObjectName(QStringLiteral("PopupMenuFetchVariables"));
    FExport = FMenu->addAction(QStringLiteral("&Export Data"), this,
                               &TMachineFetchVariables::mmnExportDataFetchVariablesClick);
    FExport->setObjectName(QStringLiteral("mmnExportDataFetchVariables"));
    FMenu->addSeparator();
    FClear = FMenu->addAction(QStringLiteral("&Clear"), this, &TMachineFetchVariables::mmnClearFetchVariablesClick);
    FClear->setObjectName(QStringLiteral("mmnClearFetchVariables"));
    FMenu->addSeparator();
    FMenu->addAction(FAlwaysOnTop);
    connect(FMenu, &QMenu::aboutToShow, this, &TMachineFetchVariables::PopupMenuFetchVariablesPopup);
    // The menu opens where the list was right-clicked: the position arrives in viewport
    // coordinates and is mapped to the screen.
    connect(FList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { FMenu->popup(FList->viewport()->mapToGlobal(pos)); });
    // The window starts on top: no stay-on-top flag is set yet, so this call sets it, and since
    // the window is not shown yet nothing is moved or re-shown.
    SetAlwaysOnTop(true);
}

void TMachineFetchVariables::AddVariable(const QString& domain, const QString& computer, const QString& variable,
                                         const QString& value) {
    // Built once, on the first line ever added, and shared by every line after it.
    static const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    auto* item = new QTreeWidgetItem(FList, {domain, computer, variable, value});
    item->setIcon(0, icon);
}

void TMachineFetchVariables::Clear() {
    FList->clear();
}

int TMachineFetchVariables::LineCount() const {
    return FList->topLevelItemCount();
}

QStringList TMachineFetchVariables::Line(int index) const {
    // topLevelItem gives null for an index outside 0..LineCount()-1, so such an index yields an
    // empty list rather than four texts.
    const QTreeWidgetItem* item = FList->topLevelItem(index);
    if (!item)
        return {};
    return {item->text(0), item->text(1), item->text(2), item->text(3)};
}

void TMachineFetchVariables::mmnExportDataFetchVariablesClick() {
    // The export reads straight from the list's model, so it covers every line currently in the
    // list, in list order.
    const TModelExportSource source(*FList->model());
    ShowAdvancedExport(this, source, TExportSettings());
}

void TMachineFetchVariables::PopupMenuFetchVariablesPopup() {
    // Export and Clear are hidden over an empty list; the always-on-top item stays in the menu
    // either way.
    const bool hasLines = LineCount() > 0;
    FExport->setVisible(hasLines);
    FClear->setVisible(hasLines);
}

bool TMachineFetchVariables::AlwaysOnTop() const {
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void TMachineFetchVariables::SetAlwaysOnTop(bool on) {
    // Checking the action first keeps the button and the menu item in step. If the check changes,
    // toggled re-enters this method, which sets the flag; this outer call then finds the flag
    // already matching and returns.
    FAlwaysOnTop->setChecked(on);
    if (AlwaysOnTop() == on)
        return;
    // A shown window is hidden by a change of its flags; it comes back where it was.
    const bool shown = isVisible();
    const QPoint at = pos();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (shown) {
        move(at);
        show();
    }
}

void TMachineFetchVariables::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Each showing brings the window up over the others when it is to stay on top.
    if (AlwaysOnTop()) {
        raise();
        activateWindow();
    }
}
