// The desktop program's own request builders and reply parsers against the real service: what
// the program sends is accepted and what the service answers is understood.

#include "merchantdfixture.h"

#include "net/protocol.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

using testing::ServerFixture;

namespace {

// What the program's reply parsers take: the network error code, the HTTP status (0 when the reply
// carries none, since an empty attribute converts to 0) and the raw body.
struct Fetched
{
    int err = 0;
    int status = 0;
    QByteArray body;
};

// A GET through Qt's network classes, as the program's request layer sends it (the URL text is
// turned into a QUrl, blanks and all).
Fetched fetch(const QString& url)
{
    // Blocks in a nested event loop until the reply is finished, so each test can go step by step
    // and read every answer before it sends the next request.
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    // The connection must exist before exec(), because finished is delivered while the loop runs,
    // and the loop only ends through it.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Fetched out;
    out.err = reply->error();
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    reply->deleteLater();
    return out;
}

} // namespace

// Each test gets a new service from init() and loses it in cleanup(), so payments and sessions
// from one test never reach another; account_ is the id of the one account init() adds.
class TestMerchantdProtocol final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void loginRoundTrip();
    void loginRefusalShowsServerMessage();
    void feedRoundTripAnnouncesInTimeOrder();
    void queryRoundTrip();
    void logoutEndsSession();

private:
    QString domain() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_->port()); }
    std::shared_ptr<UserInfo> login();

    std::unique_ptr<ServerFixture> server_;
    std::int64_t account_ = 0;
};

void TestMerchantdProtocol::init()
{
    server_ = std::make_unique<ServerFixture>();
    QVERIFY(server_->ok());
    // The returned id is compared with the login reply and passed to pay(); login() must send the
    // same name and password as this line.
    account_ = server_->addAccount("收银员一号", "s3cret!", "Kelo鞋业");
}

void TestMerchantdProtocol::cleanup()
{
    server_.reset();
}

// Builds the request with the program's own builder and test key, and returns the parsed user, or
// null when the service refuses.
std::shared_ptr<UserInfo> TestMerchantdProtocol::login()
{
    const QString key = QString::fromLatin1(testing::testKey());
    const Protocol::LoginRequest request = Protocol::buildLoginRequest(
        domain(), QStringLiteral("/api/login"), QStringLiteral("收银员一号"), QStringLiteral("s3cret!"), key);
    const Fetched reply = fetch(request.url);
    return Protocol::evaluateLogin(reply.err, reply.status, reply.body).user;
}

void TestMerchantdProtocol::loginRoundTrip()
{
    // Two payments are made before login, and the login reply's serviceId must equal the newer
    // one, so a later feed only lists payments newer than the login.
    server_->pay(account_);
    const std::int64_t newest = server_->pay(account_);
    const std::shared_ptr<UserInfo> user = login();
    QVERIFY(user);
    QCOMPARE(user->serviceId, static_cast<int>(newest));
    QCOMPARE(user->id, static_cast<int>(account_));
    QCOMPARE(QString::fromStdString(user->username), QStringLiteral("收银员一号"));
    QCOMPARE(user->token.size(), size_t(64));
}

void TestMerchantdProtocol::loginRefusalShowsServerMessage()
{
    const QString key = QString::fromLatin1(testing::testKey());
    const Protocol::LoginRequest request = Protocol::buildLoginRequest(
        domain(), QStringLiteral("/api/login"), QStringLiteral("收银员一号"), QStringLiteral("wrong"), key);
    const Fetched reply = fetch(request.url);
    const Protocol::LoginResult result = Protocol::evaluateLogin(reply.err, reply.status, reply.body);
    QVERIFY(!result.user);
    // The refusal text the user sees, as evaluateLogin composes it from the service's answer.
    QCOMPARE(result.error, QStringLiteral("返回错误:用户名或密码错误"));
    // The one refusal that ends a renewed session: both ends must agree on its code.
    QVERIFY(result.credentialsRefused);
}

// Both payments come after login, so the cursor from login is older than both; the reply lists the
// newest first and moves the cursor to b.
void TestMerchantdProtocol::feedRoundTripAnnouncesInTimeOrder()
{
    const std::shared_ptr<UserInfo> user = login();
    QVERIFY(user);
    const int a = static_cast<int>(server_->pay(account_));
    const int b = static_cast<int>(server_->pay(account_));
    const QString url =
        Protocol::feedUrl(domain(), QStringLiteral("/api/broad"), user->token, user->serviceId);
    const Fetched fetched = fetch(url);
    const Protocol::FeedReply reply = Protocol::parseFeedReply(fetched.err, fetched.status, fetched.body);
    QVERIFY2(reply.ok, qPrintable(reply.log));
    QCOMPARE(reply.serviceId, b);
    QCOMPARE(reply.payments.size(), size_t(2));
    // The program announces from the end of the list: the older payment first.
    QCOMPARE(reply.payments.back().id, a);
    QCOMPARE(reply.payments.front().id, b);
    QCOMPARE(reply.payments.front().userId, static_cast<int>(account_));
    QVERIFY(reply.payments.front().amount > 0);
    QCOMPARE(reply.payments.front().createdTime, std::string("2026-05-03 10:00:00"));

    // A second poll with the returned cursor finds nothing newer, and the cursor stays at b.
    const Fetched again =
        fetch(Protocol::feedUrl(domain(), QStringLiteral("/api/broad"), user->token, reply.serviceId));
    const Protocol::FeedReply next = Protocol::parseFeedReply(again.err, again.status, again.body);
    QVERIFY(next.ok);
    QVERIFY(next.payments.empty());
    QCOMPARE(next.serviceId, b);
}

void TestMerchantdProtocol::queryRoundTrip()
{
    const QDate day(2026, 5, 2);
    // With i from 0 to 11 the times run 9:00, 9:30, 10:00 and so on; i = 11 gives 9 + 5 = 14 and
    // 30 minutes, so 14:30 is the newest.
    for (int i = 0; i < 12; ++i)
        server_->pay(account_, QDateTime(day, QTime(9 + i / 2, (i % 2) * 30)));
    const std::shared_ptr<UserInfo> user = login();
    QVERIFY(user);
    // Asks for 10 bills per page, so the 12 bills split into 10 and 2, newest first.
    auto page = [&](int pageNo) {
        const Fetched fetched =
            fetch(Protocol::queryUrl(domain(), QStringLiteral("/api/query"), user->token, day, pageNo, 10));
        return Protocol::parseQueryReply(fetched.err, fetched.status, fetched.body);
    };
    const Protocol::BillPage first = page(1);
    QVERIFY2(first.ok, qPrintable(first.log));
    QCOMPARE(first.brand, QStringLiteral("Kelo鞋业"));
    QVERIFY(first.balance > 0);
    // 12 bills are more than one page of 10, so page 1 is not the last.
    QVERIFY(!first.lastPage);
    QCOMPARE(first.bills.size(), size_t(10));
    QCOMPARE(first.bills.front().createdTime, std::string("2026-05-02 14:30:00"));
    QVERIFY(!first.bills.front().broadTakePays.empty());
    QVERIFY(!first.bills.front().broadTakePays.front().artNo.empty());
    const Protocol::BillPage second = page(2);
    QVERIFY(second.ok);
    QVERIFY(second.lastPage);
    QCOMPARE(second.bills.size(), size_t(2));
    // Page 2 holds the two oldest bills, 9:30 and then 9:00.
    QCOMPARE(second.bills.back().createdTime, std::string("2026-05-02 09:00:00"));
}

void TestMerchantdProtocol::logoutEndsSession()
{
    const std::shared_ptr<UserInfo> user = login();
    QVERIFY(user);
    const Fetched out = fetch(Protocol::logoutUrl(domain(), QStringLiteral("/api/out"), user->token));
    // Once the logout call has been answered, the same token is used for a feed poll.
    QCOMPARE(out.status, 200);
    const Fetched fetched =
        fetch(Protocol::feedUrl(domain(), QStringLiteral("/api/broad"), user->token, user->serviceId));
    const Protocol::FeedReply reply = Protocol::parseFeedReply(fetched.err, fetched.status, fetched.body);
    QVERIFY(!reply.ok);
    // A log with this prefix ties the failure to the code in the service's answer.
    QVERIFY2(reply.log.startsWith(QStringLiteral("fetch code err")), qPrintable(reply.log));
}

// Runs with a non-GUI application object; the .moc include is needed because the Q_OBJECT class is
// defined in this .cpp.
QTEST_GUILESS_MAIN(TestMerchantdProtocol)
#include "tst_merchantd_protocol.moc"
