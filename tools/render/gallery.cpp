#include "tools/render/gallery.h"

#include "ui/controls.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace gallery {

namespace {
std::vector<TEntry>& Registry() {
    static std::vector<TEntry> entries;
    return entries;
}
} // namespace

void Register(const QString& name, TFactory factory) {
    Registry().push_back({name, std::move(factory)});
}

std::vector<TEntry> Entries() {
    std::vector<TEntry> entries = Registry();
    std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) { return a.Name < b.Name; });
    return entries;
}

QImage Render(QWidget* widget, int settleMs) {
    widget->show();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < settleMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    const QImage client = widget->grab().toImage();
    if (!widget->isWindow() || widget->windowTitle().isEmpty())
        return client;
    // A title strip, so that captions show in the picture as they do on the screen.
    const QFontMetrics fm(QApplication::font());
    const int strip = fm.height() + 10;
    QImage framed(client.width() + 2, client.height() + strip + 1, QImage::Format_ARGB32_Premultiplied);
    framed.fill(QColor(0x3c, 0x55, 0x6c));
    QPainter painter(&framed);
    QFont bold = QApplication::font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(Qt::white);
    painter.drawText(QRect(8, 0, framed.width() - 16, strip), Qt::AlignVCenter | Qt::AlignLeft, widget->windowTitle());
    painter.drawImage(1, strip, client);
    return framed;
}

bool RenderToFile(const TEntry& entry, const QString& folder) {
    std::unique_ptr<QWidget> widget(entry.Factory());
    if (!widget) {
        std::fprintf(stderr, "%s: the factory made nothing\n", qPrintable(entry.Name));
        return false;
    }
    const QString path = QDir(folder).filePath(entry.Name + QStringLiteral(".png"));
    // On a real display (Xvfb with a window manager) the window manager's frame and title bar are taken from
    // the screen as well, into Name.screen.png: the title as users see it, cut or whole.
    const bool onScreen = QGuiApplication::platformName() != QLatin1String("offscreen");
    const QImage image = Render(widget.get(), onScreen ? 600 : 150);
    if (onScreen && widget->isWindow() && widget->screen()) {
        const QRect frame = widget->frameGeometry().adjusted(-2, -2, 2, 2);
        const QPixmap shown = widget->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        shown.save(QDir(folder).filePath(entry.Name + QStringLiteral(".screen.png")));
    }
    // A window must open wide enough for its title as the window manager shows it: a window the user cannot
    // widen keeps a cut title, and one the user can widen should not open with one.
    const bool cut =
        widget->isWindow() && !widget->windowTitle().isEmpty() && widget->width() < TitleFitWidth(widget.get());
    widget->close();
    if (cut) {
        std::fprintf(stderr, "%s: %d pixels wide, too narrow for the title \"%s\" (%d)\n", qPrintable(entry.Name),
                     widget->width(), qPrintable(ShownWindowTitle(widget.get())), TitleFitWidth(widget.get()));
        return false;
    }
    if (!image.save(path)) {
        std::fprintf(stderr, "%s: cannot write %s\n", qPrintable(entry.Name), qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace gallery
