#pragma once
// The owner-drawn panels that frame the main window's areas and head the side panes and dialogs: an
// outer edge, a coloured border band and an inner edge, each on chosen sides; panels that hold child
// controls; panels with one line of caption (plain, raised or recessed); and panels with an image left of
// the caption. The border band is the panel's contents margin, so child controls and layouts stay inside
// it.
#include "ui/drawingqvy.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "platform/widgets/imagelist.h"

enum TEdgeStyle { esNone = 0, esRaised = 1, esSunken = 2, esEdged = 3, esGroove = 4 };
enum TSide { sdLeft = 1, sdTop = 2, sdRight = 4, sdBottom = 8 };
using TSides = int;
constexpr TSides AllSides = sdLeft | sdTop | sdRight | sdBottom;

/// Draws an edge of Style on Sides of R with the palette's colours; answers the rectangle left inside
/// (R shrunk by 2 on each chosen side, R itself for esNone).
QRect DrawPanelEdge(QPainter& painter, const QPalette& palette, QRect r, TEdgeStyle style, TSides sides);

class TQvyCustomDrawPanel : public QWidget {
    Q_OBJECT
public:
    explicit TQvyCustomDrawPanel(QWidget* parent = nullptr);

    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int width);
    TSides BorderSides() const { return FBorderSides; }
    void SetBorderSides(TSides sides);
    QColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(const QColor& color);
    QColor Color() const { return FColor; }
    void SetColor(const QColor& color);
    TEdgeStyle OuterEdge() const { return FOuterEdge; }
    void SetOuterEdge(TEdgeStyle edge);
    TSides OuterSides() const { return FOuterSides; }
    void SetOuterSides(TSides sides);
    TEdgeStyle InnerEdge() const { return FInnerEdge; }
    void SetInnerEdge(TEdgeStyle edge);
    TSides InnerSides() const { return FInnerSides; }
    void SetInnerSides(TSides sides);

    /// Where child controls go: the widget's rectangle less BorderWidth on each of BorderSides.
    virtual QRect GetClientRect() const;
    /// Where a caption goes.
    virtual QRect GetTextRect() const { return GetClientRect(); }

    QSize sizeHint() const override { return QSize(200, 50); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    /// Fills the border band, draws both edges and fills the interior.
    void PaintPanel(QPainter& painter);
    /// Realigns the children after a change of the border, the sides or the edges.
    virtual void Realign();

private:
    int FBorderWidth = 4;
    TSides FBorderSides = AllSides;
    QColor FBorderColor;
    QColor FColor;
    TEdgeStyle FOuterEdge = esRaised;
    TSides FOuterSides = AllSides;
    TEdgeStyle FInnerEdge = esNone;
    TSides FInnerSides = AllSides;
};

/// A panel that holds child controls.
class TQvyPanel : public TQvyCustomDrawPanel {
    Q_OBJECT
public:
    explicit TQvyPanel(QWidget* parent = nullptr);
};

class TQvyCustomPanelText : public TQvyCustomDrawPanel {
    Q_OBJECT
public:
    explicit TQvyCustomPanelText(QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    int Alignment() const { return FAlignment; }
    void SetAlignment(int alignment);
    TVerticalAlignment VerticalAlignment() const { return FVerticalAlignment; }
    void SetVerticalAlignment(TVerticalAlignment alignment);
    TTextStyle CaptionStyle() const { return FCaptionStyle; }
    void SetCaptionStyle(TTextStyle style);
    int ShadowDepth() const { return FShadowDepth; }
    void SetShadowDepth(int depth);

    /// The client rectangle narrowed by 8 pixels on the left and on the right.
    QRect GetTextRect() const override;
    virtual QString GetCaption() const { return FCaption; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void PaintText(QPainter& painter);

private:
    QString FCaption;
    int FAlignment = taCenter;
    TVerticalAlignment FVerticalAlignment = vaMiddle;
    TTextStyle FCaptionStyle = tsNormal;
    int FShadowDepth = 0;
};

class TQvyPanelText : public TQvyCustomPanelText {
    Q_OBJECT
public:
    using TQvyCustomPanelText::TQvyCustomPanelText;
};

class TQvyCustomPanelIconText : public TQvyCustomPanelText {
    Q_OBJECT
public:
    explicit TQvyCustomPanelIconText(QWidget* parent = nullptr);

    TImageList* Images() const { return FImages; }
    void SetImages(TImageList* images);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int index);
    int Margin() const { return FMargin; }
    void SetMargin(int margin);

    /// The text rectangle's left edge moves right by the images' width + Margin + 20 when Images is set.
    QRect GetTextRect() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<TImageList> FImages;
    int FImageIndex = -1;
    int FMargin = 20;
};

/// The coloured heading of dialogs: top-aligned, 64 high, caption right-aligned and recessed in the
/// button-face colour on RGB (60, 85, 108), "Tahoma" 24 point.
class TQvyPanelIconText : public TQvyCustomPanelIconText {
    Q_OBJECT
public:
    explicit TQvyPanelIconText(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(200, 64); }
};
