#pragma once
// The help router: the program's help file (beside the program) opened with the desktop's handler for it,
// at its default topic or at the topic of a help keyword, from the Help menu or by F1 on a window. Opening
// goes through a seam so that tests see what would be opened and nothing is launched.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

/// Opens a URL with the desktop's handler; returns whether it could be handed over.
using TUrlOpener = std::function<bool(const QUrl&)>;
/// Opens a URL through the opener in force.
bool OpenUrlWithDesktop(const QUrl& url);
/// Installs an opener (an empty one goes back to QDesktopServices::openUrl); returns the previous one.
TUrlOpener SetUrlOpener(TUrlOpener opener);

class THelpRouter : public QObject {
    Q_OBJECT
public:
    /// The dynamic property of a control that holds its help keyword.
    static constexpr const char* KeywordProperty = "HelpKeyword";
    /// Help keys longer than this are cut.
    static constexpr int MaxKeywordLength = 255;

    explicit THelpRouter(QObject* parent = nullptr);

    /// The help file, a full path.
    QString HelpFile;
    /// The text of the error box for a missing help file.
    QString MissingFileText = QStringLiteral("Help file not found in QUARNEL Sorvanto directory (Help.chm)");

    /// The help file's default topic; an error box over Parent when the file is missing.
    bool ShowHelp(QWidget* parent);
    /// The topic of a keyword (the default topic for an empty one).
    bool ShowKeyword(QWidget* parent, const QString& keyword);
    /// F1 on Window (or any control in it) shows the topic of the focused control's keyword.
    void InstallF1(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QPointer<QWidget>> FWindows;
};
