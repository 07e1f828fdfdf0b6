// The live update client against an HTTP server of the test's own on 127.0.0.1: each event the program
// answers (aborted, connection lost, host unreachable, no information file, no update), a download whose size
// is checked, the HTTP account, and the proxy with its bypass list.
#include "platform/widgets/updateclient.h"
#include "tests/common/testsupport.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// A loopback HTTP server: one canned answer per path, recorded requests.
class TTestHttpServer : public QObject {
public:
    struct TAnswer {
        int Status = 200;
        QByteArray Body;
        // Send only this many bytes of the body (the header still announces all of it), then close.
        int CutAfter = -1;
        // Send nothing at all and keep the connection open.
        bool Stall = false;
        // Ask for this "user:password" with Basic authentication.
        QByteArray Account;
    };
    struct TRequest {
        QByteArray Line;
        QByteArray Authorization;
    };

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
    std::vector<TRequest> Requests;

private:
    static TAnswer NotFound() {
        TAnswer answer;
        answer.Status = 404;
        answer.Body = "not here";
        return answer;
    }
    static TAnswer Refused() {
        TAnswer answer;
        answer.Status = 401;
        answer.Body = "who are you";
        return answer;
    }
    void Serve(QTcpSocket* socket) {
        QByteArray& buffer = Buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffer.remove(0, end + 4);
        TRequest request{lines.value(0).trimmed(), {}};
        for (const QByteArray& line : lines)
            if (line.toLower().startsWith("authorization:"))
                request.Authorization = line.mid(line.indexOf(':') + 1).trimmed();
        Requests.push_back(request);
        const QByteArray target = request.Line.split(' ').value(1);
        const auto found = Answers.find(target);
        TAnswer answer = found != Answers.end() ? found->second : NotFound();
        if (answer.Stall)
            return;
        if (!answer.Account.isEmpty() && request.Authorization != "Basic " + answer.Account.toBase64())
            answer = Refused();
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.Status) +
                           " X\r\nContent-Length: " + QByteArray::number(answer.Body.size()) + "\r\n";
        if (answer.Status == 401)
            reply += "WWW-Authenticate: Basic realm=\"updates\"\r\n";
        reply += "Connection: close\r\n\r\n";
        reply += answer.CutAfter >= 0 ? answer.Body.left(answer.CutAfter) : answer.Body;
        socket->write(reply);
        socket->flush();
        socket->disconnectFromHost();
    }

    QTcpServer Server;
    std::map<QTcpSocket*, QByteArray> Buffers;
};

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
    void SetUp() override {
        Client.InfoFileUrl = Http.Url(QStringLiteral("/karvelo/update.inf"));
        Client.Connection.ProxyAccessType = atDirect;
        Client.DownloadFolder = Folder.path();
        Client.TransferTimeoutMs = 1500;
        Client.AskUpgrade = [this](const TUpdateInfo& info) {
            Offered = info;
            return Accept;
        };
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
        EXPECT_TRUE(testsupport::WaitUntil([this] { return !Client.Busy(); }, 10000));
        return Raised();
    }
    QString Raised() const {
        QString raised;
        for (const auto& [name, spy] : Spies)
            for (int i = 0; i < spy->count(); ++i)
                raised += (raised.isEmpty() ? QString() : QStringLiteral(",")) + QString::fromStdString(name);
        return raised;
    }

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
    bool Accept = true;
};

} // namespace

TEST_F(UpdateClient, ANewerVersionIsDownloadedAndItsSizeChecked) {
    const QByteArray program(70000, 'K');
    PutInfo(2, "Karvelo-2.exe", program.size());
    Http.Answers["/karvelo/Karvelo-2.exe"] = Answer(200, program);
    EXPECT_EQ(Check(), QStringLiteral("UpdateDownloaded"));
    EXPECT_EQ(Offered.Version, 2);
    EXPECT_EQ(Client.DownloadedFile(), Folder.filePath(QStringLiteral("Karvelo-2.exe")));
    EXPECT_EQ(testsupport::ReadFile(Client.DownloadedFile()), program);
}

TEST_F(UpdateClient, EachOutcomeRaisesItsOneEvent) {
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
             t.PutInfo(2, "K.exe", 5000);
             t.Http.Answers["/karvelo/K.exe"] = Answer(200, QByteArray(5000, 'x'), 1200);
         },
         "ConnLost"},
        {"information file cut off",
         [](UpdateClient& t) { t.Http.Answers["/karvelo/update.inf"] = Answer(200, "Version=2\r\nFile=K.exe", 5); },
         "ConnLost"},
        {"program file of another size",
         [](UpdateClient& t) {
             t.PutInfo(2, "K.exe", 4000);
             t.Http.Answers["/karvelo/K.exe"] = Answer(200, QByteArray(3000, 'x'));
         },
         "UpdateFailed"},
        {"program file missing", [](UpdateClient& t) { t.PutInfo(2, "K.exe", 10); }, "UpdateFailed"},
    };
    for (const Case& c : cases) {
        Http.Answers.clear();
        ClearSpies();
        Accept = true;
        c.Arrange(*this);
        EXPECT_EQ(Check(), QString::fromLatin1(c.Event)) << c.Name;
        EXPECT_FALSE(QFileInfo::exists(Folder.filePath(QStringLiteral("K.exe")))) << c.Name;
    }
}

TEST_F(UpdateClient, AClosedPortIsAnUnreachableHost) {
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
    Http.Answers["/karvelo/update.inf"] = Answer(200, {}, -1, true);
    Client.TransferTimeoutMs = 300;
    EXPECT_EQ(Check(), QStringLiteral("HostUnreachable"));

    ClearSpies();
    Client.TransferTimeoutMs = 10000;
    Http.Requests.clear();
    Client.CheckUpdate();
    ASSERT_TRUE(testsupport::WaitUntil([this] { return !Http.Requests.empty(); }));
    EXPECT_TRUE(Client.Busy());
    Client.Abort();
    EXPECT_FALSE(Client.Busy());
    EXPECT_EQ(Raised(), QStringLiteral("Aborted"));
}

TEST_F(UpdateClient, TheHttpAccountIsSentWhenTheServerAsksForIt) {
    PutInfo(1, "K.exe", 1);
    Http.Answers["/karvelo/update.inf"].Account = "updater:S3cret";
    Client.Connection.HttpUsername = QStringLiteral("updater");
    Client.Connection.HttpPassword = QStringLiteral("S3cret");
    EXPECT_EQ(Check(), QStringLiteral("NoUpdateAvailable"));
    EXPECT_EQ(Http.Requests.back().Authorization, "Basic " + QByteArray("updater:S3cret").toBase64());

    ClearSpies();
    Client.Connection.HttpPassword = QStringLiteral("wrong");
    EXPECT_EQ(Check(), QStringLiteral("UpdateFailed"));
}

TEST_F(UpdateClient, TheProxyCarriesTheRequestsExceptForBypassedHosts) {
    // The proxy is the test's server too: it answers the absolute URL it is asked for.
    TTestHttpServer proxy;
    Client.Connection.ProxyAccessType = atUseProxy;
    Client.Connection.ProxyServer = QStringLiteral("127.0.0.1");
    Client.Connection.ProxyPort = proxy.Port();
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
