// The merchant service over real HTTP on a free loopback port with a temporary database.

#include "merchantdfixture.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <functional>

#include <thread>
#include <vector>

using testing::HttpReply;
using testing::ServerFixture;

namespace {

// The account every test creates through the fixture with a cheap password hash.
const char kUser[] = "cashier";
const char kPassword[] = "s3cret!";

// Reads the "id" of each object in order; an object without one gives 0.
QList<int> ids(const QJsonArray& list)
{
    QList<int> out;
    for (const QJsonValue& v : list)
        out.append(v.toObject().value(QStringLiteral("id")).toInt());
    return out;
}

// Feed request. serviceId is the client's cursor: the newest payment id it has already seen.
std::string feedTarget(const std::string& token, int serviceId)
{
    return "/api/broad?token=" + token + "&serviceId=" + std::to_string(serviceId);
}

// Asks for one whole day. For 2026-05-02 that is startTime=2026-05-02%2000:00:00 and
// endTime=2026-05-02%2023:59:59, where %20 is the space between date and time.
std::string queryTarget(const std::string& token, const QDate& day, int pageNo, int pageSize)
{
    const std::string d = day.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    return "/api/query?token=" + token + "&startTime=" + d + "%2000:00:00&endTime=" + d +
           "%2023:59:59&pageNo=" + std::to_string(pageNo) + "&pageSize=" + std::to_string(pageSize);
}

// Every error reply has the same shape: HTTP status, code as decimal text, a Chinese message, data.
void verifyEnvelope(const HttpReply& reply)
{
    // The code must be a JSON string holding decimal digits, not a JSON number.
    QVERIFY2(reply.json.value(QStringLiteral("code")).isString(), reply.body.constData());
    bool numeric = false;
    reply.code().toInt(&numeric);
    QVERIFY(numeric);
    const QString msg = reply.json.value(QStringLiteral("msg")).toString();
    QVERIFY(!msg.isEmpty());
    // The message must hold at least one CJK character, U+4E00 to U+9FFF.
    QVERIFY(msg.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))));
    QVERIFY(reply.json.value(QStringLiteral("data")).isObject());
    // Lower-casing catches "SQL" in any case, so no database error text reaches the client.
    QVERIFY(!reply.body.toLower().contains("sql"));
}

} // namespace

class TestMerchantdHttp final : public QObject
{
    Q_OBJECT

private slots:
    void loginSucceedsWithTokenUserAndNewestPaymentAsCursor();
    void loginRefusals_data();
    void loginRefusals();
    void repeatedFailuresCoolDownThenRecover();
    void clockSetBackDoesNotLengthenACoolDown();
    void feedReportsNewPaymentsOnceNewestFirst();
    void feedTakesAtMostFiftyOldestFirst();
    void feedCursorBeyondTheNewestComesBack_data();
    void feedCursorBeyondTheNewestComesBack();
    void queryPagesNewestFirstWithLastPage();
    void queryOfEmptyDayIsLastPage();
    void logoutRefusesTokenAfterwards();
    void expiredTokenIsRefused();
    void endedSessionsAnswerAlike();
    void restartKeepsDataAndSessions();
    void badInput_data();
    void badInput();
    void concurrentPollsSeeEveryPaymentOnce();
    void logHasOneLinePerRequestWithoutSecrets();
};

// The fixture clock starts at 2026-05-03 10:00:00. The cursor must be the newest payment of the
// account that logs in.
void TestMerchantdHttp::loginSucceedsWithTokenUserAndNewestPaymentAsCursor()
{
    ServerFixture server;
    QVERIFY(server.ok());
    const std::int64_t account = server.addAccount(kUser, kPassword);
    server.pay(account);
    const std::int64_t newest = server.pay(account);
    // The other account's payment gets a higher id than newest, so a cursor taken across all
    // accounts would fail the serviceId check.
    const std::int64_t other = server.addAccount("other", "pw");
    server.pay(other); // another account's payment is not this one's cursor

    const HttpReply reply = server.get(ServerFixture::loginTarget(kUser, kPassword));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.code(), QStringLiteral("0"));
    const QJsonObject data = reply.data();
    QCOMPARE(data.value(QStringLiteral("serviceId")).toInt(), static_cast<int>(newest));
    // The token must be exactly 64 lowercase hex digits.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))
                .match(data.value(QStringLiteral("token")).toString())
                .hasMatch());
    const QJsonObject user = data.value(QStringLiteral("user")).toObject();
    QCOMPARE(user.value(QStringLiteral("id")).toInt(), static_cast<int>(account));
    QCOMPARE(user.value(QStringLiteral("username")).toString(), QString::fromUtf8(kUser));
    QCOMPARE(user.value(QStringLiteral("realname")).toString(), QStringLiteral("收银员cashier"));
    QCOMPARE(user.value(QStringLiteral("email")).toString(), QStringLiteral("cashier@example.com"));
    QCOMPARE(user.value(QStringLiteral("outId")).toInt(), 7);
    for (const char* key : {"userType", "qq", "mobile", "platform"})
        QVERIFY2(user.value(QLatin1String(key)).isString(), key);
    QVERIFY(user.value(QStringLiteral("outPlatform")).isDouble());

    // Two logins, two different sessions.
    QVERIFY(server.login(kUser, kPassword) != data.value(QStringLiteral("token")).toString().toStdString());
}

// Codes seen here: 1001 for a missing parameter, 1002 for a repeated one, 1003 for text that
// cannot be deciphered, 1004 for a wrong source and 1005 for wrong credentials. An unknown user
// and a wrong password give the same 1005.
void TestMerchantdHttp::loginRefusals_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("code");
    const std::string src = ServerFixture::hex("wotu");
    const std::string user = ServerFixture::hex(kUser);
    const std::string pw = ServerFixture::hex(kPassword);
    // The source is enciphered with a different key. It cannot be deciphered, so the reply is
    // 1003, not 1004.
    const std::string otherKey =
        merchantd::encipherParameter("wotu", credentialKey(QStringLiteral("another passphrase")).toLatin1());
    auto row = [](const char* name, const std::string& target, const char* code) {
        QTest::newRow(name) << QString::fromStdString(target) << QString::fromLatin1(code);
    };
    row("wrong password", ServerFixture::loginTarget(kUser, "wrong"), "1005");
    row("unknown user", ServerFixture::loginTarget("nobody", kPassword), "1005");
    // User names are compared case-sensitively: "Cashier" does not match "cashier".
    row("user name differs in case", ServerFixture::loginTarget("Cashier", kPassword), "1005");
    row("wrong source", ServerFixture::loginTarget(kUser, kPassword, "web"), "1004");
    row("source of another key", "/api/login?source=" + otherKey + "&username=" + user + "&password=" + pw,
        "1003");
    // Replaces the first two hex digits with 'z'.
    row("non-hex user name", "/api/login?source=" + src + "&username=zz" + user.substr(2) + "&password=" + pw,
        "1003");
    // A trailing '0' makes the hex length odd.
    row("odd hex", "/api/login?source=" + src + "&username=" + user + "0&password=" + pw, "1003");
    // 16 hex digits are 8 bytes, half a block.
    row("half a block", "/api/login?source=" + src + "&username=" + user.substr(0, 16) + "&password=" + pw,
        "1003");
    row("empty password", "/api/login?source=" + src + "&username=" + user + "&password=", "1003");
    row("plain text password", "/api/login?source=" + src + "&username=" + user + "&password=s3cret", "1003");
    row("missing password", "/api/login?source=" + src + "&username=" + user, "1001");
    row("missing source", "/api/login?username=" + user + "&password=" + pw, "1001");
    row("repeated user name",
        "/api/login?source=" + src + "&username=" + user + "&username=" + user + "&password=" + pw, "1002");
    row("over-long cipher text",
        "/api/login?source=" + src + "&username=" + std::string(1024, 'a') + "&password=" + pw, "1003");
}

// Every refusal comes back with HTTP 200, a code and the error envelope, and never with a token.
void TestMerchantdHttp::loginRefusals()
{
    QFETCH(QString, target);
    QFETCH(QString, code);
    ServerFixture server;
    QVERIFY(server.ok());
    server.addAccount(kUser, kPassword);
    const HttpReply reply = server.get(target.toStdString());
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.code(), code);
    verifyEnvelope(reply);
    QVERIFY(!reply.data().contains(QStringLiteral("token")));
}

// The shop's clock is corrected by an hour during a cashier's two-second cool-down.
void TestMerchantdHttp::clockSetBackDoesNotLengthenACoolDown()
{
    // Four wrong passwords start the cool-down, so even the right one then gets 1006. The wall
    // clock goes back 3600 s while 2 s pass on the monotonic clock, and login works again. The
    // cool-down therefore follows elapsed time, not the wall clock.
    ServerFixture server;
    QVERIFY(server.ok());
    server.addAccount(kUser, kPassword);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(server.get(ServerFixture::loginTarget(kUser, "guess")).code(), QStringLiteral("1005"));
    QCOMPARE(server.get(ServerFixture::loginTarget(kUser, kPassword)).code(), QStringLiteral("1006"));
    server.setClockBack(3600);
    server.advance(2);
    QCOMPARE(server.get(ServerFixture::loginTarget(kUser, kPassword)).code(), QStringLiteral("0"));
}

// Four failures give a 2 s cool-down. After advance(2), one more failure doubles it to 4 s. At +3
// s the login is still refused (1006), and at +4 s it succeeds.
void TestMerchantdHttp::repeatedFailuresCoolDownThenRecover()
{
    ServerFixture server;
    QVERIFY(server.ok());
    server.addAccount(kUser, kPassword);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(server.get(ServerFixture::loginTarget(kUser, "guess")).code(), QStringLiteral("1005"));
    // In the cool-down even the right password is refused, at once and with a clear text.
    HttpReply refused = server.get(ServerFixture::loginTarget(kUser, kPassword));
    QCOMPARE(refused.code(), QStringLiteral("1006"));
    QVERIFY(refused.json.value(QStringLiteral("msg")).toString().contains(QStringLiteral("稍后再试")));
    // Another user name is not slowed down.
    server.addAccount("other", "pw");
    QCOMPARE(server.get(ServerFixture::loginTarget("other", "pw")).code(), QStringLiteral("0"));
    // The next failure after the cool-down doubles it.
    server.advance(2);
    QCOMPARE(server.get(ServerFixture::loginTarget(kUser, "guess")).code(), QStringLiteral("1005"));
    server.advance(3);
    QCOMPARE(server.get(ServerFixture::loginTarget(kUser, kPassword)).code(), QStringLiteral("1006"));
    server.advance(1);
    QCOMPARE(server.get(ServerFixture::loginTarget(kUser, kPassword)).code(), QStringLiteral("0"));
    // Success forgets the failures.
    QCOMPARE(server.get(ServerFixture::loginTarget(kUser, "guess")).code(), QStringLiteral("1005"));
    QCOMPARE(server.get(ServerFixture::loginTarget(kUser, kPassword)).code(), QStringLiteral("0"));
}

void TestMerchantdHttp::feedReportsNewPaymentsOnceNewestFirst()
{
    ServerFixture server;
    QVERIFY(server.ok());
    const std::int64_t account = server.addAccount(kUser, kPassword);
    server.pay(account);
    int cursor = -1;
    const std::string token = server.login(kUser, kPassword, &cursor);
    QVERIFY(!token.empty());

    HttpReply idle = server.get(feedTarget(token, cursor));
    QCOMPARE(idle.code(), QStringLiteral("0"));
    QVERIFY(idle.data().value(QStringLiteral("data")).toArray().isEmpty());
    // With nothing new, the reply gives back the same cursor it was sent.
    QCOMPARE(idle.data().value(QStringLiteral("serviceId")).toInt(), cursor); // unchanged when none

    const int a = static_cast<int>(server.pay(account));
    const int b = static_cast<int>(server.pay(account));
    const int c = static_cast<int>(server.pay(account));
    const HttpReply first = server.get(feedTarget(token, cursor));
    const QJsonArray list = first.data().value(QStringLiteral("data")).toArray();
    // Payments after the cursor come newest first, and the new cursor is the newest id.
    QCOMPARE(ids(list), (QList<int>{c, b, a}));
    QCOMPARE(first.data().value(QStringLiteral("serviceId")).toInt(), c);
    const QJsonObject newest = list.at(0).toObject();
    QCOMPARE(newest.value(QStringLiteral("userId")).toInt(), static_cast<int>(account));
    QVERIFY(newest.value(QStringLiteral("amount")).toDouble() > 0);
    // Each payment raises the balance, so the newest payment shows the highest balance.
    QVERIFY(newest.value(QStringLiteral("balance")).toDouble() >
            list.at(1).toObject().value(QStringLiteral("balance")).toDouble());
    QCOMPARE(newest.value(QStringLiteral("createdTime")).toString(), QStringLiteral("2026-05-03 10:00:00"));

    // The same cursor gives the same reply: nothing is consumed by asking.
    QCOMPARE(server.get(feedTarget(token, cursor)).body, first.body);
    // With the new cursor each payment has been reported once.
    QVERIFY(server.get(feedTarget(token, c)).data().value(QStringLiteral("data")).toArray().isEmpty());
}

// 120 payments are read through one feed cursor. Each reply holds at most 50, the oldest unseen
// ones, listed newest first. So the batches are 50, 50, 20 and then 0.
void TestMerchantdHttp::feedTakesAtMostFiftyOldestFirst()
{
    ServerFixture server;
    QVERIFY(server.ok());
    const std::int64_t account = server.addAccount(kUser, kPassword);
    int cursor = -1;
    const std::string token = server.login(kUser, kPassword, &cursor);
    QList<int> paid;
    for (int i = 0; i < 120; ++i)
        paid.append(static_cast<int>(server.pay(account)));
    QList<int> seen;
    for (int expected : {50, 50, 20, 0}) {
        const HttpReply reply = server.get(feedTarget(token, cursor));
        const QList<int> batch = ids(reply.data().value(QStringLiteral("data")).toArray());
        QCOMPARE(batch.size(), expected);
        // is_sorted over the reversed batch means the batch is in descending id order.
        QVERIFY(std::is_sorted(batch.rbegin(), batch.rend()));
        if (!batch.isEmpty())
            QCOMPARE(reply.data().value(QStringLiteral("serviceId")).toInt(), batch.first());
        cursor = reply.data().value(QStringLiteral("serviceId")).toInt();
        // Reversing each batch restores payment order, so seen must equal paid exactly: none
        // skipped or repeated.
        for (auto it = batch.rbegin(); it != batch.rend(); ++it)
            seen.append(*it);
    }
    QCOMPARE(seen, paid);
}

void TestMerchantdHttp::feedCursorBeyondTheNewestComesBack_data()
{
    QTest::addColumn<int>("payments");
    // The other account's payments come after ours, so they have higher ids than our newest.
    QTest::addColumn<int>("othersPayments"); // another account's, with higher ids
    QTest::newRow("restored with payments") << 3 << 0;
    QTest::newRow("restored without payments") << 0 << 0;
    QTest::newRow("another account's ids are not ours") << 2 << 4;
}

// The shop's database was restored from a backup: the cashier's program holds a cursor beyond
// every payment the service now has.
void TestMerchantdHttp::feedCursorBeyondTheNewestComesBack()
{
    QFETCH(int, payments);
    QFETCH(int, othersPayments);
    ServerFixture server;
    QVERIFY(server.ok());
    const std::int64_t account = server.addAccount(kUser, kPassword);
    const std::int64_t other = server.addAccount("other", "pw");
    // Stays 0 when the account has no payments, the cursor the service is expected to return.
    int newest = 0;
    for (int i = 0; i < payments; ++i)
        newest = static_cast<int>(server.pay(account));
    for (int i = 0; i < othersPayments; ++i)
        server.pay(other);
    const std::string token = server.login(kUser, kPassword);
    const int stale = 318;
    const HttpReply reply = server.get(feedTarget(token, stale));
    QCOMPARE(reply.code(), QStringLiteral("0"));
    QVERIFY(reply.data().value(QStringLiteral("data")).toArray().isEmpty());
    QCOMPARE(reply.data().value(QStringLiteral("serviceId")).toInt(), newest);
    // From there the next payment is announced.
    const int next = static_cast<int>(server.pay(account));
    const HttpReply after = server.get(feedTarget(token, newest));
    QCOMPARE(ids(after.data().value(QStringLiteral("data")).toArray()), QList<int>{next});
}

// 25 payments on 2026-05-02, from 09:00 every 600 s up to 13:00. They are prepended, so dayIds is
// newest first. One payment at 23:59:59 the day before and one at 00:00:00 the day after test both
// edges of the range.
void TestMerchantdHttp::queryPagesNewestFirstWithLastPage()
{
    ServerFixture server;
    QVERIFY(server.ok());
    const std::int64_t account = server.addAccount(kUser, kPassword, "Kelo鞋业");
    const QDate day(2026, 5, 2);
    QList<int> dayIds;
    for (int i = 0; i < 25; ++i)
        dayIds.prepend(static_cast<int>(server.pay(account, QDateTime(day, QTime(9, 0).addSecs(i * 600)))));
    server.pay(account, QDateTime(day.addDays(-1), QTime(23, 59, 59)));
    server.pay(account, QDateTime(day.addDays(1), QTime(0, 0, 0)));
    const std::string token = server.login(kUser, kPassword);

    QList<int> all;
    for (int page = 1; page <= 3; ++page) {
        // With pageSize 10 the pages hold 10, 10 and 5 bills. Only page 3 reports lastPage.
        const HttpReply reply = server.get(queryTarget(token, day, page, 10));
        QCOMPARE(reply.code(), QStringLiteral("0"));
        const QJsonObject data = reply.data();
        QCOMPARE(data.value(QStringLiteral("brand")).toString(), QStringLiteral("Kelo鞋业"));
        QVERIFY(data.value(QStringLiteral("blance")).toDouble() > 0);
        const QJsonObject pageObject = data.value(QStringLiteral("page")).toObject();
        QCOMPARE(pageObject.value(QStringLiteral("lastPage")).toBool(), page == 3);
        const QJsonArray content = pageObject.value(QStringLiteral("content")).toArray();
        QCOMPARE(content.size(), page == 3 ? 5 : 10);
        all += ids(content);
        for (const QJsonValue& v : content) {
            const QJsonObject bill = v.toObject();
            QVERIFY(QRegularExpression(QStringLiteral("^2026-05-02 \\d\\d:\\d\\d:\\d\\d$"))
                        .match(bill.value(QStringLiteral("createdTime")).toString())
                        .hasMatch());
            const QJsonArray lines = bill.value(QStringLiteral("broadTakePays")).toArray();
            QVERIFY(!lines.isEmpty());
            QCOMPARE(bill.value(QStringLiteral("broadItemNum")).toInt(), lines.size());
            double sum = 0;
            int pieces = 0;
            for (const QJsonValue& l : lines) {
                const QJsonObject line = l.toObject();
                QVERIFY(!line.value(QStringLiteral("artNo")).toString().isEmpty());
                QVERIFY(!line.value(QStringLiteral("color")).toString().isEmpty());
                QVERIFY(!line.value(QStringLiteral("size")).toString().isEmpty());
                const int quantity = line.value(QStringLiteral("quantity")).toInt();
                // Each line's amount is its price times its quantity. The bill's amount and
                // broadQuantity must equal the sums over its lines.
                QCOMPARE(line.value(QStringLiteral("amount")).toDouble(),
                         line.value(QStringLiteral("price")).toDouble() * quantity);
                sum += line.value(QStringLiteral("amount")).toDouble();
                pieces += quantity;
            }
            QCOMPARE(bill.value(QStringLiteral("amount")).toDouble(), sum);
            QCOMPARE(bill.value(QStringLiteral("broadQuantity")).toInt(), pieces);
            QVERIFY(!bill.value(QStringLiteral("broadClerkName")).toString().isEmpty());
        }
    }
    QCOMPARE(all, dayIds); // newest first, bill id = payment id, no bill of the neighbouring days

    // A page past the end is still a success, with empty content and lastPage set.
    const HttpReply beyond = server.get(queryTarget(token, day, 4, 10));
    QCOMPARE(beyond.code(), QStringLiteral("0"));
    QVERIFY(
        beyond.data().value(QStringLiteral("page")).toObject().value(QStringLiteral("lastPage")).toBool());
    QVERIFY(beyond.data()
                .value(QStringLiteral("page"))
                .toObject()
                .value(QStringLiteral("content"))
                .toArray()
                .isEmpty());
    // Exactly a full last page is still the last page.
    QVERIFY(server.get(queryTarget(token, day, 1, 25))
                .data()
                .value(QStringLiteral("page"))
                .toObject()
                .value(QStringLiteral("lastPage"))
                .toBool());
}

void TestMerchantdHttp::queryOfEmptyDayIsLastPage()
{
    ServerFixture server;
    QVERIFY(server.ok());
    // The merchant starts with 12345 cents, that is 123.45. One payment on another day must still
    // raise the balance above that.
    const std::int64_t account = server.addAccount(kUser, kPassword, "Kelo鞋业", 12345);
    server.pay(account, QDateTime(QDate(2026, 5, 1), QTime(12, 0)));
    const std::string token = server.login(kUser, kPassword);
    const HttpReply reply = server.get(queryTarget(token, QDate(2026, 5, 2), 1, 10));
    QCOMPARE(reply.code(), QStringLiteral("0"));
    const QJsonObject page = reply.data().value(QStringLiteral("page")).toObject();
    QVERIFY(page.value(QStringLiteral("lastPage")).toBool());
    QVERIFY(page.value(QStringLiteral("content")).isArray());
    QVERIFY(page.value(QStringLiteral("content")).toArray().isEmpty());
    QVERIFY(reply.data().value(QStringLiteral("blance")).toDouble() > 123.45);
}

// Two logins give two sessions. Logging out one refuses it with 1007 on feed, query and a second
// logout, while the other session still works.
void TestMerchantdHttp::logoutRefusesTokenAfterwards()
{
    ServerFixture server;
    QVERIFY(server.ok());
    server.addAccount(kUser, kPassword);
    int cursor = 0;
    const std::string token = server.login(kUser, kPassword, &cursor);
    const std::string second = server.login(kUser, kPassword);
    QCOMPARE(server.get(feedTarget(token, cursor)).code(),
             QStringLiteral("0")); // the session is now known in memory too
    QCOMPARE(server.get("/api/out?token=" + token).code(), QStringLiteral("0"));
    for (const std::string& target : {feedTarget(token, cursor), queryTarget(token, QDate(2026, 5, 3), 1, 10),
                                      "/api/out?token=" + token}) {
        const HttpReply refused = server.get(target);
        QCOMPARE(refused.code(), QStringLiteral("1007"));
        verifyEnvelope(refused);
    }
    // The same user's other session lives on.
    QCOMPARE(server.get(feedTarget(second, cursor)).code(), QStringLiteral("0"));
}

void TestMerchantdHttp::expiredTokenIsRefused()
{
    // A 60 s token lifetime. After 59 s the token still works; at exactly 60 s it is refused.
    ServerFixture server(60);
    QVERIFY(server.ok());
    server.addAccount(kUser, kPassword);
    int cursor = 0;
    const std::string token = server.login(kUser, kPassword, &cursor);
    server.advance(59);
    QCOMPARE(server.get(feedTarget(token, cursor)).code(), QStringLiteral("0"));
    server.advance(1);
    QCOMPARE(server.get(feedTarget(token, cursor)).code(), QStringLiteral("1007"));
    QCOMPARE(server.get(queryTarget(token, QDate(2026, 5, 3), 1, 10)).code(), QStringLiteral("1007"));
    // A fresh login works again.
    QCOMPARE(server.get(feedTarget(server.login(kUser, kPassword), cursor)).code(), QStringLiteral("0"));
}

// Expired, logged out and never issued: one answer, byte for byte, on every conversation that
// takes a token, so that the client needs one rule and a token's fate cannot be probed.
void TestMerchantdHttp::endedSessionsAnswerAlike()
{
    // At the end, the first login is 60 s old and so has expired. The second was logged out at 30
    // s. The third token was never issued but has the same 64-hex shape.
    ServerFixture server(60);
    QVERIFY(server.ok());
    server.addAccount(kUser, kPassword);
    int cursor = 0;
    const std::string expired = server.login(kUser, kPassword, &cursor);
    server.advance(30);
    const std::string loggedOut = server.login(kUser, kPassword);
    QCOMPARE(server.get("/api/out?token=" + loggedOut).code(), QStringLiteral("0"));
    server.advance(30);
    const std::string unknown(64, 'a');
    // The same three tokens are tried on the feed and on the query. All three reply bodies must be
    // identical byte for byte.
    for (const auto& target : {std::function<std::string(const std::string&)>(
                                   [cursor](const std::string& token) { return feedTarget(token, cursor); }),
                               std::function<std::string(const std::string&)>([](const std::string& token) {
                                   return queryTarget(token, QDate(2026, 5, 3), 1, 10);
                               })}) {
        const HttpReply first = server.get(target(expired));
        QCOMPARE(first.status, 200);
        QCOMPARE(first.code(), QStringLiteral("1007"));
        QCOMPARE(server.get(target(loggedOut)).body, first.body);
        QCOMPARE(server.get(target(unknown)).body, first.body);
    }
}

// stop() and start() reopen the same database file, so a token issued before the restart must
// still work. Sessions are therefore kept in the store, not only in memory.
void TestMerchantdHttp::restartKeepsDataAndSessions()
{
    ServerFixture server;
    QVERIFY(server.ok());
    const std::int64_t account = server.addAccount(kUser, kPassword);
    int cursor = 0;
    const std::string token = server.login(kUser, kPassword, &cursor);
    const int paid = static_cast<int>(server.pay(account));
    server.stop();
    server.start();
    QVERIFY(server.ok());
    const HttpReply reply = server.get(feedTarget(token, cursor));
    QCOMPARE(reply.code(), QStringLiteral("0"));
    QCOMPARE(ids(reply.data().value(QStringLiteral("data")).toArray()), QList<int>{paid});
    QCOMPARE(server.get(queryTarget(token, QDate(2026, 5, 3), 1, 10))
                 .data()
                 .value(QStringLiteral("page"))
                 .toObject()
                 .value(QStringLiteral("content"))
                 .toArray()
                 .size(),
             1);
}

// More codes: 1007 for a token that is unknown, empty or malformed, 1008 for an end before the
// start, 1009 for a bad pageNo, 1010 for a bad pageSize, 1011 for an over-long query string. An
// unknown path gives HTTP 404 with code "404".
void TestMerchantdHttp::badInput_data()
{
    QTest::addColumn<QString>("target"); // {T} stands for a valid token
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    const QString q = QStringLiteral("/api/query?token={T}&startTime=%1&endTime=%2&pageNo=%3&pageSize=%4");
    const QString s = QStringLiteral("2026-05-03%2000:00:00");
    const QString e = QStringLiteral("2026-05-03%2023:59:59");
    auto row = [](const char* name, const QString& target, int status, const char* code) {
        QTest::newRow(name) << target << status << QString::fromLatin1(code);
    };
    row("feed without token", QStringLiteral("/api/broad?serviceId=1"), 200, "1001");
    row("feed with repeated token", QStringLiteral("/api/broad?token={T}&token={T}&serviceId=1"), 200,
        "1002");
    row("feed with unknown token", QStringLiteral("/api/broad?token=00ff&serviceId=1"), 200, "1007");
    row("feed with empty token", QStringLiteral("/api/broad?token=&serviceId=1"), 200, "1007");
    row("feed with huge token", QStringLiteral("/api/broad?token=%1&serviceId=1").arg(QString(5000, 'a')),
        200, "1007");
    row("feed without serviceId", QStringLiteral("/api/broad?token={T}"), 200, "1001");
    row("feed with repeated serviceId", QStringLiteral("/api/broad?token={T}&serviceId=1&serviceId=2"), 200,
        "1002");
    row("feed with negative serviceId", QStringLiteral("/api/broad?token={T}&serviceId=-1"), 200, "1003");
    row("feed with text serviceId", QStringLiteral("/api/broad?token={T}&serviceId=abc"), 200, "1003");
    row("feed with huge serviceId", QStringLiteral("/api/broad?token={T}&serviceId=99999999999999999999"),
        200, "1003");
    row("feed with SQL in serviceId", QStringLiteral("/api/broad?token={T}&serviceId=1%20OR%201=1"), 200,
        "1003");
    row("feed with stray = in serviceId", QStringLiteral("/api/broad?token={T}&serviceId=1=2"), 200, "1003");
    // %49 is percent-encoding for 'I', so the second name decodes to serviceId. That makes it a
    // repeat (1002), not an unknown parameter.
    row("feed with encoded repeated name", QStringLiteral("/api/broad?token={T}&serviceId=1&service%49d=1"),
        200, "1002");
    // Quotes in the token are just an unknown token, 1007.
    row("feed with SQL in token", QStringLiteral("/api/broad?token='%20OR%20''='&serviceId=1"), 200, "1007");
    row("query with malformed start", q.arg(QStringLiteral("2026-5-3%2000:00:00"), e, "1", "10"), 200,
        "1003");
    row("query with impossible date", q.arg(QStringLiteral("2026-02-30%2000:00:00"), e, "1", "10"), 200,
        "1003");
    row("query with T separator", q.arg(QStringLiteral("2026-05-03T00:00:00"), e, "1", "10"), 200, "1003");
    row("query with hour 24", q.arg(s, QStringLiteral("2026-05-03%2024:00:00"), "1", "10"), 200, "1003");
    row("query with date only", q.arg(s, QStringLiteral("2026-05-03"), "1", "10"), 200, "1003");
    row("query with end before start", q.arg(e, s, "1", "10"), 200, "1008");
    row("query with pageNo 0", q.arg(s, e, "0", "10"), 200, "1009");
    row("query with huge pageNo", q.arg(s, e, "99999999999999", "10"), 200, "1009");
    row("query with text pageNo", q.arg(s, e, "one", "10"), 200, "1009");
    row("query with pageSize 0", q.arg(s, e, "1", "0"), 200, "1010");
    row("query with pageSize 101", q.arg(s, e, "1", "101"), 200, "1010");
    row("query with pageSize 10000", q.arg(s, e, "1", "10000"), 200, "1010");
    row("query without pageSize",
        QStringLiteral("/api/query?token={T}&startTime=%1&endTime=%2&pageNo=1").arg(s, e), 200, "1001");
    row("query with repeated pageNo",
        QStringLiteral("/api/query?token={T}&startTime=%1&endTime=%2&pageNo=1&pageNo=2&pageSize=10")
            .arg(s, e),
        200, "1002");
    row("logout without token", QStringLiteral("/api/out"), 200, "1001");
    row("logout with unknown token", QStringLiteral("/api/out?token=abc"), 200, "1007");
    row("unknown path", QStringLiteral("/api/unknown?token={T}"), 404, "404");
    row("root path", QStringLiteral("/"), 404, "404");
    row("very long query string",
        QStringLiteral("/api/broad?token={T}&serviceId=1&pad=%1").arg(QString(20000, 'x')), 200, "1011");
}

// Every bad request is answered by a live server. A feed starting just below the stored payment
// then shows that payment is still there.
void TestMerchantdHttp::badInput()
{
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(QString, code);
    ServerFixture server;
    QVERIFY(server.ok());
    const std::int64_t account = server.addAccount(kUser, kPassword);
    const int paid = static_cast<int>(server.pay(account));
    const std::string token = server.login(kUser, kPassword);
    target.replace(QStringLiteral("{T}"), QString::fromStdString(token));
    const HttpReply reply = server.get(target.toStdString());
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.code(), code);
    verifyEnvelope(reply);
    // Nothing stored was lost and the service still answers.
    const HttpReply feed = server.get(feedTarget(token, paid - 1));
    QCOMPARE(feed.code(), QStringLiteral("0"));
    QCOMPARE(ids(feed.data().value(QStringLiteral("data")).toArray()), QList<int>{paid});
}

// Four sessions poll the same account while 150 payments are added. Every poller must see every
// payment exactly once, in order.
void TestMerchantdHttp::concurrentPollsSeeEveryPaymentOnce()
{
    ServerFixture server;
    QVERIFY(server.ok());
    const std::int64_t account = server.addAccount(kUser, kPassword);
    constexpr int kClients = 4;
    constexpr int kPayments = 150;
    std::vector<std::string> tokens;
    int start = 0;
    // All logins happen before any payment, so every session starts from the same cursor.
    for (int i = 0; i < kClients; ++i)
        tokens.push_back(server.login(kUser, kPassword, &start));
    // -1 never equals a cursor, so the pollers keep going until the last payment id has been
    // published.
    std::atomic<int> lastPaid{-1};
    std::vector<std::vector<int>> seen(kClients);
    std::vector<int> errors(kClients, 0);
    std::vector<std::thread> pollers;
    for (int i = 0; i < kClients; ++i) {
        pollers.emplace_back([&, i] {
            // Each thread has its own client, so the polls run on separate connections at the same
            // time.
            httplib::Client client("127.0.0.1", server.port());
            int cursor = start;
            // Until the last payment has been seen; a failing reply counts and ends the loop.
            while (cursor != lastPaid.load() && errors[i] == 0) {
                const HttpReply reply =
                    ServerFixture::toReply(client.Get(feedTarget(tokens[i], cursor).c_str()));
                if (reply.code() != QStringLiteral("0")) {
                    ++errors[i];
                    break;
                }
                const QList<int> batch = ids(reply.data().value(QStringLiteral("data")).toArray());
                for (auto it = batch.rbegin(); it != batch.rend(); ++it)
                    seen[i].push_back(*it);
                cursor = reply.data().value(QStringLiteral("serviceId")).toInt();
            }
        });
    }
    std::vector<int> paid;
    for (int i = 0; i < kPayments; ++i)
        paid.push_back(static_cast<int>(server.pay(account)));
    // Published only after the last insert, so a poller cannot stop before every payment exists.
    lastPaid = paid.back();
    for (std::thread& t : pollers)
        t.join();
    for (int i = 0; i < kClients; ++i) {
        QCOMPARE(errors[i], 0);
        QCOMPARE(seen[i], paid); // none lost, none repeated, in order
    }
}

// Three requests: a login, a feed and an unknown path. Each gives one log line: method, path,
// status and code, ending in a duration in milliseconds with two decimals. The lines must hold no
// token, no enciphered credentials and no query parameter names.
void TestMerchantdHttp::logHasOneLinePerRequestWithoutSecrets()
{
    ServerFixture server;
    QVERIFY(server.ok());
    server.addAccount(kUser, kPassword);
    const std::string target = ServerFixture::loginTarget(kUser, kPassword);
    int cursor = 0;
    const std::string token = server.login(kUser, kPassword, &cursor);
    server.get(feedTarget(token, cursor));
    server.get("/api/nowhere?token=" + token);
    // The library logs after the reply has gone out.
    QTRY_COMPARE(server.log().size(), 3);
    const QStringList log = server.log();
    QStringList heads; // requests on different connections may be logged in any order
    for (const QString& line : log) {
        // Fields 0 to 3 are the method, path, status and code; the timing at the end of the line
        // varies.
        heads.append(line.section(QLatin1Char(' '), 0, 3));
        QVERIFY(QRegularExpression(QStringLiteral(" \\d+\\.\\d\\dms$")).match(line).hasMatch());
    }
    // Sorting makes the comparison independent of the order in which the lines were logged.
    heads.sort();
    QCOMPARE(heads, (QStringList{QStringLiteral("GET /api/broad 200 code=0"),
                                 QStringLiteral("GET /api/login 200 code=0"),
                                 QStringLiteral("GET /api/nowhere 404 code=404")}));
    const QString joined = log.join(QLatin1Char('\n'));
    QVERIFY(!joined.contains(QString::fromStdString(token)));
    QVERIFY(!joined.contains(QString::fromStdString(ServerFixture::hex(kPassword))));
    QVERIFY(!joined.contains(QString::fromStdString(ServerFixture::hex(kUser))));
    QVERIFY(!joined.contains(QStringLiteral("serviceId")));
}

QTEST_GUILESS_MAIN(TestMerchantdHttp)
#include "tst_merchantd_http.moc"
