#pragma once
// The results region of the "&Results" page: the sub-pages "Detailed Results" (the grid grdStatus over the
// result rows, grouped by status), "Live Results" (ListViewStatus, line by line while one worker runs) and
// "Multi Tasking Results" (ListViewMultiTasking, one line per machine while several run), their headers,
// export menus and the result list files (".dat") of the multi-tasking list.
#include "deploy/processingmenu.h"
#include "deploy/resultlistfile.h"

#include <QSet>
#include <QWidget>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class TImageList;
class TQvyDbGrid;
class TRegionGridDelegate;
class TResultTables;
class TTableCountLink;

class TResultsRegion : public QWidget {
    Q_OBJECT
public:
    /// The result tables belong to the main window.
    explicit TResultsRegion(TResultTables& results, QWidget* parent = nullptr);
    ~TResultsRegion() override;

    TResultTables& Results() const { return FResults; }

    // ---- Sub-pages (tabs at the bottom)
    QTabWidget* dxPageControlResult = nullptr;
    QWidget* tsDetailedResults = nullptr;
    QWidget* tsLiveResults = nullptr;
    QWidget* tsMultiTaskingResults = nullptr;

    // ---- Detailed results
    QLabel* lblTopDetailed = nullptr;
    QLabel* lblBottomDetailed = nullptr;
    TQvyDbGrid* grdStatus = nullptr;
    QPushButton* btnExportDetailed = nullptr;
    QMenu* PopupMenuExportResult = nullptr;
    QAction* mmnExportAsHTMLNormal = nullptr;
    QAction* mmnExportAsExcelNormal = nullptr;
    QAction* mmnExportAsXmlNormal = nullptr;
    QAction* mmnExportSeparator1 = nullptr;
    QAction* mmnExportAdvancedNormal = nullptr;
    QAction* mmnExportSeparator2 = nullptr;
    QAction* mmnNoDataNormal = nullptr;

    // ---- Live results
    QLabel* lblTop = nullptr;
    QLabel* lblBottom = nullptr;
    QTreeWidget* ListViewStatus = nullptr;
    TQvyDbGrid* grdEmptyLive = nullptr;
    QPushButton* btnExportLive = nullptr;
    QMenu* PopupMenuExportLiveResult = nullptr;
    QAction* mmnExportDataNormalLine = nullptr;
    QAction* mmnNoDataLive = nullptr;

    // ---- Multi-tasking results
    QLabel* lblTopMultiTasking = nullptr;
    QLabel* lblBottomMultiTasking = nullptr;
    QLabel* lblComputerOfMultiTasking = nullptr;
    QTreeWidget* ListViewMultiTasking = nullptr;
    TQvyDbGrid* grdEmptyMultiTasking = nullptr;
    QPushButton* btnExportMultiTasking = nullptr;
    QMenu* PopupMenuListViewMultiTaskingResults = nullptr;
    QAction* mmnLoadFromFileMultiTaskingResults = nullptr;
    QAction* mmnSaveFromFileLiveMultiTaskingResults = nullptr;
    QAction* mmnExportLiveMultiTaskingResults = nullptr;
    QAction* mmnClearLiveMultiTaskingResult = nullptr;
    QMenu* PopupMenuExportMultiTaskingResult = nullptr;
    QAction* mmnExportDataMultiTaskingLine = nullptr;
    QAction* mmnNoDataMultiTasking = nullptr;

    /// 0 success, 1 failure.
    TImageList* ImageListListViewStatus = nullptr;

    // ---- What the run control and the workers' reports do (user-interface thread, in report order)
    void AddLiveResult(const QString& domain, const QString& machine, const QString& text, int imageIndex);
    void AddMultiTaskingResult(const QString& domain, const QString& machine, const QString& text, int imageIndex);
    void ClearStatusRows();
    void ClearLiveResults();
    void ClearMultiTaskingResults();
    void SetLiveHeader(const QString& top, const QString& bottom);
    void SetMultiTaskingHeader(const QString& top, const QString& bottom);
    /// The blue label beside the multi-tasking page's export button.
    void SetComputerOfMultiTasking(const QString& text);
    void SetLiveTabVisible(bool visible);
    void SetMultiTaskingTabVisible(bool visible);

    /// "Results: %d".
    QString ResultsText() const;

    /// The Processing menu's view of the active sub-page: grdStatus on "Detailed Results", the empty grid
    /// of a list page otherwise.
    TProcessingTarget ProcessingTarget();
    /// Makes the Processing menu grdStatus's context menu.
    void AttachProcessingMenu(TProcessingMenu& menu);

    /// The lines of a list, as the result list file holds them.
    static std::vector<TResultListItem> ListItems(const QTreeWidget& list);
    void SetListItems(QTreeWidget& list, const std::vector<TResultListItem>& items);

    // ---- Menus
    void PopupMenuExportResultPopup();
    void mmnExportAsHTMLNormalClick();
    void mmnExportAsExcelNormalClick();
    void mmnExportAsXmlNormalClick();
    void mmnExportAdvancedNormalClick();
    void PopupMenuExportLiveResultPopup();
    void mmnExportDataNormalLineClick();
    void PopupMenuListViewMultiTaskingResultsPopup();
    void mmnLoadFromFileMultiTaskingResultsClick();
    void mmnSaveFromFileLiveMultiTaskingResultsClick();
    void mmnExportLiveMultiTaskingResultsClick();
    void mmnClearLiveMultiTaskingResultClick();
    void PopupMenuExportMultiTaskingResultPopup();

    /// Writes or reads a list as a result list file; problems the user must know of are shown in an "I/O
    /// Error" box.
    void SaveResultListFile(QTreeWidget& list, const QString& fileName);
    void LoadResultListFile(QTreeWidget& list, const QString& fileName);

    void Loaded();

signals:
    /// The result table's row count after a change (the status line's "Results: %d").
    void ResultCountChanged(int count);

private:
    QWidget* MakePage(const QString& name, const QString& title, QLabel*& top, QLabel*& bottom);
    QTreeWidget* MakeList(QWidget* page, const QString& name, const QString& lastCaption, int lastWidth);
    TQvyDbGrid* MakeEmptyGrid(QWidget* page, const QString& name);
    void AddLine(QTreeWidget& list, const TResultListItem& item);
    void ScrollToBottomLater(QTreeWidget* list);
    void QuickExport(int format, const QString& filter, const QString& defaultExt);
    void ExportList(QTreeWidget& list);

    TResultTables& FResults;
    // Lists whose scroll to their last line waits for the current burst of lines to end.
    QSet<QTreeWidget*> FScrollPending;
    TRegionGridDelegate* FStatusDelegate = nullptr;
    std::unique_ptr<TTableCountLink> FCountLink;
};
