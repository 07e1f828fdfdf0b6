#pragma once
// The live-update settings: the section "LiveUpdateSettings" under the current user's "Software\Sorvanto 2.x"
// (the HTTP account and the proxy of the live update), the window that edits them, the hand-over to the update
// client, and the messages the program shows on the update client's events.
#include "platform/widgets/updateclient.h"

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TMachineLiveUpdateSettings;
}

/// The values of the section, all texts, with their defaults.
struct TLiveUpdateValues {
    QString HttpUsername;
    QString HttpPassword;
    QString ProxyAccessType = QStringLiteral("atPreconfig");
    QString ProxyByPass = QStringLiteral("127.0.0.1;");
    QString ProxyPort = QStringLiteral("8080");
    QString ProxyServer;

    friend bool operator==(const TLiveUpdateValues&, const TLiveUpdateValues&) = default;
};

/// The live-update settings without a window.
class TLiveUpdateStore {
public:
    /// The three access types, in the order of the list (and of TProxyAccessType).
    static const QStringList& AccessTypes();
    /// Reads the section; a stored access type that is not one of the three texts exactly reads as
    /// "atPreconfig". On failure Error holds the message of the error box.
    static bool Load(TLiveUpdateValues& values, QString& error);
    static bool Save(const TLiveUpdateValues& values, QString& error);
    /// The port of the text: 8080 for an empty text; false for a text that is not a port number.
    static bool ParseProxyPort(const QString& text, int& port);
    /// What the update client gets; a port that is not a number is given as 8080.
    static TUpdateConnection Connection(const TLiveUpdateValues& values);
};

/// Where the update information file is unless KARVELO_UPDATE_URL names another address. The address of the
/// maker's server is set here at release; until then the client asks this computer only.
extern const QString DefaultUpdateInfoUrl;
/// The update client's fixed settings: the program's version number (1) and the information file's address.
void ConfigureUpdateClient(TUpdateClient& updater);

/// The message the program shows for an event of the update client.
struct TUpdateMessage {
    bool Error = false;
    QString Text;
};
/// Aborted, ConnLost, HostUnreachable, NoInfoFile, NoUpdateAvailable.
TUpdateMessage UpdateEventMessage(const char* event);
/// Shows the messages of the update client's events over Parent.
void ConnectUpdateMessages(TUpdateClient& updater, QWidget* parent);

/// "Live Update": the live-update settings window.
class TMachineLiveUpdateSettings : public QDialog {
    Q_OBJECT
public:
    /// The message shown for a proxy port that is not a number.
    static const QString BadPortMessage;

    explicit TMachineLiveUpdateSettings(QWidget* parent = nullptr);
    ~TMachineLiveUpdateSettings() override;

    /// The values the controls hold.
    TLiveUpdateValues Values() const;
    /// The update client the values are handed to.
    void SetUpdater(TUpdateClient* updater) { FUpdater = updater; }
    /// Hands the controls' values to the update client; false (with 8080 handed over) for a proxy port that
    /// is not a number.
    bool ApplyToUpdater();

public slots:
    void btnOKClick();
    void btnCancelClick();
    void Button1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void SetValues(const TLiveUpdateValues& values);

    std::unique_ptr<Ui::TMachineLiveUpdateSettings> ui;
    TLiveUpdateValues FRemembered;
    TUpdateClient* FUpdater = nullptr;
};
