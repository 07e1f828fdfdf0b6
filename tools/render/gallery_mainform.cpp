// The main window over a copy of the demo network.
#include "core/registry.h"
#include "deploy/mainform.h"
#include "platform/simnet/simnet.h"
#include "tools/render/gallery.h"
#include "ui/qvybaseform.h"

#include <QTemporaryDir>

namespace {

/// A copy of the demo network for the rendering, so that nothing the window writes stays behind.
bool OpenDemoCopy() {
    static QTemporaryDir folder;
    static bool opened = folder.isValid() && simnet::TSimNetwork::PrepareFolder(folder.path()) &&
                         simnet::TSimNetwork::OpenShared(folder.path()) != nullptr;
    if (opened)
        InitializeRegistryServices();
    return opened;
}

} // namespace

KARVELO_GALLERY("mainform-start", []() -> QWidget* {
    OpenDemoCopy();
    RegIni_Path = QStringLiteral("Software\\Sorvanto 2.x");
    static QTemporaryDir programFolder;
    return CreateProgramWindows(programFolder.path());
});
