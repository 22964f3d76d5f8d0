// The request layer against a scripted server on 127.0.0.1: each outcome reduces to
// (err, status, body), the callback runs once and later, and the reply is released.
#include "core/config.h"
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
    void endlessReply_stoppedWhileArriving_data();
    void endlessReply_stoppedWhileArriving();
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

// Answers every request with a body far longer than any reply (a gigabyte announced, or no length
// at all), written as fast as the client takes it; it hangs up after 512 MB, so that a client that
// reads on cannot take the machine's memory.
class EndlessServer final : public QTcpServer
{
public:
    explicit EndlessServer(bool announceLength) : announceLength(announceLength)
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { start(socket); });
                connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { more(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this] { ++hungUp; });
            }
        });
    }

    static constexpr qint64 limit = 512 * 1024 * 1024;
    qint64 written = 0;
    int hungUp = 0;

private:
    void start(QTcpSocket* socket)
    {
        if (!socket->property("started").toBool() && socket->readAll().contains("\r\n\r\n")) {
            socket->setProperty("started", true);
            socket->write(announceLength ? "HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n"
                                         : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        }
    }
    void more(QTcpSocket* socket)
    {
        if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() != 0) {
            return;
        }
        if (written >= limit) {
            socket->disconnectFromHost();
            return;
        }
        written += socket->write(QByteArray(64 * 1024, 'x'));
    }

    bool announceLength;
};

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
        << QStringLiteral("http://127.0.0.1:%1/x").arg(TestHttpServer::closedPort()) << 0 << QByteArray()
        << false << int(QNetworkReply::ConnectionRefusedError) << 0 << QByteArray();
    QTest::newRow("host does not resolve")
        << "http://nonexistent.invalid/" << 0 << QByteArray() << false << -1 << 0 << QByteArray();
    // A wrong address that serves a download must not fill the memory: the body is refused unread.
    const QByteArray largest(int(Network::maxReplyBytes), 'x');
    QTest::newRow("largest body taken") << "/ok" << 200 << largest << false << 0 << 200 << largest;
    QTest::newRow("longer body refused") << "/ok" << 200 << largest + 'x' << false
                                         << int(QNetworkReply::OperationCanceledError) << 0 << QByteArray();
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

void TestNetwork::endlessReply_stoppedWhileArriving_data()
{
    QTest::addColumn<bool>("announceLength");
    QTest::newRow("a gigabyte announced") << true;
    QTest::newRow("no length, until the server hangs up") << false;
}

void TestNetwork::endlessReply_stoppedWhileArriving()
{
    QFETCH(bool, announceLength);
    // Time enough for the whole 512 MB: only the limit can end the request early.
    writeTimeout(QStringLiteral("60"));
    EndlessServer server(announceLength);
    QVERIFY(server.isListening());
    Call call;
    Network::instance()->get(QStringLiteral("http://127.0.0.1:%1/feed?token=t").arg(server.serverPort()),
                             [&call](int e, int s, const QByteArray& b) {
                                 ++call.count;
                                 call.err = e;
                                 call.status = s;
                                 call.body = b;
                             });
    QTRY_COMPARE_WITH_TIMEOUT(call.count, 1, 20000);
    QCOMPARE(call.err, int(QNetworkReply::OperationCanceledError));
    QCOMPARE(call.body, QByteArray());
    // The client hung up instead of reading on: what the server got out (the socket buffers on
    // both sides included, 30-130 MB here) is short of what the server would have sent.
    QTRY_COMPARE(server.hungUp, 1);
    QVERIFY2(server.written < EndlessServer::limit, qPrintable(QString::number(server.written)));
    QTRY_COMPARE(Network::instance()->liveReplies(), 0);
    writeTimeout(QStringLiteral("1"));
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
    QCOMPARE(Config::timeoutMs(), ms);
    writeTimeout(QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestNetwork)
#include "tst_network.moc"
