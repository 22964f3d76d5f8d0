// The controller's conversations against a scripted server: exact URLs, serviceId echo, paging,
// the announcement queue (nothing lost, nothing twice, no starvation), business hours, late
// replies, logout and quit, and a log free of secrets.
#include "app/feedwatch.h"
#include "app/manager.h"
#include "core/config.h"
#include "drainqueue.h"
#include "logcapture.h"
#include "net/network.h"
#include "net/protocol.h"
#include "recorder.h"
#include "testhttpserver.h"
#include "voice/voice.h"

#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Builds a feed reply with code "0", the given cursor as serviceId and one payment per id, each
// with amount id*10 and createdTime "t" plus the id; for example feedBody(20, {1, 2}) lists id 1
// with amount 10, then id 2 with amount 20, and an empty list gives "data":[].
QByteArray feedBody(int serviceId, const QList<int>& ids)
{
    QByteArray payments;
    for (int id : ids) {
        // A comma goes only before payments after the first, because the accumulator is empty only
        // while the first one is being appended.
        payments += (payments.isEmpty() ? "" : ",") + QByteArray(R"({"id":)") + QByteArray::number(id) +
                    R"(,"userId":1,"amount":)" + QByteArray::number(id * 10) + R"(,"createdTime":"t)" +
                    QByteArray::number(id) + R"("})";
    }
    return R"({"code":"0","data":{"serviceId":)" + QByteArray::number(serviceId) + R"(,"data":[)" + payments +
           "]}}";
}

// The standing reply for bill queries: two bills (ids 41 and 42) and lastPage false, so a test can
// keep asking for more pages; its balance 1234.5 and its brand are what the onQuery checks compare
// against.
const QByteArray pageBody = R"({"code":"0","data":{"blance":1234.5,"brand":"Kelo","page":{"lastPage":false,
    "content":[{"id":41,"amount":12.5,"broadTakePays":[{"artNo":"A1"}]},{"id":42}]}}})";

// A fixed day keeps the expected query strings stable, for example startTime=2026-12-04 00:00:00
// for today's first page.
const QDate today(2026, 12, 4);

// Times on the fixed day; tests put them into clockTime, which init hands to the Manager as its
// clock.
QDateTime at(int hour, int minute)
{
    return QDateTime(today, QTime(hour, minute));
}

// Waits until the network singleton reports no request in flight; it returns false after the
// limit, which the callers' QVERIFY turns into a failure, and 8 s leaves room above the configured
// 2 s request time-out.
bool waitIdle(int ms = 8000)
{
    return QTest::qWaitFor([] { return Network::instance()->inFlight() == 0; }, ms);
}

// FullyDecoded turns the "%20" of the sent URL back into a space, so callers compare against
// "2026-12-04 00:00:00".
QString startTimeOf(const QString& target)
{
    return QUrlQuery(QUrl(target)).queryItemValue(QStringLiteral("startTime"), QUrl::FullyDecoded);
}

// The service's "session ended" reply with code 1007; the text the Manager passes to
// onSessionEnded is its own, not this msg (see the order check in
// sessionEnded_withoutRememberedPassword).
const QByteArray sessionEndedBody = R"({"code":"1007","msg":"登录已失效，请重新登录","data":{}})";

// A successful login reply carrying the given token and cursor; tests use it as the answer to a
// renewal.
QByteArray loginBody(const QByteArray& token, int serviceId)
{
    return R"({"code":"0","msg":"ok","data":{"serviceId":)" + QByteArray::number(serviceId) +
           R"(,"token":")" + token + R"(","user":{"id":1,"username":"demo"}}})";
}

// Returns an empty string when the target has no pageNo item.
QString pageNoOf(const QString& target)
{
    return QUrlQuery(QUrl(target)).queryItemValue(QStringLiteral("pageNo"));
}

} // namespace

// Qt Test runs each private slot below as one test, calling init before and cleanup after it, and
// initTestCase once first; the Manager, Network and Voice objects are process-wide instances, so
// state left by one test reaches the next unless init or cleanup resets it.
class TestManagerNet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void urls_exactForEachConversation();
    void feed_serviceIdEcho();
    void paging_queryMoreMoreFailedMoreMore();
    void paging_secondMoreBeforeReply_skipsNoPage();
    void queue_batchesAnnouncedEarlierFirst();
    void queue_duplicatesNotRepeated();
    void outage_alarmAfterAlarmTimeThenRecovery_data();
    void outage_alarmAfterAlarmTimeThenRecovery();
    void queue_noStarvationWhenFetchFasterThanBroad();
    void queue_emptyBatchTimerStopsAtFirstTick();
    void businessHours_data();
    void businessHours();
    void refresh_todaysFirstPageWhateverLoadedBelow();
    void todayTally_askedOnlyWhenPaymentsComeWhileAnotherDayShows_data();
    void todayTally_askedOnlyWhenPaymentsComeWhileAnotherDayShows();
    void feed_notSentWhileInFlight();
    void lateReplies_afterLogout_ignored();
    void lateMoreReply_afterDateChange_ignored();
    void lateFeedReply_afterNewerLogin_ignored();
    void logout_resetsSessionInOrder();
    void logout_serverUnreachable_stillLocal();
    void logoutThenLogin_startsAtPageOneWithNewToken();
    void quit_exitsWithZero_data();
    void quit_exitsWithZero();
    void farewell_closesAnOpenSessionOnce_data();
    void farewell_closesAnOpenSessionOnce();
    void log_freeOfSecrets();
    void findBill_onThePaymentsDayPageByPage();

    void midnight_listFollowsToday_data();
    void midnight_listFollowsToday();
    void slowFirstPage_ofLeftDay_ignored();
    void sessionEnded_renewsKeepingCursor();
    void sessionEnded_refusedFirstPageAskedAgain();
    void sessionEnded_withoutRememberedPassword_data();
    void sessionEnded_withoutRememberedPassword();
    void sessionEnded_renewalRefused_endsWithServerMessage();
    void sessionEnded_refusedThenLoginAgain_data();
    void sessionEnded_refusedThenLoginAgain();
    void sessionEnded_renewalFailed_retriedQueueKeptAlarmRaised_data();
    void sessionEnded_renewalFailed_retriedQueueKeptAlarmRaised();
    void sessionEnded_lateRenewal_leavesNewAccountRemembered();
    void sessionEnded_staleTokenRefusal_ignored();

private:
    // Writes conf.ini with the remember flag, the user name demo and, when password is true, the
    // hex of demo's ciphered password; otherwise the password key is written empty.
    void rememberAccount(bool remember, bool password);
    void writeConf(const QString& domain, const QStringList& extra = {});
    // Logs in with a user carrying only a token and a cursor, then waits for the requests the
    // login sends out.
    void loginAs(const std::string& token, int serviceId = 17);
    // Runs the announcement queue out and returns every id announced since init, not only those of
    // this call.
    QList<int> announceAll();
    // Filled by the onMessage connection made once in initTestCase and emptied in init, so it
    // holds one test's announcements in order.
    QList<int> announced;

    // Created with LogCapture::later and started in initTestCase, so capture begins before
    // anything else is set up.
    LogCapture logCapture{LogCapture::later};
    // Replaced in init; destroying the previous directory removes the previous test's conf.ini.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TestHttpServer> server;
    // The wall-clock time the Manager reads through setClock; tests move it to cross business
    // hours, alarm times and midnight.
    QDateTime clockTime;
    // Exit codes passed to the Manager's exit function, recorded instead of ending the test
    // process.
    QList<int> exitCodes;
};

void TestManagerNet::initTestCase()
{
    logCapture.start();
    dir = std::make_unique<QTemporaryDir>();
    // The process works inside a temporary directory from the start, so a conf.ini written during
    // setup does not land in the source or build tree.
    QVERIFY(QDir::setCurrent(dir->path()));
    RecordingLog::useRecordingEngine();
    // The speech object is built once per process: make it the recording engine.
    QVERIFY(Voice::instance()->isAvailable());
    // The exit function is replaced so that quit hands its code to the test, which then waits for
    // exitCodes to hold 0.
    Manager::instance()->setExitFunction([this](int code) { exitCodes << code; });
    // Made once for the whole run; tests that also need the ids of their own interval connect a
    // second slot under a scope object.
    connect(Manager::instance(), &Manager::onMessage, this,
            [this](int id, const QString&, const QString&) { announced << id; });
}

// Each test starts with a new directory, server and conf.ini, the clock at 10:00 on the fixed day
// (inside the default hours the businessHours rows show), speech open, and empty logs.
void TestManagerNet::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(QDir::setCurrent(dir->path()));
    server = std::make_unique<TestHttpServer>();
    QVERIFY(server->isListening());
    // Standing replies answer each path whenever no one-off reply is queued for it; tests queue
    // one-off replies ahead of these.
    server->setReply(QStringLiteral("/api/query"), CannedReply::ok(pageBody));
    // Echoes the cursor 17 that loginAs uses by default and lists no payment, so an unscripted
    // poll changes nothing.
    server->setReply(QStringLiteral("/api/broad"), CannedReply::ok(feedBody(17, {})));
    server->setReply(QStringLiteral("/api/out"), CannedReply::ok(R"({"code":"0","msg":"bye"})"));
    writeConf(server->baseUrl());
    // 10:00 lies inside the default business hours, so fetch() polls.
    clockTime = at(10, 0);
    Manager::instance()->setClock([this] { return clockTime; });
    // The outage alarm's clock moves with the test's wall clock, which here never steps.
    Manager::instance()->setElapsedClock([this] { return at(0, 0).msecsTo(clockTime); });
    exitCodes.clear();
    announced.clear();
    RecordingLog::clear();
    // Sentences end at once unless a test sets -1, which keeps each one open until the test
    // finishes it.
    RecordingLog::setSpeakMs(0);
    // Reopened here because queue_noStarvationWhenFetchFasterThanBroad closes it.
    Voice::instance()->open();
    // Emptied last so contains() sees only lines logged by the test body.
    logCapture.clear();
}

void TestManagerNet::cleanup()
{
    Manager* manager = Manager::instance();
    // A running fetch timer means a session is still open; tests that already logged out, quit or
    // lost their session skip the logout.
    if (manager->currentFetchTimer()) {
        manager->logout();
    }
    // Held replies are let go so their requests can finish; otherwise waitIdle would wait on them
    // until its limit.
    server->releaseHeld();
    QVERIFY(waitIdle());
    // The server goes only after the network is idle, so no request is left aimed at a closed
    // port.
    server.reset();
}

// Written through QSettings, the store's own cache, so that a rewrite within the file system's
// time-stamp granularity is never mistaken for the content read before.
void TestManagerNet::writeConf(const QString& domain, const QStringList& extra)
{
    // The relative name resolves in the current directory, which init points at this test's
    // temporary directory.
    QSettings conf(QStringLiteral("conf.ini"), QSettings::IniFormat);
    // Each call writes the whole file, so settings added by an earlier call in the same test do
    // not linger.
    conf.clear();
    // Poll and announcement intervals are 3600 (seconds, since the announcement timer's interval
    // is checked as 3600 * 1000 ms), so neither timer fires during a test that drives fetch()
    // itself.
    const QStringList lines =
        QStringList{"base/engine=recording", "base/fetch=3600",      "base/broad=3600",
                    "api/domain=" + domain,  "api/login=/api/login", "api/broad=/api/broad",
                    "api/query=/api/query",  "api/out=/api/out",     "api/timeout=2"} +
        extra;
    for (const QString& line : lines) {
        // Only the first '=' splits key from value, so values such as URLs keep any later '='
        // characters.
        const int equals = line.indexOf(QLatin1Char('='));
        conf.setValue(line.left(equals), line.mid(equals + 1));
    }
    // Flushed and checked before returning, so the Manager reading conf.ini next sees the new
    // content.
    conf.sync();
    QCOMPARE(conf.status(), QSettings::NoError);
}

void TestManagerNet::loginAs(const std::string& token, int serviceId)
{
    // Only token and serviceId are set; id and username keep their defaults, unlike the user built
    // in sessionEnded_refusedThenLoginAgain.
    auto user = std::make_shared<UserInfo>();
    user->token = token;
    user->serviceId = serviceId;
    Manager::instance()->login(user);
    // The login sends today's first-page query (it is the first request
    // urls_exactForEachConversation expects), and the wait lets it finish.
    QVERIFY(waitIdle());
}

QList<int> TestManagerNet::announceAll()
{
    drainAnnouncements(Manager::instance());
    return announced;
}

// Expected order: the query sent at login, the fetch's refresh of today's first page and its feed
// poll, then the logout; only spaces in the dates are percent-encoded, and pageSize is 10.
void TestManagerNet::urls_exactForEachConversation()
{
    loginAs("T0KEN", 17);
    Manager* manager = Manager::instance();
    manager->fetch();
    QVERIFY(waitIdle());
    manager->logout();
    QVERIFY(waitIdle());
    QCOMPARE(server->requests(),
             QStringList({
                 "/api/query?token=T0KEN&startTime=2026-12-04%2000:00:00&endTime=2026-12-04%2023:59:59"
                 "&pageNo=1&pageSize=10",
                 "/api/query?token=T0KEN&startTime=2026-12-04%2000:00:00&endTime=2026-12-04%2023:59:59"
                 "&pageNo=1&pageSize=10",
                 "/api/broad?token=T0KEN&serviceId=17",
                 "/api/out?token=T0KEN",
             }));
}

// The cursor sent by each poll is the serviceId of the last accepted reply: 17 first, then 7; the
// refused replies (code 1, a non-numeric cursor, no cursor) leave it at 7.
void TestManagerNet::feed_serviceIdEcho()
{
    loginAs("tok", 17);
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(feedBody(7, {})));
    server->queueReply(QStringLiteral("/api/broad"),
                       CannedReply::ok(R"({"code":"1","data":{"serviceId":99}})"));
    // Without a usable cursor the reply is refused: taking it as 0 would replay the whole history.
    server->queueReply(
        QStringLiteral("/api/broad"),
        CannedReply::ok(R"({"code":"0","data":{"serviceId":"x","data":[{"id":1,"amount":5}]}})"));
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(R"({"code":"0","data":{}})"));
    Manager* manager = Manager::instance();
    // Five polls meet the four queued replies and then the standing reply, whose cursor 17 is
    // accepted last.
    for (int poll = 0; poll < 5; ++poll) {
        manager->fetch();
        QVERIFY(waitIdle());
    }
    QCOMPARE(server->requestsTo(QStringLiteral("/api/broad")),
             QStringList({"/api/broad?token=tok&serviceId=17", "/api/broad?token=tok&serviceId=7",
                          "/api/broad?token=tok&serviceId=7", "/api/broad?token=tok&serviceId=7",
                          "/api/broad?token=tok&serviceId=7"}));
    QVERIFY(logCapture.contains(QStringLiteral("fetch code err 1")));
    QVERIFY(logCapture.contains(QStringLiteral("fetch serviceId invalid: \"x\"")));
    QVERIFY(logCapture.contains(QStringLiteral("fetch serviceId invalid: absent")));
    // The payment in the reply with cursor "x" was refused along with its reply, so nothing was
    // queued.
    QVERIFY(manager->queue().empty());
    QCOMPARE(manager->currentUser()->serviceId, 17); // the standing reply echoes 17 again
}

void TestManagerNet::paging_queryMoreMoreFailedMoreMore()
{
    // Used as the context of the connections below; the lambdas capture locals by reference, so
    // they must end with the test.
    QObject scope; // ends the test's connections with the test
    loginAs("tok");
    Manager* manager = Manager::instance();
    QList<QPair<QString, int>> emitted; // signal name, pageNo at emission
    QList<int> billCounts;
    connect(manager, &Manager::onQuery, &scope,
            [&](const QString& brand, double balance, bool lastPage, std::vector<BillInfo>& bills) {
                QCOMPARE(brand, QStringLiteral("Kelo"));
                QCOMPARE(balance, 1234.5);
                QVERIFY(!lastPage);
                // Reading currentPage inside the slot shows the page number already stored when
                // the signal fires.
                emitted << qMakePair(QStringLiteral("query"), manager->currentPage());
                billCounts << int(bills.size());
            });
    connect(manager, &Manager::onMore, &scope,
            [&](const QString&, double, bool, std::vector<BillInfo>& bills) {
                emitted << qMakePair(QStringLiteral("more"), manager->currentPage());
                billCounts << int(bills.size());
            });
    server->clearRequests();

    // The date and page are set at the call, before the reply comes.
    manager->query(QDate(2018, 5, 3));
    QCOMPARE(manager->currentPage(), 1);
    QCOMPARE(manager->currentDate(), QDate(2018, 5, 3));
    QVERIFY(waitIdle());
    manager->more();
    QVERIFY(waitIdle());
    manager->more();
    QVERIFY(waitIdle());
    // Queued, so only the fourth page's request gets the 500; the page stays at 3 and the next
    // more() asks for 4 again, giving pages 1, 2, 3, 4, 4.
    server->queueReply(QStringLiteral("/api/query"), CannedReply{500, {}});
    manager->more();
    QVERIFY(waitIdle());
    QCOMPARE(manager->currentPage(), 3);
    manager->more();
    QVERIFY(waitIdle());

    QStringList pages;
    for (const QString& target : server->requestsTo(QStringLiteral("/api/query"))) {
        QVERIFY(
            target.contains(QLatin1String("startTime=2018-05-03%2000:00:00&endTime=2018-05-03%2023:59:59")));
        pages << pageNoOf(target);
    }
    QCOMPARE(pages, QStringList({"1", "2", "3", "4", "4"}));
    // The failed request emits nothing: four emissions for five requests.
    QCOMPARE(emitted, (QList<QPair<QString, int>>{{"query", 1}, {"more", 2}, {"more", 3}, {"more", 4}}));
    // Each reply is pageBody with its two bills.
    QCOMPARE(billCounts, QList<int>({2, 2, 2, 2}));
    QVERIFY(logCapture.contains(QStringLiteral("query err: ")));
    QCOMPARE(manager->currentPage(), 4);

    // A new query starts again at page 1 before its reply is in.
    manager->query(QDate(2018, 5, 4));
    QCOMPARE(manager->currentPage(), 1);
    QVERIFY(waitIdle());
}

// Two clicks on "加载更多" before the first reply ask twice for page 2; the list then goes on with
// page 3, not 4.
void TestManagerNet::paging_secondMoreBeforeReply_skipsNoPage()
{
    QObject scope;
    loginAs("tok");
    Manager* manager = Manager::instance();
    QList<int> pagesShown;
    connect(manager, &Manager::onMore, &scope, [&](const QString&, double, bool, std::vector<BillInfo>&) {
        pagesShown << manager->currentPage();
    });
    manager->query(today);
    QVERIFY(waitIdle());
    server->clearRequests();
    // Both calls ask for page 2 because the page advances only when a reply arrives; of the two
    // page-2 replies only one reaches onMore, so pagesShown is 2, 3.
    manager->more();
    manager->more();
    QVERIFY(waitIdle());
    manager->more();
    QVERIFY(waitIdle());

    QStringList asked;
    for (const QString& target : server->requestsTo(QStringLiteral("/api/query"))) {
        asked << pageNoOf(target);
    }
    QCOMPARE(asked, QStringList({"2", "2", "3"}));
    QCOMPARE(pagesShown, QList<int>({2, 3}));
    QCOMPARE(manager->currentPage(), 3);
}

void TestManagerNet::queue_batchesAnnouncedEarlierFirst()
{
    loginAs("tok");
    Manager* manager = Manager::instance();
    // Each sentence lasts until the test ends it: the first payment holds the engine.
    RecordingLog::setSpeakMs(-1);
    // Two batches: cursor 20 with payments 1, 2, 3, then cursor 21 with payments 4 and 5.
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(feedBody(20, {1, 2, 3})));
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(feedBody(21, {4, 5})));
    manager->fetch();
    QVERIFY(waitIdle());
    QTimer* timer = manager->currentBroadTimer();
    QVERIFY(timer && timer->isActive());
    // The announcement timer runs on base/broad, 3600 s, given in milliseconds.
    QCOMPARE(timer->interval(), 3600 * 1000);
    manager->fetch();
    QVERIFY(waitIdle());
    QCOMPARE(manager->currentBroadTimer(), timer); // a running timer is kept, not restarted
    // The first was said with its reply; the rest wait for the engine.
    QCOMPARE(int(manager->queue().size()), 4);

    // Within a batch the last listed payment comes first (3 before 1), and the earlier batch is
    // finished before the later one begins.
    QCOMPARE(announceAll(), QList<int>({3, 2, 1, 5, 4}));
    // The announcement timer is gone once the queue is empty.
    QVERIFY(!manager->currentBroadTimer());
    QCOMPARE(RecordingLog::count(QStringLiteral("say")) + RecordingLog::count(QStringLiteral("cut")) > 0,
             true);
}

void TestManagerNet::queue_duplicatesNotRepeated()
{
    loginAs("tok");
    Manager* manager = Manager::instance();
    // Payment 2 appears twice in the first batch and again in the second.
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(feedBody(1, {1, 2, 2})));
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(feedBody(2, {2, 3})));
    manager->fetch();
    QVERIFY(waitIdle());
    manager->fetch();
    QVERIFY(waitIdle());
    // Traced: batch one in reverse is 2, 2, 1, giving 2 and 1; batch two in reverse is 3, 2,
    // giving only 3, since 2 was already taken.
    QCOMPARE(announceAll(), QList<int>({2, 1, 3}));

    // Already announced in this session: not queued again.
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(feedBody(3, {1, 3})));
    manager->fetch();
    QVERIFY(waitIdle());
    QVERIFY(manager->queue().empty());

    // Payments without an id or a positive amount are not money to announce; each is logged.
    server->queueReply(QStringLiteral("/api/broad"),
                       CannedReply::ok(R"({"code":"0","data":{"serviceId":4,"data":[{"amount":1},{"id":8},)"
                                       R"({"id":9,"amount":-1},{"id":10,"amount":2}]}})"));
    manager->fetch();
    QVERIFY(waitIdle());
    QCOMPARE(announceAll(), QList<int>({2, 1, 3, 10}));
    // The cursor moves to 4 even though three of the reply's payments were skipped.
    QCOMPARE(manager->currentUser()->serviceId, 4);
    for (const char* skipped :
         {"fetch payment 0 skipped", "fetch payment 1 skipped", "fetch payment 2 skipped"}) {
        // Skipped payments are logged by their index in the reply, 0 to 2 here.
        QVERIFY2(logCapture.contains(QLatin1String(skipped)), skipped);
    }
}

void TestManagerNet::outage_alarmAfterAlarmTimeThenRecovery_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("refuseConnections"); // the service is gone: no connection at all
    // The prefix that lastError must start with for that kind of failure.
    QTest::addColumn<QString>("error");

    QTest::newRow("no connection") << 200 << QByteArray() << true << "fetch err:";
    QTest::newRow("HTTP 500") << 500 << QByteArray("boom") << false << "fetch err:"; // an error to the client
    QTest::newRow("HTTP 302") << 302 << QByteArray() << false << "fetch status: 302";
    QTest::newRow("unreadable") << 200 << QByteArray("{\"code\":") << false << "fetch json error:";
    QTest::newRow("refusing code") << 200 << QByteArray(R"({"code":"1001"})") << false
                                   << "fetch code err 1001";
    QTest::newRow("no cursor") << 200 << QByteArray(R"({"code":"0","data":{}})") << false
                               << "fetch serviceId invalid";
}

// Failures of every kind, polled at 10:00:00, :10, :20 and :31 with base/alarm=30: the alarm
// comes at the first failure 30 s after the first one, is said once, and the first accepted reply
// ends it, says so, and lets the outage's payments through once each.
void TestManagerNet::outage_alarmAfterAlarmTimeThenRecovery()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, refuseConnections);
    QFETCH(QString, error);

    QObject scope;
    QTcpServer closed; // a port nobody answers on once closed
    // Port 0 lets the system pick a free port; once it is closed, connections to it are expected
    // to fail, which gives the "no connection" row.
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const QString deadDomain = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();

    // The alarm time is 30 s in every row.
    writeConf(server->baseUrl(), {"base/alarm=30"});
    // The login happens before the domain is switched, so it reaches the working server.
    loginAs("tok", 17);
    Manager* manager = Manager::instance();
    FeedWatch* watch = manager->feedWatch();
    QSignalSpy raised(watch, &FeedWatch::alarmRaised);
    QSignalSpy cleared(watch, &FeedWatch::alarmCleared);
    if (refuseConnections) {
        // The later polls go to the closed port, as the row expects.
        writeConf(deadDomain, {"base/alarm=30"});
    } else {
        server->setReply(QStringLiteral("/api/broad"), CannedReply{status, body, CannedReply::Mode::Answer});
    }
    // Emptied so that says() holds only what the outage and its recovery produce.
    RecordingLog::clear();
    // Three failures within 20 s of the first stay under the 30 s alarm time.
    for (int second : {0, 10, 20}) {
        clockTime = at(10, 0).addSecs(second);
        manager->fetch();
        QVERIFY(waitIdle());
    }
    QCOMPARE(raised.count(), 0);
    QVERIFY(watch->failing());
    QVERIFY(watch->lastError().startsWith(error));

    // 31 s after the first failure is past the 30 s alarm time: the alarm comes, carrying 10:00,
    // the time of the first failure.
    clockTime = at(10, 0).addSecs(31);
    manager->fetch();
    QVERIFY(waitIdle());
    QCOMPARE(raised.count(), 1);
    QCOMPARE(raised.first().at(0).toDateTime(), at(10, 0));
    QCOMPARE(FeedWatch::alarmText(watch->failingSince()), QStringLiteral("收款连接中断 (自 10:00)"));
    // A further failure at 10:01 raises nothing more.
    clockTime = at(10, 1);
    manager->fetch();
    QVERIFY(waitIdle());
    QCOMPARE(raised.count(), 1); // once per outage
    QCOMPARE(RecordingLog::says(), QStringList{FeedWatch::alarmSentence()});
    QVERIFY(logCapture.contains(QStringLiteral("feed outage alarm")));

    // The domain is restored and the feed answers with cursor 30 and payments 5 and 6.
    writeConf(server->baseUrl(), {"base/alarm=30"});
    server->setReply(QStringLiteral("/api/broad"), CannedReply::ok(feedBody(30, {5, 6})));
    clockTime = at(10, 2);
    manager->fetch();
    QVERIFY(waitIdle());
    QCOMPARE(cleared.count(), 1);
    QVERIFY(!watch->alarmed() && !watch->failing());
    QVERIFY(logCapture.contains(QStringLiteral("feed outage over")));
    QCOMPARE(manager->currentUser()->serviceId, 30);
    manager->fetch(); // the service repeats the same payments: none of them twice
    QVERIFY(waitIdle());
    // In reverse of the reply's list, 6 then 5, and the repeated reply added neither again.
    QCOMPARE(announceAll(), QList<int>({6, 5}));
    // The brand of the bill reply (pageBody) names the shop.
    QTRY_COMPARE(RecordingLog::says(),
                 QStringList({FeedWatch::alarmSentence(), FeedWatch::recoverySentence(),
                              // 50 waits behind 60: 60 in the short form.
                              QStringLiteral("Kelo到账60元"),
                              QStringLiteral("您有新的消息,Kelo货款到账,50元,请注意查收！")}));
}

void TestManagerNet::queue_noStarvationWhenFetchFasterThanBroad()
{
    QObject scope; // ends the test's connections with the test
    // Polls every second and announces every three, so several polls land between two announcement
    // ticks.
    writeConf(server->baseUrl(), {"base/fetch=1", "base/broad=3"});
    // With announcements off the tick paces the popups (with speech the engine's end does).
    Voice::instance()->close();
    // Only the first poll brings payments; the later ones get the standing empty reply.
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(feedBody(30, {1, 2})));
    QList<int> ids;
    connect(Manager::instance(), &Manager::onMessage, &scope,
            [&ids](int id, const QString&, const QString&) { ids << id; });
    loginAs("tok");
    // Polls every second keep arriving; the three-second announcement timer must still tick (its first tick
    // finds two polls since its start).
    QTRY_COMPARE_WITH_TIMEOUT(ids, QList<int>({2, 1}), 15000);
    // Three or more polls show the poll timer kept running while announcements were paced.
    QVERIFY(server->requestsTo(QStringLiteral("/api/broad")).size() >= 3);
    QVERIFY(logCapture.contains(QStringLiteral("broadTimer timeout!")));
}

void TestManagerNet::queue_emptyBatchTimerStopsAtFirstTick()
{
    loginAs("tok");
    Manager* manager = Manager::instance();
    // A batch with no payments, which still starts the announcement timer.
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(feedBody(7, {})));
    manager->fetch();
    QVERIFY(waitIdle());
    QCOMPARE(manager->currentUser()->serviceId, 7);
    QVERIFY(manager->currentBroadTimer());
    // Draining finds nothing to announce, and the timer is gone after its first tick.
    QCOMPARE(announceAll(), QList<int>());
    QVERIFY(!manager->currentBroadTimer());
}

void TestManagerNet::businessHours_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<bool>("polls");

    // Without settings, polls run from 09:00 and stop at 19:00, so 08:59:59 and 19:00 are outside.
    QTest::newRow("08:59") << QStringList() << QTime(8, 59, 59) << false;
    QTest::newRow("09:00") << QStringList() << QTime(9, 0) << true;
    QTest::newRow("18:59") << QStringList() << QTime(18, 59, 59) << true;
    QTest::newRow("19:00") << QStringList() << QTime(19, 0) << false;
    QTest::newRow("open 7 at 07:00") << QStringList{"base/open=7"} << QTime(7, 0) << true;
    QTest::newRow("open 7 at 06:59") << QStringList{"base/open=7"} << QTime(6, 59) << false;
    // With close at 20, the whole hour up to 20:59 still polls.
    QTest::newRow("close 20 at 20:59") << QStringList{"base/close=20"} << QTime(20, 59) << true;
    // A non-numeric opening hour behaves like the default 9, so 08:00 does not poll.
    QTest::newRow("open not a number: 9") << QStringList{"base/open=early"} << QTime(8, 0) << false;
}

void TestManagerNet::businessHours()
{
    QFETCH(QStringList, settings);
    QFETCH(QTime, time);
    QFETCH(bool, polls);

    writeConf(server->baseUrl(), settings);
    loginAs("tok");
    server->clearRequests();
    clockTime = QDateTime(today, time);
    // Counted before the call, so only the requests the fetch itself sends are measured.
    const int before = Network::instance()->inFlight();
    Manager::instance()->fetch();
    // The refresh of today's first page and the feed request go out together, or nothing does.
    QCOMPARE(Network::instance()->inFlight() - before, polls ? 2 : 0);
    QVERIFY(waitIdle());
    QCOMPARE(server->requestsTo(QStringLiteral("/api/broad")).size(), polls ? 1 : 0);
    QCOMPARE(server->requestsTo(QStringLiteral("/api/query")).size(), polls ? 1 : 0);
}

void TestManagerNet::todayTally_askedOnlyWhenPaymentsComeWhileAnotherDayShows_data()
{
    QTest::addColumn<bool>("anotherDay");
    QTest::addColumn<QList<int>>("payments");
    QTest::addColumn<int>("tallyQueries"); // today's first pages asked for by the tally

    // Payments that arrive while the list shows another day make the tally ask for today's first
    // page once; without payments it asks nothing.
    QTest::newRow("another day, payments") << true << QList<int>{5, 6} << 1;
    QTest::newRow("another day, no payment") << true << QList<int>{} << 0;
    // The list's own refresh of today's first page brings the bills to the tally.
    QTest::newRow("today, payments") << false << QList<int>{5, 6} << 0;
}

void TestManagerNet::todayTally_askedOnlyWhenPaymentsComeWhileAnotherDayShows()
{
    QFETCH(bool, anotherDay);
    QFETCH(QList<int>, payments);
    QFETCH(int, tallyQueries);

    loginAs("tok");
    Manager* manager = Manager::instance();
    if (anotherDay) {
        manager->query(today.addDays(-1));
    }
    QVERIFY(waitIdle());
    server->clearRequests();
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(feedBody(20, payments)));
    manager->fetch();
    QVERIFY(waitIdle());
    // Only a list on today is refreshed by the poll; on another day the list sends nothing.
    const int listQueries = anotherDay ? 0 : 1;
    const QStringList queries = server->requestsTo(QStringLiteral("/api/query"));
    QCOMPARE(queries.size(), listQueries + tallyQueries);
    for (const QString& sent : queries) {
        // Each query, the list's and the tally's alike, is today's first page.
        QCOMPARE(startTimeOf(sent), QStringLiteral("2026-12-04 00:00:00"));
        QCOMPARE(pageNoOf(sent), QStringLiteral("1"));
    }
    // The tally's query does not move the list off the day it shows.
    QCOMPARE(manager->currentDate(), anotherDay ? today.addDays(-1) : today);
}

void TestManagerNet::refresh_todaysFirstPageWhateverLoadedBelow()
{
    loginAs("tok");
    Manager* manager = Manager::instance();

    manager->query(today.addDays(-1));
    QVERIFY(waitIdle());
    server->clearRequests();
    manager->fetch();
    QVERIFY(waitIdle());
    // With another day shown and no payments in the standing reply, the poll sends no query at
    // all.
    QCOMPARE(server->requestsTo(QStringLiteral("/api/query")).size(), 0);
    QCOMPARE(manager->currentDate(), today.addDays(-1));

    // Back on today at page 2, to show the refresh does not lose the pages loaded below.
    manager->query(today);
    QVERIFY(waitIdle());
    manager->more();
    QVERIFY(waitIdle());
    QCOMPARE(manager->currentPage(), 2);
    // Pages loaded below do not stop the refresh of today's first page, nor are they forgotten.
    QSignalSpy firstPages(manager, &Manager::onQuery);
    server->clearRequests();
    manager->fetch();
    QVERIFY(waitIdle());
    const QStringList queries = server->requestsTo(QStringLiteral("/api/query"));
    QCOMPARE(queries.size(), 1);
    QCOMPARE(pageNoOf(queries.first()), QStringLiteral("1"));
    QCOMPARE(server->requestsTo(QStringLiteral("/api/broad")).size(), 1);
    QCOMPARE(firstPages.count(), 1);
    // The refreshed first page leaves the paging position at 2.
    QCOMPARE(manager->currentPage(), 2);
    server->clearRequests();
    manager->more();
    QVERIFY(waitIdle());
    // The next page after the refresh is still 3.
    QCOMPARE(pageNoOf(server->requestsTo(QStringLiteral("/api/query")).value(0)), QStringLiteral("3"));
    // The window rebuilt the list from the first page: paging starts over.
    manager->listRestarted();
    server->clearRequests();
    manager->more();
    QVERIFY(waitIdle());
    // After listRestarted the next page is 2 again.
    QCOMPARE(pageNoOf(server->requestsTo(QStringLiteral("/api/query")).value(0)), QStringLiteral("2"));
}

void TestManagerNet::feed_notSentWhileInFlight()
{
    loginAs("tok");
    Manager* manager = Manager::instance();
    // The held reply keeps the first poll open until the test releases it.
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::held(feedBody(5, {9})));
    manager->fetch();
    // Waits until the server actually holds the request before the second poll.
    QTRY_COMPARE(server->heldCount(), 1);
    // The second poll finds the feed request still out and sends no feed request.
    manager->fetch();
    QVERIFY(logCapture.contains(QStringLiteral("fetch skipped")));
    server->releaseHeld();
    QVERIFY(waitIdle());
    // The released reply's cursor 5 is taken.
    QCOMPARE(manager->currentUser()->serviceId, 5);
    manager->fetch();
    QVERIFY(waitIdle());
    // Two feed requests: the held one and the poll after its release.
    QCOMPARE(server->requestsTo(QStringLiteral("/api/broad")).size(), 2);
}

void TestManagerNet::lateReplies_afterLogout_ignored()
{
    QObject scope; // ends the test's connections with the test
    loginAs("tok", 17);
    Manager* manager = Manager::instance();
    int emissions = 0;
    connect(manager, &Manager::onQuery, &scope,
            [&emissions](QString, double, bool, std::vector<BillInfo>&) { ++emissions; });
    connect(manager, &Manager::onMore, &scope,
            [&emissions](QString, double, bool, std::vector<BillInfo>&) { ++emissions; });
    // Both are standing held replies, so the fetch's query and feed poll and the more()'s query
    // are all held: three in all.
    server->setReply(QStringLiteral("/api/query"), CannedReply::held(pageBody));
    server->setReply(QStringLiteral("/api/broad"), CannedReply::held(feedBody(99, {1, 2})));
    manager->fetch();
    manager->more();
    QTRY_COMPARE(server->heldCount(), 3);
    // The session ends while all three replies are still out.
    manager->logout();
    server->releaseHeld();
    QVERIFY(waitIdle());

    // After release: no page signal, no queued payment, cursor still 17 rather than 99, and the
    // page back at 1.
    QCOMPARE(emissions, 0);
    QVERIFY(manager->queue().empty());
    QVERIFY(!manager->currentBroadTimer());
    QCOMPARE(manager->currentUser()->serviceId, 17);
    QCOMPARE(manager->currentPage(), 1);
    QVERIFY(logCapture.contains(QStringLiteral("fetch reply of an ended session ignored")));
    QVERIFY(logCapture.contains(QStringLiteral("query reply of an ended session ignored")));
}

void TestManagerNet::lateMoreReply_afterDateChange_ignored()
{
    QObject scope; // ends the test's connections with the test
    loginAs("tok", 17);
    Manager* manager = Manager::instance();
    manager->query(QDate(2018, 5, 3));
    QVERIFY(waitIdle());
    QStringList emitted;
    connect(manager, &Manager::onQuery, &scope,
            [&emitted](QString, double, bool, std::vector<BillInfo>&) { emitted << "query"; });
    connect(manager, &Manager::onMore, &scope,
            [&emitted](QString, double, bool, std::vector<BillInfo>&) { emitted << "more"; });

    // Page 2 of May 3rd is still on its way when the cashier picks May 4th.
    server->queueReply(QStringLiteral("/api/query"), CannedReply::held(pageBody));
    manager->more();
    QTRY_COMPARE(server->heldCount(), 1);
    manager->query(QDate(2018, 5, 4));
    // The new day's first page, answered by the standing reply, arrives while page 2 is held.
    QTRY_COMPARE(emitted, QStringList({"query"}));
    server->releaseHeld();
    QVERIFY(waitIdle());

    // The released page 2 of May 3rd adds nothing.
    QCOMPARE(emitted, QStringList({"query"}));
    QCOMPARE(manager->currentPage(), 1);
    QVERIFY(logCapture.contains(QStringLiteral("more reply of another day ignored")));

    // On the same day a next page still follows a refreshed first page.
    manager->more();
    QVERIFY(waitIdle());
    QCOMPARE(emitted, QStringList({"query", "more"}));
    QCOMPARE(manager->currentPage(), 2);
}

void TestManagerNet::lateFeedReply_afterNewerLogin_ignored()
{
    loginAs("old", 17);
    Manager* manager = Manager::instance();
    // Held, carrying cursor 99 and payment 1.
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::held(feedBody(99, {1})));
    manager->fetch();
    QTRY_COMPARE(server->heldCount(), 1);
    manager->logout();
    auto fresh = std::make_shared<UserInfo>();
    fresh->token = "new";
    fresh->serviceId = 40;
    // Called directly, without waiting, so the new session begins while the old poll is still
    // held.
    manager->login(fresh);
    QCOMPARE(server->heldCount(), 1); // the old session's poll is still out
    server->releaseHeld();
    QVERIFY(waitIdle());
    // The new cursor 40 stands; neither 99 nor payment 1 came from the old reply.
    QCOMPARE(manager->currentUser()->serviceId, 40);
    QVERIFY(manager->queue().empty());

    // The new session polls at once: the old request does not hold it back.
    manager->fetch();
    QVERIFY(waitIdle());
    QCOMPARE(server->requestsTo(QStringLiteral("/api/broad")).last(),
             QStringLiteral("/api/broad?token=new&serviceId=40"));
}

void TestManagerNet::logout_resetsSessionInOrder()
{
    QObject scope; // ends the test's connections with the test
    loginAs("tok");
    Manager* manager = Manager::instance();
    // The first payment's sentence lasts: the other two stay queued.
    RecordingLog::setSpeakMs(-1);
    // Three payments: one is said at once and two stay queued.
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(feedBody(3, {1, 2, 3})));
    manager->fetch();
    QVERIFY(waitIdle());
    // The list is moved to two days ago and paged to 2, so the reset has something to undo.
    manager->query(today.addDays(-2));
    QVERIFY(waitIdle());
    manager->more();
    QVERIFY(waitIdle());
    QCOMPARE(manager->currentPage(), 2);
    QCOMPARE(int(manager->queue().size()), 2);
    clockTime = QDateTime(today.addDays(1), QTime(11, 0)); // after midnight: "today" moved on
    // Emptied so the stop counted in the slot comes from the logout alone.
    RecordingLog::clear();

    int logouts = 0;
    // The checks run inside the signal, so they see the state at the moment windows react.
    connect(manager, &Manager::onLogout, &scope, [&] {
        ++logouts;
        // By the time windows react, everything local has already been reset.
        QVERIFY(!manager->currentFetchTimer());
        QVERIFY(!manager->currentBroadTimer());
        QVERIFY(manager->queue().empty());
        QCOMPARE(manager->currentPage(), 1);
        // The date returns to the clock's day, the day after the fixed one, not to the day the
        // list showed.
        QCOMPARE(manager->currentDate(), today.addDays(1));
        QCOMPARE(RecordingLog::count(QStringLiteral("stop")), 1);
        QCOMPARE(Network::instance()->inFlight(), 1); // the logout request is out
    });
    manager->logout();
    // onLogout fired once before logout() returned.
    QCOMPARE(logouts, 1);
    QVERIFY(manager->currentUser()); // the session record is kept until the next login
    QVERIFY(waitIdle());
    QCOMPARE(server->requestsTo(QStringLiteral("/api/out")), QStringList{"/api/out?token=tok"});
    // The log records the logout's error flag, HTTP status and body.
    QVERIFY(
        logCapture.contains(QStringLiteral(R"(logout:{err:0,status:200,data:{"code":"0","msg":"bye"}})")));
}

void TestManagerNet::logout_serverUnreachable_stillLocal()
{
    loginAs("tok");
    QTcpServer probe;
    // Listening on port 0 and closing gives a port that is expected to refuse connections.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 closed = probe.serverPort();
    probe.close();
    writeConf(QStringLiteral("http://127.0.0.1:%1").arg(closed));
    QSignalSpy logouts(Manager::instance(), &Manager::onLogout);
    Manager::instance()->logout();
    // onLogout fires at once, without waiting for the request that will fail.
    QCOMPARE(logouts.count(), 1);
    QVERIFY(waitIdle());
    // The failed request is logged with error flag 1, status 0 and an empty body.
    QVERIFY(logCapture.contains(QStringLiteral("logout:{err:1,status:0,data:}")));
}

void TestManagerNet::logoutThenLogin_startsAtPageOneWithNewToken()
{
    loginAs("first");
    Manager* manager = Manager::instance();
    // The first session reaches page 2 before it ends.
    manager->more();
    QVERIFY(waitIdle());
    manager->logout();
    QVERIFY(waitIdle());
    server->clearRequests();
    loginAs("second");
    // The new session starts at page 1, with one query carrying the new token.
    QCOMPARE(manager->currentPage(), 1);
    const QStringList queries = server->requestsTo(QStringLiteral("/api/query"));
    QCOMPARE(queries.size(), 1);
    QVERIFY(
        queries.first().startsWith(QLatin1String("/api/query?token=second&startTime=2026-12-04%2000:00:00")));
    QCOMPARE(pageNoOf(queries.first()), QStringLiteral("1"));
}

void TestManagerNet::quit_exitsWithZero_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("silent");
    QTest::newRow("200") << 200 << false;
    QTest::newRow("500") << 500 << false;
    // The service does not answer; the request ends by the 1 s time-out set in the test.
    QTest::newRow("never answers: time-out") << 200 << true;
}

void TestManagerNet::quit_exitsWithZero()
{
    QFETCH(int, status);
    QFETCH(bool, silent);
    // A 1 s time-out keeps the silent row short.
    writeConf(server->baseUrl(), {"api/timeout=1"});
    loginAs("tok");
    server->setReply(QStringLiteral("/api/out"), silent ? CannedReply::never() : CannedReply{status, "{}"});
    Manager* manager = Manager::instance();
    manager->quit();
    // quit() does not call the exit function before the logout request ends.
    QVERIFY(exitCodes.isEmpty());
    QVERIFY(manager->currentFetchTimer()); // nothing is torn down while the request is out
    // Whatever the status or silence, the exit code is 0, within 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(exitCodes, QList<int>{0}, 10000);
    // Exactly one logout request was sent, with the session's token.
    QCOMPARE(server->requestsTo(QStringLiteral("/api/out")), QStringList{"/api/out?token=tok"});
}

void TestManagerNet::farewell_closesAnOpenSessionOnce_data()
{
    QTest::addColumn<QString>("before"); // what the cashier did before the loop ended
    QTest::addColumn<bool>("silent");    // the service never answers the logout
    QTest::addColumn<int>("logouts");    // logout requests the service sees in all
    // Each row expects one logout request in all: farewell sends it in session; after an earlier
    // logout or quit it sends none.
    QTest::newRow("in session") << "" << false << 1;
    QTest::newRow("in session, service silent") << "" << true << 1;
    QTest::newRow("logged out") << "logout" << false << 1;
    QTest::newRow("quit has said goodbye") << "quit" << false << 1;
}

void TestManagerNet::farewell_closesAnOpenSessionOnce()
{
    QFETCH(QString, before);
    QFETCH(bool, silent);
    QFETCH(int, logouts);
    loginAs("tok");
    Manager* manager = Manager::instance();
    if (before == QLatin1String("logout")) {
        manager->logout();
        QVERIFY(waitIdle());
    } else if (before == QLatin1String("quit")) {
        manager->quit();
        QTRY_COMPARE(exitCodes, QList<int>{0});
    }
    if (silent) {
        server->setReply(QStringLiteral("/api/out"), CannedReply::never());
    }
    // Returns once answered, or after the wait when the service is silent; the late answer of
    // the silent row (the 2 s time-out, awaited in cleanup) finds the wait gone.
    manager->farewell(silent ? 200 : 10000);
    QTRY_COMPARE(server->requestsTo(QStringLiteral("/api/out")).size(), logouts);
    QCOMPARE(server->requestsTo(QStringLiteral("/api/out")).last(), QStringLiteral("/api/out?token=tok"));
    // Only the in-session rows check that farewell ended the session locally; the logged answer
    // appears only when the service answered.
    if (before.isEmpty()) {
        QVERIFY(!manager->currentFetchTimer());
        QCOMPARE(logCapture.contains(QStringLiteral("logout on the way out:{err:0,status:200}")), !silent);
    }
}

// The popup of a payment made just before midnight, opened after it: its bill is looked for on
// the payment's day, page by page, and the list shows that day down to the bill.
void TestManagerNet::findBill_onThePaymentsDayPageByPage()
{
    loginAs("tok");
    Manager* manager = Manager::instance();
    // Payment 77 created at 23:59:58 on 2026-12-03, the day before the fixed today.
    server->queueReply(QStringLiteral("/api/broad"),
                       CannedReply::ok(R"({"code":"0","data":{"serviceId":77,"data":[{"id":77,"amount":5,)"
                                       R"("createdTime":"2026-12-03 23:59:58"}]}})"));
    manager->fetch();
    QVERIFY(waitIdle());
    // Page 1 of that day lacks 77 and is not the last page; page 2 has it and is the last.
    const QByteArray withoutIt = R"({"code":"0","data":{"page":{"lastPage":false,"content":[{"id":80}]}}})";
    const QByteArray withIt = R"({"code":"0","data":{"page":{"lastPage":true,"content":[{"id":77}]}}})";
    server->queueReply(QStringLiteral("/api/query"), CannedReply::ok(withoutIt));
    server->queueReply(QStringLiteral("/api/query"), CannedReply::ok(withIt));
    QSignalSpy firstPages(manager, &Manager::onQuery);
    QSignalSpy nextPages(manager, &Manager::onMore);
    QSignalSpy details(manager, &Manager::onDetail);
    server->clearRequests();

    manager->findBill(77);
    // onDetail fires once, for id 77, after two pages were read.
    QTRY_COMPARE(details.count(), 1);
    QCOMPARE(details.first().at(0).toInt(), 77);
    QCOMPARE(firstPages.count(), 1);
    QCOMPARE(nextPages.count(), 1);
    const QStringList queries = server->requestsTo(QStringLiteral("/api/query"));
    QCOMPARE(queries.size(), 2);
    // Both queries ask for the payment's day, and the second is its page 2.
    QCOMPARE(startTimeOf(queries[0]), QStringLiteral("2026-12-03 00:00:00"));
    QCOMPARE(startTimeOf(queries[1]), QStringLiteral("2026-12-03 00:00:00"));
    QCOMPARE(pageNoOf(queries[1]), QStringLiteral("2"));
    // The list is left on that day at page 2, where the bill was found.
    QCOMPARE(manager->currentDate(), today.addDays(-1));
    QCOMPARE(manager->currentPage(), 2);
    // A day that is not today is not refreshed by the polls.
    server->clearRequests();
    manager->fetch();
    QVERIFY(waitIdle());
    QCOMPARE(server->requestsTo(QStringLiteral("/api/query")).size(), 0);
}

void TestManagerNet::log_freeOfSecrets()
{
    // The token holds '&', '=' and '#', which must be percent-encoded to survive in a query
    // string.
    const std::string token = "S3cr3t&T0k=#";
    loginAs(token);
    Manager* manager = Manager::instance();
    manager->fetch();
    QVERIFY(waitIdle());
    manager->more();
    QVERIFY(waitIdle());
    manager->logout();
    QVERIFY(waitIdle());
    // quit after logout, so every kind of conversation has written to the log.
    manager->quit();
    QTRY_COMPARE(exitCodes, QList<int>{0});

    const QStringList lines = logCapture.lines();
    // At least one logged URL exists, so the check below is not passed by an empty log.
    QVERIFY(logCapture.contains(QStringLiteral("url:")));
    // The token is looked for raw, by its leading part, and percent-encoded.
    const QStringList secrets{QString::fromStdString(token), QStringLiteral("S3cr3t"),
                              QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(token)))};
    for (const QString& line : lines) {
        for (const QString& secret : secrets) {
            QVERIFY2(!line.contains(secret), qPrintable(line));
        }
    }
    // The server did receive the token, percent-encoded, so the log check above is meaningful.
    QVERIFY(server->requestsTo(QStringLiteral("/api/broad"))
                .first()
                .contains(QLatin1String("S3cr3t%26T0k%3D%23")));
}

void TestManagerNet::rememberAccount(bool remember, bool password)
{
    // The stored password is the hex of the cipher built for demo/demo123, with empty strings as
    // the first two arguments.
    const QString hex = QString::fromLatin1(
        Protocol::buildLoginRequest(QString(), QString(), QStringLiteral("demo"), QStringLiteral("demo123"))
            .cipherPassword.toHex());
    writeConf(server->baseUrl(),
              {QStringLiteral("user/remember=%1").arg(remember ? 1 : 0), QStringLiteral("user/username=demo"),
               QStringLiteral("user/password=") + (password ? hex : QString())});
}

void TestManagerNet::midnight_listFollowsToday_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QList<int>>("hours");  // polls on the next day, in order
    QTest::addColumn<QList<bool>>("moved"); // whether the list shows the new day after each
    // Polls at 00:00 (outside hours) leave the list; the 10:00 poll moves it to the new day.
    QTest::newRow("today's first page") << "" << QList<int>{0, 10} << QList<bool>{false, true};
    QTest::newRow("closed until nine") << "" << QList<int>{8, 9} << QList<bool>{false, true};
    // A day the cashier picked stays however many polls come.
    QTest::newRow("picked another day") << "yesterday" << QList<int>{10, 11} << QList<bool>{false, false};
    // A list reading page two of today also moves at the first poll in hours.
    QTest::newRow("reading page two") << "more" << QList<int>{10} << QList<bool>{true};
}

// A list on today's first page moves on with the date at the first poll inside business hours
// of the new day; one the cashier chose stays.
void TestManagerNet::midnight_listFollowsToday()
{
    QFETCH(QString, before);
    QFETCH(QList<int>, hours);
    QFETCH(QList<bool>, moved);
    // 18:30 is inside hours on the fixed day, so the login and paging happen normally before
    // midnight.
    clockTime = at(18, 30);
    loginAs("tok");
    Manager* manager = Manager::instance();
    if (before == QLatin1String("yesterday")) {
        manager->query(today.addDays(-1));
    } else if (before == QLatin1String("more")) {
        manager->more();
    }
    QVERIFY(waitIdle());
    // The date the list showed before midnight, kept to compare after each poll.
    const QDate shown = manager->currentDate();
    const QDate tomorrow = today.addDays(1);
    for (int i = 0; i < hours.size(); ++i) {
        server->clearRequests();
        // Each poll happens at the row's hour on the day after the fixed day.
        clockTime = QDateTime(tomorrow, QTime(hours[i], 0));
        manager->fetch();
        QVERIFY(waitIdle());
        QCOMPARE(manager->currentDate(), moved[i] ? tomorrow : shown);
        const QStringList queries = server->requestsTo(QStringLiteral("/api/query"));
        // A query is expected only at the poll where the list first moves: one request for page 1
        // of 2026-12-05.
        if (moved[i] && (i == 0 || !moved[i - 1])) {
            QCOMPARE(queries.size(), 1);
            QCOMPARE(startTimeOf(queries.first()), QStringLiteral("2026-12-05 00:00:00"));
            QCOMPARE(pageNoOf(queries.first()), QStringLiteral("1"));
            QVERIFY(logCapture.contains(QStringLiteral("new day")));
        } else if (!moved[i]) {
            QCOMPARE(queries.size(), 0);
        }
    }
}

// Today's first page answers late; meanwhile the cashier picked yesterday, answered at once. The
// late page is not shown over yesterday's, and a next page then belongs to yesterday.
void TestManagerNet::slowFirstPage_ofLeftDay_ignored()
{
    QObject scope;
    loginAs("tok");
    Manager* manager = Manager::instance();
    int pages = 0;
    connect(manager, &Manager::onQuery, &scope,
            [&pages](QString, double, bool, std::vector<BillInfo>&) { ++pages; });
    // Today's first page is held, so yesterday's answer overtakes it.
    server->queueReply(QStringLiteral("/api/query"), CannedReply::held(pageBody));
    manager->query(today);
    QTRY_COMPARE(server->heldCount(), 1);
    manager->query(today.addDays(-1));
    // Yesterday's page, from the standing reply, is shown first.
    QTRY_COMPARE(pages, 1);
    server->releaseHeld();
    QVERIFY(waitIdle());
    // Releasing today's late page adds no second page.
    QCOMPARE(pages, 1);
    QCOMPARE(manager->currentDate(), today.addDays(-1));
    QVERIFY(logCapture.contains(QStringLiteral("query reply of another day ignored")));
    server->clearRequests();
    manager->more();
    QVERIFY(waitIdle());
    // The next page belongs to yesterday, 2026-12-03.
    QCOMPARE(startTimeOf(server->requestsTo(QStringLiteral("/api/query")).value(0)),
             QStringLiteral("2026-12-03 00:00:00"));
}

// The service ends the session between two polls: the program logs in again with the remembered
// account and polls on from its own cursor, so the payments of the gap come once, none lost.
void TestManagerNet::sessionEnded_renewsKeepingCursor()
{
    QObject scope;
    rememberAccount(true, true);
    loginAs("OLD", 17);
    Manager* manager = Manager::instance();
    QSignalSpy ended(manager, &Manager::onSessionEnded);
    QSignalSpy loggedOut(manager, &Manager::onLogout);
    // Three polls: payments 19 and 18 with cursor 19, then the session-ended reply, then 21 and 20
    // with cursor 21.
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(feedBody(19, {19, 18})));
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(sessionEndedBody));
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(feedBody(21, {21, 20})));
    // The service hands a new session the newest payment as its cursor; taking it would skip 20, 21.
    server->setReply(QStringLiteral("/api/login"), CannedReply::ok(loginBody("NEW", 21)));
    for (int poll = 0; poll < 3; ++poll) {
        manager->fetch();
        QVERIFY(waitIdle());
    }
    // One renewal login for one ended session.
    QCOMPARE(server->requestsTo(QStringLiteral("/api/login")).size(), 1);
    // The third poll carries the new token but its own cursor 19, not the 21 of the login reply.
    QCOMPARE(server->requestsTo(QStringLiteral("/api/broad")),
             QStringList({"/api/broad?token=OLD&serviceId=17", "/api/broad?token=OLD&serviceId=19",
                          "/api/broad?token=NEW&serviceId=19"}));
    QCOMPARE(manager->currentUser()->token, std::string("NEW"));
    // 21 comes from the third poll's reply.
    QCOMPARE(manager->currentUser()->serviceId, 21);
    // All four payments, each once, in reverse of their lists.
    QCOMPARE(announceAll(), (QList<int>{18, 19, 20, 21}));
    // Renewal ended nothing: no session-ended or logout signal, and the poll timer still runs.
    QCOMPARE(ended.count(), 0);
    QCOMPARE(loggedOut.count(), 0);
    QVERIFY(manager->currentFetchTimer());
    // The remembered account is written back unchanged.
    QSettings conf(QStringLiteral("conf.ini"), QSettings::IniFormat);
    QCOMPARE(conf.value(QStringLiteral("user/username")).toString(), QStringLiteral("demo"));
    // 32 hex characters, a 16-byte cipher, as rememberAccount wrote it.
    QCOMPARE(conf.value(QStringLiteral("user/password")).toString().size(), 32);
}

void TestManagerNet::sessionEnded_refusedFirstPageAskedAgain()
{
    QObject scope;
    rememberAccount(true, true);
    loginAs("OLD", 17);
    Manager* manager = Manager::instance();
    int pages = 0;
    connect(manager, &Manager::onQuery, &scope,
            [&pages](QString, double, bool, std::vector<BillInfo>&) { ++pages; });
    server->setReply(QStringLiteral("/api/login"), CannedReply::ok(loginBody("NEW", 1)));
    // Only the first query is answered as session ended; the one after the renewal gets the
    // standing page.
    server->queueReply(QStringLiteral("/api/query"), CannedReply::ok(sessionEndedBody));
    server->clearRequests();
    manager->query(today.addDays(-2));
    // On failure the whole captured log is printed.
    QVERIFY2(QTest::qWaitFor([&pages] { return pages == 1; }, 8000),
             qPrintable(logCapture.lines().join('\n')));
    // Order: the refused query with OLD, the renewal login, then the same query with NEW; the
    // login's target is taken from the server's own record.
    QCOMPARE(server->requests(),
             QStringList({"/api/query?token=OLD&startTime=2026-12-02%2000:00:00&endTime=2026-12-02%2023:59:59"
                          "&pageNo=1&pageSize=10",
                          server->requestsTo(QStringLiteral("/api/login")).value(0),
                          "/api/query?token=NEW&startTime=2026-12-02%2000:00:00&endTime=2026-12-02%2023:59:59"
                          "&pageNo=1&pageSize=10"}));
}

void TestManagerNet::sessionEnded_withoutRememberedPassword_data()
{
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("password");
    QTest::newRow("not remembered") << false << true;
    QTest::newRow("remembered, no password") << true << false;
    QTest::newRow("nothing") << false << false;
}

void TestManagerNet::sessionEnded_withoutRememberedPassword()
{
    QFETCH(bool, remember);
    QFETCH(bool, password);
    rememberAccount(remember, password);
    loginAs("OLD", 17);
    Manager* manager = Manager::instance();
    QStringList order;
    QObject scope;
    connect(manager, &Manager::onLogout, &scope, [&order] { order << "logout"; });
    connect(manager, &Manager::onSessionEnded, &scope, [&order](const QString& m) { order << m; });
    // The first poll brings payment 18; the second ends the session.
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(feedBody(18, {18})));
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(sessionEndedBody));
    manager->fetch();
    QVERIFY(waitIdle());
    manager->fetch();
    QVERIFY(waitIdle());
    // onLogout comes before onSessionEnded, whose text is the Manager's own, not the service's
    // msg.
    QCOMPARE(order, QStringList({"logout", QStringLiteral("登录已过期,请重新登录")}));
    QVERIFY(!manager->currentFetchTimer());
    QVERIFY(!manager->currentBroadTimer());
    QVERIFY(manager->queue().empty());
    // Without a remembered account and password, no renewal is tried.
    QCOMPARE(server->requestsTo(QStringLiteral("/api/login")).size(), 0);
    // Nothing polls any more.
    server->clearRequests();
    // With the session ended, fetch() sends nothing.
    manager->fetch();
    QVERIFY(waitIdle());
    QCOMPARE(server->requests(), QStringList());
}

void TestManagerNet::sessionEnded_renewalRefused_endsWithServerMessage()
{
    rememberAccount(true, true);
    loginAs("OLD", 17);
    Manager* manager = Manager::instance();
    QSignalSpy ended(manager, &Manager::onSessionEnded);
    // The renewal is refused with code 1005, and each poll reports the session ended.
    server->setReply(QStringLiteral("/api/login"),
                     CannedReply::ok(R"({"code":"1005","msg":"用户名或密码错误","data":{}})"));
    server->setReply(QStringLiteral("/api/broad"), CannedReply::ok(sessionEndedBody));
    manager->fetch();
    QTRY_COMPARE(ended.count(), 1);
    // The fixed text, a newline, then the service's own msg.
    QCOMPARE(ended.first().first().toString(),
             QStringLiteral("登录已过期,请重新登录\n返回错误:用户名或密码错误"));
    QVERIFY(!manager->currentFetchTimer());
    // One refused renewal, not a loop of retries.
    QCOMPARE(server->requestsTo(QStringLiteral("/api/login")).size(), 1);
    QVERIFY(logCapture.contains(QStringLiteral("session refused at renewal")));
}

void TestManagerNet::sessionEnded_refusedThenLoginAgain_data()
{
    QTest::addColumn<int>("userId");
    QTest::addColumn<QByteArray>("username");
    QTest::addColumn<int>("expectedCursor");
    QTest::addColumn<QList<int>>("expectedAnnounced");

    // Payments 18 and 19 arrive, 18 is announced and 19 waits; the new login's reply says 40.
    QTest::newRow("same account: cursor and queue kept") << 7 << QByteArray("demo") << 19 << QList<int>{19};
    // Another id: the kept cursor and queue are dropped and the login's 40 is used.
    QTest::newRow("another account: fresh start") << 8 << QByteArray("other") << 40 << QList<int>{};
    // Same id but another name also starts fresh, so both id and name must match.
    QTest::newRow("same id, another name: fresh start") << 7 << QByteArray("other") << 40 << QList<int>{};
}

// The account refused while renewing: what the session had not yet announced, and where its feed
// stood, wait for the cashier's next login with the same account.
void TestManagerNet::sessionEnded_refusedThenLoginAgain()
{
    QFETCH(int, userId);
    QFETCH(QByteArray, username);
    QFETCH(int, expectedCursor);
    QFETCH(QList<int>, expectedAnnounced);

    rememberAccount(true, true);
    Manager* manager = Manager::instance();
    // Unlike loginAs, this user carries an id and a name, which the later login is compared
    // against.
    auto first = std::make_shared<UserInfo>();
    first->id = 7;
    first->username = "demo";
    first->token = "OLD";
    first->serviceId = 17;
    manager->login(first);
    QVERIFY(waitIdle());
    QSignalSpy ended(manager, &Manager::onSessionEnded);
    QList<int> shown;
    QObject scope;
    connect(manager, &Manager::onMessage, &scope,
            [&shown](int id, const QString&, const QString&) { shown << id; });
    // A sentence lasts until the test ends it: 18 is said with its reply, 19 waits behind it.
    RecordingLog::setSpeakMs(-1);
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(feedBody(19, {19, 18})));
    manager->fetch();
    QVERIFY(waitIdle());
    // 18, last in the list, is said with the reply; 19 waits behind it.
    QCOMPARE(shown, QList<int>{18});
    server->setReply(QStringLiteral("/api/login"),
                     CannedReply::ok(R"({"code":"1005","msg":"用户名或密码错误","data":{}})"));
    server->setReply(QStringLiteral("/api/broad"), CannedReply::ok(sessionEndedBody));
    // The poll reports the session ended and the renewal is refused, so the session is given up.
    manager->fetch();
    QTRY_COMPARE(ended.count(), 1);
    // The queue is emptied and the timer stopped when the session is given up; what is announced
    // later comes from what was put aside.
    QVERIFY(manager->queue().empty());
    QVERIFY(!manager->currentBroadTimer());
    QVERIFY(logCapture.contains(QStringLiteral("session given up")));

    shown.clear();
    auto again = std::make_shared<UserInfo>();
    again->id = userId;
    again->username = username.toStdString();
    again->token = "NEW";
    again->serviceId = 40;
    manager->login(again);
    QVERIFY(waitIdle());
    // 19 for the same account, kept from the ended session; 40, the login's cursor, otherwise.
    QCOMPARE(manager->currentUser()->serviceId, expectedCursor);
    // At most ten rounds, each finishing the current sentence and ticking the announcements, until
    // no timer and no queue remain.
    for (int guard = 0; guard < 10 && (manager->currentBroadTimer() || !manager->queue().empty()); ++guard) {
        RecordingLog::finishSpeaking();
        manager->broad();
        QVERIFY(waitIdle());
    }
    // Only the same account hears 19; the others hear nothing.
    QCOMPARE(shown, expectedAnnounced);
    // The standing reply echoes the expected cursor, so the poll below leaves it unchanged.
    server->setReply(QStringLiteral("/api/broad"), CannedReply::ok(feedBody(expectedCursor, {})));
    server->clearRequests();
    manager->fetch();
    QVERIFY(waitIdle());
    const QStringList polls = server->requestsTo(QStringLiteral("/api/broad"));
    QCOMPARE(polls.size(), 1);
    QVERIFY2(polls.first().contains(QStringLiteral("serviceId=%1").arg(expectedCursor)),
             qPrintable(polls.first()));
}

void TestManagerNet::sessionEnded_renewalFailed_retriedQueueKeptAlarmRaised_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("bad gateway") << 502 << QByteArray("bad gateway");
    // A well-formed reply with a failure code that is not a refusal of the account.
    QTest::newRow("passing fault of the service")
        << 200 << QByteArray(R"({"code":"5000","msg":"服务暂时不可用，请稍后再试","data":{}})");
    QTest::newRow("cool-down") << 200
                               << QByteArray(
                                      R"({"code":"1006","msg":"登录失败次数过多，请稍后再试（60秒）"})");
    QTest::newRow("unreadable") << 200 << QByteArray("<html>busy</html>");
}

// Only a refusal of the account ends the session; any other failed renewal is tried again at the
// next poll, keeps the payments already received, and counts as an outage of the feed, so a
// cashier who hears nothing for long is told.
void TestManagerNet::sessionEnded_renewalFailed_retriedQueueKeptAlarmRaised()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    rememberAccount(true, true);
    loginAs("OLD", 17);
    Manager* manager = Manager::instance();
    FeedWatch* watch = manager->feedWatch();
    QSignalSpy ended(manager, &Manager::onSessionEnded);
    QSignalSpy raised(watch, &FeedWatch::alarmRaised);
    QSignalSpy cleared(watch, &FeedWatch::alarmCleared);
    // The first payment's sentence lasts: the other stays queued.
    RecordingLog::setSpeakMs(-1);
    // One reply with payments, then three session-ended replies for the polls at :10, :41 and
    // 10:01.
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(feedBody(19, {19, 18})));
    for (int refusal = 0; refusal < 3; ++refusal) {
        server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(sessionEndedBody));
    }
    // The first two renewals fail as the row says; the standing login reply then succeeds with
    // NEW.
    for (int failure = 0; failure < 2; ++failure) {
        server->queueReply(QStringLiteral("/api/login"), {status, body, CannedReply::Mode::Answer});
    }
    server->setReply(QStringLiteral("/api/login"), CannedReply::ok(loginBody("NEW", 40)));

    for (int second : {0, 10, 41}) { // payments, then two failed renewals 31 s apart
        clockTime = at(10, 0).addSecs(second);
        manager->fetch();
        QVERIFY(waitIdle());
        // Each failed renewal is over by the time the network is idle, leaving none pending.
        QVERIFY(!manager->renewingSession());
    }
    // Two failed renewals, and the old token still in place.
    QCOMPARE(server->requestsTo(QStringLiteral("/api/login")).size(), 2);
    QCOMPARE(manager->currentUser()->token, std::string("OLD"));
    QVERIFY(manager->currentFetchTimer());
    // Payment 19 still waits behind 18, kept through both failures.
    QCOMPARE(int(manager->queue().size()), 1);
    QCOMPARE(raised.count(), 1);
    // The alarm carries 10:00:10, the first failed renewal, not the first poll.
    QCOMPARE(raised.first().at(0).toDateTime(), at(10, 0).addSecs(10));

    clockTime = at(10, 1);
    // The third session-ended reply meets the successful login.
    manager->fetch(); // renewed
    QVERIFY(waitIdle());
    manager->fetch(); // accepted: the outage is over
    QVERIFY(waitIdle());
    QCOMPARE(manager->currentUser()->token, std::string("NEW"));
    // 17 comes from the standing feed reply accepted after the renewal, not from the 40 of the
    // login reply.
    QCOMPARE(manager->currentUser()->serviceId, 17);
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(ended.count(), 0);
    // 18 and 19 each once, after the outage.
    QCOMPARE(announceAll(), (QList<int>{18, 19}));
}

// A renewal answered only after the cashier has logged out and in with another account must not
// write its own account back over the new one: the next renewal would log in as the old shop.
void TestManagerNet::sessionEnded_lateRenewal_leavesNewAccountRemembered()
{
    rememberAccount(true, true);
    loginAs("OLD", 17);
    Manager* manager = Manager::instance();
    // Held, so the renewal is still out when the cashier logs out.
    server->queueReply(QStringLiteral("/api/login"), CannedReply::held(loginBody("LATE", 50)));
    // The next poll reports the session ended and sends the held renewal.
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(sessionEndedBody));
    manager->fetch();
    QTRY_COMPARE(server->heldCount(), 1);
    manager->logout();
    const QString bobPassword = QString::fromLatin1(
        Protocol::buildLoginRequest(QString(), QString(), QStringLiteral("bob"), QStringLiteral("bob456"))
            .cipherPassword.toHex());
    // Another account is remembered before the new login, as a login window would.
    Config::set(QStringLiteral("user/username"), QStringLiteral("bob"));
    Config::set(QStringLiteral("user/password"), bobPassword);
    auto bob = std::make_shared<UserInfo>();
    bob->token = "BOB";
    bob->serviceId = 3;
    // Called directly, so bob's session begins while the old renewal is held.
    manager->login(bob);

    // Answered well within the request time-out, which would turn it into a failure.
    QCOMPARE(server->heldCount(), 1);
    server->releaseHeld();
    QVERIFY(waitIdle());
    // bob's name and password are still remembered after the late reply.
    QCOMPARE(Config::get(QStringLiteral("user/username")), QStringLiteral("bob"));
    QCOMPARE(Config::get(QStringLiteral("user/password")), bobPassword);
    // The late reply's LATE token did not replace bob's.
    QCOMPARE(manager->currentUser()->token, std::string("BOB"));
}

// A refusal of a token that was replaced in the meantime says nothing about the new session.
void TestManagerNet::sessionEnded_staleTokenRefusal_ignored()
{
    rememberAccount(true, true);
    loginAs("OLD", 17);
    Manager* manager = Manager::instance();
    server->setReply(QStringLiteral("/api/login"), CannedReply::ok(loginBody("NEW", 1)));
    // The query, sent with OLD, is held and will answer that the session ended.
    server->queueReply(QStringLiteral("/api/query"), CannedReply::held(sessionEndedBody));
    manager->query(today);
    QTRY_COMPARE(server->heldCount(), 1);
    // The poll is refused too, which starts a renewal to NEW.
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(sessionEndedBody));
    manager->fetch(); // refreshes page 1 too, answered by the standing page
    QTRY_COMPARE(manager->currentUser()->token, std::string("NEW"));
    // The old refusal arrives only after NEW is in place.
    server->releaseHeld();
    QVERIFY(waitIdle());
    // One login: the stale refusal started no second renewal.
    QCOMPARE(server->requestsTo(QStringLiteral("/api/login")).size(), 1);
    QCOMPARE(manager->currentUser()->token, std::string("NEW"));
}

// Builds the application object and runs the slots; the moc file is included because the Q_OBJECT
// class lives in this .cpp file.
QTEST_MAIN(TestManagerNet)
#include "tst_manager_net.moc"
