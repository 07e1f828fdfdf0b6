#include "platform/widgets/updateclient.h"

#include "platform/widgets/dialogseam.h"

#include <QAuthenticator>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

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
    return AskYesNo(nullptr, QStringLiteral("Live Update"),
                    QStringLiteral("A new version of the program is available (%1).\rDo you want to upgrade now?")
                        .arg(info.Version));
}

} // namespace

bool ParseUpdateInfo(const QByteArray& text, const QUrl& infoUrl, TUpdateInfo& info) {
    TUpdateInfo parsed;
    bool haveVersion = false;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'[') || line.startsWith(u';'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            return false;
        const QString name = line.left(equals).trimmed().toLower();
        const QString value = line.mid(equals + 1).trimmed();
        bool ok = true;
        if (name == QLatin1String("version")) {
            parsed.Version = value.toInt(&ok);
            haveVersion = ok;
        } else if (name == QLatin1String("file")) {
            parsed.FileUrl = infoUrl.resolved(QUrl(value));
        } else if (name == QLatin1String("size")) {
            parsed.Size = value.toLongLong(&ok);
        }
        if (!ok)
            return false;
    }
    if (!haveVersion || !parsed.FileUrl.isValid() || parsed.FileUrl.fileName().isEmpty() || parsed.Size < 0)
        return false;
    info = parsed;
    return true;
}

bool BypassesProxy(const QString& bypassList, const QString& host) {
    for (const QString& rawEntry : bypassList.split(u';', Qt::SkipEmptyParts)) {
        const QString entry = rawEntry.trimmed();
        if (entry.isEmpty())
            continue;
        if (entry.compare(QLatin1String("<local>"), Qt::CaseInsensitive) == 0) {
            if (!host.contains(u'.') && !host.contains(u':'))
                return true;
            continue;
        }
        const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(entry),
                                         QRegularExpression::CaseInsensitiveOption);
        if (pattern.match(host).hasMatch())
            return true;
    }
    return false;
}

TUpdateClient::TUpdateClient(QObject* parent) : QObject(parent), FManager(std::make_unique<QNetworkAccessManager>()) {
    AskUpgrade = DefaultAskUpgrade;
    FStallTimer.setSingleShot(true);
    connect(&FStallTimer, &QTimer::timeout, this, [this] {
        if (!FReply)
            return;
        FTimedOut = true;
        FReply->abort();
    });
    connect(FManager.get(), &QNetworkAccessManager::authenticationRequired, this,
            [this](QNetworkReply*, QAuthenticator* authenticator) {
                // One try with the account of the settings; a second request means it was refused.
                if (FAuthenticationTried || Connection.HttpUsername.isEmpty())
                    return;
                FAuthenticationTried = true;
                authenticator->setUser(Connection.HttpUsername);
                authenticator->setPassword(Connection.HttpPassword);
            });
}

TUpdateClient::~TUpdateClient() {
    if (FReply) {
        FReply->disconnect(this);
        FReply->abort();
        delete FReply;
    }
}

void TUpdateClient::ApplyConnection() {
    FManager->setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
    switch (Connection.ProxyAccessType) {
    case atDirect:
        FManager->setProxyFactory(new TBypassProxyFactory(QNetworkProxy(QNetworkProxy::NoProxy), QString()));
        break;
    case atUseProxy:
        FManager->setProxyFactory(new TBypassProxyFactory(
            QNetworkProxy(QNetworkProxy::HttpProxy, Connection.ProxyServer, quint16(Connection.ProxyPort)),
            Connection.ProxyByPass));
        break;
    case atPreconfig:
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

QNetworkRequest TUpdateClient::MakeRequest(const QUrl& url) const {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return request;
}

void TUpdateClient::CheckUpdate() {
    if (Busy())
        return;
    ApplyConnection();
    // Account and connections of an earlier check would hide a changed user name or password.
    FManager->clearAccessCache();
    FDownloadedFile.clear();
    FAuthenticationTried = false;
    FAborting = false;
    Start(phInfo, InfoFileUrl);
}

void TUpdateClient::Abort() {
    if (!FReply)
        return;
    FAborting = true;
    FReply->abort();
}

void TUpdateClient::Start(TPhase phase, const QUrl& url) {
    FPhase = phase;
    FReceived = 0;
    FTimedOut = false;
    FReply = FManager->get(MakeRequest(url));
    FStallTimer.start(TransferTimeoutMs);
    connect(FReply, &QNetworkReply::downloadProgress, this, [this] { FStallTimer.start(TransferTimeoutMs); });
    if (phase == phInfo) {
        connect(FReply, &QNetworkReply::finished, this, &TUpdateClient::InfoFinished);
    } else {
        connect(FReply, &QNetworkReply::readyRead, this, &TUpdateClient::FileReadyRead);
        connect(FReply, &QNetworkReply::finished, this, &TUpdateClient::FileFinished);
    }
}

void TUpdateClient::Finish() {
    FStallTimer.stop();
    if (FReply)
        FReply->deleteLater();
    FReply = nullptr;
    FPhase = phIdle;
    if (FFile) {
        FFile->cancelWriting();
        FFile.reset();
    }
}

bool TUpdateClient::ReportFailure(QNetworkReply* reply, bool dataArrived) {
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError)
        return false;
    const TPhase phase = FPhase;
    const bool aborting = FAborting && !FTimedOut;
    Finish();
    switch (error) {
    case QNetworkReply::OperationCanceledError:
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
        if (dataArrived || phase == phFile)
            emit ConnLost();
        else
            emit HostUnreachable();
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
    QNetworkReply* reply = FReply;
    if (!reply || ReportFailure(reply, reply->bytesAvailable() > 0))
        return;
    const QByteArray text = reply->readAll();
    const QUrl infoUrl = reply->url();
    Finish();
    TUpdateInfo info;
    if (!ParseUpdateInfo(text, infoUrl, info)) {
        emit NoInfoFile();
        return;
    }
    if (info.Version <= VersionNumber) {
        emit NoUpdateAvailable();
        return;
    }
    if (AskUpgrade && !AskUpgrade(info)) {
        emit Aborted();
        return;
    }
    FInfo = info;
    const QString folder = DownloadFolder.isEmpty() ? QDir::tempPath() : DownloadFolder;
    FFile = std::make_unique<QSaveFile>(QDir(folder).filePath(info.FileUrl.fileName()));
    if (!FFile->open(QIODevice::WriteOnly)) {
        const QString reason = QStringLiteral("The update file cannot be written to %1.").arg(FFile->fileName());
        FFile.reset();
        emit UpdateFailed(reason);
        return;
    }
    Start(phFile, info.FileUrl);
}

void TUpdateClient::FileReadyRead() {
    if (!FReply || !FFile)
        return;
    const QByteArray data = FReply->readAll();
    FReceived += data.size();
    if (FFile->write(data) != data.size()) {
        FFile->cancelWriting();
        const QString reason = QStringLiteral("The update file cannot be written to %1.").arg(FFile->fileName());
        FReply->disconnect(this);
        FReply->abort();
        Finish();
        emit UpdateFailed(reason);
    }
}

void TUpdateClient::FileFinished() {
    QNetworkReply* reply = FReply;
    if (!reply)
        return;
    FileReadyRead();
    if (!FReply || ReportFailure(reply, FReceived > 0))
        return;
    if (FReceived != FInfo.Size) {
        const QString reason =
            QStringLiteral("The update file has %1 bytes instead of %2.").arg(FReceived).arg(FInfo.Size);
        Finish();
        emit UpdateFailed(reason);
        return;
    }
    const QString fileName = FFile->fileName();
    const bool committed = FFile->commit();
    FFile.reset();
    Finish();
    if (!committed) {
        emit UpdateFailed(QStringLiteral("The update file cannot be written to %1.").arg(fileName));
        return;
    }
    FDownloadedFile = fileName;
    emit UpdateDownloaded(fileName);
}
