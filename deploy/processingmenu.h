#pragma once
// The Processing menu: the context menu of the queue grid and the detailed result grid. It works on the
// active grid (the queue, the detailed results, or the empty grid of a result list page, for which the file
// commands stay off): deletes the selected rows, loads, merges and saves the grid's table as a file of its
// page (".mdf" for the queue, ".sti" for the results), and opens the address-range window.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QWidget;
class TkbmMemTable;
class TQvyDbGrid;

/// A grid the Processing menu can work on.
struct TProcessingTarget {
    TQvyDbGrid* Grid = nullptr;
    TkbmMemTable* Table = nullptr;
    /// The main page the grid sits on: 0 "&Machine Queue", 1 "&Results" (chooses the file filter).
    int PageIndex = 0;
    /// Load (emptying first) or merge a file; unset on the empty grid of a list page.
    std::function<void(const QString& fileName, bool merge)> LoadFromFile;
    std::function<void(const QString& fileName)> SaveToFile;
};

class TProcessingMenu : public QObject {
    Q_OBJECT
public:
    explicit TProcessingMenu(QWidget* owner);
    ~TProcessingMenu() override;

    QMenu* ProcessingPopupMenu = nullptr;
    QAction* aiProcessingDelete = nullptr;
    QAction* aiProcessingLoadFromFile = nullptr;
    QAction* aiProcessingMergeFromFile = nullptr;
    QAction* aiProcessingSaveToFile = nullptr;
    QAction* AddIPsAddressRangetoMachineQueue1 = nullptr;

    /// The grid the commands work on (ActiveResultGrid of the main window).
    std::function<TProcessingTarget()> ActiveResultGrid;
    std::function<bool()> IsScanRunning;
    /// "Add IP's Address Range to Machine Queue".
    std::function<void()> OnAddAddressRange;
    /// The progress bar of the window: at 0 with its percentage shown (true) before a file is loaded, merged
    /// or saved, and at rest again (false) afterwards, also after an error. The table reports the progress.
    std::function<void(bool showPercent)> ResetProgress;

    /// Makes the menu the grid's context menu and gives the grid the Del key of "Delete".
    void AttachToGrid(TQvyDbGrid* grid);
    /// The enabled states for the active grid (on every idle pass and when the menu opens).
    void UpdateActions();

    void aiProcessingDeleteExecute();
    /// "&Load From File" (Merge false) and "&Merge From File".
    void aiProcessingLoadFromFileExecute(bool merge);
    void aiProcessingSaveToFileExecute();

    static QString DeleteQuestion() { return QStringLiteral("Continue deleting the selected items?"); }
    static QString LoadQuestion() {
        return QStringLiteral("Loading this data from file will delete any currently displayed data.\r\n"
                              "Continue loading?");
    }

private:
    TProcessingTarget Target() const;
    /// Runs a file operation between the two progress bar resets.
    void WithProgress(const std::function<void()>& operation);
    QPointer<QWidget> FOwner;
    bool FUpdating = false;
};
