/*
 * Keeps an ordered list of icons of one size and draws them by index; adding or clearing emits
 * Changed, and an index out of range gives a null icon or draws nothing.
 */
#include "platform/widgets/imagelist.h"

#include <QPainter>

TImageList::TImageList(QSize size, QObject* parent) : QObject(parent), FSize(size) {}

int TImageList::Add(const QIcon& icon) {
    FIcons.append(icon);
    emit Changed();
    return int(FIcons.size()) - 1;
}

int TImageList::AddThemed(const QString& name, const QIcon& fallback) {
    return Add(QIcon::fromTheme(name, fallback));
}

QIcon TImageList::Icon(int index) const {
    return index >= 0 && index < FIcons.size() ? FIcons[index] : QIcon();
}

void TImageList::Clear() {
    FIcons.clear();
    emit Changed();
}

void TImageList::Draw(QPainter& painter, int x, int y, int index, bool enabled) const {
    if (index < 0 || index >= FIcons.size())
        return;
    // The icon is centred in a rectangle of the list's size at (X, Y); Disabled mode gives the
    // greyed look.
    FIcons[index].paint(&painter, QRect(QPoint(x, y), FSize), Qt::AlignCenter,
                        enabled ? QIcon::Normal : QIcon::Disabled);
}
