#include "ui/tsavedform.h"

#include "core/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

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

std::unique_ptr<QSettings> TSavedForm::OpenIniFile() const {
    const QString path = ProgramFolder() + IniFile;
    if (!QFileInfo(path).absoluteDir().exists())
        throw Exception(QStringLiteral("TSavedForm: folder for ini file does not exist"));
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

QSettings* TSavedForm::GivenOrOpened(QSettings* given, std::unique_ptr<QSettings>& opened) const {
    if (given)
        return given;
    opened = OpenIniFile();
    return opened.get();
}

void TSavedForm::LoadFromIni(QSettings* given) {
    if (OnBeforeLoad)
        OnBeforeLoad(this);
    std::unique_ptr<QSettings> opened;
    QSettings* ini = GivenOrOpened(given, opened);
    UpdatePrefix();
    ini->beginGroup(Section);
    auto read = [&](const char* key, int defaultValue) {
        bool ok = false;
        const int value = ini->value(FPrefix + QLatin1String(key), defaultValue).toInt(&ok);
        return ok ? value : defaultValue;
    };
    if (SavedArgs & saSize)
        FForm->resize(read("Width", FForm->width()), read("Height", FForm->height()));
    if (SavedArgs & saPosition) {
        QPoint position = FForm->pos();
        if (CenterForm) {
            const QSize screen = ScreenSize();
            position = QPoint((screen.width() - FForm->width()) / 2, (screen.height() - FForm->height()) / 2);
        }
        FForm->move(read("Left", position.x()), read("Top", position.y()));
    }
    if (SavedArgs & saState) {
        const Qt::WindowStates current = FForm->windowState();
        const int currentState = current & Qt::WindowMinimized ? 1 : current & Qt::WindowMaximized ? 2 : 0;
        const int state = read("State", currentState);
        FForm->setWindowState(state == 1 ? Qt::WindowMinimized : state == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
    }
    ini->endGroup();
    opened.reset();
    if (OnAfterLoad)
        OnAfterLoad(this);
}

void TSavedForm::SaveToIni(QSettings* given) {
    std::unique_ptr<QSettings> opened;
    QSettings* ini = GivenOrOpened(given, opened);
    UpdatePrefix();
    // The normal rectangle: a window closed maximised keeps the bounds it had before.
    const bool normal = !(FForm->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    const QRect bounds = normal || !FForm->normalGeometry().isValid() ? FForm->geometry() : FForm->normalGeometry();
    ini->beginGroup(Section);
    if (SavedArgs & saPosition) {
        ini->setValue(FPrefix + QStringLiteral("Left"), bounds.left());
        ini->setValue(FPrefix + QStringLiteral("Top"), bounds.top());
    }
    if (SavedArgs & saSize) {
        ini->setValue(FPrefix + QStringLiteral("Width"), bounds.width());
        ini->setValue(FPrefix + QStringLiteral("Height"), bounds.height());
    }
    if (SavedArgs & saState) {
        const Qt::WindowStates state = FForm->windowState();
        ini->setValue(FPrefix + QStringLiteral("State"), state & Qt::WindowMinimized   ? 1
                                                         : state & Qt::WindowMaximized ? 2
                                                                                       : 0);
    }
    ini->endGroup();
    ini->sync();
}
