// The main window over a copy of the demo network.
#include "core/registry.h"
#include "core/startup.h"
#include "deploy/mainform.h"
#include "inventory/machineframe.h"
#include "platform/simnet/simnet.h"
#include "platform/win/com.h"
#include "tools/render/gallery.h"
#include "ui/qvybaseform.h"

#include <QAction>
#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

/// A copy of the demo network for the rendering, so that nothing the window writes stays behind.
bool OpenDemoCopy() {
    static QTemporaryDir folder;
    static bool opened = folder.isValid() && simnet::TSimNetwork::PrepareFolder(folder.path()) &&
                         simnet::TSimNetwork::OpenShared(folder.path()) != nullptr;
    if (opened) {
        static TLibraryServicesScope services;
        InitializeRegistryServices();
        CoInitialize();
    }
    return opened;
}

} // namespace

KARVELO_GALLERY("mainform-start", []() -> QWidget* {
    OpenDemoCopy();
    RegIni_Path = QStringLiteral("Software\\Sorvanto 2.x");
    static QTemporaryDir programFolder;
    return CreateProgramWindows(programFolder.path());
});

KARVELO_GALLERY("mainform-scanned", []() -> QWidget* {
    OpenDemoCopy();
    RegIni_Path = QStringLiteral("Software\\Sorvanto 2.x");
    static QTemporaryDir programFolder;
    TMainForm* form = CreateProgramWindows(programFolder.path());
    form->show();
    while (!form->StartupDone())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    form->Action(QStringLiteral("aiActionRefreshAll"))->trigger();
    while (form->Scanning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    // The first domain open with its machines, one machine selected.
    TdxTreeList* tree = form->EnumTreeListFrame1->tlMachineList;
    if (QTreeWidgetItem* provider = tree->topLevelItem(0)) {
        provider->setExpanded(true);
        if (QTreeWidgetItem* domain = provider->child(0)) {
            domain->setExpanded(true);
            if (domain->childCount() > 1)
                tree->setCurrentItem(domain->child(1));
        }
    }
    return form;
});
