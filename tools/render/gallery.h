#pragma once
// The window gallery: named factories of windows and widgets in their typical states, rendered offscreen
// to PNG files by karvelo-render.
//
// To add a window, write a file tools/render/gallery_<area>.cpp:
//
//     #include "tools/render/gallery.h"
//     KARVELO_GALLERY("settings-default", [] { return new TMachineSetting; });
//     KARVELO_GALLERY("settings-busy", [] {
//         auto* w = new TMachineSetting;
//         w->SetBusy(true);
//         return w;
//     });
//
// The factory returns a new top-level widget; the renderer shows it offscreen, lets its start-up run,
// grabs it (with a drawn title strip carrying the window title) and deletes it.
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace gallery {

using TFactory = std::function<QWidget*()>;

struct TEntry {
    QString Name;
    TFactory Factory;
};

void Register(const QString& name, TFactory factory);
/// Every entry, sorted by name.
std::vector<TEntry> Entries();

/// Shows the widget offscreen, runs pending events for SettleMs and grabs it; a top-level window gets a
/// title strip with its title above its client area.
QImage Render(QWidget* widget, int settleMs = 150);
/// Renders the entry into Folder/Name.png; false with a message on stderr when it fails.
bool RenderToFile(const TEntry& entry, const QString& folder);

struct TRegistrar {
    TRegistrar(const char* name, TFactory factory) { Register(QString::fromUtf8(name), std::move(factory)); }
};

} // namespace gallery

#define KARVELO_GALLERY_CONCAT2(a, b) a##b
#define KARVELO_GALLERY_CONCAT(a, b) KARVELO_GALLERY_CONCAT2(a, b)
#define KARVELO_GALLERY(name, ...)                                                                                     \
    static const ::gallery::TRegistrar KARVELO_GALLERY_CONCAT(galleryEntry, __LINE__)(name, __VA_ARGS__)
