// HTTPS between the program's request layer and the service, on loopback with a CA made by the
// test: the program logs in and polls through the shop's CA (api/cafile), and every certificate
// it must not trust is refused before a byte of the request leaves, with a clear login error.

#include "merchantdfixture.h"
#include "testcerts.h"

#include "net/network.h"
#include "net/protocol.h"

#include <openssl/ssl.h>

#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

using testing::ServerFixture;
using testing::TestCa;

namespace {

// Every message the process logs since init() cleared it; captureDebug replaces the previous
// handler, so messages go only here.
QStringList gDebug;

void captureDebug(QtMsgType, const QMessageLogContext&, const QString& message)
{
    gDebug.append(message);
}

// err starts at -1, which also stands for "no answer within the bound".
struct Outcome
{
    int err = -1;
    int status = 0;
    QByteArray body;
};

// One GET through the program's own request layer, waited for without running a loop of our own.
Outcome getThroughProgram(const QString& url)
{
    // The callback may run after a timed-out wait has returned, so the results live in shared
    // storage that the lambda keeps alive rather than on this stack.
    auto outcome = std::make_shared<Outcome>();
    auto done = std::make_shared<bool>(false);
    Network::instance()->get(url, [outcome, done](int err, int status, QByteArray body) {
        *outcome = Outcome{err, status, body};
        *done = true;
    });
    // qWaitFor processes events while it waits, which lets the request layer deliver its callback;
    // the wait is bounded at 20 seconds.
    if (!QTest::qWaitFor([done] { return *done; }, 20000))
        outcome->err = -1; // no answer within the bound
    return *outcome;
}

// A bare OpenSSL handshake to 127.0.0.1:port offering protocol versions up to `maxVersion`.
// `ciphers`: the TLS 1.2 suites this side offers (OpenSSL's list syntax); empty: its defaults.
bool handshakeWithAtMost(int port, int maxVersion, const char* ciphers = "")
{
    // A new client context for each call, with no certificate checks: only whether the handshake
    // completes is measured.
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    // Without level 0, OpenSSL would not offer the old protocol versions, and the TLS 1.1 check
    // would fail on the client side rather than on the service's.
    SSL_CTX_set_security_level(ctx.get(), 0); // let this side offer the old versions at all
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_VERSION);
    SSL_CTX_set_max_proto_version(ctx.get(), maxVersion);
    // A cipher list OpenSSL cannot use returns false, the same result as a refused handshake.
    if (*ciphers && SSL_CTX_set_cipher_list(ctx.get(), ciphers) != 1)
        return false;
    bool connected = false;
    const int fd = testing::connectFrom(port, "127.0.0.1", &connected);
    bool ok = false;
    if (connected) {
        SSL* ssl = SSL_new(ctx.get());
        SSL_set_fd(ssl, fd);
        // 1 means the handshake completed; nothing is sent afterwards.
        ok = SSL_connect(ssl) == 1;
        SSL_free(ssl);
    }
    ::close(fd);
    return ok;
}

// A TLS connection from a chosen loopback address that finishes its handshake, then sends nothing.
class IdleTls
{
public:
    // Holds the connection open after a completed handshake until destruction; handshaken() is
    // false when the connect or the handshake failed.
    IdleTls(SSL_CTX* ctx, int port, const char* from)
    {
        bool connected = false;
        fd_ = testing::connectFrom(port, from, &connected);
        if (!connected)
            return;
        ssl_ = SSL_new(ctx);
        SSL_set_fd(ssl_, fd_);
        handshaken_ = SSL_connect(ssl_) == 1;
    }
    ~IdleTls()
    {
        // SSL_free accepts a null pointer, so destruction also works when the connection never
        // opened.
        SSL_free(ssl_);
        ::close(fd_);
    }
    // Owns a socket and an SSL object, so copies are not allowed.
    IdleTls(const IdleTls&) = delete;
    IdleTls& operator=(const IdleTls&) = delete;
    bool handshaken() const { return handshaken_; }

private:
    int fd_ = -1;
    SSL* ssl_ = nullptr;
    bool handshaken_ = false;
};

} // namespace

// Certificates are made once in initTestCase; each test starts its own service with serveWith and,
// where the program is involved, writes conf.ini first.
class TestMerchantdTls final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void programLogsInAndPollsOverHttpsWithTheShopCa();
    void serviceAnswersHttpsOnlyWithTls12OrLater();
    void tls12TakesOnlyModernSuites_data();
    void tls12TakesOnlyModernSuites();
    void idleHandshakesCannotShutOutAPoller();
    void refusedCertificates_data();
    void refusedCertificates();

private:
    // The relative file name lands in the temporary directory that initTestCase made current.
    void writeConf(const QString& domain, const QString& caFile);
    std::unique_ptr<ServerFixture> serveWith(const QString& cert, const QString& key,
                                             std::function<void(merchantd::HttpOptions&)> tune = nullptr);
    QString file(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    // Holds the CA and every issued certificate and key for the whole run; file() builds paths
    // inside it.
    QTemporaryDir dir_;
    TestCa ca_;
};

void TestMerchantdTls::initTestCase()
{
    QVERIFY(dir_.isValid());
    // Must come before any writeConf, whose conf.ini is a relative name.
    QVERIFY(QDir::setCurrent(dir_.path()));
    QVERIFY(ca_.writeCa(file("ca.pem")));
    QVERIFY(ca_.issue(file("good.pem"), file("good.key"), "DNS:localhost,IP:127.0.0.1"));
    // Issued by the shop CA but for another host name, for the wrong-host row.
    QVERIFY(ca_.issue(file("other-host.pem"), file("other-host.key"), "DNS:shop.example"));
    // Issued for the right names but with a validity window already over, for the expired row.
    QVERIFY(ca_.issue(file("expired.pem"), file("expired.key"), "DNS:localhost,IP:127.0.0.1", -30, -1));
    // Installed last, so every later test's log lands in gDebug; init() clears it between tests.
    qInstallMessageHandler(captureDebug);
}

void TestMerchantdTls::init()
{
    gDebug.clear();
}

void TestMerchantdTls::writeConf(const QString& domain, const QString& caFile)
{
    QSettings conf(QStringLiteral("conf.ini"), QSettings::IniFormat);
    conf.setValue(QStringLiteral("api/domain"), domain);
    conf.setValue(QStringLiteral("api/cafile"), caFile);
    conf.sync();
}

std::unique_ptr<ServerFixture> TestMerchantdTls::serveWith(const QString& cert, const QString& key,
                                                           std::function<void(merchantd::HttpOptions&)> tune)
{
    // tune runs first, and certFile and keyFile are set after it, so a tune cannot replace the
    // certificate.
    auto server = std::make_unique<ServerFixture>(3600, [cert, key, tune](merchantd::HttpOptions& o) {
        if (tune)
            tune(o);
        o.certFile = cert.toStdString();
        o.keyFile = key.toStdString();
    });
    // The test code pays account 1, so it expects this to be the first account added.
    server->addAccount("cashier", "s3cret!");
    return server;
}

void TestMerchantdTls::programLogsInAndPollsOverHttpsWithTheShopCa()
{
    auto server = serveWith(file("good.pem"), file("good.key"));
    QVERIFY(server->ok());
    const int paid = static_cast<int>(server->pay(1));
    // The certificate names both localhost and the loopback IP, so verification has to pass for a
    // host name and for an IP address.
    for (const QString& host : {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")}) {
        const QString domain = QStringLiteral("https://%1:%2").arg(host).arg(server->port());
        // conf.ini is rewritten for each host so that api/domain matches the URL being used.
        writeConf(domain, file("ca.pem"));
        const Protocol::LoginRequest request =
            Protocol::buildLoginRequest(domain, QStringLiteral("/api/login"), QStringLiteral("cashier"),
                                        QStringLiteral("s3cret!"), QString::fromLatin1(testing::testKey()));
        const Outcome login = getThroughProgram(request.url);
        const Protocol::LoginResult result = Protocol::evaluateLogin(login.err, login.status, login.body);
        QVERIFY2(result.user, qPrintable(result.error + gDebug.join(QLatin1Char('\n'))));
        const Outcome poll = getThroughProgram(
            Protocol::feedUrl(domain, QStringLiteral("/api/broad"), result.user->token, paid - 1));
        const Protocol::FeedReply feed = Protocol::parseFeedReply(poll.err, poll.status, poll.body);
        QVERIFY2(feed.ok, qPrintable(feed.log));
        QCOMPARE(feed.payments.size(), size_t(1));
    }
}

void TestMerchantdTls::serviceAnswersHttpsOnlyWithTls12OrLater()
{
    auto server = serveWith(file("good.pem"), file("good.key"));
    QVERIFY(server->ok());
    // A separate client, not the program, that checks the CA chain and confirms the HTTPS service
    // answers.
    httplib::SSLClient tls("localhost", server->port());
    tls.set_ca_cert_path(file("ca.pem").toStdString().c_str());
    tls.enable_server_certificate_verification(true);
    const auto ping = tls.Get("/api/ping");
    QVERIFY(ping);
    QCOMPARE(ping->status, 200);
    // A client that offers at most TLS 1.1 does not get through the handshake.
    QVERIFY(!handshakeWithAtMost(server->port(), TLS1_1_VERSION));
    QVERIFY(handshakeWithAtMost(server->port(), TLS1_2_VERSION));
    // Plain HTTP to the HTTPS port gets no answer.
    QCOMPARE(server->get("/api/ping").status, 0);
    QVERIFY(!server->log().join(QLatin1Char('\n')).contains(QStringLiteral("GET /api/ping 200 code=0\n")));
}

// Each row offers TLS 1.2 suites and says whether the handshake should succeed; the last row
// offers only suites without ECDHE.
void TestMerchantdTls::tls12TakesOnlyModernSuites_data()
{
    QTest::addColumn<QString>("offered");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("ECDHE with AES-GCM") << "ECDHE-ECDSA-AES128-GCM-SHA256" << true;
    QTest::newRow("ECDHE with AES-256-GCM") << "ECDHE-ECDSA-AES256-GCM-SHA384" << true;
    QTest::newRow("ECDHE with ChaCha20") << "ECDHE-ECDSA-CHACHA20-POLY1305" << true;
    QTest::newRow("CBC with SHA-1") << "ECDHE-ECDSA-AES128-SHA" << false;
    QTest::newRow("CBC with SHA-256") << "ECDHE-ECDSA-AES128-SHA256" << false;
    QTest::newRow("static RSA key exchange") << "AES128-GCM-SHA256:AES128-SHA" << false;
}

void TestMerchantdTls::tls12TakesOnlyModernSuites()
{
    QFETCH(QString, offered);
    QFETCH(bool, accepted);
    auto server = serveWith(file("good.pem"), file("good.key"));
    QVERIFY(server->ok());
    QCOMPARE(handshakeWithAtMost(server->port(), TLS1_2_VERSION, offered.toLatin1().constData()), accepted);
    // TLS 1.3 with OpenSSL's defaults.
    QVERIFY(handshakeWithAtMost(server->port(), TLS1_3_VERSION));
}

// Places held by connections that finish the TLS handshake and then idle (2 addresses x 4, all 8
// places): a poller that opens a connection per poll gets every answer.
void TestMerchantdTls::idleHandshakesCannotShutOutAPoller()
{
    // 2 addresses x 4 connections fill both limits, 8 places in all; the long first-request
    // deadline keeps the idle holders from being dropped by timeout while the polls run.
    auto server = serveWith(file("good.pem"), file("good.key"), [](merchantd::HttpOptions& o) {
        o.limits.maxConnections = 8;
        o.limits.maxConnectionsPerAddress = 4;
        o.limits.firstRequestDeadline = std::chrono::milliseconds(20000);
    });
    QVERIFY(server->ok());
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    std::vector<std::unique_ptr<IdleTls>> holders;
    // Two loopback source addresses other than the poller's, so the per-address limit is reached
    // on each.
    for (const char* from : {"127.0.3.1", "127.0.3.2"}) {
        for (int i = 0; i < 4; ++i) {
            holders.push_back(std::make_unique<IdleTls>(ctx.get(), server->port(), from));
            QVERIFY(holders.back()->handshaken());
        }
    }
    int answered = 0;
    // Each poll is a new client and a new connection, which needs a place while all 8 are held.
    for (int poll = 0; poll < 10; ++poll) {
        httplib::SSLClient tls("localhost", server->port());
        tls.set_ca_cert_path(file("ca.pem").toStdString().c_str());
        tls.enable_server_certificate_verification(true);
        const auto ping = tls.Get("/api/ping");
        answered += ping && ping->status == 200;
    }
    QCOMPARE(answered, 10);
}

void TestMerchantdTls::refusedCertificates_data()
{
    // reason is text the program's debug log must contain for that row; withCa chooses whether
    // conf.ini names the shop CA.
    QTest::addColumn<QString>("cert");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("withCa");
    QTest::addColumn<QString>("reason");
    QTest::newRow("untrusted: the shop CA is not configured")
        << QStringLiteral("good") << QStringLiteral("localhost") << false << QStringLiteral("issuer");
    QTest::newRow("wrong host name") << QStringLiteral("other-host") << QStringLiteral("localhost") << true
                                     << QStringLiteral("host name");
    QTest::newRow("expired") << QStringLiteral("expired") << QStringLiteral("localhost") << true
                             << QStringLiteral("expired");
}

void TestMerchantdTls::refusedCertificates()
{
    QFETCH(QString, cert);
    QFETCH(QString, host);
    QFETCH(bool, withCa);
    QFETCH(QString, reason);
    auto server = serveWith(file(qPrintable(cert + QStringLiteral(".pem"))),
                            file(qPrintable(cert + QStringLiteral(".key"))));
    QVERIFY(server->ok());
    const QString domain = QStringLiteral("https://%1:%2").arg(host).arg(server->port());
    // An empty cafile leaves the program without the shop CA, which makes the good certificate
    // untrusted.
    writeConf(domain, withCa ? file("ca.pem") : QString());
    const Protocol::LoginRequest request =
        Protocol::buildLoginRequest(domain, QStringLiteral("/api/login"), QStringLiteral("cashier"),
                                    QStringLiteral("s3cret!"), QString::fromLatin1(testing::testKey()));
    const Outcome login = getThroughProgram(request.url);
    const Protocol::LoginResult result = Protocol::evaluateLogin(login.err, login.status, login.body);
    QVERIFY(!result.user);
    // Every row gets the same user-facing text; only the debug log tells the causes apart.
    QCOMPARE(result.error, QStringLiteral("服务器证书未通过验证[code:6]，请联系管理员"));
    // The log says why.
    const QString debug = gDebug.join(QLatin1Char('\n'));
    QVERIFY2(debug.contains(QStringLiteral("TLS refused:")) && debug.contains(reason, Qt::CaseInsensitive),
             qPrintable(debug));
    // The service saw a handshake end, never a request: nothing went out in the clear or otherwise.
    QTRY_VERIFY(!server->log().filter(QStringLiteral("TLS handshake")).isEmpty());
    // No login request reached the service.
    QVERIFY(server->log().filter(QStringLiteral("/api/login")).isEmpty());
}

QTEST_GUILESS_MAIN(TestMerchantdTls)
#include "tst_merchantd_tls.moc"
