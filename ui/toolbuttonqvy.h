#pragma once
// The flat tool bars: TQvyToolbar lines up tool buttons and lends them its image list; TQvyToolButton is
// a flat push button with an image and an optional caption that can act as a sticky toggle in a group;
// TQvyToolMenuButton adds a drop-down arrow part that opens a popup menu; TQvyToolSpacer is a vertical
// separator line. A button with an action follows the action's caption, enabled state, image index
// (the action's "ImageIndex" property, see SetActionImage), group index and checked state.
#include "platform/widgets/imagelist.h"
#include "ui/panelqvy.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QAction;
class QHBoxLayout;
#include <QMenu>

enum TButtonState : quint8 { bsUp = 0, bsDisabled = 1, bsDown = 2, bsExclusive = 3 };

/// Gives an action the picture Index of Images: the action's icon and the image index its tool buttons
/// draw.
void SetActionImage(QAction* action, TImageList* images, int index);

class TQvyBaseToolButton : public QWidget {
    Q_OBJECT
public:
    explicit TQvyBaseToolButton(QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    int GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int index);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int index);
    bool Down() const { return FDown; }
    void SetDown(bool down);
    bool AllowAllUp() const { return FAllowAllUp; }
    void SetAllowAllUp(bool allow);
    int Spacing() const { return FSpacing; }
    void SetSpacing(int spacing);
    int Margin() const { return FMargin; }
    /// Values below -1 are refused (the margin stays).
    void SetMargin(int margin);
    bool Flat() const { return FFlat; }
    void SetFlat(bool flat);
    bool ShowCaption() const { return FShowCaption; }
    void SetShowCaption(bool show);
    bool Transparent() const { return FTransparent; }
    TButtonState State() const { return FState; }
    bool MouseInside() const { return FMouseInside; }

    QAction* Action() const { return FAction; }
    void SetAction(QAction* action);

    /// The image list the button draws from: its action's list, else its tool bar's, else none.
    TImageList* Images() const;
    /// Where the caption goes, given the drawn image's width.
    virtual void CalcTextRect(QRect& rect, int imageWidth) const;
    /// The narrowest width that shows the image, the whole caption and (on a menu button) the arrow part.
    virtual int ContentWidth() const;

    QSize sizeHint() const override { return QSize(64, 22); }

    /// Presses the button as a click does: the action, then Clicked.
    virtual void Click();

signals:
    void Clicked();
    void DoubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

    void PaintButton(QPainter& painter);
    bool Inside(const QPoint& p) const;
    void SetTransparent(bool transparent) { FTransparent = transparent; }
    void SetState(TButtonState state) { FState = state; }
    bool Dragging() const { return FDragging; }

private:
    friend class TQvyToolbar;
    void UpdateExclusive();
    void GroupPressed(TQvyBaseToolButton* sender);
    void ActionChanged();
    void UpdateShortcut();

    QString FCaption;
    int FGroupIndex = 0;
    int FImageIndex = -1;
    bool FDown = false;
    bool FAllowAllUp = false;
    int FSpacing = 4;
    int FMargin = -1;
    bool FFlat = true;
    bool FShowCaption = true;
    bool FTransparent = false;
    TButtonState FState = bsUp;
    bool FMouseInside = false;
    bool FDragging = false;
    int FShortcutId = 0;
    QPointer<QAction> FAction;
};

class TQvyToolButton : public TQvyBaseToolButton {
    Q_OBJECT
public:
    using TQvyBaseToolButton::TQvyBaseToolButton;
};

class TQvyToolMenuButton : public TQvyToolButton {
    Q_OBJECT
public:
    explicit TQvyToolMenuButton(QWidget* parent = nullptr);

    QMenu* DropDownMenu() const { return FDropDownMenu; }
    void SetDropDownMenu(QMenu* menu);
    bool ShowArrow() const { return FShowArrow; }
    void SetShowArrow(bool show);
    QAction* DefaultItem = nullptr;
    bool AlwaysUseDropDown = false;
    /// Fired before the menu shows; the argument is the menu.
    std::function<void(QMenu*)> OnDropDown;

    /// Fires OnDropDown and pops the menu up below the button.
    virtual void DropDown();
    void CalcTextRect(QRect& rect, int imageWidth) const override;
    int ContentWidth() const override;
    void Click() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }

private:
    QPointer<QMenu> FDropDownMenu;
    bool FShowArrow = true;
    bool FMenuJustDropped = false;
    qint64 FDropTick = 0;
};

class TQvyToolSpacer : public TQvyBaseToolButton {
    Q_OBJECT
public:
    explicit TQvyToolSpacer(QWidget* parent = nullptr);
    bool ShowLine() const { return FShowLine; }
    void SetShowLine(bool show);
    QSize sizeHint() const override { return QSize(23, 22); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool FShowLine = true;
};

class TQvyToolbar : public TQvyCustomDrawPanel {
    Q_OBJECT
public:
    explicit TQvyToolbar(QWidget* parent = nullptr);

    TImageList* Images() const { return FImages; }
    void SetImages(TImageList* images);

    /// Lines a button up after the others (left), or at the right end.
    void AddButton(TQvyBaseToolButton* button, bool alignRight = false);
    QSize sizeHint() const override { return QSize(400, 26); }

protected:
    void Realign() override;

private:
    QPointer<TImageList> FImages;
    QHBoxLayout* FLayout = nullptr;
    int FRightIndex = 0;
};
