#pragma once
// A status pane for a status bar: a caption with an offset and an alignment, a frame style, a fill
// colour and blinking (the caption alternates with the blink colour twice a second). A click on an
// enabled pane runs Click(). Derived panes draw the caption their own way through DrawCaption.
#include <QColor>
#include <QTimer>
#include <QWidget>

enum TFrameStyle {
    fsNone = 0,
    fsFlat,
    fsGroove,
    fsBump,
    fsLowered,
    fsButtonDown,
    fsRaised,
    fsButtonUp,
    fsStatus,
    fsPopup,
    fsFlatBold,
    fsFlatRounded
};
/// Caption alignment: left 0, right 1, centre 2.
enum TPaneAlignment { paLeft = 0, paRight = 1, paCenter = 2 };

class TRzStatusPane : public QWidget {
    Q_OBJECT
public:
    explicit TRzStatusPane(QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    /// Virtual so that a pane can keep a caption without showing it.
    virtual void SetCaption(const QString& caption);
    int CaptionOffset() const { return FCaptionOffset; }
    void SetCaptionOffset(int offset);
    TPaneAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TPaneAlignment alignment);
    TFrameStyle FrameStyle() const { return FFrameStyle; }
    void SetFrameStyle(TFrameStyle style);
    QColor FillColor() const { return FFillColor; }
    void SetFillColor(const QColor& color);
    bool Blinking() const { return FBlinking; }
    void SetBlinking(bool blinking);
    QColor BlinkColor() const { return FBlinkColor; }
    void SetBlinkColor(const QColor& color) { FBlinkColor = color; }
    /// Whether the caption shows in the blink colour right now.
    bool BlinkPhase() const { return FBlinkPhase; }
    /// The caption's colour right now: the blink colour in the blink phase, else the text colour.
    QColor CurrentTextColor() const;

    /// The inside of the frame.
    QRect InnerRect() const;
    QSize sizeHint() const override;

signals:
    void Clicked();
    void MouseEntered();
    void MouseLeft();

protected:
    /// A press and release on the enabled pane.
    virtual void Click() { emit Clicked(); }
    /// Draws the caption inside the frame; the default aligns it.
    virtual void DrawCaption(QPainter& painter);
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void DrawFrame(QPainter& painter);

private:
    QString FCaption;
    int FCaptionOffset = 2;
    TPaneAlignment FAlignment = paLeft;
    TFrameStyle FFrameStyle = fsStatus;
    QColor FFillColor;
    bool FBlinking = false;
    bool FBlinkPhase = false;
    QColor FBlinkColor = Qt::red;
    QTimer FBlinkTimer;
    bool FPressed = false;
};
