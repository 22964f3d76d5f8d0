// The server as the cashier names it: the address check, the reasons a request failed, and the
// connection test against a scripted server on 127.0.0.1 (reachable, wrong path, refused port,
// no merchant service behind the address).
#include "core/config.h"
#include "net/connectioncheck.h"
#include "testhttpserver.h"

#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

// Slots run in declaration order after initTestCase; the temporary current directory and the
// shared server persist across all of them.
class TestConnectionCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void checkDomain_data();
    void checkDomain();
    void checkCaFile_data();
    void checkCaFile();
    void failureLine_namesAddressAndReason_data();
    void failureLine_namesAddressAndReason();
    void evaluateReachability_data();
    void evaluateReachability();
    void testConnection_data();
    void testConnection();
    void testConnection_storesNothing();

private:
    // Starts one connection test and spins the event loop until the callback fires or ten seconds
    // pass.
    static std::optional<Protocol::Reachability> tryConnection(const QString& domain);

    // Made current in initTestCase before the first Config::set.
    QTemporaryDir dir;
    // Used by testConnection_storesNothing; testConnection builds its own server for each row.
    std::unique_ptr<TestHttpServer> server;
};

void TestConnectionCheck::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(QDir::setCurrent(dir.path()));
    // The connection test requests this login path, which is the path the scripted servers answer.
    Config::set(QStringLiteral("api/login"), QStringLiteral("/api/login"));
    server = std::make_unique<TestHttpServer>();
    QVERIFY(server->isListening());
}

void TestConnectionCheck::checkDomain_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // empty: refused
    QTest::addColumn<QString>("error");  // part of the refusal's text
    QTest::newRow("http with port") << "http://127.0.0.1:8080"
                                    << "http://127.0.0.1:8080"
                                    << "";
    QTest::newRow("https host") << "https://pay.example.com"
                                << "https://pay.example.com"
                                << "";
    // Surrounding blanks and a trailing slash are dropped rather than treated as a path.
    QTest::newRow("blanks and slash dropped") << "  http://shop.lan:80/ "
                                              << "http://shop.lan:80"
                                              << "";
    QTest::newRow("ipv6") << "http://[::1]:9000"
                          << "http://[::1]:9000"
                          << "";
    QTest::newRow("empty") << "   "
                           << ""
                           << "请填写服务器地址";
    QTest::newRow("no scheme") << "127.0.0.1:8080"
                               << ""
                               << "http://";
    QTest::newRow("ftp") << "ftp://127.0.0.1"
                         << ""
                         << "http://";
    // An empty error column requires only that some refusal text exists, whatever it says.
    QTest::newRow("no host") << "http://:8080"
                             << ""
                             << "";
    // Ports 0 and 70000 lie outside 1..65535, and the refusal names the port.
    QTest::newRow("port 0") << "http://127.0.0.1:0"
                            << ""
                            << "端口";
    QTest::newRow("port too large") << "http://127.0.0.1:70000"
                                    << ""
                                    << "端口";
    QTest::newRow("not a port") << "http://127.0.0.1:80a"
                                << ""
                                << "";
    // Path, query and user info are all refused with the same no-path text.
    QTest::newRow("path") << "http://127.0.0.1:8080/api/login"
                          << ""
                          << "不带路径";
    QTest::newRow("query") << "http://127.0.0.1:8080?x=1"
                           << ""
                           << "不带路径";
    QTest::newRow("user") << "http://me@127.0.0.1:8080"
                          << ""
                          << "不带路径";
    QTest::newRow("blank inside") << "http://127.0.0.1 :8080"
                                  << ""
                                  << "";
}

void TestConnectionCheck::checkDomain()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, error);
    const Protocol::DomainCheck check = Protocol::checkDomain(typed);
    QCOMPARE(check.domain, stored);
    // ok() must agree with whether a normalised domain came back.
    QCOMPARE(check.ok(), !stored.isEmpty());
    if (stored.isEmpty()) {
        QVERIFY2(!check.error.isEmpty(), qPrintable(typed));
        QVERIFY2(check.error.contains(error), qPrintable(check.error));
    }
}

void TestConnectionCheck::checkCaFile_data()
{
    QTest::addColumn<QByteArray>("content"); // written to a file; "-" for no file at all
    QTest::addColumn<bool>("fit");
    // Empty content means no file is named at all, which counts as acceptable.
    QTest::newRow("no file named") << QByteArray() << true;
    QTest::newRow("missing file") << QByteArray("-") << false;
    QTest::newRow("not a certificate") << QByteArray("hello\n") << false;
}

void TestConnectionCheck::checkCaFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, fit);
    QString path;
    // "-" names a path inside the directory that is never created.
    if (content == "-") {
        path = dir.filePath(QStringLiteral("absent.pem"));
    } else if (!content.isEmpty()) {
        path = dir.filePath(QStringLiteral("ca.pem"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // An empty result means the CA setting is acceptable; otherwise the result holds the reason.
    QCOMPARE(Protocol::checkCaFile(path).isEmpty(), fit);
}

void TestConnectionCheck::failureLine_namesAddressAndReason_data()
{
    // err holds a QNetworkReply error code as an int, and status an HTTP status.
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError) << 0 << "连接被拒绝";
    QTest::newRow("unknown host") << int(QNetworkReply::HostNotFoundError) << 0 << "找不到";
    QTest::newRow("time-out") << int(QNetworkReply::OperationCanceledError) << 0 << "超时";
    QTest::newRow("404") << int(QNetworkReply::ContentNotFoundError) << 0 << "404";
    QTest::newRow("503") << int(QNetworkReply::ServiceUnavailableError) << 0 << "503";
    QTest::newRow("other 5xx") << int(QNetworkReply::UnknownServerError) << 0 << "5xx";
    QTest::newRow("proxy") << int(QNetworkReply::ProxyNotFoundError) << 0 << "代理";
    // With err 0, the reason comes from the status, here 302.
    QTest::newRow("redirect") << 0 << 302 << "HTTP 302";
    // An unknown error code is shown by its number.
    QTest::newRow("unlisted code") << 12345 << 0 << "12345";
}

void TestConnectionCheck::failureLine_namesAddressAndReason()
{
    QFETCH(int, err);
    QFETCH(int, status);
    QFETCH(QString, reason);
    const QString line = Protocol::failureLine(QStringLiteral("http://127.0.0.1:1"), err, status);
    // Each line opens by naming the address it is about.
    QVERIFY2(line.startsWith(QStringLiteral("地址 http://127.0.0.1:1：")), qPrintable(line));
    QVERIFY2(line.contains(reason), qPrintable(line));
    // An empty address produces the not-set wording instead.
    QVERIFY(Protocol::failureLine(QString(), err, status).contains(QStringLiteral("未设置")));
}

void TestConnectionCheck::evaluateReachability_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("text");
    // Codes "3" and "0" both count as reachable: a reply shaped like the service's envelope shows
    // the service is there, even one reporting a missing parameter.
    QTest::newRow("envelope") << 0 << 200 << QByteArray(R"({"code":"3","msg":"缺少参数：source"})") << true
                              << "连接正常";
    QTest::newRow("envelope code 0") << 0 << 200 << QByteArray(R"({"code":"0"})") << true << "连接正常";
    QTest::newRow("web page") << 0 << 200 << QByteArray("<html></html>") << false << "不是收款服务";
    // JSON without a code field is treated like a web page.
    QTest::newRow("json without code") << 0 << 200 << QByteArray(R"({"ok":true})") << false << "不是收款服务";
    QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError) << 0 << QByteArray() << false
                             << "连接被拒绝";
    QTest::newRow("certificate") << int(QNetworkReply::SslHandshakeFailedError) << 0 << QByteArray() << false
                                 << "证书";
    // A redirect is not taken as success; its status is reported.
    QTest::newRow("redirect") << 0 << 302 << QByteArray() << false << "HTTP 302";
}

void TestConnectionCheck::evaluateReachability()
{
    QFETCH(int, err);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, reachable);
    QFETCH(QString, text);
    const Protocol::Reachability result = Protocol::evaluateReachability(err, status, body);
    QCOMPARE(result.reachable, reachable);
    QVERIFY2(result.text.contains(text), qPrintable(result.text));
}

std::optional<Protocol::Reachability> TestConnectionCheck::tryConnection(const QString& domain)
{
    // Written by the callback, which runs from the event loop while qWaitFor spins it.
    std::optional<Protocol::Reachability> outcome;
    Protocol::testConnection(domain, QString(),
                             [&outcome](const Protocol::Reachability& result) { outcome = result; });
    // Empty when no answer came in time: the caller fails on it.
    static_cast<void>(QTest::qWaitFor([&outcome] { return outcome.has_value(); }, 10000));
    return outcome;
}

void TestConnectionCheck::testConnection_data()
{
    QTest::addColumn<QString>("loginPath"); // scripted on the server; empty: none (404)
    QTest::addColumn<bool>("closedPort");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("text");
    QTest::newRow("merchant service") << "/api/login" << false << true << "连接正常";
    QTest::newRow("no login path") << "" << false << false << "404";
    // The refused row scripts no reply, since nothing listens on the closed port.
    QTest::newRow("refused port") << "" << true << false << "连接被拒绝";
}

void TestConnectionCheck::testConnection()
{
    QFETCH(QString, loginPath);
    QFETCH(bool, closedPort);
    QFETCH(bool, reachable);
    QFETCH(QString, text);
    // A server per row, so its request log holds only this row's traffic.
    TestHttpServer local;
    if (!loginPath.isEmpty()) {
        local.setReply(loginPath, CannedReply::ok(R"({"code":"3","msg":"缺少参数：source"})"));
    }
    // closedPort() supplies a port with no listener, which produces a refused connection.
    const QString domain = closedPort
                               ? QStringLiteral("http://127.0.0.1:%1").arg(TestHttpServer::closedPort())
                               : local.baseUrl();
    const std::optional<Protocol::Reachability> result = tryConnection(domain);
    QVERIFY(result);
    QCOMPARE(result->reachable, reachable);
    QVERIFY2(result->text.contains(text), qPrintable(result->text));
    if (!closedPort) {
        // The login path, asked without any account.
        QCOMPARE(local.requests(), QStringList{QStringLiteral("/api/login")});
    }
}

void TestConnectionCheck::testConnection_storesNothing()
{
    // A stored domain that must stay untouched while another address is tested.
    Config::set(QStringLiteral("api/domain"), QStringLiteral("http://127.0.0.1:1"));
    // Envelope code "0" makes the shared server answer like a merchant service.
    server->setReply(QStringLiteral("/api/login"), CannedReply::ok(R"({"code":"0"})"));
    const std::optional<Protocol::Reachability> result = tryConnection(server->baseUrl());
    QVERIFY(result && result->reachable);
    QCOMPARE(Config::get(QStringLiteral("api/domain")), QStringLiteral("http://127.0.0.1:1"));
    // The check must not leave a CA path behind either.
    QCOMPARE(Config::get(QStringLiteral("api/cafile")), QString());
}

QTEST_GUILESS_MAIN(TestConnectionCheck)
#include "tst_connectioncheck.moc"
