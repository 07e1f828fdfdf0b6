#pragma once
// Status panes of the status bars: TCustomDrawStatusPane draws the part of its caption between "<RED>"
// and "</RED>" in red (machine names in progress texts); the cancel panes show an ordinary status text
// while nothing runs and turn into a blinking red "Cancel" button while a worker or scan thread runs.
// TThreadCancelStatusPane fires OnButtonClick once when pressed; TThreadMenuCancelStatusPane drops down
// "Terminate - Normal" and "Terminate - Hard".
#include "platform/widgets/statuspane.h"

#include <QColor>
#include <QList>
#include <functional>

class QAction;
class QMenu;

class TCustomDrawStatusPane : public TRzStatusPane {
    Q_OBJECT
public:
    explicit TCustomDrawStatusPane(QWidget* parent = nullptr);

    /// One piece of the caption as drawn: its text, its colour and its left edge.
    struct TRun {
        QString Text;
        QColor Color;
        int X = 0;
    };
    /// The pieces the pane draws for its caption right now. Only the first "<RED>"..."</RED>" pair is
    /// interpreted; a disabled pane shows the whole caption, markers included, in grey. A "<RED>"
    /// without a later "</RED>" draws the rest of the caption red.
    QList<TRun> CaptionRuns() const;

    /// Sets the caption (the deployment worker's status texts come this way).
    void SetCaptionTimed(const QString& caption) { SetCaption(caption); }

protected:
    void DrawCaption(QPainter& painter) override;

private:
    int TextTop() const;
};

class TBaseThreadCancelStatusPane : public TRzStatusPane {
    Q_OBJECT
public:
    explicit TBaseThreadCancelStatusPane(QWidget* parent = nullptr);
    ~TBaseThreadCancelStatusPane() override;

    bool ShowButton() const { return FShowButton; }
    /// True: the pane becomes a blinking red "Cancel" button (the status text is kept); false: the
    /// status text, frame and alignment come back and the pane is enabled again.
    void SetShowButton(bool show);
    /// While the button shows, only remembers the text.
    void SetCaption(const QString& caption) override;
    /// The status text that shows when the button goes.
    QString RememberedCaption() const { return FRememberedCaption; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void RestoreCursor();

    bool FShowButton = false;
    QString FRememberedCaption;
    TFrameStyle FSavedFrameStyle = fsStatus;
    TPaneAlignment FSavedAlignment = paRight;
    bool FCursorOverridden = false;
};

class TThreadCancelStatusPane : public TBaseThreadCancelStatusPane {
    Q_OBJECT
public:
    using TBaseThreadCancelStatusPane::TBaseThreadCancelStatusPane;

    std::function<void(QObject* sender)> OnButtonClick;

protected:
    void Click() override;
};

class TThreadMenuCancelStatusPane : public TBaseThreadCancelStatusPane {
    Q_OBJECT
public:
    explicit TThreadMenuCancelStatusPane(QWidget* parent = nullptr);

    QMenu* DropDownMenu() const { return FDropDownMenu; }
    QAction* mniTerminateNormal = nullptr;
    QAction* mniTerminateHard = nullptr;

    /// Sender: the menu item.
    std::function<void(QObject* sender)> OnTerminateNormalClick;
    std::function<void(QObject* sender)> OnTerminateHardClick;

    /// The point (client coordinates) of the arrow's apex and of the menu.
    QPoint ArrowPoint() const { return QPoint(width() - 10, (height() + 5) / 2); }

protected:
    void Click() override;
    void paintEvent(QPaintEvent* event) override;

private:
    QMenu* FDropDownMenu = nullptr;
};
