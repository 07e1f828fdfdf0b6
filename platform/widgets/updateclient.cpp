/*
 * Checks an address for update information and, when a newer version is announced and the user
 * agrees, downloads the program file into a private folder. A check runs in two phases, each on a
 * single reply: Start sends the request, the reply's signals feed InfoReadyRead or FileReadyRead,
 * and InfoFinished or FileFinished end the phase through Finish, which stops the timers and drops
 * the reply and any partial file. Each phase has two timers: one restarted by every progress
 * report and one fixed deadline. ReportFailure sorts network errors into the client's signals.
 */
#include "platform/widgets/updateclient.h"

#include "platform/widgets/dialogseam.h"

#include <QAuthenticator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The program file being downloaded: a new file of a random name, made exclusively (never through a link) in
// a folder that only this user can write, renamed to its own name once complete. A link standing at that name
// is replaced, never followed; a download that is not committed leaves nothing behind.
class TDownloadTarget {
public:
    TDownloadTarget(QString folder, QString name) : FFolder(std::move(folder)), FName(std::move(name)) {}
    // Destroying an uncommitted target closes its descriptors and removes its part file.
    ~TDownloadTarget() { Discard(); }
    TDownloadTarget(const TDownloadTarget&) = delete;
    TDownloadTarget& operator=(const TDownloadTarget&) = delete;

    // Joined by hand: QDir::filePath takes a name starting with ":" for a resource path and gives it back alone.
    QString FileName() const { return QDir::cleanPath(FFolder) + u'/' + FName; }

    /// Makes the folder when missing and opens the new file; the reason on failure, empty on success.
    QString Open() {
        const QByteArray folder = QFile::encodeName(FFolder);
        struct stat info {};
        // lstat, not stat, so a link at the folder's name is seen as a link rather than followed.
        if (::lstat(folder.constData(), &info) != 0) {
            if (errno != ENOENT)
                return SystemReason();
            // mkpath makes only the parents; the folder itself is made by mkdir with mode 0700, so
            // from the start only this user can write it.
            const QString parent = QFileInfo(FFolder).absolutePath();
            if (!QDir().mkpath(parent))
                return QStringLiteral("the folder %1 cannot be made").arg(parent);
            // EEXIST is accepted because something may appear at the name between lstat and mkdir;
            // the checks below judge whatever stands there.
            if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
                return SystemReason();
        }
        // O_NOFOLLOW and O_DIRECTORY make this fail on a link or a plain file. Every later step
        // works relative to this descriptor, so a later change at the folder's path cannot
        // redirect the file.
        FFolderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (FFolderFd < 0)
            return errno == ENOTDIR || errno == ELOOP ? NotOwnFolder() : SystemReason();
        if (::fstat(FFolderFd, &info) != 0)
            return SystemReason();
        // The folder must belong to the effective user and give group and others no write right;
        // otherwise another account could add or replace files in it.
        if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return NotOwnFolder();
        // Up to 16 random names are tried; only a name that already exists leads to another try,
        // and any other error ends the loop.
        for (int attempt = 0; attempt < 16 && FFd < 0; ++attempt) {
            // A hidden name made of the target name and 16 hex digits of a random 64-bit number;
            // for app, for example, .app.00000000000000ff.part.
            FPartName =
                QFile::encodeName(QStringLiteral(".%1.%2.part")
                                      .arg(FName)
                                      .arg(qulonglong(QRandomGenerator::global()->generate64()), 16, 16, QChar(u'0')));
            // O_EXCL with O_NOFOLLOW creates a fresh file or fails, so an existing file or link at
            // that name is never opened; mode 0600 keeps the file to this user.
            FFd =
                ::openat(FFolderFd, FPartName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (FFd < 0 && errno != EEXIST)
                break;
        }
        if (FFd < 0) {
            FPartName.clear();
            return SystemReason();
        }
        return {};
    }

    bool Write(const QByteArray& data) {
        const char* next = data.constData();
        qsizetype left = data.size();
        // write may take fewer bytes than given, so the loop sends the rest, retries a call broken
        // by a signal and treats an error or a zero-byte write as failure.
        while (left > 0) {
            const ssize_t written = ::write(FFd, next, size_t(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            next += written;
            left -= written;
        }
        return true;
    }

    /// Puts the complete file under its own name; false (and nothing left behind) when that fails.
    bool Commit() {
        // The data is synced before the rename, so the final name never stands for a file whose
        // contents are not yet on disk.
        const bool synced = ::fsync(FFd) == 0;
        const bool closed = ::close(FFd) == 0;
        FFd = -1;
        if (!synced || !closed ||
            ::renameat(FFolderFd, FPartName.constData(), FFolderFd, QFile::encodeName(FName).constData()) != 0) {
            Discard();
            return false;
        }
        // Clearing the part name first keeps Discard from removing the file just renamed; Discard
        // then only closes the folder.
        FPartName.clear();
        Discard();
        return true;
    }

    void Discard() {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
        // The part file is removed by name inside the folder opened in Open, not through the
        // folder's path.
        if (!FPartName.isEmpty() && FFolderFd >= 0)
            ::unlinkat(FFolderFd, FPartName.constData(), 0);
        FPartName.clear();
        if (FFolderFd >= 0)
            ::close(FFolderFd);
        FFolderFd = -1;
    }

private:
    static QString SystemReason() { return QString::fromLocal8Bit(std::strerror(errno)); }
    QString NotOwnFolder() const {
        return QStringLiteral("%1 is not a folder that only this user can write").arg(FFolder);
    }

    QString FFolder;
    QString FName;
    QByteArray FPartName;
    int FFolderFd = -1;
    int FFd = -1;
};

namespace {

// Needs a valid address with a host and the http or https scheme in any letter case; a file
// address or one without a scheme fails.
bool IsHttpUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// A file name that stays inside the download folder.
bool IsPlainFileName(const QString& name) {
    // Refuses names that would stand for the folder itself or its parent, reach into another
    // folder, or be cut short at a NUL byte when handed to the system calls.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/') &&
           !name.contains(QChar(0));
}

QString Seconds(int ms) {
    // Milliseconds as seconds with up to six significant digits: 30000 gives 30 and 1500 gives
    // 1.5.
    return QString::number(ms / 1000.0, 'g', 6);
}

// The proxy of the live-update settings, or none for the hosts of the bypass list.
class TBypassProxyFactory : public QNetworkProxyFactory {
public:
    TBypassProxyFactory(QNetworkProxy proxy, QString bypass) : FProxy(std::move(proxy)), FBypass(std::move(bypass)) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        if (BypassesProxy(FBypass, query.peerHostName()))
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return {FProxy};
    }

private:
    QNetworkProxy FProxy;
    QString FBypass;
};

bool DefaultAskUpgrade(const TUpdateInfo& info) {
    // Returns the user's answer; the version shown is the number read from the information file.
    return AskYesNo(nullptr, QStringLiteral("Live Update"),
                    QStringLiteral("A new version of the program is available (%1).\rDo you want to upgrade now?")
                        .arg(info.Version));
}

} // namespace

// Reads lines of name=value. Blank lines, lines starting with [ and lines starting with ; are
// skipped, and names match in any letter case. Unknown names are ignored, but a line without a
// name before = fails the whole text. A relative File value such as app.bin is resolved against
// the information file's address.
bool ParseUpdateInfo(const QByteArray& text, const QUrl& infoUrl, TUpdateInfo& info) {
    // Results go into a local copy, so info is left untouched when parsing fails.
    TUpdateInfo parsed;
    bool haveVersion = false;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'[') || line.startsWith(u';'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        // A value of 0 or less covers both a line without = and a line starting with it.
        if (equals <= 0)
            return false;
        const QString name = line.left(equals).trimmed().toLower();
        const QString value = line.mid(equals + 1).trimmed();
        bool ok = true;
        if (name == QLatin1String("version")) {
            parsed.Version = value.toInt(&ok);
            haveVersion = ok;
        } else if (name == QLatin1String("file")) {
            // infoUrl is the address after redirects, so a relative file address resolves against
            // where the text actually came from.
            parsed.FileUrl = infoUrl.resolved(QUrl(value));
        } else if (name == QLatin1String("size")) {
            parsed.Size = value.toLongLong(&ok);
        }
        if (!ok)
            return false;
    }
    // A version and a file address ending in a file name are required, and the size must not be
    // negative. A later line with the same name overrides an earlier one.
    if (!haveVersion || !parsed.FileUrl.isValid() || parsed.FileUrl.fileName().isEmpty() || parsed.Size < 0)
        return false;
    info = parsed;
    return true;
}

// Entries are separated by ; and blank entries are skipped. An entry matches only the whole host
// name, and matching ignores letter case.
bool BypassesProxy(const QString& bypassList, const QString& host) {
    for (const QString& rawEntry : bypassList.split(u';', Qt::SkipEmptyParts)) {
        const QString entry = rawEntry.trimmed();
        if (entry.isEmpty())
            continue;
        if (entry.compare(QLatin1String("<local>"), Qt::CaseInsensitive) == 0) {
            // <local> matches a plain host name with neither a dot nor a colon, so IPv4 and IPv6
            // addresses never match it.
            if (!host.contains(u'.') && !host.contains(u':'))
                return true;
            continue;
        }
        // Any other entry is a wildcard pattern: *.lan matches printer.lan but not lan itself.
        const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(entry),
                                         QRegularExpression::CaseInsensitiveOption);
        if (pattern.match(host).hasMatch())
            return true;
    }
    return false;
}

TUpdateClient::TUpdateClient(QObject* parent) : QObject(parent), FManager(std::make_unique<QNetworkAccessManager>()) {
    AskUpgrade = DefaultAskUpgrade;
    // Single-shot and restarted by every progress report (see Start), so it fires only after
    // TransferTimeoutMs without any progress.
    FStallTimer.setSingleShot(true);
    connect(&FStallTimer, &QTimer::timeout, this, [this] {
        if (!FReply)
            return;
        // The aborted reply ends with OperationCanceledError either way; FTimedOut lets
        // ReportFailure tell a stall from a call to Abort.
        FTimedOut = true;
        FReply->abort();
    });
    // A server that keeps the stall timer waiting with a byte now and then still meets the deadline.
    FDeadlineTimer.setSingleShot(true);
    connect(&FDeadlineTimer, &QTimer::timeout, this, [this] {
        if (!FReply)
            return;
        // Fail disconnects the reply before aborting it, so only this message is reported for the
        // phase.
        if (FPhase == phInfo)
            Fail(QStringLiteral("The update server did not send the update information within %1 seconds.")
                     .arg(Seconds(CheckDeadlineMs)));
        else
            Fail(QStringLiteral("The update file did not arrive within %1 seconds.").arg(Seconds(DownloadDeadlineMs)));
    });
    connect(FManager.get(), &QNetworkAccessManager::authenticationRequired, this,
            [this](QNetworkReply*, QAuthenticator* authenticator) {
                // One try with the account of the settings; a second request means it was refused.
                if (FAuthenticationTried || Connection.HttpUsername.isEmpty())
                    return;
                // The flag is reset only by CheckUpdate, so the information and the file requests
                // of one check share a single try.
                FAuthenticationTried = true;
                authenticator->setUser(Connection.HttpUsername);
                authenticator->setPassword(Connection.HttpPassword);
            });
}

TUpdateClient::~TUpdateClient() {
    if (FReply) {
        // Disconnecting first keeps the abort's signals from reaching handlers of the object being
        // destroyed; the reply is deleted now rather than later.
        FReply->disconnect(this);
        FReply->abort();
        delete FReply;
    }
}

void TUpdateClient::ApplyConnection() {
    FManager->setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
    switch (Connection.ProxyAccessType) {
    case atDirect:
        // With NoProxy as the proxy and an empty bypass list, every request goes direct. The
        // manager takes ownership of the factory and deletes the one it had before.
        FManager->setProxyFactory(new TBypassProxyFactory(QNetworkProxy(QNetworkProxy::NoProxy), QString()));
        break;
    case atUseProxy:
        FManager->setProxyFactory(new TBypassProxyFactory(
            QNetworkProxy(QNetworkProxy::HttpProxy, Connection.ProxyServer, quint16(Connection.ProxyPort)),
            Connection.ProxyByPass));
        break;
    case atPreconfig:
    // atPreconfig and any other access type use the system's proxy settings, except for hosts on
    // the bypass list.
    default: {
        // The system's configuration, but never a proxy for the hosts of the bypass list.
        struct TSystemFactory : QNetworkProxyFactory {
            QString Bypass;
            QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
                if (BypassesProxy(Bypass, query.peerHostName()))
                    return {QNetworkProxy(QNetworkProxy::NoProxy)};
                return systemProxyForQuery(query);
            }
        };
        auto* factory = new TSystemFactory;
        factory->Bypass = Connection.ProxyByPass;
        FManager->setProxyFactory(factory);
        break;
    }
    }
}

QString TUpdateClient::DefaultDownloadFolder() {
    // A subfolder of the application's cache location; Open makes it with mode 0700 when it is
    // missing.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("updates"));
}

QNetworkRequest TUpdateClient::MakeRequest(const QUrl& url) const {
    QNetworkRequest request(url);
    // AlwaysNetwork skips any cache, so an old information file is never reused.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Redirects only to http or https, never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Five redirects at most; one more ends with TooManyRedirectsError, which ReportFailure
    // reports as a redirect that is not allowed.
    request.setMaximumRedirectsAllowed(5);
    // The bytes counted against the announced size are the bytes of the file, not of a compressed form.
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

void TUpdateClient::CheckUpdate() {
    // A call while Busy() is true returns without any signal.
    if (Busy())
        return;
    // The connection settings are applied at each check, so changes to Connection take effect on
    // the next check.
    ApplyConnection();
    // Account and connections of an earlier check would hide a changed user name or password.
    FManager->clearAccessCache();
    // The last downloaded file name is forgotten as soon as a new check starts.
    FDownloadedFile.clear();
    FAuthenticationTried = false;
    FAborting = false;
    // The address is tested after the state has been reset, so a bad address fails with
    // UpdateFailed and leaves no reply running.
    if (!IsHttpUrl(InfoFileUrl)) {
        // The address is shown without its user name and password.
        emit UpdateFailed(QStringLiteral("The update information address %1 is not an http or https address.")
                              .arg(InfoFileUrl.toDisplayString(QUrl::RemoveUserInfo)));
        return;
    }
    Start(phInfo, InfoFileUrl);
}

void TUpdateClient::Abort() {
    if (!FReply)
        return;
    FAborting = true;
    FReply->abort();
}

// InfoFinished calls this only after Finish has dropped the information reply, so a single reply
// exists at a time.
void TUpdateClient::Start(TPhase phase, const QUrl& url) {
    FPhase = phase;
    // FReceived counts the file's bytes against the announced size, and FInfoText collects the
    // information text; both restart with each phase.
    FReceived = 0;
    FInfoText.clear();
    FTimedOut = false;
    FReply = FManager->get(MakeRequest(url));
    // What the reply holds for us stays small however fast the server sends.
    FReply->setReadBufferSize(64 * 1024);
    // The stall timer allows TransferTimeoutMs between progress reports, while the deadline bounds
    // the whole phase.
    FStallTimer.start(TransferTimeoutMs);
    FDeadlineTimer.start(phase == phInfo ? CheckDeadlineMs : DownloadDeadlineMs);
    // These connections end when Finish deletes the reply, so each phase gets its own handlers.
    connect(FReply, &QNetworkReply::downloadProgress, this, [this] { FStallTimer.start(TransferTimeoutMs); });
    // The headers can show a size that is too large before any of the body arrives.
    connect(FReply, &QNetworkReply::metaDataChanged, this, &TUpdateClient::HeadersArrived);
    if (phase == phInfo) {
        connect(FReply, &QNetworkReply::readyRead, this, &TUpdateClient::InfoReadyRead);
        connect(FReply, &QNetworkReply::finished, this, &TUpdateClient::InfoFinished);
    } else {
        connect(FReply, &QNetworkReply::readyRead, this, &TUpdateClient::FileReadyRead);
        connect(FReply, &QNetworkReply::finished, this, &TUpdateClient::FileFinished);
    }
}

void TUpdateClient::Finish() {
    // With no reply, Finish only resets state. deleteLater is used, not delete, because Finish
    // runs inside slots of that same reply.
    FStallTimer.stop();
    FDeadlineTimer.stop();
    if (FReply)
        FReply->deleteLater();
    FReply = nullptr;
    FPhase = phIdle;
    FInfoText.clear();
    // Dropping the target discards any part file that Commit has not kept.
    FFile.reset();
}

void TUpdateClient::Fail(const QString& reason) {
    if (FReply) {
        // abort emits finished at once; without the disconnect, the finished handler would report
        // a second outcome.
        FReply->disconnect(this);
        FReply->abort();
    }
    Finish();
    emit UpdateFailed(reason);
}

namespace {
// An error page of the server: its text is not wanted, only its status.
bool IsErrorReply(QNetworkReply* reply) {
    // A reply without an HTTP status gives 0, so it does not count as an error page.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400;
}
} // namespace

void TUpdateClient::HeadersArrived() {
    // The length of an error page says nothing about the file, so it is not checked.
    if (!FReply || IsErrorReply(FReply))
        return;
    const QVariant length = FReply->header(QNetworkRequest::ContentLengthHeader);
    // Without a Content-Length header, the size is checked while the body arrives.
    if (!length.isValid())
        return;
    const qint64 announced = length.toLongLong();
    // Here only more bytes than announced fails; fewer bytes are caught by the exact comparison in
    // FileFinished.
    if (FPhase == phInfo && announced > MaxInfoFileSize)
        Fail(QStringLiteral("The update information file is larger than %1 bytes.").arg(MaxInfoFileSize));
    else if (FPhase == phFile && announced > FInfo.Size)
        Fail(QStringLiteral("The update file is larger than the %1 bytes announced.").arg(FInfo.Size));
}

void TUpdateClient::InfoReadyRead() {
    if (!FReply)
        return;
    if (IsErrorReply(FReply)) {
        // The error page is read and thrown away so that the 64 KiB buffer does not fill; the
        // status is judged in the finished handler.
        FReply->readAll();
        return;
    }
    // Reads at most one byte past the limit, so an oversized file is found without taking in more;
    // with a limit of 4096 and 4000 bytes held, up to 97 bytes are read.
    FInfoText += FReply->read(MaxInfoFileSize + 1 - FInfoText.size());
    if (FInfoText.size() > MaxInfoFileSize)
        Fail(QStringLiteral("The update information file is larger than %1 bytes.").arg(MaxInfoFileSize));
}

// Returns false and changes nothing when the reply succeeded. On any error it ends the phase
// through Finish before emitting, so the reply and timers are gone when the signal is handled.
// dataArrived separates a lost connection from a host that was never reached.
bool TUpdateClient::ReportFailure(QNetworkReply* reply, bool dataArrived) {
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError)
        return false;
    // The phase and the error text are copied first, because Finish resets the phase and schedules
    // the reply's deletion.
    const TPhase phase = FPhase;
    const QString errorText = reply->errorString();
    // When the stall timer aborted the reply, the outcome counts as a lost connection or an
    // unreachable host, even if Abort was also called.
    const bool aborting = FAborting && !FTimedOut;
    Finish();
    switch (error) {
    case QNetworkReply::OperationCanceledError:
        // Canceled replies that reach this point come from Abort or the stall timer; the deadline
        // and size checks go through Fail, which disconnects first.
        if (aborting)
            emit Aborted();
        else if (dataArrived) // the transfer stalled
            emit ConnLost();
        else
            emit HostUnreachable();
        break;
    case QNetworkReply::TimeoutError:
        if (dataArrived)
            emit ConnLost();
        else
            emit HostUnreachable();
        break;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::UnknownProxyError:
        emit HostUnreachable();
        break;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::SslHandshakeFailedError:
        // In the file phase, a break counts as a lost connection even before the first byte,
        // because the same check has already fetched the information.
        if (dataArrived || phase == phFile)
            emit ConnLost();
        else
            emit HostUnreachable();
        break;
    case QNetworkReply::ProtocolUnknownError: // only http and https are asked for: a redirect went elsewhere
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::TooManyRedirectsError:
        emit UpdateFailed(
            QStringLiteral("The update server redirected to an address that is not allowed (%1).").arg(errorText));
        break;
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        emit UpdateFailed(QStringLiteral("The update server refused the user name or password."));
        break;
    default: // an answer of the server that is not the file
        if (phase == phInfo)
            emit NoInfoFile();
        else
            emit UpdateFailed(QStringLiteral("The update file was not found on the server."));
        break;
    }
    return true;
}

void TUpdateClient::InfoFinished() {
    // The reply is held in a local variable because InfoReadyRead may call Fail, which clears
    // FReply; the second test below then stops here.
    QNetworkReply* reply = FReply;
    if (!reply)
        return;
    // Takes in what is left in the buffer before the end is judged, since finished can arrive
    // while data is still unread.
    InfoReadyRead();
    // An HTTP error status such as 404 appears as a reply error, which the default case of
    // ReportFailure turns into NoInfoFile.
    if (!FReply || ReportFailure(reply, !FInfoText.isEmpty()))
        return;
    const QByteArray text = FInfoText;
    // The address after redirects, so a relative file address resolves against where the
    // information actually came from.
    const QUrl infoUrl = reply->url();
    Finish();
    TUpdateInfo info;
    if (!ParseUpdateInfo(text, infoUrl, info)) {
        emit NoInfoFile();
        return;
    }
    // An announced version equal to VersionNumber is no update.
    if (info.Version <= VersionNumber) {
        emit NoUpdateAvailable();
        return;
    }
    if (!IsHttpUrl(info.FileUrl)) {
        emit UpdateFailed(QStringLiteral("The update file address %1 is not an http or https address.")
                              .arg(info.FileUrl.toDisplayString(QUrl::RemoveUserInfo)));
        return;
    }
    const QString name = info.FileUrl.fileName();
    if (!IsPlainFileName(name)) {
        emit UpdateFailed(QStringLiteral("The update file address %1 names no file.")
                              .arg(info.FileUrl.toDisplayString(QUrl::RemoveUserInfo)));
        return;
    }
    // When AskUpgrade is unset, the download starts without asking; a no from the user is reported
    // as Aborted.
    if (AskUpgrade && !AskUpgrade(info)) {
        emit Aborted();
        return;
    }
    // FInfo must be set before Start, because the size checks of the file phase compare against
    // it.
    FInfo = info;
    auto file =
        std::make_unique<TDownloadTarget>(DownloadFolder.isEmpty() ? DefaultDownloadFolder() : DownloadFolder, name);
    // Open runs before any byte is requested; on failure the unique_ptr discards whatever Open
    // made.
    const QString refused = file->Open();
    if (!refused.isEmpty()) {
        emit UpdateFailed(
            QStringLiteral("The update file cannot be written to %1: %2.").arg(file->FileName(), refused));
        return;
    }
    FFile = std::move(file);
    Start(phFile, info.FileUrl);
}

void TUpdateClient::FileReadyRead() {
    if (!FReply || !FFile)
        return;
    if (IsErrorReply(FReply)) {
        FReply->readAll();
        return;
    }
    // Each chunk is counted before it is written, so no byte beyond the announced size reaches the
    // file.
    const QByteArray data = FReply->readAll();
    FReceived += data.size();
    // More bytes than announced end the download; Fail drops the target, which removes the part
    // file.
    if (FReceived > FInfo.Size) {
        Fail(QStringLiteral("The update file is larger than the %1 bytes announced.").arg(FInfo.Size));
        return;
    }
    if (!FFile->Write(data))
        Fail(QStringLiteral("The update file cannot be written to %1.").arg(FFile->FileName()));
}

void TUpdateClient::FileFinished() {
    QNetworkReply* reply = FReply;
    if (!reply)
        return;
    FileReadyRead();
    // Any reply error, an HTTP error status included, is reported first, so only a successful
    // reply reaches the size test.
    if (!FReply || ReportFailure(reply, FReceived > 0))
        return;
    // Fewer bytes than announced fail without a rename; for example, 900 of 1000 bytes after a
    // clean end.
    if (FReceived != FInfo.Size) {
        const QString reason =
            QStringLiteral("The update file has %1 bytes instead of %2.").arg(FReceived).arg(FInfo.Size);
        Finish();
        emit UpdateFailed(reason);
        return;
    }
    // The name is taken before Commit, because the target is reset right after it.
    const QString fileName = FFile->FileName();
    const bool committed = FFile->Commit();
    FFile.reset();
    Finish();
    if (!committed) {
        emit UpdateFailed(QStringLiteral("The update file cannot be written to %1.").arg(fileName));
        return;
    }
    // Kept until the next CheckUpdate clears it.
    FDownloadedFile = fileName;
    emit UpdateDownloaded(fileName);
}
