// karvelo-render: renders the windows of the gallery offscreen to PNG files (see gallery.h). With
// QT_QPA_PLATFORM=xcb on a display with a window manager it also takes each window with its frame from the screen.
#include "tools/render/gallery.h"
#include "ui/actionimages.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

namespace {

int Usage() {
    // Exit code 2 marks a usage error, unlike 1, which the program returns when rendering fails.
    std::fprintf(stderr, "usage: karvelo-render list\n"
                         "       karvelo-render gallery <folder>\n"
                         "       karvelo-render <name>... <folder>   (a trailing * matches a prefix)\n");
    return 2;
}

bool Matches(const QString& pattern, const QString& name) {
    // A trailing star matches a prefix: "queue-*" matches "queue-empty"; without a star the name
    // must be equal.
    return pattern.endsWith(u'*') ? name.startsWith(pattern.chopped(1)) : name == pattern;
}

} // namespace

int main(int argc, char** argv) {
    // Offscreen is the default only when no platform is set, so a chosen xcb stays in effect.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Karvelo"));
    // The icon theme is set before any entry builds an image list.
    UseProgramIconTheme();
    // Drops the program name, leaving the commands.
    QStringList args = QApplication::arguments().mid(1);
    if (args.isEmpty())
        return Usage();
    const auto entries = gallery::Entries();
    if (args[0] == u"list") {
        for (const auto& entry : entries)
            std::printf("%s\n", qPrintable(entry.Name));
        return 0;
    }
    if (args.size() < 2)
        return Usage();
    // The folder is always the last argument; whatever is left are names or patterns.
    const QString folder = args.takeLast();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make the folder %s\n", qPrintable(folder));
        return 1;
    }
    // "gallery" counts only when it is the single argument before the folder.
    const bool all = args.size() == 1 && args[0] == u"gallery";
    int rendered = 0, failed = 0;
    for (const auto& entry : entries) {
        const bool wanted =
            all || std::any_of(args.begin(), args.end(), [&](const QString& p) { return Matches(p, entry.Name); });
        if (!wanted)
            continue;
        if (gallery::RenderToFile(entry, folder))
            ++rendered;
        else
            ++failed;
    }
    // Exit code 1 when no name matched, or when any render failed; 0 only when every selected
    // entry rendered.
    if (rendered == 0 && failed == 0) {
        std::fprintf(stderr, "no gallery entry matches\n");
        return 1;
    }
    return failed ? 1 : 0;
}
