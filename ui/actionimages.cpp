/*
 * Builds the program's image lists from the desktop icon theme, falling back to Qt's standard
 * icons. UseProgramIconTheme sets the theme search paths and names, and ThemeIcon resolves one
 * name against them, so the theme must be set before any image list is built. Fill adds one icon
 * per table entry in table order, which makes an entry's position in kActions or kIcons the image
 * index that callers use. The base class fills a 16-pixel and a 24-pixel list from the same action
 * table, and the derived class adds a 32-pixel list from the dialog icon table.
 */
#include "ui/actionimages.h"

#include <QApplication>
#include <QImageReader>
#include <QStandardPaths>
#include <QStyle>

namespace {

struct TPicture {
    const char* Name;
    int Fallback; // QStyle::StandardPixmap, -1 none
};

// Positions are image indices, so entries must not be reordered; go-down appears twice, at 18 and
// at 38, and each copy keeps its own index.
const TPicture kActions[] = {
    {"document-new", QStyle::SP_FileIcon},
    {"document-open", QStyle::SP_DialogOpenButton},
    {"document-save", QStyle::SP_DialogSaveButton},
    {"document-save-as", QStyle::SP_DialogSaveButton},
    {"edit-delete", QStyle::SP_TrashIcon},
    {"edit-copy", -1},
    {"edit-cut", -1},
    {"edit-paste", -1},
    {"list-add", -1},
    {"list-remove", -1},
    {"edit-find", QStyle::SP_FileDialogContentsView},
    {"view-filter", QStyle::SP_FileDialogListView},
    {"preferences-system", QStyle::SP_FileDialogDetailedView},
    {"help-contents", QStyle::SP_DialogHelpButton},
    {"help-about", QStyle::SP_MessageBoxInformation},
    {"application-exit", QStyle::SP_DialogCloseButton},
    {"go-next", QStyle::SP_ArrowForward},
    {"go-previous", QStyle::SP_ArrowBack},
    {"go-down", QStyle::SP_ArrowDown},
    {"document-print", -1},
    {"document-print-preview", -1},
    {"document-export", QStyle::SP_DialogSaveButton},
    {"document-import", QStyle::SP_DialogOpenButton},
    {"edit-clear", QStyle::SP_DialogResetButton},
    {"media-playback-start", QStyle::SP_MediaPlay},
    {"media-playback-stop", QStyle::SP_MediaStop},
    {"dialog-apply", QStyle::SP_DialogApplyButton},
    {"dialog-cancel", QStyle::SP_DialogCancelButton},
    {"dialog-password", -1},
    {"network-server", QStyle::SP_DriveNetIcon},
    {"network-workgroup", QStyle::SP_DriveNetIcon},
    {"computer", QStyle::SP_ComputerIcon},
    {"folder", QStyle::SP_DirIcon},
    {"dialog-warning", QStyle::SP_MessageBoxWarning},
    {"system-software-update", QStyle::SP_BrowserReload},
    {"view-refresh", QStyle::SP_BrowserReload},
    {"edit-select-all", -1},
    {"view-list-tree", QStyle::SP_FileDialogDetailedView},
    {"go-down", QStyle::SP_ArrowDown},
    {"go-up", QStyle::SP_ArrowUp},
};

// Index 0 is the computer icon and index 1 the workgroup icon, as used by the dialog headings.
const TPicture kIcons[] = {
    {"computer", QStyle::SP_ComputerIcon},
    {"network-workgroup", QStyle::SP_DriveNetIcon},
    {"network-server", QStyle::SP_DriveNetIcon},
    {"dialog-information", QStyle::SP_MessageBoxInformation},
    {"dialog-warning", QStyle::SP_MessageBoxWarning},
    {"dialog-error", QStyle::SP_MessageBoxCritical},
    {"dialog-question", QStyle::SP_MessageBoxQuestion},
};

void Fill(TImageList* list, const TPicture* pictures, size_t count) {
    // Every entry is passed on, including one that resolves to a null icon, so the indices stay in
    // step with the table.
    for (size_t i = 0; i < count; ++i)
        list->Add(ThemeIcon(QString::fromLatin1(pictures[i].Name), pictures[i].Fallback));
}

} // namespace

void UseProgramIconTheme() {
    // Without a desktop's platform theme Qt looks only in its resources; the themes live in the XDG data
    // folders.
    QStringList paths = QIcon::themeSearchPaths();
    // Appends each "icons" folder from the XDG data paths that Qt does not already list, with no
    // duplicates.
    for (const QString& folder : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                           QStandardPaths::LocateDirectory))
        if (!paths.contains(folder))
            paths.append(folder);
    QIcon::setThemeSearchPaths(paths);
    const bool svg = QImageReader::supportedImageFormats().contains("svg");
    // Breeze is chosen when an SVG reader is available, otherwise Adwaita; hicolor is the fallback
    // for names neither theme has.
    QIcon::setThemeName(svg ? QStringLiteral("breeze") : QStringLiteral("Adwaita"));
    QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
}

QIcon ThemeIcon(const QString& name, int fallback) {
    QIcon icon = QIcon::fromTheme(name);
    // A theme icon also has to produce a 16-pixel pixmap, so an icon that is found but cannot be
    // drawn falls through to the fallback.
    if (!icon.isNull() && !icon.pixmap(16, 16).isNull())
        return icon;
    // With a fallback of -1 the result is a null icon.
    return fallback >= 0 ? QApplication::style()->standardIcon(QStyle::StandardPixmap(fallback)) : QIcon();
}

TBaseActionImagesDM::TBaseActionImagesDM(QObject* parent) : QObject(parent) {
    SmallActionsImageList = new TImageList(QSize(16, 16), this);
    SmallActionsImageList->setObjectName(QStringLiteral("SmallActionsImageList"));
    LargeActionsImageList = new TImageList(QSize(24, 24), this);
    LargeActionsImageList->setObjectName(QStringLiteral("LargeActionsImageList"));
    // Both sizes take the same table, so an index means the same picture in either list.
    Fill(SmallActionsImageList, kActions, std::size(kActions));
    Fill(LargeActionsImageList, kActions, std::size(kActions));
}

TActionImagesDM::TActionImagesDM(QObject* parent) : TBaseActionImagesDM(parent) {
    IconImageList = new TImageList(QSize(32, 32), this);
    IconImageList->setObjectName(QStringLiteral("IconImageList"));
    Fill(IconImageList, kIcons, std::size(kIcons));
}
