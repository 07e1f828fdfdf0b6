// Gallery entries of the queue page and the result pages: the machine queue (empty with its hint, and with
// machines), the address-range window, the failed computers (idle, filtered and during a run), the three result
// sub-pages and the fetch-variables window.
#include "tools/render/gallery.h"

#include "deploy/addiptoqueue.h"
#include "deploy/failedcomputers.h"
#include "deploy/failedregion.h"
#include "deploy/fetchvariables.h"
#include "deploy/queueregion.h"
#include "deploy/queuetable.h"
#include "deploy/resultsregion.h"
#include "deploy/resulttables.h"
#include "ui/qvydbgrid.h"

#include <QLineEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

const QString kNet = QStringLiteral("Microsoft Windows Network");

// The tables live as long as the renderer; each entry has its own.
template <typename T> T& Fresh() {
    // Each call makes a new object, so no two entries share rows.
    return *new T;
}

// Five machines in three domains.
void FillQueue(TQueueTable& queue) {
    queue.Append(kNet, "CORP", "CORP-DC01");
    queue.Append(kNet, "CORP", "CORP-WS014");
    queue.Append(kNet, "CORP", "CORP-WS022");
    queue.Append(kNet, "LAB", "LAB-NT4");
    queue.Append(kNet, "WORKGROUP", "KIOSK-2");
}

// Three failures, each for a machine that FillQueue also queues.
void FillFailed(TFailedComputers& failed) {
    failed.AddFailedComputer(kNet, "CORP", "CORP-WS022", "Access is denied. Network Folder.lnk", "CREATESHORTCUT");
    failed.AddFailedComputer(kNet, "LAB", "LAB-NT4", "Remote Registry service is not running", "CREATESHORTCUT");
    failed.AddFailedComputer(kNet, "WORKGROUP", "KIOSK-2", "Machine is not reachable (ping failed)", "CREATESHORTCUT");
}

QWidget* QueuePage(bool withRows, bool running, bool filtered = false) {
    auto& queue = Fresh<TQueueTable>();
    auto& failed = Fresh<TFailedComputers>();
    // Without rows both tables stay empty, which shows the queue's hint.
    if (withRows) {
        FillQueue(queue);
        FillFailed(failed);
    }
    auto* window = new QWidget;
    window->setWindowTitle(QStringLiteral("Machine Queue"));
    window->resize(640, 460);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* splitter = new QSplitter(Qt::Vertical, window);
    splitter->addWidget(new TQueueRegion(queue, splitter));
    // The failed region gets both tables: its own failures and the queue.
    auto* region = new TFailedRegion(failed, queue, splitter);
    splitter->addWidget(region);
    // Initial heights: the queue gets 260 and the failures 180.
    splitter->setSizes({260, 180});
    layout->addWidget(splitter);
    // The failed panel is disabled while a run is shown.
    region->SetFailedPanelEnabled(!running);
    if (filtered) {
        // Keeps only rows whose DomainName is LAB, which leaves the single LAB-NT4 failure.
        const TGridFilterNode lab = TGridFilterNode::Condition("DomainName", gfoEqual, QStringLiteral("LAB"));
        region->QvyDbGridFailedPC->SetColumnFilter(region->QvyDbGridFailedPC->ColumnByFieldName("DomainName"), &lab);
    }
    return window;
}

TResultsRegion* Results(int page) {
    // One set of result tables feeds all three pages; the page index picks which page is shown.
    auto& results = Fresh<TResultTables>();
    auto* region = new TResultsRegion(results);
    region->setWindowTitle(QStringLiteral("Results"));
    region->resize(720, 420);
    results.AddStatusRow("CORP-WS014", "ShortCut created", "Network Folder");
    results.AddStatusRow("CORP-WS022", "ShortCut creation failed", "Network Folder");
    results.AddStatusRow("CORP-DC01", "ShortCut created", "Network Folder");
    results.AddStatusRow("LAB-NT4", "No Interactive Logon", "Unloading current user registry hive after processing");
    region->AddLiveResult("CORP", "CORP-WS014", "Pinging machine", 0);
    region->AddLiveResult("CORP", "CORP-WS014", "Created ShortCut Network Folder", 0);
    region->AddLiveResult("CORP", "CORP-WS022", "Failed to create ShortCut Network Folder", 1);
    region->AddMultiTaskingResult("CORP", "CORP-WS014", "Creating ShortCut - Finished", 0);
    region->AddMultiTaskingResult("CORP", "CORP-WS022", "Access is denied. Network Folder", 1);
    region->AddMultiTaskingResult("LAB", "LAB-NT4", "Creating Shortcut - Finished", 0);
    region->SetComputerOfMultiTasking("Successfull Processing: LAB-NT4 - 3 of 3");
    // The page is chosen after all rows are added, so the chosen page opens already filled.
    region->dxPageControlResult->setCurrentIndex(page);
    return region;
}

KARVELO_GALLERY("queue-empty", [] { return QueuePage(false, false); });
KARVELO_GALLERY("queue-machines", [] { return QueuePage(true, false); });
KARVELO_GALLERY("queue-machines-running", [] { return QueuePage(true, true); });
KARVELO_GALLERY("queue-addiprange", [] {
    // The dialog works on an empty queue of its own; only its two address fields are filled.
    auto* dialog = new TMachineAddIPToQueue(Fresh<TQueueTable>());
    dialog->edIPFrom->setText("10.0.0.254");
    dialog->edIPTo->setText("10.0.1.1");
    return dialog;
});
KARVELO_GALLERY("queue-failed-filtered", [] { return QueuePage(true, false, true); });
KARVELO_GALLERY("results-detailed", [] { return Results(0); });
KARVELO_GALLERY("results-live", [] { return Results(1); });
KARVELO_GALLERY("results-multitasking", [] { return Results(2); });
KARVELO_GALLERY("fetchvariables", [] {
    auto* window = new TMachineFetchVariables;
    // Three variables for two machines.
    window->AddVariable("CORP", "CORP-WS014", "%rootdir%", "C:\\WINDOWS");
    window->AddVariable("CORP", "CORP-WS014", "%desktop%",
                        "\\\\CORP-WS014\\C$\\Documents and Settings\\jsmith\\Desktop");
    window->AddVariable("LAB", "LAB-NT4", "%rootdir%", "C:\\WINNT");
    return window;
});

} // namespace
