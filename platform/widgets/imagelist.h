#pragma once
// An image list: pictures of one size, addressed by index, drawn normally or greyed. The tool bars,
// panels and actions take their pictures from one; the pictures come from the icon theme or the
// style's standard icons.
#include <QIcon>
#include <QList>
#include <QObject>
#include <QSize>

class QPainter;

class TImageList : public QObject {
    Q_OBJECT
public:
    explicit TImageList(QSize size = QSize(16, 16), QObject* parent = nullptr);

    int Width() const { return FSize.width(); }
    int Height() const { return FSize.height(); }
    QSize Size() const { return FSize; }
    int Count() const { return int(FIcons.size()); }

    /// Adds a picture; returns its index.
    int Add(const QIcon& icon);
    /// Adds the theme icon Name (the style's Fallback when the theme has none).
    int AddThemed(const QString& name, const QIcon& fallback = QIcon());
    QIcon Icon(int index) const;
    void Clear();

    /// Draws the picture at (X, Y) in the list's size; greyed when not Enabled. Nothing for an index
    /// outside the list.
    void Draw(QPainter& painter, int x, int y, int index, bool enabled = true) const;

signals:
    void Changed();

private:
    QSize FSize;
    QList<QIcon> FIcons;
};
