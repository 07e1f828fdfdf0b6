#pragma once
// "Fetch variables": the window that lists the deployment variables a fetch run reads from each queued
// machine, one line per variable (domain, computer, variable, value), in the order the workers report them.
// Run control empties it and shows it (not modally) when a fetch run starts; every line arrives through
// AddVariable on the user-interface thread.
#include <QDialog>
#include <QString>
#include <QStringList>

class QAction;
class QMenu;
class QToolButton;
class QTreeWidget;

class TMachineFetchVariables : public QDialog {
    Q_OBJECT
public:
    explicit TMachineFetchVariables(QWidget* parent = nullptr);

    /// Appends the line [Domain, Computer, Variable, Data]. User-interface thread only.
    void AddVariable(const QString& domain, const QString& computer, const QString& variable, const QString& data);
    /// Removes every line (a new fetch run, or "&Clear").
    void Clear();
    int LineCount() const;
    /// The four texts of a line.
    QStringList Line(int index) const;

    QTreeWidget* ListViewVariables() const { return FList; }
    QMenu* PopupMenuFetchVariables() const { return FMenu; }

    /// Whether the window stays over the other windows (on at first). The user switches it with the button
    /// in the window's heading or with "Always on &top" in its menu.
    bool AlwaysOnTop() const;
    void SetAlwaysOnTop(bool on);
    QAction* AlwaysOnTopItem() const { return FAlwaysOnTop; }
    QToolButton* AlwaysOnTopButton() const { return FAlwaysOnTopButton; }

public slots:
    /// "&Export Data": the advanced export dialog over the lines.
    void mmnExportDataFetchVariablesClick();
    void mmnClearFetchVariablesClick() { Clear(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    /// Before the menu opens: its commands are offered only when there are lines.
    void PopupMenuFetchVariablesPopup();

    QTreeWidget* FList = nullptr;
    QMenu* FMenu = nullptr;
    QAction* FExport = nullptr;
    QAction* FClear = nullptr;
    QAction* FAlwaysOnTop = nullptr;
    QToolButton* FAlwaysOnTopButton = nullptr;
};
