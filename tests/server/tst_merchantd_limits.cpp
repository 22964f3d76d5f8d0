// What a hostile or careless client can do to the service's HTTP layer, over raw loopback sockets:
// oversized and malformed requests, slow clients, too many connections, a second server on the
// same port, and password guessing from one address while the cashier logs in from another.

#include "merchantdfixture.h"

#include "merchantd/admin.h"
#include "merchantd/throttle.h"

#include <QtTest>

#include <sys/socket.h>
#include <unistd.h>

using testing::HttpReply;
using testing::ServerFixture;

namespace {

const char kUser[] = "cashier";
const char kPassword[] = "s3cret!";

// One client socket from a chosen loopback address; every read gives up after a bound.
class RawClient
{
public:
    RawClient(int port, const char* from = "127.0.0.1")
    {
        fd_ = testing::connectFrom(port, from, &connected_);
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }

    // False once the server has stopped taking bytes (it answered and closed).
    bool send(const QByteArray& bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n =
                ::send(fd_, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    // Everything until the server closes (or the read bound passes).
    QByteArray readAll()
    {
        QByteArray all;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return all;
            all.append(buffer, static_cast<int>(n));
        }
    }

    // One response on a connection that stays open: its head and Content-Length bytes of body.
    QByteArray readOne()
    {
        QByteArray all;
        char buffer[4096];
        for (;;) {
            const int head = all.indexOf("\r\n\r\n");
            if (head >= 0) {
                const int at = all.toLower().indexOf("content-length: ");
                const int length = at < 0 ? 0 : all.mid(at + 16, all.indexOf("\r\n", at) - at - 16).toInt();
                if (all.size() >= head + 4 + length)
                    return all;
            }
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return all;
            all.append(buffer, static_cast<int>(n));
        }
    }

    // True when the server closed the connection without a byte.
    bool closedSilently()
    {
        char c;
        return ::recv(fd_, &c, 1, 0) == 0;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

int statusOf(const QByteArray& response)
{
    const QList<QByteArray> head = response.left(response.indexOf("\r\n")).split(' ');
    return head.size() >= 2 ? head.at(1).toInt() : 0;
}

HttpReply replyOf(const QByteArray& response)
{
    HttpReply reply;
    reply.status = statusOf(response);
    const int split = response.indexOf("\r\n\r\n");
    reply.body = split < 0 ? QByteArray() : response.mid(split + 4);
    reply.json = QJsonDocument::fromJson(reply.body).object();
    return reply;
}

// One GET with "Connection: close" from a chosen address.
HttpReply getFrom(int port, const char* from, const std::string& target)
{
    RawClient client(port, from);
    client.send(
        QByteArray::fromStdString("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    return replyOf(client.readAll());
}

std::string feedTarget(const std::string& token, int serviceId)
{
    return "/api/broad?token=" + token + "&serviceId=" + std::to_string(serviceId);
}

} // namespace

class TestMerchantdLimits final : public QObject
{
    Q_OBJECT

private slots:
    void oversizedOrMalformedRequestsAreRefusedAndClosed_data();
    void oversizedOrMalformedRequestsAreRefusedAndClosed();
    void slowClientIsCutAtTheDeadlineWithoutHoldingOthers();
    void connectionsAreCappedPerAddressAndInTotal();
    void secondServerOnThePortFailsWithAddressInUse();
    void logEscapesClientBytes();
    void logField_escapes_data();
    void logField_escapes();
    void queryParams_decodeAndKeepRepeats();
    void guessesFromOneAddressNeverLockOutAnother();
    void sprayingManyNamesSlowsTheSprayer();
    void throttle_manyAddressesNeverLockOutTheCashier();
    void throttle_slowGuesserNeverLocksOutTheCashier();
    void throttle_sprayerAtTheCashiersAddress();
    void throttle_capacityBoundsMemory();
    void manyGuessingAddressesNeverLockOutTheCashier();
    void placeHoldersMakeRoomForAPoller();
    void firstRequestHasAShortDeadline();
    void oneAddressCannotFillTheLoginQueue();
    void connectionEndsAfterItsRequestLimit();
    void requestLogIsRatedPerAddress();
};

void TestMerchantdLimits::oversizedOrMalformedRequestsAreRefusedAndClosed_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    const QByteArray get = "GET /api/ping HTTP/1.1\r\nHost: x\r\n";
    QByteArray manyFields = get;
    for (int i = 0; i < 100; ++i)
        manyFields += "X-F" + QByteArray::number(i) + ": 1\r\n";
    QTest::newRow("40 KB of one header") << get + "X-Pad: " + QByteArray(40 * 1024, 'a') + "\r\n\r\n" << 431;
    QTest::newRow("100 header fields") << manyFields + "\r\n" << 431;
    QTest::newRow("GET announcing a 400 MB body")
        << get + "Content-Length: 400000000\r\n\r\n" + QByteArray(1000, 'b') << 413;
    QTest::newRow("chunked body") << get + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n" << 413;
    QTest::newRow("POST with a body")
        << QByteArray("POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc") << 413;
    QTest::newRow("DELETE") << QByteArray("DELETE /api/out HTTP/1.1\r\nHost: x\r\n\r\n") << 405;
    QTest::newRow("garbage request line") << QByteArray("\x01\x02 nonsense\r\n\r\n") << 400;
    QTest::newRow("bad HTTP version") << QByteArray("GET /api/ping HTTP/9.9x\r\n\r\n") << 400;
}

void TestMerchantdLimits::oversizedOrMalformedRequestsAreRefusedAndClosed()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    ServerFixture server;
    QVERIFY(server.ok());
    server.addAccount(kUser, kPassword);
    int cursor = 0;
    const std::string token = server.login(kUser, kPassword, &cursor);
    {
        RawClient client(server.port());
        QVERIFY(client.connected());
        client.send(request);
        const QByteArray response = client.readAll(); // ends because the server closes
        const HttpReply reply = replyOf(response);
        QCOMPARE(reply.status, status);
        QVERIFY2(response.contains("Connection: close"), response.constData());
        QVERIFY(!reply.json.value(QStringLiteral("msg")).toString().isEmpty());
    }
    QCOMPARE(server.get(feedTarget(token, cursor)).code(), QStringLiteral("0"));
}

void TestMerchantdLimits::slowClientIsCutAtTheDeadlineWithoutHoldingOthers()
{
    ServerFixture server(3600, [](merchantd::HttpOptions& o) {
        o.threads = 1; // one I/O thread: a slow client must not hold it
        o.limits.requestDeadline = std::chrono::milliseconds(300);
    });
    QVERIFY(server.ok());
    RawClient slow(server.port());
    QVERIFY(slow.send("GET /api/ping HTTP/1.1\r\nHo"));
    // Another client is served while the slow one is still inside its request.
    QCOMPARE(server.get("/api/ping").code(), QStringLiteral("0"));
    // The slow request is cut at its deadline however it trickles on.
    QVERIFY(slow.closedSilently());
    QTRY_VERIFY(server.log().filter(QStringLiteral("dropped 127.0.0.1: request not complete")).size() == 1);
}

void TestMerchantdLimits::connectionsAreCappedPerAddressAndInTotal()
{
    ServerFixture server(3600, [](merchantd::HttpOptions& o) {
        o.limits.maxConnectionsPerAddress = 3;
        o.limits.maxConnections = 5;
    });
    QVERIFY(server.ok());
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<RawClient>(server.port(), "127.0.0.2"));
        QVERIFY(idle.back()->connected());
    }
    const QByteArray ping = "GET /api/ping HTTP/1.1\r\nHost: x\r\n\r\n";
    // Each accepted connection answers (and stays open), so the server has counted it.
    for (auto& c : idle) {
        QVERIFY(c->send(ping));
        QCOMPARE(replyOf(c->readOne()).status, 200);
    }
    RawClient fourth(server.port(), "127.0.0.2");
    QVERIFY(fourth.closedSilently());
    // Other addresses still get in, up to the total.
    RawClient other(server.port(), "127.0.0.3");
    QVERIFY(other.send(ping));
    QCOMPARE(replyOf(other.readOne()).status, 200);
    RawClient last(server.port(), "127.0.0.4");
    QVERIFY(last.send(ping));
    QCOMPARE(replyOf(last.readOne()).status, 200);
    RawClient overTotal(server.port(), "127.0.0.5");
    QVERIFY(overTotal.closedSilently());
    // Places come back when connections go.
    idle.clear();
    QTRY_COMPARE(getFrom(server.port(), "127.0.0.2", "/api/ping").code(), QStringLiteral("0"));
}

void TestMerchantdLimits::secondServerOnThePortFailsWithAddressInUse()
{
    ServerFixture server;
    QVERIFY(server.ok());
    merchantd::ServiceConfig config;
    config.key = testing::testKey();
    merchantd::Service service(server.store(), config);
    merchantd::HttpOptions options;
    options.port = server.port();
    merchantd::HttpServer second(service, options);
    QCOMPARE(second.bind(), -1);
    QCOMPARE(QString::fromStdString(second.error()), QStringLiteral("address in use"));
}

void TestMerchantdLimits::logEscapesClientBytes()
{
    ServerFixture server;
    QVERIFY(server.ok());
    RawClient client(server.port());
    client.send("GET /api/\x9b\x33\x31m\\x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QCOMPARE(replyOf(client.readAll()).status, 404);
    QTRY_COMPARE(server.log().size(), 1);
    QCOMPARE(server.log().at(0).section(QLatin1Char(' '), 0, 3),
             QStringLiteral("GET /api/\\x9b31m\\x5cx 404 code=404"));
}

void TestMerchantdLimits::logField_escapes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("max");
    QTest::addColumn<QByteArray>("logged");
    QTest::newRow("plain") << QByteArray("GET") << 16 << QByteArray("GET");
    QTest::newRow("empty") << QByteArray() << 16 << QByteArray("-");
    QTest::newRow("terminal escape") << QByteArray("G\x1b[2JT") << 16 << QByteArray("G\\x1b[2JT");
    QTest::newRow("newline and blank") << QByteArray("a\nb c") << 16 << QByteArray("a\\x0ab\\x20c");
    QTest::newRow("backslash") << QByteArray("a\\b") << 16 << QByteArray("a\\x5cb");
    QTest::newRow("utf-8") << QByteArray("\xe6\x94\xb6") << 16 << QByteArray("\\xe6\\x94\\xb6");
    QTest::newRow("cut") << QByteArray("abcdefgh") << 4 << QByteArray("abcd...");
}

void TestMerchantdLimits::logField_escapes()
{
    QFETCH(QByteArray, text);
    QFETCH(int, max);
    QFETCH(QByteArray, logged);
    QCOMPARE(QByteArray::fromStdString(merchantd::logField(text.toStdString(), static_cast<size_t>(max))),
             logged);
}

void TestMerchantdLimits::queryParams_decodeAndKeepRepeats()
{
    const merchantd::Params p = merchantd::queryParams("/x?a=1%202&a=3+4&b=%zz&c&=5&d=1=2");
    QCOMPARE(p.count("a"), size_t(2));
    QCOMPARE(p.lower_bound("a")->second, std::string("1 2"));
    QCOMPARE(std::next(p.lower_bound("a"))->second, std::string("3 4"));
    QCOMPARE(p.find("b")->second, std::string("%zz"));
    QCOMPARE(p.find("c")->second, std::string());
    QCOMPARE(p.find("")->second, std::string("5"));
    QCOMPARE(p.find("d")->second, std::string("1=2"));
}

void TestMerchantdLimits::guessesFromOneAddressNeverLockOutAnother()
{
    ServerFixture server;
    QVERIFY(server.ok());
    server.addAccount(kUser, kPassword);
    const std::string wrong = ServerFixture::loginTarget(kUser, "guess");
    const std::string right = ServerFixture::loginTarget(kUser, kPassword);
    // A guesser at 127.0.0.2 keeps trying, every time its cool-down ends, for hours.
    for (int round = 0; round < 40; ++round) {
        const QString code = getFrom(server.port(), "127.0.0.2", wrong).code();
        QVERIFY2(code == QStringLiteral("1005") || code == QStringLiteral("1006"), qPrintable(code));
        server.advance(301);
        // The cashier at 127.0.0.1 logs in at once every time.
        QCOMPARE(getFrom(server.port(), "127.0.0.1", right).code(), QStringLiteral("0"));
    }
    // The guesser itself is slowed down, even with the right password.
    for (int i = 0; i < 4; ++i)
        getFrom(server.port(), "127.0.0.2", wrong);
    QCOMPARE(getFrom(server.port(), "127.0.0.2", right).code(), QStringLiteral("1006"));
    QCOMPARE(getFrom(server.port(), "127.0.0.1", right).code(), QStringLiteral("0"));
}

void TestMerchantdLimits::sprayingManyNamesSlowsTheSprayer()
{
    ServerFixture server;
    QVERIFY(server.ok());
    server.addAccount(kUser, kPassword);
    // One guess per name never reaches a name's own limit; the address's limit stops it.
    QString last;
    int tried = 0;
    for (; tried < 40 && last != QStringLiteral("1006"); ++tried)
        last = getFrom(server.port(), "127.0.0.2",
                       ServerFixture::loginTarget("name" + std::to_string(tried), "password1"))
                   .code();
    QCOMPARE(last, QStringLiteral("1006"));
    QVERIFY(tried > 3); // not the per-name limit
    QCOMPARE(getFrom(server.port(), "127.0.0.2", ServerFixture::loginTarget(kUser, kPassword)).code(),
             QStringLiteral("1006"));
    QCOMPARE(getFrom(server.port(), "127.0.0.1", ServerFixture::loginTarget(kUser, kPassword)).code(),
             QStringLiteral("0"));
}

// 70 addresses guess three times each (22 s), then fresh addresses guess once a second for a
// minute while the cashier, who never failed at their own address, logs in every two seconds.
void TestMerchantdLimits::throttle_manyAddressesNeverLockOutTheCashier()
{
    merchantd::LoginThrottle throttle;
    std::int64_t now = 1000000;
    int guesses = 0;
    auto guess = [&](const std::string& address) {
        if (throttle.waitMs("cashier", address, now) > 0)
            return;
        throttle.failed("cashier", address, now);
        ++guesses;
    };
    for (int round = 0; round < 3; ++round) {
        for (int a = 0; a < 70; ++a) {
            guess("192.0.2." + std::to_string(a));
            now += 105;
        }
    }
    int accepted = 0;
    for (int second = 0; second < 60; ++second) {
        guess("198.51.100." + std::to_string(second));
        // And the addresses that failed before try again: the name's rate holds them back.
        guess("192.0.2." + std::to_string(second));
        if (second % 2 == 0 && throttle.waitMs("cashier", "10.0.0.5", now) == 0)
            ++accepted;
        now += 1000;
    }
    QCOMPARE(accepted, 30);
    // 210 + 60 fresh addresses' first guesses; beyond that the rate (200 in 15 minutes) allows
    // only what leaked away in the 82 s.
    QVERIFY2(guesses <= 210 + 60 + 20, qPrintable(QString::number(guesses)));
    QVERIFY(throttle.waitMs("cashier", "192.0.2.1", now) > 0);
    QCOMPARE(throttle.waitMs("other", "192.0.2.1", now), std::int64_t(0));
}

// One address guesses every five minutes for 17 hours; the cashier elsewhere is never refused.
void TestMerchantdLimits::throttle_slowGuesserNeverLocksOutTheCashier()
{
    merchantd::LoginThrottle throttle;
    std::int64_t now = 1000000;
    int refused = 0;
    for (int i = 0; i < 205; ++i) {
        if (throttle.waitMs("cashier", "203.0.113.7", now) == 0)
            throttle.failed("cashier", "203.0.113.7", now);
        now += 150000;
        refused += throttle.waitMs("cashier", "10.0.0.5", now) > 0;
        now += 150000;
    }
    QCOMPARE(refused, 0);
}

// Sprayed names from the shop's own address (on a loopback service every client is 127.0.0.1):
// the cashier who logged in there before is not held back; a name never used there is.
void TestMerchantdLimits::throttle_sprayerAtTheCashiersAddress()
{
    merchantd::ThrottlePolicy policy;
    merchantd::LoginThrottle throttle(policy);
    std::int64_t now = 1000000;
    throttle.succeeded("cashier", "127.0.0.1", now);
    for (int i = 0; i < policy.perAddress.freeFailures + 5; ++i)
        throttle.failed("name" + std::to_string(i), "127.0.0.1", now += 100);
    QVERIFY(throttle.waitMs("newcomer", "127.0.0.1", now) > 0);
    QCOMPARE(throttle.waitMs("cashier", "127.0.0.1", now), std::int64_t(0));
    for (int i = 0; i < 5; ++i)
        throttle.failed("cashier", "127.0.0.1", now += 100);
    QVERIFY(throttle.waitMs("cashier", "127.0.0.1", now) > 0); // its own failures still count
}

// Failures from ever new addresses and names fill the tables only up to their capacity.
void TestMerchantdLimits::throttle_capacityBoundsMemory()
{
    merchantd::ThrottlePolicy policy;
    policy.capacity = 50;
    merchantd::LoginThrottle throttle(policy);
    std::int64_t now = 1000000;
    for (int i = 0; i < 1000; ++i) {
        const std::string n = std::to_string(i);
        throttle.failed("name" + n, "10.0." + n, now += 10);
        throttle.succeeded("user" + n, "10.1." + n, now);
    }
    QVERIFY2(throttle.remembered() <= 4 * policy.capacity,
             qPrintable(QString::number(throttle.remembered())));
    // The newest keys are the ones kept: the quietest make room, not the one put in last, so a
    // key some forty newer keys followed still holds its failure.
    for (int i = 0; i < policy.perAddressAndName.freeFailures; ++i)
        throttle.failed("name960", "10.0.960", now);
    QVERIFY(throttle.waitMs("name960", "10.0.960", now) > 0);
    for (int i = 0; i < policy.perAddressAndName.freeFailures; ++i)
        throttle.failed("name999", "10.0.999", now);
    QVERIFY(throttle.waitMs("name999", "10.0.999", now) > 0);
}

// The first scenario over HTTP: 70 loopback addresses guess three times each, then the
// cashier logs in from 127.0.0.1, and fresh addresses guess once each in between.
void TestMerchantdLimits::manyGuessingAddressesNeverLockOutTheCashier()
{
    ServerFixture server;
    QVERIFY(server.ok());
    server.addAccount(kUser, kPassword);
    const std::string wrong = ServerFixture::loginTarget(kUser, "guess");
    const std::string right = ServerFixture::loginTarget(kUser, kPassword);
    for (int round = 0; round < 3; ++round) {
        for (int a = 1; a <= 70; ++a) {
            const std::string from = "127.0.1." + std::to_string(a);
            const QString code = getFrom(server.port(), from.c_str(), wrong).code();
            QVERIFY2(code == QStringLiteral("1005") || code == QStringLiteral("1006"), qPrintable(code));
        }
    }
    for (int a = 1; a <= 10; ++a) {
        const std::string fresh = "127.0.2." + std::to_string(a);
        QCOMPARE(getFrom(server.port(), fresh.c_str(), wrong).code(), QStringLiteral("1005"));
        server.advance(1);
        QCOMPARE(getFrom(server.port(), "127.0.0.1", right).code(), QStringLiteral("0"));
    }
    // A guessing address is held back by the name's rate, even with the right password.
    QCOMPARE(getFrom(server.port(), "127.0.1.5", right).code(), QStringLiteral("1006"));
}

// The figures scaled down: 4 addresses hold every place (4 each of 16) with connections
// that never send a request; a poller that opens a connection per poll still gets every answer,
// and an established keep-alive connection is not the one dropped.
void TestMerchantdLimits::placeHoldersMakeRoomForAPoller()
{
    ServerFixture server(3600, [](merchantd::HttpOptions& o) {
        o.limits.maxConnections = 16;
        o.limits.maxConnectionsPerAddress = 4;
        o.limits.firstRequestDeadline = std::chrono::milliseconds(20000);
    });
    QVERIFY(server.ok());
    const QByteArray ping = "GET /api/ping HTTP/1.1\r\nHost: x\r\n\r\n";
    RawClient established(server.port(), "127.0.0.9");
    QVERIFY(established.send(ping));
    QCOMPARE(replyOf(established.readOne()).status, 200);
    std::vector<std::unique_ptr<RawClient>> holders;
    for (int a = 1; a <= 4; ++a) {
        const std::string from = "127.0.3." + std::to_string(a);
        for (int i = 0; i < 4; ++i)
            holders.push_back(std::make_unique<RawClient>(server.port(), from.c_str()));
    }
    int answered = 0;
    for (int poll = 0; poll < 20; ++poll)
        answered += getFrom(server.port(), "127.0.0.1", "/api/ping").code() == QStringLiteral("0");
    QCOMPARE(answered, 20);
    QVERIFY(established.send(ping));
    QCOMPARE(replyOf(established.readOne()).status, 200);
}

void TestMerchantdLimits::firstRequestHasAShortDeadline()
{
    ServerFixture server(3600, [](merchantd::HttpOptions& o) {
        o.limits.firstRequestDeadline = std::chrono::milliseconds(300);
        o.limits.idleTimeout = std::chrono::milliseconds(20000);
    });
    QVERIFY(server.ok());
    const QByteArray ping = "GET /api/ping HTTP/1.1\r\nHost: x\r\n\r\n";
    RawClient established(server.port());
    QVERIFY(established.send(ping));
    QCOMPARE(replyOf(established.readOne()).status, 200);
    RawClient holder(server.port(), "127.0.0.2");
    QVERIFY(holder.closedSilently()); // within the read bound of 10 s, so well before the idle time-out
    QTRY_VERIFY(
        !server.log().filter(QStringLiteral("dropped 127.0.0.2: no request within the deadline")).isEmpty());
    // A connection that has sent its first request idles on under the longer time-out.
    QVERIFY(established.send(ping));
    QCOMPARE(replyOf(established.readOne()).status, 200);
}

// 64 logins from one address made every other address's login wait for 503: scaled to a queue of
// 8, one address sends 8 slow logins at once; it keeps its share and the cashier is served.
void TestMerchantdLimits::oneAddressCannotFillTheLoginQueue()
{
    ServerFixture server(3600, [](merchantd::HttpOptions& o) {
        o.loginThreads = 1;
        o.limits.maxPendingLogins = 8;
        o.limits.maxPendingLoginsPerAddress = 2;
    });
    QVERIFY(server.ok());
    server.addAccount(kUser, kPassword);
    merchantd::Account slow = merchantd::newClerkAccount("slow", "", "pw", 300000); // a costly hash
    std::optional<merchantd::Merchant> merchant;
    QVERIFY(server.store().findMerchant("", merchant) && merchant);
    slow.merchantId = merchant->id;
    std::int64_t id = 0;
    QVERIFY(server.store().addAccount(slow, id));
    const QByteArray login = QByteArray::fromStdString("GET " + ServerFixture::loginTarget("slow", "pw") +
                                                       " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    std::vector<std::unique_ptr<RawClient>> flood;
    for (int i = 0; i < 8; ++i) {
        flood.push_back(std::make_unique<RawClient>(server.port(), "127.0.4.1"));
        QVERIFY(flood.back()->send(login));
    }
    QCOMPARE(getFrom(server.port(), "127.0.0.1", ServerFixture::loginTarget(kUser, kPassword)).code(),
             QStringLiteral("0"));
    int busy = 0;
    for (auto& c : flood)
        busy += replyOf(c->readAll()).status == 503;
    QVERIFY2(busy >= 8 - 2 - 1, qPrintable(QString::number(busy))); // one may have finished already
}

// A keep-alive connection answers its limit of requests, says so in the last and is closed.
void TestMerchantdLimits::connectionEndsAfterItsRequestLimit()
{
    ServerFixture server(3600, [](merchantd::HttpOptions& o) { o.limits.maxRequestsPerConnection = 3; });
    QVERIFY(server.ok());
    const QByteArray ping = "GET /api/ping HTTP/1.1\r\nHost: x\r\n\r\n";
    RawClient client(server.port());
    for (int i = 1; i <= 3; ++i) {
        QVERIFY(client.send(ping));
        const QByteArray response = client.readOne();
        QCOMPARE(replyOf(response).status, 200);
        QCOMPARE(response.contains("Connection: close"), i == 3);
    }
    QVERIFY(!client.send(ping) || client.closedSilently());
}

// One client pipelining requests fills the log with at most its allowance a second, and the rest
// is counted in one line; another address's lines are all there.
void TestMerchantdLimits::requestLogIsRatedPerAddress()
{
    ServerFixture server(3600, [](merchantd::HttpOptions& o) { o.limits.logLinesPerAddressPerSecond = 5; });
    QVERIFY(server.ok());
    QByteArray burst;
    for (int i = 0; i < 200; ++i)
        burst += "GET /api/ping HTTP/1.1\r\nHost: x\r\n\r\n";
    burst += "GET /api/ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    RawClient flood(server.port(), "127.0.0.2");
    QVERIFY(flood.send(burst));
    QCOMPARE(flood.readAll().count("HTTP/1.1 200"), 201);
    QCOMPARE(getFrom(server.port(), "127.0.0.3", "/api/ping").code(), QStringLiteral("0"));
    const QStringList lines = server.log();
    // The 201 requests fall into one or two (rarely three) seconds of the service's clock.
    QVERIFY2(lines.filter(QStringLiteral("GET /api/ping")).size() <= 3 * 5 + 1, qPrintable(lines.join('\n')));
    // The count is logged with the next line of a later second.
    QTRY_VERIFY_WITH_TIMEOUT(
        (getFrom(server.port(), "127.0.0.3", "/api/ping"),
         !server.log()
              .filter(QRegularExpression(QStringLiteral("127\\.0\\.0\\.2: \\d+ log lines left out")))
              .isEmpty()),
        5000);
}

QTEST_GUILESS_MAIN(TestMerchantdLimits)
#include "tst_merchantd_limits.moc"
