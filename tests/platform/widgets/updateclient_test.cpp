// The live update client against an HTTP server of the test's own on 127.0.0.1: each event the program
// answers (aborted, connection lost, host unreachable, no information file, no update), a download whose size
// is checked, the HTTP account, and the proxy with its bypass list; and hostile servers: addresses that are not
// http, replies longer than they may be, a server that trickles, links planted at the download's name.
#include "platform/widgets/updateclient.h"
#include "tests/common/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

// gtest uses these overloads to print QString and QStringList values in failure messages, as
// quoted text and as a bracketed, comma-joined list.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace {

// A loopback HTTP server: one canned answer per path, recorded requests.
class TTestHttpServer : public QObject {
public:
    // The defaults give a 200 reply whose Content-Length matches the body and whose connection
    // closes after it; each field switches on one way of misbehaving.
    struct TAnswer {
        int Status = 200;
        QByteArray Body;
        // Send only this many bytes of the body (the header still announces all of it), then close.
        int CutAfter = -1;
        // Send nothing at all and keep the connection open.
        bool Stall = false;
        // Ask for this "user:password" with Basic authentication.
        QByteArray Account;
        // The Content-Length announced when not negative (the body's own size otherwise).
        qint64 Announced = -1;
        // Announce no length: the body ends when the connection closes.
        bool Unannounced = false;
        // Keep the connection open after the body, as if more were to come.
        bool KeepOpen = false;
        // Send the body one byte every this many milliseconds.
        int TrickleMs = 0;
        // A redirect to this address.
        QByteArray Location;
    };
    // The request line, such as GET /karvelo/update.inf HTTP/1.1, and the Authorization header's
    // value, which is empty when none was sent.
    struct TRequest {
        QByteArray Line;
        QByteArray Authorization;
    };

    // Listens on a free loopback port. Each accepted socket is served whenever its bytes arrive,
    // so a request split over several reads is still answered once its headers are complete.
    TTestHttpServer() {
        EXPECT_TRUE(Server.listen(QHostAddress::LocalHost));
        connect(&Server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = Server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
        });
    }
    QUrl Url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(Server.serverPort()).arg(path));
    }
    quint16 Port() const { return Server.serverPort(); }

    std::map<QByteArray, TAnswer> Answers; // by the path of the request line (or its whole URL via a proxy)
    // Every parsed request is recorded before it is answered, stalled ones included, so a test can
    // wait for a request or inspect its headers.
    std::vector<TRequest> Requests;

private:
    // The answer for any path with no entry in Answers, which is how a missing file is simulated.
    static TAnswer NotFound() {
        TAnswer answer;
        answer.Status = 404;
        answer.Body = "not here";
        return answer;
    }
    // Sent in place of the configured answer when its Account does not match; for this 401 status,
    // Serve adds a Basic challenge.
    static TAnswer Refused() {
        TAnswer answer;
        answer.Status = 401;
        answer.Body = "who are you";
        return answer;
    }
    // Headers are gathered per socket until the blank line. The request body is never read; only
    // the request line and Authorization matter.
    void Serve(QTcpSocket* socket) {
        QByteArray& buffer = Buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffer.remove(0, end + 4);
        TRequest request{lines.value(0).trimmed(), {}};
        // Header names are matched case-insensitively; the value is whatever follows the first
        // colon, trimmed.
        for (const QByteArray& line : lines)
            if (line.toLower().startsWith("authorization:"))
                request.Authorization = line.mid(line.indexOf(':') + 1).trimmed();
        Requests.push_back(request);
        // The second word of the request line: the path for a direct request, or the absolute URL
        // for one sent through a proxy.
        const QByteArray target = request.Line.split(' ').value(1);
        const auto found = Answers.find(target);
        TAnswer answer = found != Answers.end() ? found->second : NotFound();
        // A stalled answer writes nothing and keeps the socket open, so only the client's own
        // timer ends the exchange.
        if (answer.Stall)
            return;
        // Accepted only when the header is exactly Basic plus the base64 of user:password.
        // Otherwise the whole answer, redirect and other options included, becomes the 401.
        if (!answer.Account.isEmpty() && request.Authorization != "Basic " + answer.Account.toBase64())
            answer = Refused();
        // The status line carries a placeholder reason phrase; the tests rely on the status code
        // alone.
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.Status) + " X\r\n";
        // The announced length is Announced when set, otherwise the body's size. An Announced of 1
        // << 30 with an 11-byte body claims 1 GiB that never comes.
        if (!answer.Unannounced)
            reply +=
                "Content-Length: " + QByteArray::number(answer.Announced >= 0 ? answer.Announced : answer.Body.size()) +
                "\r\n";
        if (answer.Status == 401)
            reply += "WWW-Authenticate: Basic realm=\"updates\"\r\n";
        if (!answer.Location.isEmpty())
            reply += "Location: " + answer.Location + "\r\n";
        reply += "Connection: close\r\n\r\n";
        // CutAfter shortens only what is sent: a 5000-byte body with CutAfter 1200 is announced as
        // 5000 bytes, but the connection closes after 1200.
        const QByteArray body = answer.CutAfter >= 0 ? answer.Body.left(answer.CutAfter) : answer.Body;
        // The headers go out at once; then a timer owned by the socket writes one byte per tick.
        // The mutable sent counter lives in the lambda, and the timer stops and disconnects once
        // every byte is out or the client has gone.
        if (answer.TrickleMs > 0) {
            socket->write(reply);
            auto* timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket, timer, body, sent = qsizetype(0)]() mutable {
                if (sent == body.size() || socket->state() != QAbstractSocket::ConnectedState) {
                    timer->stop();
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(body.mid(sent++, 1));
            });
            timer->start(answer.TrickleMs);
            return;
        }
        // Otherwise the whole reply is written in one piece. KeepOpen leaves the socket open, so
        // the client cannot rely on the close to end the body.
        socket->write(reply + body);
        socket->flush();
        if (!answer.KeepOpen)
            socket->disconnectFromHost();
    }

    QTcpServer Server;
    // The bytes received so far on each socket, so headers that arrive over several reads are
    // joined.
    std::map<QTcpSocket*, QByteArray> Buffers;
};

// A shortcut for the four fields most tests set; every other field keeps its default.
TTestHttpServer::TAnswer Answer(int status, const QByteArray& body, int cutAfter = -1, bool stall = false) {
    TTestHttpServer::TAnswer answer;
    answer.Status = status;
    answer.Body = body;
    answer.CutAfter = cutAfter;
    answer.Stall = stall;
    return answer;
}

class UpdateClient : public ::testing::Test {
public:
    // Points the client at the test server, bypasses any system proxy, downloads into the test's
    // temporary folder, and keeps the stall timeout short so failing cases end quickly. AskUpgrade
    // records what was offered and answers with Accept.
    void SetUp() override {
        Client.InfoFileUrl = Http.Url(QStringLiteral("/karvelo/update.inf"));
        Client.Connection.ProxyAccessType = atDirect;
        Client.DownloadFolder = Folder.path();
        Client.TransferTimeoutMs = 1500;
        Client.AskUpgrade = [this](const TUpdateInfo& info) {
            Offered = info;
            return Accept;
        };
        // One spy per event, keyed by the event's name so Raised can name what fired.
        Spies.emplace("Aborted", std::make_unique<QSignalSpy>(&Client, &TUpdateClient::Aborted));
        Spies.emplace("ConnLost", std::make_unique<QSignalSpy>(&Client, &TUpdateClient::ConnLost));
        Spies.emplace("HostUnreachable", std::make_unique<QSignalSpy>(&Client, &TUpdateClient::HostUnreachable));
        Spies.emplace("NoInfoFile", std::make_unique<QSignalSpy>(&Client, &TUpdateClient::NoInfoFile));
        Spies.emplace("NoUpdateAvailable", std::make_unique<QSignalSpy>(&Client, &TUpdateClient::NoUpdateAvailable));
        Spies.emplace("UpdateDownloaded", std::make_unique<QSignalSpy>(&Client, &TUpdateClient::UpdateDownloaded));
        Spies.emplace("UpdateFailed", std::make_unique<QSignalSpy>(&Client, &TUpdateClient::UpdateFailed));
    }

    void ClearSpies() {
        for (auto& [name, spy] : Spies)
            spy->clear();
    }

    // Runs a check to its end and returns the one event it raised.
    QString Check() {
        Client.CheckUpdate();
        // Waits up to 10 s for the client to leave Busy. The returned names let EXPECT_EQ catch
        // both a missing event and a second one.
        EXPECT_TRUE(testsupport::WaitUntil([this] { return !Client.Busy(); }, 10000));
        return Raised();
    }
    // Joins the name of each emission with commas, in the map's alphabetical order. An event
    // raised twice appears twice, and Aborted with UpdateFailed reads Aborted,UpdateFailed.
    QString Raised() const {
        QString raised;
        for (const auto& [name, spy] : Spies)
            for (int i = 0; i < spy->count(); ++i)
                raised += (raised.isEmpty() ? QString() : QStringLiteral(",")) + QString::fromStdString(name);
        return raised;
    }

    // Every entry of the download folder, hidden ones included.
    QStringList Leftovers() const {
        // Hidden and system entries are listed too, so any partial or temporary download left
        // behind makes the list non-empty.
        return QDir(Folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    // The first argument of the latest UpdateFailed, which is the reason text; empty when the
    // event never fired.
    QString FailReason() const {
        const QSignalSpy& spy = *Spies.at("UpdateFailed");
        return spy.isEmpty() ? QString() : spy.back().value(0).toString();
    }

    // Serves an information file with an [Update] section: PutInfo(2, K.exe, 10) gives Version=2,
    // File=K.exe and Size=10 as CRLF lines. The File name is fetched next to the information file,
    // under /karvelo/.
    void PutInfo(int version, const QByteArray& file, qint64 size) {
        Http.Answers["/karvelo/update.inf"] =
            Answer(200, "[Update]\r\nVersion=" + QByteArray::number(version) + "\r\nFile=" + file +
                            "\r\nSize=" + QByteArray::number(size) + "\r\n");
    }

    TTestHttpServer Http;
    QTemporaryDir Folder;
    TUpdateClient Client;
    std::map<std::string, std::unique_ptr<QSignalSpy>> Spies;
    TUpdateInfo Offered;
    // Whether AskUpgrade accepts the offered update; true unless a case declines it.
    bool Accept = true;
};

} // namespace

TEST_F(UpdateClient, ANewerVersionIsDownloadedAndItsSizeChecked) {
    const QByteArray program(70000, 'K');
    // The Size in the information file equals the body's length, so the size check passes.
    PutInfo(2, "Karvelo-2.exe", program.size());
    Http.Answers["/karvelo/Karvelo-2.exe"] = Answer(200, program);
    EXPECT_EQ(Check(), QStringLiteral("UpdateDownloaded"));
    // Version 2 reached AskUpgrade, so the user was asked before the download.
    EXPECT_EQ(Offered.Version, 2);
    EXPECT_EQ(Client.DownloadedFile(), Folder.filePath(QStringLiteral("Karvelo-2.exe")));
    EXPECT_EQ(testsupport::ReadFile(Client.DownloadedFile()), program);
}

// Qt reads a path starting with ':' as a resource path; the expected path is built by
// concatenation, so it names the file on disk.
TEST_F(UpdateClient, AFileWhoseNameStartsWithAColonIsReportedByItsRealPath) {
    const QByteArray program(5000, 'K');
    PutInfo(2, ":Karvelo-2.exe", program.size());
    Http.Answers["/karvelo/:Karvelo-2.exe"] = Answer(200, program);
    EXPECT_EQ(Check(), QStringLiteral("UpdateDownloaded"));
    EXPECT_EQ(Client.DownloadedFile(), Folder.path() + QStringLiteral("/:Karvelo-2.exe"));
    EXPECT_EQ(testsupport::ReadFile(Client.DownloadedFile()), program);
}

TEST_F(UpdateClient, EachOutcomeRaisesItsOneEvent) {
    // Versions 1 and 0 count as not newer, and 2 as newer. A 404 or an HTML body for the
    // information file both mean NoInfoFile. A body shorter than its announced length means
    // ConnLost, while a complete file of the wrong size or a missing program file means
    // UpdateFailed.
    struct Case {
        const char* Name;
        std::function<void(UpdateClient&)> Arrange;
        const char* Event;
    } const cases[] = {
        {"same version", [](UpdateClient& t) { t.PutInfo(1, "K.exe", 10); }, "NoUpdateAvailable"},
        {"older version", [](UpdateClient& t) { t.PutInfo(0, "K.exe", 10); }, "NoUpdateAvailable"},
        {"no information file", [](UpdateClient&) {}, "NoInfoFile"},
        {"unreadable information file",
         [](UpdateClient& t) { t.Http.Answers["/karvelo/update.inf"] = Answer(200, "<html>moved</html>"); },
         "NoInfoFile"},
        {"declined", [](UpdateClient& t) { t.PutInfo(2, "K.exe", 10), t.Accept = false; }, "Aborted"},
        {"program file cut off",
         [](UpdateClient& t) {
             // 5000 bytes are announced and 1200 sent, then the server closes.
             t.PutInfo(2, "K.exe", 5000);
             t.Http.Answers["/karvelo/K.exe"] = Answer(200, QByteArray(5000, 'x'), 1200);
         },
         "ConnLost"},
        {"information file cut off",
         [](UpdateClient& t) { t.Http.Answers["/karvelo/update.inf"] = Answer(200, "Version=2\r\nFile=K.exe", 5); },
         "ConnLost"},
        {"program file of another size",
         [](UpdateClient& t) {
             // A complete 3000-byte reply against the 4000 bytes the information file promised.
             t.PutInfo(2, "K.exe", 4000);
             t.Http.Answers["/karvelo/K.exe"] = Answer(200, QByteArray(3000, 'x'));
         },
         "UpdateFailed"},
        {"program file missing", [](UpdateClient& t) { t.PutInfo(2, "K.exe", 10); }, "UpdateFailed"},
    };
    // Answers, spies and Accept are reset for each case, so one case's server, events or refusal
    // cannot leak into the next.
    for (const Case& c : cases) {
        Http.Answers.clear();
        ClearSpies();
        Accept = true;
        c.Arrange(*this);
        EXPECT_EQ(Check(), QString::fromLatin1(c.Event)) << c.Name;
        // Nothing may be left in the download folder, whether the check declined, failed or found
        // nothing.
        EXPECT_EQ(Leftovers(), QStringList()) << c.Name;
    }
}

TEST_F(UpdateClient, AClosedPortIsAnUnreachableHost) {
    // A port that was free a moment ago: the probe releases it on leaving scope, so the connection
    // is refused.
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    Client.InfoFileUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/update.inf").arg(port));
    EXPECT_EQ(Check(), QStringLiteral("HostUnreachable"));
}

TEST_F(UpdateClient, AServerThatNeverAnswersTimesOutAndAbortStops) {
    // Stalls: the request is read but nothing is ever sent, so the 300 ms stall timeout decides,
    // and a timeout counts as HostUnreachable.
    Http.Answers["/karvelo/update.inf"] = Answer(200, {}, -1, true);
    Client.TransferTimeoutMs = 300;
    EXPECT_EQ(Check(), QStringLiteral("HostUnreachable"));

    ClearSpies();
    Client.TransferTimeoutMs = 10000;
    Http.Requests.clear();
    Client.CheckUpdate();
    // Waiting for the request to reach the server makes sure the client is mid-transfer when Abort
    // is called.
    ASSERT_TRUE(testsupport::WaitUntil([this] { return !Http.Requests.empty(); }));
    EXPECT_TRUE(Client.Busy());
    // Abort ends the check at once: Busy is false straight after, and Aborted is the only event.
    Client.Abort();
    EXPECT_FALSE(Client.Busy());
    EXPECT_EQ(Raised(), QStringLiteral("Aborted"));
}

TEST_F(UpdateClient, TheHttpAccountIsSentWhenTheServerAsksForIt) {
    PutInfo(1, "K.exe", 1);
    // Sets the account on the answer PutInfo stored, so the information file is served only with
    // the right Authorization.
    Http.Answers["/karvelo/update.inf"].Account = "updater:S3cret";
    Client.Connection.HttpUsername = QStringLiteral("updater");
    Client.Connection.HttpPassword = QStringLiteral("S3cret");
    EXPECT_EQ(Check(), QStringLiteral("NoUpdateAvailable"));
    // The last request is checked because an earlier one may have gone without credentials and
    // drawn the 401 challenge.
    EXPECT_EQ(Http.Requests.back().Authorization, "Basic " + QByteArray("updater:S3cret").toBase64());

    ClearSpies();
    // A wrong password draws the 401 reply, which ends in UpdateFailed rather than NoInfoFile.
    Client.Connection.HttpPassword = QStringLiteral("wrong");
    EXPECT_EQ(Check(), QStringLiteral("UpdateFailed"));
}

TEST_F(UpdateClient, TheProxyCarriesTheRequestsExceptForBypassedHosts) {
    // The proxy is the test's server too: it answers the absolute URL it is asked for.
    TTestHttpServer proxy;
    Client.Connection.ProxyAccessType = atUseProxy;
    Client.Connection.ProxyServer = QStringLiteral("127.0.0.1");
    Client.Connection.ProxyPort = proxy.Port();
    // An empty bypass list sends every host through the proxy.
    Client.Connection.ProxyByPass = QString();
    Client.InfoFileUrl = QUrl(QStringLiteral("http://127.0.0.2:9/update.inf"));
    proxy.Answers["http://127.0.0.2:9/update.inf"] = Answer(200, "Version=1\r\nFile=K.exe\r\nSize=3\r\n");
    EXPECT_EQ(Check(), QStringLiteral("NoUpdateAvailable"));
    ASSERT_EQ(proxy.Requests.size(), 1u);
    EXPECT_TRUE(proxy.Requests[0].Line.startsWith("GET http://127.0.0.2:9/update.inf"))
        << proxy.Requests[0].Line.data();

    // Bypassed: straight to the server, the proxy sees nothing.
    ClearSpies();
    PutInfo(1, "K.exe", 3);
    Client.InfoFileUrl = Http.Url(QStringLiteral("/karvelo/update.inf"));
    Client.Connection.ProxyByPass = QStringLiteral("10.*;127.0.0.1;");
    EXPECT_EQ(Check(), QStringLiteral("NoUpdateAvailable"));
    EXPECT_EQ(proxy.Requests.size(), 1u);
}

TEST_F(UpdateClient, AddressesOtherThanHttpAreNeverFetched) {
    QTemporaryDir elsewhere;
    // A file outside the download folder that must never be fetched. Its file URL serves as a
    // program address, as a redirect target and, through a local information file, as the
    // information address.
    const QString secret = elsewhere.filePath(QStringLiteral("secret.txt"));
    testsupport::WriteFile(secret, "secret");
    const QByteArray secretUrl = QUrl::fromLocalFile(secret).toEncoded();
    const QString localInfo = elsewhere.filePath(QStringLiteral("update.inf"));
    testsupport::WriteFile(localInfo, "Version=2\r\nFile=" + secretUrl + "\r\nSize=6\r\n");

    // Each ends in UpdateFailed with its reason, and nothing reaches the download folder. The user is asked to
    // accept an update only when its file address is an http one.
    struct Case {
        const char* Name;
        std::function<void(UpdateClient&)> Arrange;
        const char* Reason;
        bool Asked = false;
    } const cases[] = {
        {"program file at a file address", [&](UpdateClient& t) { t.PutInfo(2, secretUrl, 6); },
         "is not an http or https address"},
        {"program file at an ftp address",
         [](UpdateClient& t) { t.PutInfo(2, "ftp://127.0.0.1:" + QByteArray::number(t.Http.Port()) + "/K.exe", 6); },
         "is not an http or https address"},
        {"program file redirected to a file address",
         [&](UpdateClient& t) {
             t.PutInfo(2, "K.exe", 6);
             t.Http.Answers["/karvelo/K.exe"] = Answer(302, {});
             t.Http.Answers["/karvelo/K.exe"].Location = secretUrl;
         },
         "redirected to an address that is not allowed", true},
        {"information file redirected to a file address",
         [&](UpdateClient& t) {
             t.Http.Answers["/karvelo/update.inf"] = Answer(302, {});
             t.Http.Answers["/karvelo/update.inf"].Location = QUrl::fromLocalFile(localInfo).toEncoded();
         },
         "redirected to an address that is not allowed"},
        {"information file at a file address",
         [&](UpdateClient& t) { t.Client.InfoFileUrl = QUrl::fromLocalFile(localInfo); },
         "is not an http or https address"},
    };
    for (const Case& c : cases) {
        Http.Answers.clear();
        ClearSpies();
        // Offered is reset so that a non-zero version shows AskUpgrade ran in this case. Only the
        // program-file redirect gets that far, because its first address is http.
        Offered = {};
        // Restored before Arrange because the last case replaces it with a file address.
        Client.InfoFileUrl = Http.Url(QStringLiteral("/karvelo/update.inf"));
        c.Arrange(*this);
        EXPECT_EQ(Check(), QStringLiteral("UpdateFailed")) << c.Name;
        EXPECT_TRUE(FailReason().contains(QLatin1String(c.Reason))) << c.Name << ": " << FailReason().toStdString();
        EXPECT_EQ(Leftovers(), QStringList()) << c.Name;
        EXPECT_EQ(Offered.Version != 0, c.Asked) << c.Name;
    }
}

TEST_F(UpdateClient, RepliesLongerThanAllowedAreCutOffAtOnce) {
    // Each reply stays open after what it sent, as if more were to come: the client stops by itself, long before
    // its stall timer.
    Client.TransferTimeoutMs = 10000;
    // Builds a reply that stays open: with announced below zero it carries no length and could go
    // on forever; otherwise it announces that many bytes.
    const auto endless = [](const QByteArray& body, qint64 announced) {
        TTestHttpServer::TAnswer answer = Answer(200, body);
        answer.KeepOpen = true;
        answer.Unannounced = announced < 0;
        answer.Announced = announced;
        return answer;
    };
    QByteArray longInfo = "Version=2\r\nFile=K.exe\r\nSize=10\r\n";
    // Pads the information file past 64 KiB, four times the 16384-byte limit named in the reason.
    while (longInfo.size() <= 64 * 1024)
        longInfo += "; padding padding padding padding padding padding\r\n";
    struct Case {
        const char* Name;
        TTestHttpServer::TAnswer Info;
        TTestHttpServer::TAnswer File;
        const char* Reason;
    } const cases[] = {
        {"information file without a length", endless(longInfo, -1), {}, "information file is larger than 16384 bytes"},
        {"information file announcing 1 GB",
         endless("Version=2\r\n", qint64(1) << 30),
         {},
         "information file is larger than 16384 bytes"},
        {"program file without a length past its size",
         {},
         endless(QByteArray(64 * 1024, 'K'), -1),
         "larger than the 10 bytes announced"},
        {"program file announcing 512 MB",
         {},
         endless(QByteArray(100, 'K'), qint64(512) << 20),
         "larger than the 10 bytes announced"},
    };
    for (const Case& c : cases) {
        Http.Answers.clear();
        ClearSpies();
        PutInfo(2, "K.exe", 10);
        // A case leaves Info or File empty to keep PutInfo's information file or to have no
        // program file; the failure comes before a missing file could matter.
        if (!c.Info.Body.isEmpty())
            Http.Answers["/karvelo/update.inf"] = c.Info;
        if (!c.File.Body.isEmpty())
            Http.Answers["/karvelo/K.exe"] = c.File;
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_EQ(Check(), QStringLiteral("UpdateFailed")) << c.Name;
        // Well under the 10 s stall timeout, so the cut is made on the size rather than by a
        // timer.
        EXPECT_LT(elapsed.elapsed(), 3000) << c.Name;
        EXPECT_TRUE(FailReason().contains(QLatin1String(c.Reason))) << c.Name << ": " << FailReason().toStdString();
        EXPECT_EQ(Leftovers(), QStringList()) << c.Name;
    }
}

TEST_F(UpdateClient, AServerThatTricklesMeetsTheDeadlineOfTheCheckAndOfTheDownload) {
    // One byte every 20 ms keeps the stall timer from ever firing; the whole replies would take 40 s.
    Client.TransferTimeoutMs = 5000;
    // Padded to exactly 2000 bytes: the three lines take 34, followed by 1964 semicolons and a
    // CRLF. At 20 ms per byte, that is 40 s.
    QByteArray info = "Version=2\r\nFile=K.exe\r\nSize=2000\r\n";
    info += QByteArray(2000 - info.size() - 2, ';') + "\r\n";
    TTestHttpServer::TAnswer trickle = Answer(200, {});
    trickle.TrickleMs = 20;

    struct Case {
        const char* Name;
        bool InfoTrickles;
        const char* Reason;
    } const cases[] = {
        {"check", true, "The update server did not send the update information within 0.3 seconds."},
        {"download", false, "The update file did not arrive within 0.3 seconds."},
    };
    for (const Case& c : cases) {
        Http.Answers.clear();
        ClearSpies();
        // Only the deadline under test is 300 ms, matching the 0.3 seconds in the expected reason;
        // the other is 10 s, so it cannot fire first.
        Client.CheckDeadlineMs = c.InfoTrickles ? 300 : 10000;
        Client.DownloadDeadlineMs = c.InfoTrickles ? 10000 : 300;
        trickle.Body = c.InfoTrickles ? info : QByteArray(2000, 'K');
        // In the download case, the information arrives at once and only the program file
        // trickles.
        Http.Answers["/karvelo/update.inf"] = c.InfoTrickles ? trickle : Answer(200, info);
        Http.Answers["/karvelo/K.exe"] = trickle;
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_EQ(Check(), QStringLiteral("UpdateFailed")) << c.Name;
        // Finishing within 2 s shows that the whole-transfer deadline ended it, not the 5 s stall
        // timer.
        EXPECT_LT(elapsed.elapsed(), 2000) << c.Name;
        EXPECT_EQ(FailReason(), QLatin1String(c.Reason)) << c.Name;
        EXPECT_EQ(Leftovers(), QStringList()) << c.Name;
    }
}

TEST_F(UpdateClient, ALinkPlantedAtTheDownloadsNameIsNeverFollowed) {
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    testsupport::WriteFile(victim, "precious");
    const QByteArray program(5000, 'K');

    // In the shared temporary folder, where downloads used to go: the program's own folder is used instead.
    QTemporaryDir cache;
    // Points the cache location at a fresh folder, saving the old value to restore; the download
    // is expected under it once DownloadFolder is cleared.
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    // The name includes the temporary folder's unique name, so the link planted in the shared
    // temporary folder does not clash with other runs.
    const QString name = QStringLiteral("Karvelo-%1.exe").arg(QFileInfo(Folder.path()).fileName());
    const QString planted = QDir::temp().filePath(name);
    ASSERT_TRUE(QFile::link(victim, planted));
    // An empty DownloadFolder makes the client choose its own folder, which this test expects
    // under the redirected cache.
    Client.DownloadFolder.clear();
    PutInfo(2, name.toUtf8(), program.size());
    Http.Answers["/karvelo/" + name.toUtf8()] = Answer(200, program);
    EXPECT_EQ(Check(), QStringLiteral("UpdateDownloaded"));
    // The link and the environment are restored before any later ASSERT can return early and leave
    // them behind.
    QFile::remove(planted);
    if (oldCache.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", oldCache);
    EXPECT_TRUE(Client.DownloadedFile().startsWith(cache.path() + u'/')) << Client.DownloadedFile().toStdString();
    EXPECT_EQ(QFileInfo(Client.DownloadedFile()).fileName(), name);
    EXPECT_EQ(testsupport::ReadFile(Client.DownloadedFile()), program);
    struct stat folder {};
    ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(Client.DownloadedFile()).path()).constData(), &folder), 0);
    // The folder the client made for the download allows only its owner: mode 0700.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(testsupport::ReadFile(victim), "precious");

    // In the download folder itself: the link is replaced by the new file.
    ClearSpies();
    Client.DownloadFolder = Folder.path();
    PutInfo(2, "K.exe", program.size());
    Http.Answers["/karvelo/K.exe"] = Answer(200, program);
    // A link already sits at the download's own name; it must be replaced, not written through.
    ASSERT_TRUE(QFile::link(victim, Folder.filePath(QStringLiteral("K.exe"))));
    EXPECT_EQ(Check(), QStringLiteral("UpdateDownloaded"));
    EXPECT_FALSE(QFileInfo(Folder.filePath(QStringLiteral("K.exe"))).isSymLink());
    EXPECT_EQ(testsupport::ReadFile(Folder.filePath(QStringLiteral("K.exe"))), program);
    EXPECT_EQ(testsupport::ReadFile(victim), "precious");
    // Only the new file is left; no temporary file remains beside it.
    EXPECT_EQ(Leftovers(), QStringList{QStringLiteral("K.exe")});
}

TEST_F(UpdateClient, OnlyAFolderOfThisUserThatOthersCannotWriteTakesTheDownload) {
    QTemporaryDir elsewhere;
    // A folder anyone may write (0777) and a link to another folder are both refused, while a
    // missing nested folder is created and accepted.
    const QString open = Folder.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkdir(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    const QString link = Folder.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(elsewhere.path(), link));
    const QByteArray program(300, 'K');
    PutInfo(2, "K.exe", program.size());
    Http.Answers["/karvelo/K.exe"] = Answer(200, program);

    struct Case {
        QString Folder;
        QString Holds; // the real folder whose entries are checked
        const char* Event;
    } const cases[] = {
        {open, open, "UpdateFailed"},
        {link, elsewhere.path(), "UpdateFailed"},
        {Folder.filePath(QStringLiteral("new/updates")), Folder.filePath(QStringLiteral("new/updates")),
         "UpdateDownloaded"},
    };
    for (const Case& c : cases) {
        ClearSpies();
        Client.DownloadFolder = c.Folder;
        EXPECT_EQ(Check(), QString::fromLatin1(c.Event)) << c.Folder.toStdString();
        // Hidden entries count, so a refused folder must stay completely empty.
        const QStringList entries = QDir(c.Holds).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (QLatin1String(c.Event) == QLatin1String("UpdateFailed")) {
            EXPECT_TRUE(FailReason().contains(QLatin1String("is not a folder that only this user can write")))
                << FailReason().toStdString();
            EXPECT_EQ(entries, QStringList()) << c.Folder.toStdString();
        } else {
            EXPECT_EQ(entries, QStringList{QStringLiteral("K.exe")});
            struct stat made {};
            ASSERT_EQ(::lstat(QFile::encodeName(c.Folder).constData(), &made), 0);
            // A folder the client creates, new/updates here, gets mode 0700.
            EXPECT_EQ(made.st_mode & 0777, 0700u);
        }
    }
}

// Entries are separated by semicolons, with spaces trimmed, and empty entries match nothing.
// Matching ignores case, * stands for any text, <local> matches names without a dot, and an empty
// list bypasses nothing.
TEST(UpdateInfo, BypassListsMatchNamesAddressesWildcardsAndLocalNames) {
    struct Case {
        const char* List;
        const char* Host;
        bool Bypassed;
    } const cases[] = {
        {"127.0.0.1;", "127.0.0.1", true},
        {"127.0.0.1;", "127.0.0.2", false},
        {"*.corp.example", "UPD.Corp.Example", true},
        {"10.*;", "10.1.2.3", true},
        {"<local>", "updates", true},
        {"<local>", "updates.example", false},
        {"", "127.0.0.1", false},
        {" ; host1 ;", "host1", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BypassesProxy(QString::fromLatin1(c.List), QString::fromLatin1(c.Host)), c.Bypassed)
            << c.List << " / " << c.Host;
}
