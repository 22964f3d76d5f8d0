// Logging in at start without a hand (user/autologin) against a scripted server: only with a
// remembered account, retried while the service cannot be reached (the outage alarm covers the
// wait), stopped by a refused account or by the cashier's own login.
#include "app/autologin.h"
#include "app/feedwatch.h"
#include "app/manager.h"
#include "core/config.h"
#include "net/network.h"
#include "net/protocol.h"
#include "recorder.h"
#include "testhttpserver.h"
#include "voice/voice.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A successful login answer carrying the token "tok-auto", which start_logsInWithoutAHand expects
// to find on the current user.
const QByteArray okBody = R"({"code":"0","data":{"serviceId":9,"user":{"id":1},"token":"tok-auto"}})";
// A refusal: a nonzero code with a message. refused_stopsTrying expects this message back, with a
// prefix, in the refused signal.
const QByteArray refusedBody = R"({"code":"1005","msg":"用户名或密码错误"})";
// A query page already marked last, so the fetching that follows a login stops after one request.
const QByteArray emptyPage = R"({"code":"0","data":{"page":{"lastPage":true}}})";

bool waitIdle(int ms = 8000)
{
    // Waits until Network reports no request in flight, or until ms runs out. The request counts
    // read after it are therefore final, and cleanup does not drop the server under a live
    // request.
    return QTest::qWaitFor([] { return Network::instance()->inFlight() == 0; }, ms);
}

QString cipherHex(const QString& password)
{
    // Builds the password cipher the way a login request does and hex-encodes it, the form
    // user/password takes in conf.ini. The first two arguments are empty because only the cipher
    // is used.
    return QString::fromLatin1(
        Protocol::buildLoginRequest(QString(), QString(), QStringLiteral("demo"), password)
            .cipherPassword.toHex());
}

} // namespace

class TestAutoLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void wanted_onlyWithRememberedAccount_data();
    void wanted_onlyWithRememberedAccount();
    void start_logsInWithoutAHand();
    void unreachable_retriedUnderTheAlarm();
    void unreachableBeforeOpening_raisesNoAlarm();
    void refused_stopsTrying();
    void cashiersLogin_stopsTrying();

private:
    void writeConf(const QString& domain, const QStringList& extra);
    // The AutoLogin under test belongs to the Manager singleton; every test reaches it through
    // Manager.
    AutoLogin* autoLogin() const { return Manager::instance()->autoLogin(); }

    // Replaced in init(), so each test starts in a new current directory with its own conf.ini.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TestHttpServer> server;
};

void TestAutoLogin::initTestCase()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(dir->path()));
    // The recording engine makes the spoken sentences readable through RecordingLog::says(), so
    // the alarm and recovery sentences can be checked.
    RecordingLog::useRecordingEngine();
    QVERIFY(Voice::instance()->isAvailable());
    // A no-op exit function keeps the test process alive when Manager would otherwise exit.
    Manager::instance()->setExitFunction([](int) {});
}

void TestAutoLogin::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(QDir::setCurrent(dir->path()));
    server = std::make_unique<TestHttpServer>();
    QVERIFY(server->isListening());
    server->setReply(QStringLiteral("/api/login"), CannedReply::ok(okBody));
    server->setReply(QStringLiteral("/api/query"), CannedReply::ok(emptyPage));
    server->setReply(QStringLiteral("/api/out"), CannedReply::ok(R"({"code":"0"})"));
    // A remembered account with autologin on and the stored cipher of "demo123": the one setup in
    // which logging in at start is wanted.
    writeConf(server->baseUrl(), {QStringLiteral("user/remember=1"), QStringLiteral("user/autologin=1"),
                                  QStringLiteral("user/username=demo"),
                                  QStringLiteral("user/password=") + cipherHex(QStringLiteral("demo123"))});
    // Retries 50 ms apart keep the retry tests short.
    autoLogin()->setRetryInterval(50);
    RecordingLog::clear();
}

void TestAutoLogin::cleanup()
{
    // Restores the real clock after unreachableBeforeOpening_raisesNoAlarm fixes it at 07:00.
    Manager::instance()->setClock({});
    autoLogin()->cancel();
    // A fetch timer shows that a session was opened. Logging it out, and cancelling the retries
    // first, keeps the next test from starting logged in or retrying.
    if (Manager::instance()->currentFetchTimer()) {
        Manager::instance()->logout();
    }
    QVERIFY(waitIdle());
    server.reset();
}

void TestAutoLogin::writeConf(const QString& domain, const QStringList& extra)
{
    QSettings conf(QStringLiteral("conf.ini"), QSettings::IniFormat);
    // Clearing first keeps keys from an earlier test out. Each line is split at its first '=', so
    // a value may itself contain '='. sync() writes the file before the code under test reads it.
    conf.clear();
    const QStringList lines =
        QStringList{"base/engine=recording", "base/fetch=3600",      "base/broad=3600",
                    "base/alarm=1",          "base/open=0",          "base/close=23",
                    "api/domain=" + domain,  "api/login=/api/login", "api/query=/api/query",
                    "api/broad=/api/broad",  "api/out=/api/out",     "api/timeout=2"} +
        extra;
    for (const QString& line : lines) {
        const int equals = line.indexOf(QLatin1Char('='));
        conf.setValue(line.left(equals), line.mid(equals + 1));
    }
    conf.sync();
}

void TestAutoLogin::wanted_onlyWithRememberedAccount_data()
{
    QTest::addColumn<QString>("autologin");
    QTest::addColumn<QString>("remember");
    QTest::addColumn<bool>("password");
    QTest::addColumn<bool>("wanted");
    // Wanted only when autologin is "1", remember is "1" and a password is stored. An absent key
    // or the unreadable "yes" counts as off.
    QTest::newRow("all set") << "1"
                             << "1" << true << true;
    QTest::newRow("box off") << "0"
                             << "1" << true << false;
    QTest::newRow("key absent") << ""
                                << "1" << true << false;
    QTest::newRow("not remembered") << "1"
                                    << "0" << true << false;
    QTest::newRow("no password stored") << "1"
                                        << "1" << false << false;
    QTest::newRow("unreadable flag") << "yes"
                                     << "1" << true << false;
}

void TestAutoLogin::wanted_onlyWithRememberedAccount()
{
    QFETCH(QString, autologin);
    QFETCH(QString, remember);
    QFETCH(bool, password);
    QFETCH(bool, wanted);
    QStringList extra{QStringLiteral("user/remember=") + remember, QStringLiteral("user/username=demo"),
                      QStringLiteral("user/password=") +
                          (password ? cipherHex(QStringLiteral("demo123")) : QString())};
    // An empty value in the table means the key is not written at all.
    if (!autologin.isEmpty()) {
        extra << QStringLiteral("user/autologin=") + autologin;
    }
    writeConf(server->baseUrl(), extra);
    QCOMPARE(AutoLogin::wanted(), wanted);
    QSignalSpy entered(Manager::instance(), &Manager::onLoginEnter);
    // loginEnter() emits onLoginEnter exactly once either way; the automatic login starts only
    // when it is wanted.
    Manager::instance()->loginEnter();
    QCOMPARE(entered.count(), 1);
    QCOMPARE(autoLogin()->active(), wanted);
    QVERIFY(waitIdle());
    // Exactly one login request is sent when wanted and none otherwise. A fetch timer exists only
    // after that login succeeded.
    QCOMPARE(server->requestsTo(QStringLiteral("/api/login")).size(), wanted ? 1 : 0);
    QCOMPARE(bool(Manager::instance()->currentFetchTimer()), wanted);
}

void TestAutoLogin::start_logsInWithoutAHand()
{
    QSignalSpy entered(Manager::instance(), &Manager::onToolEnter);
    Manager::instance()->loginEnter();
    QTRY_COMPARE(entered.count(), 1);
    QCOMPARE(Manager::instance()->currentUser()->token, std::string("tok-auto"));
    QVERIFY(!autoLogin()->active());
    // The remembered account, and nothing written back.
    const QString sent = server->requestsTo(QStringLiteral("/api/login")).value(0);
    // The request carries the stored cipher as its password query item, and conf.ini still holds
    // that same value afterwards.
    QCOMPARE(QUrlQuery(QUrl(sent)).queryItemValue(QStringLiteral("password")),
             cipherHex(QStringLiteral("demo123")));
    QCOMPARE(Config::get(QStringLiteral("user/password")), cipherHex(QStringLiteral("demo123")));
}

void TestAutoLogin::unreachable_retriedUnderTheAlarm()
{
    // The service is down (the connection refused), then answers 503 for a while, then is back.
    QTcpServer closed;
    // Port 0 picks a free port. Closing the listener right away leaves an address where
    // connections are refused.
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const QString down = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    Config::set(QStringLiteral("api/domain"), down);
    QSignalSpy waiting(autoLogin(), &AutoLogin::waiting);
    QSignalSpy alarm(Manager::instance()->feedWatch(), &FeedWatch::alarmRaised);
    QSignalSpy entered(Manager::instance(), &Manager::onToolEnter);

    Manager::instance()->loginEnter();
    // Two or more waiting signals show that the failed try was repeated.
    QTRY_VERIFY(waiting.count() >= 2);
    QVERIFY2(waiting.first().first().toString().contains(down),
             qPrintable(waiting.first().first().toString()));
    QVERIFY(waiting.first().first().toString().contains(QStringLiteral("连接被拒绝")));
    QVERIFY(autoLogin()->active());
    // base/alarm=1: a second of failures raises the outage alarm, said once.
    QTRY_COMPARE_WITH_TIMEOUT(alarm.count(), 1, 5000);
    QTRY_VERIFY(RecordingLog::says().contains(FeedWatch::alarmSentence()));
    QCOMPARE(entered.count(), 0);

    // One queued 503 makes the first try against the live server fail; the next try gets the
    // default ok answer. That makes two login requests in all.
    server->queueReply(QStringLiteral("/api/login"), {503, QByteArray(), CannedReply::Mode::Answer});
    Config::set(QStringLiteral("api/domain"), server->baseUrl());
    QTRY_COMPARE_WITH_TIMEOUT(entered.count(), 1, 8000);
    QCOMPARE(server->requestsTo(QStringLiteral("/api/login")).size(), 2);
    QVERIFY(!autoLogin()->active());
    // A successful login clears the outage alarm and leads to the recovery sentence being said.
    QVERIFY(!Manager::instance()->feedWatch()->alarmed());
    QTRY_VERIFY(RecordingLog::says().contains(FeedWatch::recoverySentence()));
}

void TestAutoLogin::unreachableBeforeOpening_raisesNoAlarm()
{
    // A till started at 07:00 whose service is not up yet: nobody is waiting for payments, so
    // however long the tries fail, no outage is said.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const QString down = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    Config::set(QStringLiteral("api/domain"), down);
    // Opening hours of 9 to 18 with the clock fixed at 07:00 put the failures before opening time.
    Config::set(QStringLiteral("base/open"), 9);
    Config::set(QStringLiteral("base/close"), 18);
    Manager::instance()->setClock([] { return QDateTime(QDate(2026, 12, 14), QTime(7, 0)); });
    QSignalSpy waiting(autoLogin(), &AutoLogin::waiting);
    QSignalSpy alarm(Manager::instance()->feedWatch(), &FeedWatch::alarmRaised);

    Manager::instance()->loginEnter();
    // 50 ms apart, thirty tries span well over base/alarm=1 second of failures.
    QTRY_VERIFY_WITH_TIMEOUT(waiting.count() >= 30, 15000);
    QCOMPARE(alarm.count(), 0);
    QVERIFY(!Manager::instance()->feedWatch()->alarmed());
    QVERIFY(!RecordingLog::says().contains(FeedWatch::alarmSentence()));
    // Even without an alarm, the retries go on.
    QVERIFY(autoLogin()->active());
}

void TestAutoLogin::refused_stopsTrying()
{
    // Every login attempt is refused, not only the first.
    server->setReply(QStringLiteral("/api/login"), CannedReply::ok(refusedBody));
    QSignalSpy refused(autoLogin(), &AutoLogin::refused);
    Manager::instance()->loginEnter();
    QTRY_COMPARE(refused.count(), 1);
    QCOMPARE(refused.first().first().toString(), QStringLiteral("返回错误:用户名或密码错误"));
    QVERIFY(!autoLogin()->active());
    QVERIFY(waitIdle());
    // A refusal is not retried: the server sees a single login request.
    QCOMPARE(server->requestsTo(QStringLiteral("/api/login")).size(), 1);
    QVERIFY(!Manager::instance()->currentFetchTimer());
    // The refusal is not counted as a feed failure either.
    QVERIFY(!Manager::instance()->feedWatch()->failing());
}

void TestAutoLogin::cashiersLogin_stopsTrying()
{
    // The first try gets a 503 and so leads to one waiting signal.
    server->queueReply(QStringLiteral("/api/login"), {503, QByteArray(), CannedReply::Mode::Answer});
    QSignalSpy waiting(autoLogin(), &AutoLogin::waiting);
    Manager::instance()->loginEnter();
    QTRY_COMPARE(waiting.count(), 1);
    // The cashier logs in by hand before the next try.
    autoLogin()->setRetryInterval(3600 * 1000);
    auto user = std::make_shared<UserInfo>();
    user->token = "by-hand";
    // A login by hand stops the automatic tries: no further request reaches the server, and the
    // user stays the one logged in by hand.
    Manager::instance()->login(user);
    QVERIFY(!autoLogin()->active());
    QVERIFY(waitIdle());
    QCOMPARE(server->requestsTo(QStringLiteral("/api/login")).size(), 1);
    QCOMPARE(Manager::instance()->currentUser()->token, std::string("by-hand"));
}

QTEST_GUILESS_MAIN(TestAutoLogin)
#include "tst_autologin.moc"
