// The main window over a copy of the demo network.
#include "core/registry.h"
#include "core/startup.h"
#include "deploy/machinesetting.h"
#include "deploy/mainform.h"
#include "deploy/queuetable.h"
#include "deploy/runcontrol.h"
#include "deploy/shortcutdefinitions.h"
#include "inventory/machineframe.h"
#include "platform/simnet/simnet.h"
#include "platform/win/com.h"
#include "tools/render/gallery.h"
#include "ui/qvybaseform.h"
#include "ui/tsavedform.h"

#include <QAction>
#include <QCoreApplication>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

/// A copy of the demo network for the rendering, so that nothing the window writes stays behind.
bool OpenDemoCopy() {
    // The folder is static, so the demo copy stays on disk for every entry rendered in this run
    // and is removed only when the program ends.
    static QTemporaryDir folder;
    // Worked out once, on the first call, and reused by every later call; the && chain stops at
    // the first step that fails, so OpenShared is never reached with an invalid folder.
    static bool opened = folder.isValid() && simnet::TSimNetwork::PrepareFolder(folder.path()) &&
                         simnet::TSimNetwork::OpenShared(folder.path()) != nullptr;
    if (opened) {
        // The services scope is built once, on the first call that finds the copy open; the two
        // initialisation calls below run again on each such call.
        static TLibraryServicesScope services;
        InitializeRegistryServices();
        CoInitialize();
    }
    return opened;
}

} // namespace

KARVELO_GALLERY("mainform-start", []() -> QWidget* {
    OpenDemoCopy();
    // Each entry sets the registry path itself before creating any window, because any entry may
    // be the first one rendered.
    RegIni_Path = QStringLiteral("Software\\Sorvanto 2.x");
    // This program folder is separate from the demo copy and static, so its path stays valid for
    // as long as the returned window exists.
    static QTemporaryDir programFolder;
    TSavedForm::SetProgramFolder(programFolder.path());
    return CreateProgramWindows(programFolder.path());
});

KARVELO_GALLERY("settings-advanced", []() -> QWidget* {
    OpenDemoCopy();
    RegIni_Path = QStringLiteral("Software\\Sorvanto 2.x");
    auto* window = new TMachineSetting;
    // Page 1 is shown, and the thread count is set to 30 so the spin box shows a value of its own.
    window->SelectPage(1);
    window->findChild<QSpinBox*>(QStringLiteral("seMultiThreads"))->setValue(30);
    return window;
});

namespace {

/// The main window after a scan of the demo network, with the CORP machines queued and, when Run is set, a run
/// of the demo definition on four workers done.
TMainForm* ScannedWindow(bool run) {
    OpenDemoCopy();
    RegIni_Path = QStringLiteral("Software\\Sorvanto 2.x");
    static QTemporaryDir programFolder;
    TSavedForm::SetProgramFolder(programFolder.path());
    TMainForm* form = CreateProgramWindows(programFolder.path());
    // Four workers are entered and then applied through the OK handler, so the run below uses that
    // count.
    form->MachineSetting->findChild<QSpinBox*>(QStringLiteral("seMultiThreads"))->setValue(4);
    form->MachineSetting->btnOkClick();
    form->resize(1000, 620);
    form->show();
    // Events are pumped in 10 ms slices until startup ends; the scan can only be triggered after
    // this.
    while (!form->StartupDone())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    form->Action(QStringLiteral("aiActionRefreshAll"))->trigger();
    while (form->Scanning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // One more pass delivers the events the scan posted as it finished, before the tree is read.
    QCoreApplication::processEvents();
    // The first domain open with its machines, and queued.
    TdxTreeList* tree = form->EnumTreeListFrame1->tlMachineList;
    QTreeWidgetItem* domain = nullptr;
    if (QTreeWidgetItem* provider = tree->topLevelItem(0)) {
        provider->setExpanded(true);
        domain = provider->child(0);
    }
    // With no provider, or a provider with no domain, the window is returned with an empty queue.
    if (!domain)
        return form;
    domain->setExpanded(true);
    tree->clearSelection();
    domain->setSelected(true);
    // Only the domain is selected, so only it is dropped on the queue table.
    form->EnumTreeListFrame1->DropOnTable(form->QueueTable()->Table(), false);
    if (run) {
        const TShortcutDefinitionRecord notepad = DemoNormalDefinition();
        form->ShortcutDefinitions()->AddDefinition(notepad);
        // The prompt is replaced by a choice that selects the demo definition by name and returns
        // true, so the run starts without waiting for input; the definition is captured by value.
        form->ChooseDefinition = [form, notepad](const TChoicePrompt&) {
            form->DefinitionChoice()->SelectName(skNormal, notepad.ShortCutName);
            form->DefinitionChoice()->Execute();
            return true;
        };
        form->RunControl->mmnCreateShortCutClick();
        while (form->RunActive())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    tree->clearSelection();
    // The third machine, index 2, becomes current only when the domain has more than two.
    if (domain->childCount() > 2)
        tree->setCurrentItem(domain->child(2));
    return form;
}

} // namespace

KARVELO_GALLERY("mainform-scanned", []() -> QWidget* {
    TMainForm* form = ScannedWindow(true);
    form->PageControl->setCurrentIndex(0);
    return form;
});

// The page is left as the run left it.
KARVELO_GALLERY("mainform-results", []() -> QWidget* { return ScannedWindow(true); });
