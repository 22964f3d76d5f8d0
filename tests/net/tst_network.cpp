// The request layer against a scripted server on 127.0.0.1: each outcome reduces to
// (err, status, body), the callback runs once and later, and the reply is released.
#include "net/network.h"
#include "testhttpserver.h"

#include <QNetworkReply>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

class TestNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void outcomes_data();
    void outcomes();
    void concurrentRequests_eachCallbackOnce();
    void transferTimeout_fromSettings_data();
    void transferTimeout_fromSettings();

private:
    void writeTimeout(const QString& value);

    QTemporaryDir dir;
};

namespace {

struct Call
{
    int count = 0;
    int err = -1;
    int status = -1;
    QByteArray body;
};

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

void TestNetwork::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(QDir::setCurrent(dir.path()));
    writeTimeout(QStringLiteral("1"));
}

// Written through QSettings, the store's own cache, so that a rewrite within the file system's
// time-stamp granularity is never mistaken for the content read before.
void TestNetwork::writeTimeout(const QString& value)
{
    QSettings conf(QStringLiteral("conf.ini"), QSettings::IniFormat);
    if (value.isNull()) {
        conf.remove(QStringLiteral("api/timeout"));
    } else {
        conf.setValue(QStringLiteral("api/timeout"), value);
    }
}

void TestNetwork::outcomes_data()
{
    QTest::addColumn<QString>("target"); // a path on the scripted server, or a whole URL
    QTest::addColumn<int>("replyStatus");
    QTest::addColumn<QByteArray>("replyBody");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("err"); // -1: any non-zero code
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    const QByteArray json = R"({"code":"0"})";
    QTest::newRow("200") << "/ok" << 200 << json << false << 0 << 200 << json;
    QTest::newRow("200 empty") << "/ok" << 200 << QByteArray() << false << 0 << 200 << QByteArray();
    QTest::newRow("204") << "/ok" << 204 << QByteArray() << false << 0 << 204 << QByteArray();
    QTest::newRow("302 not followed") << "/ok" << 302 << json << false << 0 << 302 << QByteArray();
    QTest::newRow("404") << "/ok" << 404 << json << false << int(QNetworkReply::ContentNotFoundError) << 0
                         << QByteArray();
    QTest::newRow("500") << "/ok" << 500 << json << false << int(QNetworkReply::InternalServerError) << 0
                         << QByteArray();
    QTest::newRow("never answers: time-out")
        << "/ok" << 200 << json << true << int(QNetworkReply::OperationCanceledError) << 0 << QByteArray();
    QTest::newRow("refused connection")
        << QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort()) << 0 << QByteArray() << false
        << int(QNetworkReply::ConnectionRefusedError) << 0 << QByteArray();
    QTest::newRow("host does not resolve")
        << "http://nonexistent.invalid/" << 0 << QByteArray() << false << -1 << 0 << QByteArray();
    QTest::newRow("no scheme (api/domain missing)")
        << "/api/out?token=t" << 0 << QByteArray() << false << -1 << 0 << QByteArray();
}

void TestNetwork::outcomes()
{
    QFETCH(QString, target);
    QFETCH(int, replyStatus);
    QFETCH(QByteArray, replyBody);
    QFETCH(bool, silent);
    QFETCH(int, err);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    TestHttpServer server;
    QVERIFY(server.isListening());
    server.setReply(QStringLiteral("/ok"),
                    silent ? CannedReply::never() : CannedReply{replyStatus, replyBody});
    server.setReply(QStringLiteral("/moved"), CannedReply::ok("moved"));
    const bool local = target.startsWith(QLatin1String("/ok"));
    const QString url = local ? server.baseUrl() + target : target;

    Network* network = Network::instance();
    Call call;
    network->get(url, [&call](int e, int s, const QByteArray& b) {
        ++call.count;
        call.err = e;
        call.status = s;
        call.body = b;
    });
    QCOMPARE(call.count, 0); // never inside get
    QTRY_COMPARE_WITH_TIMEOUT(call.count, 1, 20000);
    if (err < 0) {
        QVERIFY2(call.err > 0, qPrintable(QString::number(call.err)));
    } else {
        QCOMPARE(call.err, err);
    }
    QCOMPARE(call.status, status);
    QCOMPARE(call.body, body);
    QCOMPARE(network->inFlight(), 0);
    QTRY_COMPARE(network->liveReplies(), 0);
    QCOMPARE(call.count, 1);
    if (local) {
        QCOMPARE(server.requests(), QStringList{target}); // a redirect is not followed
    }
}

void TestNetwork::concurrentRequests_eachCallbackOnce()
{
    TestHttpServer server;
    server.setReply(QStringLiteral("/a"), CannedReply::held("a"));
    server.setReply(QStringLiteral("/b"), CannedReply::ok("b"));
    Network* network = Network::instance();
    QStringList order;
    network->get(server.baseUrl() + "/a",
                 [&order](int, int, const QByteArray& b) { order << QString::fromLatin1(b); });
    network->get(server.baseUrl() + "/b",
                 [&order](int, int, const QByteArray& b) { order << QString::fromLatin1(b); });
    QCOMPARE(network->inFlight(), 2);
    // Callbacks run in the order the replies finish, not the order sent.
    QTRY_COMPARE(order, QStringList{"b"});
    QTRY_COMPARE(server.heldCount(), 1);
    server.releaseHeld();
    QTRY_COMPARE(order, QStringList({"b", "a"}));
    QCOMPARE(network->inFlight(), 0);
}

void TestNetwork::transferTimeout_fromSettings_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("ms");
    QTest::newRow("absent") << QString() << 15000;
    QTest::newRow("one second") << "1" << 1000;
    QTest::newRow("fraction") << "2.5" << 2500;
    QTest::newRow("zero") << "0" << 15000;
    QTest::newRow("negative") << "-3" << 15000;
    QTest::newRow("not a number") << "soon" << 15000;
    QTest::newRow("huge") << "1e12" << std::numeric_limits<int>::max();
}

void TestNetwork::transferTimeout_fromSettings()
{
    QFETCH(QString, value);
    QFETCH(int, ms);
    writeTimeout(value);
    QCOMPARE(Network::transferTimeoutMs(), ms);
    writeTimeout(QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestNetwork)
#include "tst_network.moc"
