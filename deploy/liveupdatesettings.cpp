/*
 * Reads and writes the live-update section of the registry through TRegistrySection, checks the
 * proxy port, and turns the stored texts into the connection the update client uses. The settings
 * window loads the section once when built and snapshots its controls on each showing for Cancel.
 * On OK it checks the port, saves, then hands the values to the update client if one was set.
 * Separate helpers give the client its fixed settings and map its events to error or information
 * boxes over a parent widget.
 */
#include "deploy/liveupdatesettings.h"

#include "deploy/machinesetting.h"
#include "platform/widgets/dialogseam.h"
#include "platform/win/registryobject.h"
#include "ui/controls.h"
#include "ui_liveupdatesettings.h"

#include <QCoreApplication>

namespace {

const QString kLiveUpdateSettings = QStringLiteral("LiveUpdateSettings");

QString Caption() {
    return QCoreApplication::applicationName();
}

} // namespace

// The range in the text is the one ParseProxyPort accepts.
const QString TMachineLiveUpdateSettings::BadPortMessage =
    QStringLiteral("The proxy port must be a number from 1 to 65535.");

// ---------------------------------------------------------------------------------------------------------------
// TLiveUpdateStore

const QStringList& TLiveUpdateStore::AccessTypes() {
    // Connection casts each text's index to TProxyAccessType, so the order here is the enum's
    // order: atPreconfig 0, atDirect 1, atUseProxy 2.
    static const QStringList types{QStringLiteral("atPreconfig"), QStringLiteral("atDirect"),
                                   QStringLiteral("atUseProxy")};
    return types;
}

bool TLiveUpdateStore::Load(TLiveUpdateValues& values, QString& error) {
    // The section opens on the first read; a missing section makes every read below return its
    // default, so a first start loads the defaults without error.
    TRegistrySection section(kLiveUpdateSettings);
    try {
        const TLiveUpdateValues defaults;
        values.HttpUsername = section.ReadString(QStringLiteral("HttpUsername"), defaults.HttpUsername);
        values.HttpPassword = section.ReadString(QStringLiteral("HttpPassword"), defaults.HttpPassword);
        const QString accessType = section.ReadString(QStringLiteral("ProxyAccessType"), defaults.ProxyAccessType);
        // Exact, case-sensitive match: "atdirect" or "atDirect " reads as the default.
        values.ProxyAccessType = AccessTypes().contains(accessType) ? accessType : defaults.ProxyAccessType;
        values.ProxyByPass = section.ReadString(QStringLiteral("ProxyByPass"), defaults.ProxyByPass);
        values.ProxyPort = section.ReadString(QStringLiteral("ProxyPort"), defaults.ProxyPort);
        values.ProxyServer = section.ReadString(QStringLiteral("ProxyServer"), defaults.ProxyServer);
        return true;
    } catch (const ERegistryException& e) {
        error = section.ErrorText(QStringLiteral("Unable to read settings from Registry"), e);
        return false;
    }
}

bool TLiveUpdateStore::Save(const TLiveUpdateValues& values, QString& error) {
    // The first write creates the key when it is missing; a failure part-way leaves the values
    // written before it in place.
    TRegistrySection section(kLiveUpdateSettings);
    try {
        section.WriteString(QStringLiteral("HttpUsername"), values.HttpUsername);
        section.WriteString(QStringLiteral("HttpPassword"), values.HttpPassword);
        section.WriteString(QStringLiteral("ProxyAccessType"), values.ProxyAccessType);
        section.WriteString(QStringLiteral("ProxyByPass"), values.ProxyByPass);
        section.WriteString(QStringLiteral("ProxyPort"), values.ProxyPort);
        section.WriteString(QStringLiteral("ProxyServer"), values.ProxyServer);
        return true;
    } catch (const ERegistryException& e) {
        error = section.ErrorText(QStringLiteral("Error writing to Registry"), e);
        return false;
    }
}

bool TLiveUpdateStore::ParseProxyPort(const QString& text, int& port) {
    // Worked cases: " 8081 " gives 8081; "" gives 8080; "0", "70000", "+80" and "80a" are refused.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        port = 8080;
        return true;
    }
    // Only ASCII digits pass: isDigit also accepts digits of other scripts, which the code point
    // test above 127 turns away, and a sign or inner space fails here before toInt sees it.
    for (const QChar ch : trimmed)
        if (!ch.isDigit() || ch.unicode() > 127)
            return false;
    // Length is not limited above, so a long digit run can overflow int; toInt then reports
    // failure and the text is refused like any other out-of-range number.
    bool ok = false;
    const int value = trimmed.toInt(&ok);
    if (!ok || value < 1 || value > 65535)
        return false;
    port = value;
    return true;
}

TUpdateConnection TLiveUpdateStore::Connection(const TLiveUpdateValues& values) {
    TUpdateConnection connection;
    connection.HttpUsername = values.HttpUsername;
    connection.HttpPassword = values.HttpPassword;
    // indexOf gives -1 for a text not among the three; qMax turns that into 0, the first type. For
    // example "atUseProxy" gives 2.
    connection.ProxyAccessType = TProxyAccessType(qMax(0, int(AccessTypes().indexOf(values.ProxyAccessType))));
    connection.ProxyByPass = values.ProxyByPass;
    // A refused port still yields a usable connection, with 8080 in place of the text.
    if (!ParseProxyPort(values.ProxyPort, connection.ProxyPort))
        connection.ProxyPort = 8080;
    connection.ProxyServer = values.ProxyServer;
    return connection;
}

// ---------------------------------------------------------------------------------------------------------------
// The update client

const QString DefaultUpdateInfoUrl = QStringLiteral("http://127.0.0.1:8711/karvelo/update.inf");

void ConfigureUpdateClient(TUpdateClient& updater) {
    updater.VersionNumber = 1;
    // An empty or unset environment variable falls back to DefaultUpdateInfoUrl; any other text is
    // used as the address as it stands.
    const QString configured = qEnvironmentVariable("KARVELO_UPDATE_URL");
    updater.InfoFileUrl = QUrl(configured.isEmpty() ? DefaultUpdateInfoUrl : configured);
}

// ---------------------------------------------------------------------------------------------------------------
// Messages of the update client's events

TUpdateMessage UpdateEventMessage(const char* event) {
    // Each message separates its lines with carriage returns. Error picks the box: lost
    // connection, unreachable host and missing information file are errors; an abort and no
    // available update are information. Any other name gives an empty text with Error false.
    const QLatin1String name(event);
    if (name == QLatin1String("Aborted"))
        return {false, QStringLiteral("Live Update Aborted\r\rYou can update the program at any time from the\r"
                                      "Live Update menu inside the program.\r")};
    if (name == QLatin1String("ConnLost"))
        return {true, QStringLiteral("Connection Lost\r\rNo connection to Quarnel Live Update server\r"
                                     "please try again later.\r")};
    if (name == QLatin1String("HostUnreachable"))
        return {true, QStringLiteral("Quarnel Live Update Server - Unreachable\r\rCannot connect to Live Update "
                                     "server\rplease try again later.\r")};
    if (name == QLatin1String("NoInfoFile"))
        return {true, QStringLiteral("No Information File Found.\r\rCannot locate version info file for this "
                                     "program\rplease try again later.\r")};
    if (name == QLatin1String("NoUpdateAvailable"))
        return {false, QStringLiteral("No Update Available.\r\rCurrently you are using the latest\r"
                                      "version of the the program.\r")};
    return {};
}

void ConnectUpdateMessages(TUpdateClient& updater, QWidget* parent) {
    // One lambda shows every fixed-message event, so the choice between error and information box
    // lives only in UpdateEventMessage.
    const auto show = [parent](const char* event) {
        const TUpdateMessage message = UpdateEventMessage(event);
        if (message.Error)
            ShowError(parent, Caption(), message.Text);
        else
            ShowInformation(parent, Caption(), message.Text);
    };
    // Parent is the context of each connection, so Qt drops the connections when the parent is
    // destroyed and the boxes open only over a living widget.
    QObject::connect(&updater, &TUpdateClient::Aborted, parent, [show] { show("Aborted"); });
    QObject::connect(&updater, &TUpdateClient::ConnLost, parent, [show] { show("ConnLost"); });
    QObject::connect(&updater, &TUpdateClient::HostUnreachable, parent, [show] { show("HostUnreachable"); });
    QObject::connect(&updater, &TUpdateClient::NoInfoFile, parent, [show] { show("NoInfoFile"); });
    QObject::connect(&updater, &TUpdateClient::NoUpdateAvailable, parent, [show] { show("NoUpdateAvailable"); });
    // A failed update carries its own reason, which is shown as given, always in an error box.
    QObject::connect(&updater, &TUpdateClient::UpdateFailed, parent,
                     [parent](const QString& reason) { ShowError(parent, Caption(), reason); });
}

// ---------------------------------------------------------------------------------------------------------------
// TMachineLiveUpdateSettings

TMachineLiveUpdateSettings::TMachineLiveUpdateSettings(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TMachineLiveUpdateSettings>()) {
    ui->setupUi(this);
    StyleDialogHeader(ui->pnlHeader, ui->lblHeaderTitle);
    connect(ui->btnOK, &QPushButton::clicked, this, &TMachineLiveUpdateSettings::btnOKClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TMachineLiveUpdateSettings::btnCancelClick);
    connect(ui->Button1, &QPushButton::clicked, this, &TMachineLiveUpdateSettings::Button1Click);
    FormCreate();
    FixFormWindowSize(this);
}

TMachineLiveUpdateSettings::~TMachineLiveUpdateSettings() = default;

void TMachineLiveUpdateSettings::FormCreate() {
    // Index 0 first, so a failed read leaves the first access type chosen; the other controls then
    // keep what the form file gives them.
    ui->cbProxyAccessType->setCurrentIndex(0);
    TLiveUpdateValues values;
    QString error;
    if (!TLiveUpdateStore::Load(values, error)) {
        ShowError(this, Caption(), error);
        return;
    }
    SetValues(values);
}

void TMachineLiveUpdateSettings::SetValues(const TLiveUpdateValues& values) {
    ui->edHttpUsername->setText(values.HttpUsername);
    ui->edHttpPassword->setText(values.HttpPassword);
    // Same mapping as Connection: a text not among the three selects the first entry.
    ui->cbProxyAccessType->setCurrentIndex(
        qMax(0, int(TLiveUpdateStore::AccessTypes().indexOf(values.ProxyAccessType))));
    ui->edProxyByPass->setText(values.ProxyByPass);
    ui->edProxyPort->setText(values.ProxyPort);
    ui->edProxyServer->setText(values.ProxyServer);
}

TLiveUpdateValues TMachineLiveUpdateSettings::Values() const {
    TLiveUpdateValues values;
    values.HttpUsername = ui->edHttpUsername->text();
    values.HttpPassword = ui->edHttpPassword->text();
    // The access type is taken as the combo's text, not its index; Load and SetValues map it back
    // through AccessTypes, where a text not among the three becomes the first type.
    values.ProxyAccessType = ui->cbProxyAccessType->currentText();
    values.ProxyByPass = ui->edProxyByPass->text();
    values.ProxyPort = ui->edProxyPort->text();
    values.ProxyServer = ui->edProxyServer->text();
    return values;
}

bool TMachineLiveUpdateSettings::ApplyToUpdater() {
    const TLiveUpdateValues values = Values();
    int port = 0;
    // The port is parsed only for the answer; Connection parses it again and falls back to 8080.
    // Without an update client the check still runs and nothing is handed over.
    const bool portOk = TLiveUpdateStore::ParseProxyPort(values.ProxyPort, port);
    if (FUpdater)
        FUpdater->Connection = TLiveUpdateStore::Connection(values);
    return portOk;
}

void TMachineLiveUpdateSettings::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Snapshot of the controls on each showing; Cancel puts them back so the next showing starts
    // from the same state.
    FRemembered = Values(); // FormShow
    // Also after a refused port left the focus in the port.
    ui->edHttpUsername->setFocus(Qt::OtherFocusReason);
}

void TMachineLiveUpdateSettings::btnOKClick() {
    int port = 0;
    if (!TLiveUpdateStore::ParseProxyPort(ui->edProxyPort->text(), port)) {
        // Refused before anything is stored, so the registry never holds a port the update cannot use.
        ShowError(this, Caption(), BadPortMessage);
        ui->edProxyPort->setFocus();
        ui->edProxyPort->selectAll();
        return;
    }
    QString error;
    // A failed save shows the registry error but the values still go to the update client and the
    // window still closes.
    if (!TLiveUpdateStore::Save(Values(), error))
        ShowError(this, Caption(), error);
    ApplyToUpdater();
    accept();
}

void TMachineLiveUpdateSettings::btnCancelClick() {
    // Undoes every edit of this showing in the controls; nothing was stored, since only OK writes
    // the section.
    SetValues(FRemembered);
    reject();
}

void TMachineLiveUpdateSettings::Button1Click() {
    // Puts the defaults into the controls only; they reach the registry and the update client when
    // OK is pressed.
    SetValues(TLiveUpdateValues());
}
