/*
 * Holds the program's registry access and the machine-settings window. TRegistrySection opens one
 * section under the current user's program key on first use, read-only for reads and writable for
 * writes, and reports failures by throwing ERegistryException. TMachineSettingStore uses it to
 * read and write the Settings values with their defaults and clamps the thread count. The window
 * loads those values when built, snapshots them on each showing and enables OK on any edit; on OK
 * it saves them and publishes the new thread count, while its tab choice and worker limit go out
 * through signals.
 */
#include "deploy/machinesetting.h"

#include "core/log.h"
#include "core/registry.h"
#include "core/strings.h"
#include "platform/widgets/dialogseam.h"
#include "ui/controls.h"
#include "ui_machinesetting.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPalette>

// Every section path and the full path in error texts are built on this key, under
// HKEY_CURRENT_USER.
const QString ProgramRegistryKey = QStringLiteral("Software\\Sorvanto 2.x");

namespace {

const QString kSettings = QStringLiteral("Settings");

QString Caption() {
    return QCoreApplication::applicationName();
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// TRegistrySection

TRegistrySection::TRegistrySection(const QString& section) : FSection(section) {}

TRegistrySection::~TRegistrySection() = default;

QString TRegistrySection::KeyPath() const {
    // For the section Settings this gives the program key, a backslash and Settings; FullPath adds
    // the root in front and a trailing backslash for messages.
    return ProgramRegistryKey + u'\\' + FSection;
}

QString TRegistrySection::FullPath() const {
    return QStringLiteral("HKEY_CURRENT_USER\\") + KeyPath() + u'\\';
}

QString TRegistrySection::ErrorText(const QString& caption, const ERegistryException& error) const {
    QString failed = error.Message();
    // Code ERROR_SUCCESS means the failure carries no system error, as when OpenKeyReadOnly fails,
    // so only the message is shown.
    if (error.Code() != ERROR_SUCCESS)
        failed += QStringLiteral(": ") + SystemErrorText(DWORD(error.Code()));
    // Three lines joined by carriage returns: the caption, the key's full path, and the failure.
    return caption + u'\r' + FullPath() + u'\r' + failed;
}

bool TRegistrySection::Open(bool create) {
    // A handle already open is reused when it suffices: any handle serves a read, only a writable
    // one serves a write, and a read-only handle is replaced when a write comes.
    if (FRegistry && (FWritable || !create))
        return true;
    // The access asked for follows the purpose: full access to write, read access alone to read.
    auto registry = std::make_unique<TQvyRegistry>(create ? KEY_ALL_ACCESS : KEY_READ);
    registry->SetRootKey(HKEY_CURRENT_USER);
    if (create) {
        // A non-zero return code becomes the exception, carrying that code for ErrorText.
        if (const LONG rc = registry->OpenKeyWithSecurity(u'\\' + KeyPath(), true, nullptr))
            throw ERegistryException(QStringLiteral("Failed to open key %1").arg(KeyPath()), rc);
    } else {
        // A missing section reads as its defaults; a section that is there but refuses to open is an error.
        HKEY probe = nullptr;
        const LONG rc = RegOpenKeyEx(HKEY_CURRENT_USER, KeyPath(), 0, KEY_READ, &probe);
        if (rc == ERROR_FILE_NOT_FOUND)
            return false;
        if (rc != ERROR_SUCCESS)
            throw ERegistryException(QStringLiteral("Failed to open key %1").arg(KeyPath()), rc);
        // The probe handle served only to tell a missing key from a refused one and is closed
        // before the real open.
        RegCloseKey(probe);
        if (!registry->OpenKeyReadOnly(u'\\' + KeyPath()))
            throw ERegistryException(QStringLiteral("Failed to open key %1").arg(KeyPath()));
    }
    FRegistry = std::move(registry);
    FWritable = create;
    return true;
}

// Both a missing section and a missing value give the default; only a section that refuses to open
// throws, from Open.
QString TRegistrySection::ReadString(const QString& name, const QString& defaultValue) {
    if (!Open(false) || !FRegistry->ValueExists(name))
        return defaultValue;
    return FRegistry->ReadString(name);
}

int TRegistrySection::ReadInteger(const QString& name, int defaultValue) {
    // Worked cases: a stored " 7 " gives 7; "abc", an empty text or a missing value give the
    // default.
    const QString text = ReadString(name, QString());
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : defaultValue;
}

bool TRegistrySection::ReadBool(const QString& name, bool defaultValue) {
    // Any non-zero integer reads as true, so "2" and "-1" are true; a text that is not a number
    // takes the default.
    return ReadInteger(name, defaultValue ? 1 : 0) != 0;
}

void TRegistrySection::WriteString(const QString& name, const QString& value) {
    // Open throws on failure, so the write is reached only with a writable handle.
    Open(true);
    FRegistry->WriteString(name, value);
}

void TRegistrySection::WriteInteger(const QString& name, int value) {
    WriteString(name, QString::number(value));
}

void TRegistrySection::WriteBool(const QString& name, bool value) {
    WriteString(name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

// ---------------------------------------------------------------------------------------------------------------
// TMachineSettingStore

bool TMachineSettingStore::Load(TMachineSettingValues& values, QString& error) {
    TRegistrySection section(kSettings);
    try {
        // Each read falls back to the value already in values, so the caller's struct supplies the
        // defaults.
        values.EnumFileToLoad = section.ReadString(QStringLiteral("EnumFileToLoad"), values.EnumFileToLoad);
        values.EnableWorkDomainCheck =
            section.ReadBool(QStringLiteral("EnableWorkDomainCheck"), values.EnableWorkDomainCheck);
        values.AlwaysPing = section.ReadBool(QStringLiteral("AlwaysPing"), values.AlwaysPing);
        values.CheckForAdminPrivilege =
            section.ReadBool(QStringLiteral("CheckForAdminPrivilege"), values.CheckForAdminPrivilege);
        values.CheckForRRSRunning = section.ReadBool(QStringLiteral("CheckForRRSRunning"), values.CheckForRRSRunning);
        values.SkipAdminAssureRights =
            section.ReadBool(QStringLiteral("SkipAdminAssureRights"), values.SkipAdminAssureRights);
        values.UseAltCredentials = section.ReadBool(QStringLiteral("UseAltCredentials"), values.UseAltCredentials);
        values.LiveResults = section.ReadBool(QStringLiteral("LiveResults"), values.LiveResults);
        // A stored count below MinThreads becomes MinThreads and one above MaxThreads becomes
        // MaxThreads; a missing or non-numeric count reads as MinThreads.
        values.MultiThreads = ClampThreads(section.ReadInteger(QStringLiteral("MultiThreads"), MinThreads));
        return true;
    } catch (const ERegistryException& e) {
        // A run must still have a thread count it can use.
        values.MultiThreads = MinThreads;
        error = section.ErrorText(QStringLiteral("Unable to read settings from Registry"), e);
        return false;
    }
}

bool TMachineSettingStore::Save(const TMachineSettingValues& values, QString& error) {
    TRegistrySection section(kSettings);
    try {
        // Booleans go out as 1 or 0 and the count as decimal text, the forms ReadBool and
        // ReadInteger read back.
        section.WriteString(QStringLiteral("EnumFileToLoad"), values.EnumFileToLoad);
        section.WriteBool(QStringLiteral("EnableWorkDomainCheck"), values.EnableWorkDomainCheck);
        section.WriteBool(QStringLiteral("AlwaysPing"), values.AlwaysPing);
        section.WriteBool(QStringLiteral("CheckForAdminPrivilege"), values.CheckForAdminPrivilege);
        section.WriteBool(QStringLiteral("CheckForRRSRunning"), values.CheckForRRSRunning);
        section.WriteBool(QStringLiteral("SkipAdminAssureRights"), values.SkipAdminAssureRights);
        section.WriteBool(QStringLiteral("UseAltCredentials"), values.UseAltCredentials);
        section.WriteBool(QStringLiteral("LiveResults"), values.LiveResults);
        section.WriteInteger(QStringLiteral("MultiThreads"), values.MultiThreads);
        return true;
    } catch (const ERegistryException& e) {
        error = section.ErrorText(QStringLiteral("Error writing to Registry"), e);
        return false;
    }
}

int TMachineSettingStore::ClampThreads(int count) {
    return qBound(MinThreads, count, MaxThreads);
}

QString TMachineSettingStore::ThreadWarning(int count) {
    // The warning starts at six threads: 5 gives an empty text, 6 and above give the warning.
    return count >= 6 ? QStringLiteral("Having over 5. active threads can cause performance issue, Live results "
                                       "disabled.")
                      : QString();
}

TResultTabs TMachineSettingStore::TabsAfterRead(bool liveResults, int threads) {
    // After a read, live results keep their stored state and the second part is set for more than
    // one thread: (true, 3) gives {true, true}.
    return {liveResults, threads > 1};
}

TResultTabs TMachineSettingStore::TabsWhileEditing(bool liveResults, int threads) {
    // While editing, more than one thread clears the first part whatever was asked: (true, 3)
    // gives {false, true}, while (true, 1) gives {true, false}.
    return threads > 1 ? TResultTabs{false, true} : TResultTabs{liveResults, false};
}

// ---------------------------------------------------------------------------------------------------------------
// TMachineSetting

void StyleDialogHeader(QWidget* header, QLabel* title) {
    // The header's background takes the palette's Base colour; it shows only where the header
    // fills its background, as the fetch-variables heading sets.
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Base));
    header->setPalette(palette);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
}

TMachineSetting::TMachineSetting(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TMachineSetting>()) {
    ui->setupUi(this);
    StyleDialogHeader(ui->pnlHeader, ui->lblHeaderTitle);
    // Room for the two lines of the warning, so that it never moves the controls above it.
    ui->lblMultiThreads->setMinimumHeight(ui->lblMultiThreads->fontMetrics().lineSpacing() * 2 + 4);
    // All six option boxes share one handler, which only enables OK.
    for (QCheckBox* box : {ui->cbEnableWorkDomainCheck, ui->cbAlwaysPing, ui->cbCheckForAdminPrivilege,
                           ui->cbCheckForRRSRunning, ui->cbSkipAdminAssureRights, ui->cbUseAltCredentials})
        connect(box, &QCheckBox::clicked, this, &TMachineSetting::cbEnableWorkDomainCheckClick);
    connect(ui->cbLiveResults, &QCheckBox::clicked, this, &TMachineSetting::cbLiveResultsClick);
    connect(ui->seMultiThreads, &QSpinBox::valueChanged, this, &TMachineSetting::seMultiThreadsChange);
    connect(ui->edEnumLoad, &QLineEdit::textChanged, this, &TMachineSetting::edEnumLoadChange);
    connect(ui->btnEnumLoadBrowse, &QToolButton::clicked, this, &TMachineSetting::edEnumLoadBrowse);
    connect(ui->btnOk, &QPushButton::clicked, this, &TMachineSetting::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TMachineSetting::btnCancelClick);
    FormCreate();
    FixFormWindowSize(this);
}

TMachineSetting::~TMachineSetting() = default;

void TMachineSetting::FormCreate() {
    TMachineSettingValues values;
    QString error;
    const bool read = TMachineSettingStore::Load(values, error);
    {
        // Signals of the path field and the thread count are blocked while the loaded values go
        // in, so their handlers neither enable OK, tick live results nor emit a tab change during
        // loading.
        const QSignalBlocker blockEdit(ui->edEnumLoad), blockSpin(ui->seMultiThreads);
        SetValues(values);
    }
    // Live results can be changed only with a single thread, as seMultiThreadsChange also keeps.
    ui->cbLiveResults->setEnabled(values.MultiThreads == 1);
    ui->lblMultiThreads->setText(TMachineSettingStore::ThreadWarning(values.MultiThreads));
    // The worker limit is published even when the read failed, then with MinThreads from Load's
    // error path.
    SetWorkerLimit(values.MultiThreads);
    if (!read) {
        ShowError(this, Caption(), error);
        return;
    }
    // Tabs are published only after a successful read.
    SetTabs(TMachineSettingStore::TabsAfterRead(values.LiveResults, values.MultiThreads));
}

void TMachineSetting::SetValues(const TMachineSettingValues& values) {
    ui->edEnumLoad->setText(values.EnumFileToLoad);
    ui->cbEnableWorkDomainCheck->setChecked(values.EnableWorkDomainCheck);
    ui->cbAlwaysPing->setChecked(values.AlwaysPing);
    ui->cbCheckForAdminPrivilege->setChecked(values.CheckForAdminPrivilege);
    ui->cbCheckForRRSRunning->setChecked(values.CheckForRRSRunning);
    ui->cbSkipAdminAssureRights->setChecked(values.SkipAdminAssureRights);
    ui->cbUseAltCredentials->setChecked(values.UseAltCredentials);
    // The count first: its change handler ticks live results, which must then take the value given.
    ui->seMultiThreads->setValue(values.MultiThreads);
    ui->cbLiveResults->setChecked(values.LiveResults);
}

TMachineSettingValues TMachineSetting::Values() const {
    TMachineSettingValues values;
    values.EnumFileToLoad = ui->edEnumLoad->text();
    values.EnableWorkDomainCheck = ui->cbEnableWorkDomainCheck->isChecked();
    values.AlwaysPing = ui->cbAlwaysPing->isChecked();
    values.CheckForAdminPrivilege = ui->cbCheckForAdminPrivilege->isChecked();
    values.CheckForRRSRunning = ui->cbCheckForRRSRunning->isChecked();
    values.SkipAdminAssureRights = ui->cbSkipAdminAssureRights->isChecked();
    values.UseAltCredentials = ui->cbUseAltCredentials->isChecked();
    values.LiveResults = ui->cbLiveResults->isChecked();
    values.MultiThreads = ui->seMultiThreads->value();
    return values;
}

TRunSettings TMachineSetting::RunSettings() const {
    const TMachineSettingValues values = Values();
    TRunSettings settings;
    // The thread count of a run comes from the published worker limit, not the spin box, so an
    // unsaved count never reaches a run; OK publishes it after a successful save.
    settings.ThreadCount = FWorkerLimit;
    settings.LiveResults = values.LiveResults;
    settings.EnableWorkDomainCheck = values.EnableWorkDomainCheck;
    settings.AlwaysPing = values.AlwaysPing;
    settings.CheckForAdminPrivilege = values.CheckForAdminPrivilege;
    settings.CheckForRRSRunning = values.CheckForRRSRunning;
    settings.SkipAdminAssureRights = values.SkipAdminAssureRights;
    settings.UseAltCredentials = values.UseAltCredentials;
    return settings;
}

void TMachineSetting::SelectPage(int index) {
    ui->PageControl->setCurrentIndex(index);
}

void TMachineSetting::SetTabs(const TResultTabs& tabs) {
    FTabs = tabs;
    emit ResultTabsChanged(tabs);
}

void TMachineSetting::SetWorkerLimit(int limit) {
    FWorkerLimit = limit;
    emit WorkerLimitChanged(limit);
}

void TMachineSetting::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
    // The field filled first on the page shown: the machine list file, or the thread count (the page a run's
    // question about more threads opens).
    QWidget* field =
        ui->PageControl->currentWidget() == ui->tsAdvanced ? static_cast<QWidget*>(ui->seMultiThreads) : ui->edEnumLoad;
    field->setFocus(Qt::OtherFocusReason);
}

void TMachineSetting::FormShow() {
    FRemembered = Values();
    // OK stays disabled until an edit; every edit handler enables it again.
    ui->btnOk->setEnabled(false);
}

void TMachineSetting::cbEnableWorkDomainCheckClick() {
    ui->btnOk->setEnabled(true);
}

void TMachineSetting::cbLiveResultsClick() {
    ui->btnOk->setEnabled(true);
    SetTabs(TMachineSettingStore::TabsWhileEditing(ui->cbLiveResults->isChecked(), ui->seMultiThreads->value()));
}

void TMachineSetting::seMultiThreadsChange(int count) {
    ui->btnOk->setEnabled(true);
    // Moving the count ticks live results on for one thread and off for more, and locks the box
    // unless the count is 1.
    ui->cbLiveResults->setChecked(count == 1);
    ui->cbLiveResults->setEnabled(count == 1);
    ui->lblMultiThreads->setText(TMachineSettingStore::ThreadWarning(count));
    SetTabs(TMachineSettingStore::TabsWhileEditing(count == 1, count));
}

void TMachineSetting::edEnumLoadChange(const QString& text) {
    ui->btnOk->setEnabled(true);
    QString inner = text;
    // When ExtractBetween succeeds on a pair of double quotes, the field takes what it leaves in
    // inner; the blocker keeps this handler from running again on that change.
    if (ExtractBetween(inner, QStringLiteral("\""), QStringLiteral("\""))) {
        const QSignalBlocker block(ui->edEnumLoad);
        ui->edEnumLoad->setText(inner);
    }
}

void TMachineSetting::edEnumLoadBrowse() {
    // The dialog starts in the folder of the current path.
    QString fileName = Dialogs().OpenFileName(this, QString(), QFileInfo(ui->edEnumLoad->text()).absolutePath(),
                                              QStringLiteral("Network Machine List (*.nml)"));
    // A cancelled dialog returns an empty name and leaves the field as it was.
    if (fileName.isEmpty())
        return;
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".nmf");
    ui->edEnumLoad->setText(fileName); // edEnumLoadAfterDialog: the change handler cleans it up
}

void TMachineSetting::btnOkClick() {
    const TMachineSettingValues values = Values();
    QString error;
    // The worker limit follows the saved count only when the save succeeded; the window closes
    // either way.
    if (!TMachineSettingStore::Save(values, error))
        ShowError(this, Caption(), error);
    else
        SetWorkerLimit(values.MultiThreads);
    accept();
}

void TMachineSetting::btnCancelClick() {
    SetValues(FRemembered);
    // SetValues is not blocked here, so the count's handler has already run; this then publishes
    // the tabs of the remembered values.
    SetTabs(TMachineSettingStore::TabsWhileEditing(FRemembered.LiveResults, FRemembered.MultiThreads));
    reject();
}
