#include "ui/tsavedform.h"

#include "core/log.h"
#include "platform/win/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {
QString& FolderOverride() {
    static QString folder;
    return folder;
}
} // namespace

std::function<QSize()> TSavedForm::ScreenSize = [] {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1024, 768);
};

std::function<QRect(const QPoint&)> TSavedForm::WorkArea = [](const QPoint& centre) {
    QScreen* screen = QGuiApplication::screenAt(centre);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
};

QString TSavedForm::ProgramFolder() {
    QString folder = FolderOverride().isEmpty() ? QCoreApplication::applicationDirPath() : FolderOverride();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

void TSavedForm::SetProgramFolder(const QString& folder) {
    FolderOverride() = folder;
}

TSavedForm::TSavedForm(QObject* owner) : QObject(owner), FForm(qobject_cast<QWidget*>(owner)) {
    if (!FForm || !FForm->isWindow())
        throw Exception(QStringLiteral("TSavedForm: owner is not a TForm"));
    FSavedName = FForm->objectName();
    UpdatePrefix();
}

void TSavedForm::SetSavedName(const QString& name) {
    FSavedName = name;
    UpdatePrefix();
}

void TSavedForm::UpdatePrefix() {
    const QSize screen = ScreenSize();
    FPrefix = FSavedName + QString::number(screen.width()) + u'x' + QString::number(screen.height());
}

void TSavedForm::Loaded() {
    if (AutoLoad)
        Load();
}

void TSavedForm::Load() {
    bool allow = true;
    if (OnLoadRequest)
        OnLoadRequest(this, allow);
    if (allow)
        LoadFromIni(nullptr);
}

void TSavedForm::Save() {
    bool allow = true;
    if (OnSaveRequest)
        OnSaveRequest(this, allow);
    if (allow)
        SaveToIni(nullptr);
}

std::unique_ptr<TIniFile> TSavedForm::OpenIniFile() const {
    const QString path = ProgramFolder() + IniFile;
    if (!QFileInfo(path).absoluteDir().exists())
        throw Exception(QStringLiteral("TSavedForm: folder for ini file does not exist"));
    return std::make_unique<TIniFile>(path);
}

TIniFile* TSavedForm::GivenOrOpened(TIniFile* given, std::unique_ptr<TIniFile>& opened) const {
    if (given)
        return given;
    opened = OpenIniFile();
    return opened.get();
}

void TSavedForm::LoadFromIni(TIniFile* given) {
    if (OnBeforeLoad)
        OnBeforeLoad(this);
    std::unique_ptr<TIniFile> opened;
    TIniFile* ini = GivenOrOpened(given, opened);
    UpdatePrefix();
    const auto key = [this](const char* name) { return FPrefix + QLatin1String(name); };

    // The client area, as Save wrote it: restoring it as the frame's would move the window by its frame at
    // every start.
    const QRect current = FForm->geometry();
    int width = current.width(), height = current.height();
    bool sized = false;
    if (SavedArgs & saSize) {
        // No window is less than a pixel wide or high: such a value counts as missing.
        const int storedWidth = ini->ReadInteger(Section, key("Width"), 0);
        const int storedHeight = ini->ReadInteger(Section, key("Height"), 0);
        if (storedWidth > 0)
            width = storedWidth, sized = true;
        if (storedHeight > 0)
            height = storedHeight, sized = true;
    }
    qint64 left = current.left(), top = current.top();
    bool placed = false;
    if (SavedArgs & saPosition) {
        if (CenterForm) {
            const QSize screen = ScreenSize();
            left = (qint64(screen.width()) - width) / 2;
            top = (qint64(screen.height()) - height) / 2;
            placed = true;
        }
        placed = placed || ini->ValueExists(Section, key("Left")) || ini->ValueExists(Section, key("Top"));
        left = ini->ReadInteger(Section, key("Left"), int(left));
        top = ini->ReadInteger(Section, key("Top"), int(top));
    }
    if (SavedArgs & (saSize | saPosition)) {
        // What the file asks for is kept on the screen that shows the window: a window larger than the screen
        // would cost memory for nothing, and one beside it could not be reached.
        const auto saturated = [](qint64 v) { return int(std::clamp<qint64>(v, INT_MIN, INT_MAX)); };
        const QRect area = WorkArea(QPoint(saturated(left + width / 2), saturated(top + height / 2)));
        if (sized && !area.isEmpty()) {
            width = std::min(width, area.width());
            height = std::min(height, area.height());
        }
        if (placed && !area.isEmpty()) {
            left = std::max<qint64>(area.left(), std::min<qint64>(left, qint64(area.left()) + area.width() - width));
            top = std::max<qint64>(area.top(), std::min<qint64>(top, qint64(area.top()) + area.height() - height));
        }
        // Nothing stored leaves the window where it is: an unshown window is then placed by the window
        // manager, not pinned to the screen's corner with its title bar above it.
        if (placed)
            FForm->setGeometry(saturated(left), saturated(top), width, height);
        else if (sized)
            FForm->resize(width, height);
    }
    if (SavedArgs & saState) {
        const Qt::WindowStates states = FForm->windowState();
        const int currentState = states & Qt::WindowMinimized ? 1 : states & Qt::WindowMaximized ? 2 : 0;
        // Only the three states are a window's; any other value counts as missing.
        const int state = ini->ReadInteger(Section, key("State"), currentState);
        if (state >= 0 && state <= 2)
            FForm->setWindowState(state == 1   ? Qt::WindowMinimized
                                  : state == 2 ? Qt::WindowMaximized
                                               : Qt::WindowNoState);
    }
    opened.reset();
    if (OnAfterLoad)
        OnAfterLoad(this);
}

void TSavedForm::SaveToIni(TIniFile* given) {
    std::unique_ptr<TIniFile> opened;
    TIniFile* ini = GivenOrOpened(given, opened);
    UpdatePrefix();
    // The normal rectangle: a window closed maximised keeps the bounds it had before.
    const bool normal = !(FForm->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    const QRect bounds = normal || !FForm->normalGeometry().isValid() ? FForm->geometry() : FForm->normalGeometry();
    if (SavedArgs & saPosition) {
        ini->WriteInteger(Section, FPrefix + QStringLiteral("Left"), bounds.left());
        ini->WriteInteger(Section, FPrefix + QStringLiteral("Top"), bounds.top());
    }
    if (SavedArgs & saSize) {
        ini->WriteInteger(Section, FPrefix + QStringLiteral("Width"), bounds.width());
        ini->WriteInteger(Section, FPrefix + QStringLiteral("Height"), bounds.height());
    }
    if (SavedArgs & saState) {
        const Qt::WindowStates state = FForm->windowState();
        ini->WriteInteger(Section, FPrefix + QStringLiteral("State"),
                          state & Qt::WindowMinimized   ? 1
                          : state & Qt::WindowMaximized ? 2
                                                        : 0);
    }
}
