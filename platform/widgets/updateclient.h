#pragma once
// The live update client: fetches the update information file over HTTP (with the user's HTTP account and
// proxy settings), compares the version it names with the program's own, asks whether to upgrade, downloads
// the new program file and checks its size. The outcome arrives as one event, never as a wait.
//
// The server is not trusted: only http and https addresses are fetched, the information file is read up to
// MaxInfoFileSize bytes, the download stops as soon as it passes its announced size, both transfers have a
// deadline, and the program file is written into a folder of the program's own that only its user can write,
// as a new file that no link can redirect.
//
// The information file is a short text of "Name=Value" lines (a "[Update]" heading and blank lines are
// allowed):
//   Version=3                 the number of the newest version (compared with VersionNumber)
//   File=Karvelo-2.1.exe      the program file, a URL relative to the information file or absolute
//   Size=1234567              its size in bytes
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkProxyFactory;
class TDownloadTarget;

enum TProxyAccessType {
    atPreconfig, // the system's proxy configuration
    atDirect,    // no proxy
    atUseProxy   // ProxyServer:ProxyPort, except for the hosts of the bypass list
};

/// The connection settings the live-update window hands over.
struct TUpdateConnection {
    QString HttpUsername;
    QString HttpPassword;
    TProxyAccessType ProxyAccessType = atPreconfig;
    /// Hosts reached without the proxy, separated by ";": names or addresses, "*" wildcards, "<local>" for
    /// names without a dot.
    QString ProxyByPass = QStringLiteral("127.0.0.1;");
    QString ProxyServer;
    int ProxyPort = 8080;
};

/// What the information file says.
struct TUpdateInfo {
    int Version = 0;
    QUrl FileUrl;
    qint64 Size = -1;
};

/// Reads an information file; false when it does not name a version, a file and a size.
bool ParseUpdateInfo(const QByteArray& text, const QUrl& infoUrl, TUpdateInfo& info);

/// Whether Host is to be reached without the proxy under the bypass list.
bool BypassesProxy(const QString& bypassList, const QString& host);

class TUpdateClient : public QObject {
    Q_OBJECT
public:
    explicit TUpdateClient(QObject* parent = nullptr);
    ~TUpdateClient() override;

    TUpdateConnection Connection;
    /// Where the information file is.
    QUrl InfoFileUrl;
    /// The program's own version number; a larger number in the information file is an update.
    int VersionNumber = 1;
    /// The folder the new program file is downloaded to (DefaultDownloadFolder() when empty). It is made with
    /// owner-only permissions when missing, and refused when it is a link, another user's or writable by others.
    QString DownloadFolder;
    /// How long a transfer may stall before it counts as lost, in milliseconds.
    int TransferTimeoutMs = 30000;
    /// How long the whole fetch of the information file may take, in milliseconds.
    int CheckDeadlineMs = 60000;
    /// How long the whole download of the program file may take, in milliseconds.
    int DownloadDeadlineMs = 30 * 60 * 1000;
    /// The longest information file accepted, in bytes.
    static constexpr qint64 MaxInfoFileSize = 16 * 1024;
    /// Asked whether to download the update found; the default asks the user through the dialog seam.
    std::function<bool(const TUpdateInfo&)> AskUpgrade;

    /// Starts a check (nothing when one is running); the outcome arrives as one of the signals.
    void CheckUpdate();
    /// Stops a running check or download: Aborted follows.
    void Abort();
    bool Busy() const { return FReply != nullptr; }
    /// The downloaded file of the last successful update.
    const QString& DownloadedFile() const { return FDownloadedFile; }
    /// The program's own download folder: "updates" in the user's cache location of the application.
    static QString DefaultDownloadFolder();

signals:
    /// The user declined the update or the check was stopped.
    void Aborted();
    /// The connection broke during a transfer.
    void ConnLost();
    /// The server (or the proxy) could not be reached.
    void HostUnreachable();
    /// The information file is missing or unreadable.
    void NoInfoFile();
    /// The information file names no newer version.
    void NoUpdateAvailable();
    /// The new program file was downloaded to FileName with the size the information file gave.
    void UpdateDownloaded(const QString& fileName);
    /// The update file could not be fetched or kept; Reason says why.
    void UpdateFailed(const QString& reason);

private:
    enum TPhase { phIdle, phInfo, phFile };
    QNetworkRequest MakeRequest(const QUrl& url) const;
    void ApplyConnection();
    void Start(TPhase phase, const QUrl& url);
    void HeadersArrived();
    void InfoReadyRead();
    void InfoFinished();
    void FileReadyRead();
    void FileFinished();
    /// Maps a failed transfer to its event; true when it was one.
    bool ReportFailure(QNetworkReply* reply, bool dataArrived);
    /// Stops the running transfer and raises UpdateFailed with Reason.
    void Fail(const QString& reason);
    void Finish();

    std::unique_ptr<QNetworkAccessManager> FManager;
    QPointer<QNetworkReply> FReply;
    TPhase FPhase = phIdle;
    TUpdateInfo FInfo;
    QByteArray FInfoText;
    std::unique_ptr<TDownloadTarget> FFile;
    qint64 FReceived = 0;
    bool FAuthenticationTried = false;
    bool FAborting = false;
    QTimer FStallTimer;
    QTimer FDeadlineTimer;
    bool FTimedOut = false;
    QString FDownloadedFile;
};
