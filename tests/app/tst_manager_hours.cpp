// Opening hours against a scripted server on the controller's clock: polling waits while the shop
// is closed and says so, the outage alarm never fires while closed, and the payments of the closed
// hours are told in one sentence at opening, listed, and never announced one by one.
#include "app/feedwatch.h"
#include "app/manager.h"
#include "app/shophours.h"
#include "drainqueue.h"
#include "net/network.h"
#include "recorder.h"
#include "testhttpserver.h"
#include "voice/announce.h"
#include "voice/voice.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// One feed entry for feedBody; the amount is written with two decimals, so 100.5 goes out as
// 100.50 and 88 as 88.00.
struct Paid
{
    int id;
    double amount;
};

// Builds the feed reply by hand, entries in the order given, with a comma before every entry but
// the first. For example, feedBody(18, {{18, 88}}) yields
// {"code":"0","data":{"serviceId":18,"data":[{"id":18,"userId":1,"amount":88.00,"createdTime":"t"}]}},
// and no payments yield an empty "data":[] list.
QByteArray feedBody(int serviceId, const QList<Paid>& payments)
{
    QByteArray list;
    for (const Paid& p : payments) {
        list += (list.isEmpty() ? "" : ",") + QByteArray(R"({"id":)") + QByteArray::number(p.id) +
                R"(,"userId":1,"amount":)" + QByteArray::number(p.amount, 'f', 2) + R"(,"createdTime":"t"})";
    }
    return R"({"code":"0","data":{"serviceId":)" + QByteArray::number(serviceId) + R"(,"data":[)" + list +
           "]}}";
}

// A fixed day, so the clock tests do not depend on the real date; expectations for the next day
// are built from it with addDays(1).
const QDate today(2026, 12, 4);

// Runs the event loop until no request is in flight, for at most 8000 ms, and returns false on
// timeout so callers can wrap it in QVERIFY.
bool waitIdle()
{
    return QTest::qWaitFor([] { return Network::instance()->inFlight() == 0; }, 8000);
}

} // namespace

// Each test function gets a fresh temporary directory and server from init, so queued replies,
// held requests and recorded requests never carry over from one test to the next.
class TestManagerHours final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void hours_pollOrWaitAndSaySo_data();
    void hours_pollOrWaitAndSaySo();
    void hours_textShowsTheEndHour_data();
    void hours_textShowsTheEndHour();
    void hours_nextChange_data();
    void hours_nextChange();
    void closedHours_toldInOneSentenceAtOpening_data();
    void closedHours_toldInOneSentenceAtOpening();
    void closedHours_laterPaymentsAnnouncedAsUsual();
    void closing_endsAFailureRunWithoutAlarm();
    void closing_aFailedLastPollIsNoOutage();
    void hoursChanged_showsAtOnce();

private:
    void writeConf(const QStringList& extra = {});
    void loginAt(const QTime& time);
    QList<int> announceAll();
    // Ids of every onMessage in arrival order. Only init clears it, not logout, so after a second
    // login it still lists the ids of the first session.
    QList<int> announced;

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TestHttpServer> server;
    // The time the Manager's clock returns; tests move it between fetches to cross the opening and
    // closing hours.
    QDateTime clockTime;
};

void TestManagerHours::initTestCase()
{
    RecordingLog::useRecordingEngine();
    QVERIFY(Voice::instance()->isAvailable());
    // The lambda reads clockTime at each call, so later assignments to clockTime take effect
    // without setting the clock again.
    Manager::instance()->setClock([this] { return clockTime; });
    connect(Manager::instance(), &Manager::onMessage, this,
            [this](int id, const QString&, const QString&) { announced << id; });
}

void TestManagerHours::init()
{
    // conf.ini is opened by a relative path, so changing the current directory to the new dir
    // makes each test read its own file.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(QDir::setCurrent(dir->path()));
    server = std::make_unique<TestHttpServer>();
    QVERIFY(server->isListening());
    // Default replies: a failing bill query (code "1"), an empty feed for service 17, and an
    // accepted logout.
    server->setReply(QStringLiteral("/api/query"), CannedReply::ok(R"({"code":"1","msg":"no bills"})"));
    server->setReply(QStringLiteral("/api/broad"), CannedReply::ok(feedBody(17, {})));
    server->setReply(QStringLiteral("/api/out"), CannedReply::ok(R"({"code":"0"})"));
    // writeConf reads server->baseUrl(), so the server must already exist here.
    writeConf();
    RecordingLog::setSpeakMs(0);
    RecordingLog::clear();
    announced.clear();
}

void TestManagerHours::cleanup()
{
    // A fetch timer means a session is running; waiting for idle before the server is destroyed
    // keeps no request aimed at a server that is gone.
    if (Manager::instance()->currentFetchTimer()) {
        Manager::instance()->logout();
    }
    QVERIFY(waitIdle());
    server.reset();
}

void TestManagerHours::writeConf(const QStringList& extra)
{
    QSettings conf(QStringLiteral("conf.ini"), QSettings::IniFormat);
    // Clearing first drops keys such as base/open or base/close left by an earlier data row.
    conf.clear();
    // The extra lines come after the defaults and are set in order, so a later line for the same
    // key wins.
    const QStringList lines = QStringList{"base/engine=recording", "base/fetch=3600",
                                          "base/broad=3600",       "api/domain=" + server->baseUrl(),
                                          "api/broad=/api/broad",  "api/query=/api/query",
                                          "api/out=/api/out",      "api/timeout=2"} +
                              extra;
    for (const QString& line : lines) {
        // Each line is split at its first '='; the value is stored as a string, so "base/close=21"
        // stores "21".
        const int equals = line.indexOf(QLatin1Char('='));
        conf.setValue(line.left(equals), line.mid(equals + 1));
    }
    conf.sync();
    QCOMPARE(conf.status(), QSettings::NoError);
}

void TestManagerHours::loginAt(const QTime& time)
{
    // The clock is set before login because login already decides open or closed and emits
    // ShopHours::changed.
    clockTime = QDateTime(today, time);
    auto user = std::make_shared<UserInfo>();
    user->token = "tok";
    user->serviceId = 17;
    Manager::instance()->login(user);
    QVERIFY(waitIdle());
    // Requests made by login are forgotten here, so the counts in each test cover only what the
    // test itself triggers.
    server->clearRequests();
}

QList<int> TestManagerHours::announceAll()
{
    drainAnnouncements(Manager::instance());
    return announced;
}

void TestManagerHours::hours_pollOrWaitAndSaySo_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QTime>("time");
    // An empty string means the shop is open and polls; otherwise it is the exact closed notice.
    QTest::addColumn<QString>("closed"); // empty: polls

    const QString nineToSeven = QStringLiteral("休息中 · 营业时间 09:00–19:00");
    // The default hours open at 09:00, and close=18 is the last open hour, so 18:59:59 still polls
    // while 19:00 is closed.
    QTest::newRow("default, 08:59:59") << QStringList() << QTime(8, 59, 59) << nineToSeven;
    QTest::newRow("default, 09:00") << QStringList() << QTime(9, 0) << QString();
    QTest::newRow("default, 18:59:59") << QStringList() << QTime(18, 59, 59) << QString();
    QTest::newRow("default, 19:00") << QStringList() << QTime(19, 0) << nineToSeven;
    QTest::newRow("default, 03:10") << QStringList() << QTime(3, 10) << nineToSeven;
    QTest::newRow("until 22:00, 21:59") << QStringList{"base/close=21"} << QTime(21, 59) << QString();
    QTest::newRow("until 22:00, 22:00")
        << QStringList{"base/close=21"} << QTime(22, 0) << QStringLiteral("休息中 · 营业时间 09:00–22:00");
    // An opening hour after the closing hour wraps past midnight: open=18, close=1 polls from
    // 18:00 until 01:59:59.
    QTest::newRow("past midnight, 23:30")
        << QStringList{"base/open=18", "base/close=1"} << QTime(23, 30) << QString();
    QTest::newRow("past midnight, 01:59")
        << QStringList{"base/open=18", "base/close=1"} << QTime(1, 59) << QString();
    QTest::newRow("past midnight, 02:00") << QStringList{"base/open=18", "base/close=1"} << QTime(2, 0)
                                          << QStringLiteral("休息中 · 营业时间 18:00–02:00");
    QTest::newRow("all day, 03:10") << QStringList{"base/open=0", "base/close=23"} << QTime(3, 10)
                                    << QString();
    // Hours outside 0–23 fall back to the default 09:00–19:00, so 08:00 is closed.
    QTest::newRow("hours out of range: defaults")
        << QStringList{"base/open=25", "base/close=-1"} << QTime(8, 0) << nineToSeven;
}

void TestManagerHours::hours_pollOrWaitAndSaySo()
{
    QFETCH(QStringList, settings);
    QFETCH(QTime, time);
    QFETCH(QString, closed);
    writeConf(settings);
    ShopHours* hours = Manager::instance()->shopHours();
    QSignalSpy changed(hours, &ShopHours::changed);

    loginAt(time);
    // The windows learn it at login, before any poll.
    QCOMPARE(changed.size(), 1);
    // The first argument is true when the shop is open; the second is the closed notice, which is
    // empty while open.
    QCOMPARE(changed.at(0).at(0).toBool(), closed.isEmpty());
    QCOMPARE(changed.at(0).at(1).toString(), closed);
    QCOMPARE(hours->closedNotice(), closed);
    QCOMPARE(hours->isClosed(), !closed.isEmpty());

    Manager::instance()->fetch();
    QVERIFY(waitIdle());
    // While closed, neither the feed nor the bill query is requested.
    const int polls = closed.isEmpty() ? 1 : 0;
    QCOMPARE(server->requestsTo(QStringLiteral("/api/broad")).size(), polls);
    QCOMPARE(server->requestsTo(QStringLiteral("/api/query")).size(), polls);
    // Nothing changed: nothing said again.
    QCOMPARE(changed.size(), 1);
}

void TestManagerHours::hours_textShowsTheEndHour_data()
{
    QTest::addColumn<int>("open");
    QTest::addColumn<int>("close");
    QTest::addColumn<QString>("text");

    // The text ends one hour after the close value: close=18 shows 19:00, close=23 shows 24:00,
    // and open equal to close gives a one-hour window.
    QTest::newRow("close=18 polls until 18:59") << 9 << 18 << "营业时间 09:00–19:00";
    QTest::newRow("close=23 ends at midnight") << 7 << 23 << "营业时间 07:00–24:00";
    QTest::newRow("one hour") << 12 << 12 << "营业时间 12:00–13:00";
    QTest::newRow("past midnight") << 22 << 1 << "营业时间 22:00–02:00";
    QTest::newRow("all day") << 0 << 23 << "营业时间 00:00–24:00";
}

void TestManagerHours::hours_textShowsTheEndHour()
{
    QFETCH(int, open);
    QFETCH(int, close);
    QFETCH(QString, text);
    const BusinessHours hours(open, close);
    QCOMPARE(hours.text(), text);
    QCOMPARE(hours.closedText(), QStringLiteral("休息中 · ") + text);
}

void TestManagerHours::hours_nextChange_data()
{
    QTest::addColumn<int>("open");
    QTest::addColumn<int>("close");
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QDateTime>("next");

    // While open, the next change is the end hour; while closed it is the next opening, tomorrow
    // once today's hours are over; open all day gives an invalid QDateTime.
    QTest::newRow("open: closes at 19:00") << 9 << 18 << QTime(10, 30) << QDateTime(today, QTime(19, 0));
    QTest::newRow("closed at night: opens at 09:00")
        << 9 << 18 << QTime(3, 10) << QDateTime(today, QTime(9, 0));
    QTest::newRow("closed in the evening: opens tomorrow")
        << 9 << 18 << QTime(19, 0) << QDateTime(today.addDays(1), QTime(9, 0));
    QTest::newRow("past midnight: closes at 02:00")
        << 18 << 1 << QTime(23, 59) << QDateTime(today.addDays(1), QTime(2, 0));
    QTest::newRow("all day: never") << 0 << 23 << QTime(12, 0) << QDateTime();
}

void TestManagerHours::hours_nextChange()
{
    QFETCH(int, open);
    QFETCH(int, close);
    QFETCH(QTime, now);
    QFETCH(QDateTime, next);
    QCOMPARE(ShopHours::nextChange(BusinessHours(open, close), QDateTime(today, now)), next);
}

void TestManagerHours::closedHours_toldInOneSentenceAtOpening_data()
{
    // Queued replies are served in order, one per feed poll.
    QTest::addColumn<QList<QByteArray>>("replies"); // the feed replies of the first open polls
    QTest::addColumn<int>("polls");
    QTest::addColumn<QStringList>("said");
    QTest::addColumn<int>("serviceId");

    // In these rows the polls stop at the first reply with no payments, and the service id ends as
    // the last reply's; in the last row 21 repeats, so 10+20+30+40 gives 4 payments and 100.
    QTest::newRow("nothing came in") << QList<QByteArray>{feedBody(17, {})} << 1 << QStringList() << 17;
    QTest::newRow("one payment") << QList<QByteArray>{feedBody(18, {{18, 88}}), feedBody(18, {})} << 2
                                 << QStringList{"休息期间收款1笔,合计88元"} << 18;
    QTest::newRow("two payments") << QList<QByteArray>{feedBody(20, {{20, 100.5}, {19, 0.25}}),
                                                       feedBody(20, {})}
                                  << 2 << QStringList{"休息期间收款2笔,合计100.75元"} << 20;
    // More than one reply holds: all are told together, a repeat counted once.
    QTest::newRow("more than one reply")
        << QList<QByteArray>{feedBody(21, {{21, 10}, {20, 20}}), feedBody(23, {{23, 30}, {22, 40}, {21, 10}}),
                             feedBody(23, {})}
        << 3 << QStringList{"休息期间收款4笔,合计100元"} << 23;
}

void TestManagerHours::closedHours_toldInOneSentenceAtOpening()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(int, polls);
    QFETCH(QStringList, said);
    QFETCH(int, serviceId);
    Manager* manager = Manager::instance();
    QSignalSpy popups(manager, &Manager::onMessage);

    // At 03:10 the shop is closed, so this fetch sends no request at all.
    loginAt(QTime(3, 10));
    manager->fetch();
    QVERIFY(waitIdle());
    QCOMPARE(server->requests(), QStringList());

    for (const QByteArray& reply : replies) {
        server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(reply));
    }
    // Five seconds after opening; this fetch starts the catch-up, whose further polls follow
    // without another fetch call, hence the QTRY below.
    clockTime = QDateTime(today, QTime(9, 0, 5));
    manager->fetch();
    QTRY_COMPARE(server->requestsTo(QStringLiteral("/api/broad")).size(), polls);
    QVERIFY(waitIdle());
    QTRY_VERIFY(!manager->shopHours()->catchingUp());
    // Listed: today's first page was asked for with the first poll of the day.
    QVERIFY(!server->requestsTo(QStringLiteral("/api/query")).isEmpty());
    // The closed hours' payments become one sentence, e.g. 100.5 + 0.25 told as 100.75.
    QCOMPARE(RecordingLog::says(), said);
    QCOMPARE(manager->currentUser()->serviceId, serviceId);
    // None of them one by one: no popup, nothing queued.
    QVERIFY(manager->queue().empty());
    QCOMPARE(announceAll(), QList<int>());
    QCOMPARE(popups.size(), 0);
    // The count is unchanged after draining, so nothing was polled again.
    QCOMPARE(server->requestsTo(QStringLiteral("/api/broad")).size(), polls);
}

void TestManagerHours::closedHours_laterPaymentsAnnouncedAsUsual()
{
    Manager* manager = Manager::instance();
    // Logged in at 08:59 while closed; at 09:00:02 the first fetch starts the catch-up.
    loginAt(QTime(8, 59));
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(feedBody(18, {{18, 88}})));
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(feedBody(18, {})));
    clockTime = QDateTime(today, QTime(9, 0, 2));
    manager->fetch();
    QTRY_VERIFY(!manager->shopHours()->catchingUp());
    QVERIFY(waitIdle());
    QCOMPARE(RecordingLog::says(), QStringList{"休息期间收款1笔,合计88元"});

    // Once the catch-up is over, payment 19 goes through the usual queue with the full sentence.
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(feedBody(19, {{19, 12}})));
    clockTime = QDateTime(today, QTime(9, 0, 7));
    manager->fetch();
    QVERIFY(waitIdle());
    QCOMPARE(announceAll(), QList<int>{19});
    QTRY_COMPARE(RecordingLog::says(),
                 (QStringList{"休息期间收款1笔,合计88元", "您有新的消息,Nuvo货款到账,12元,请注意查收！"}));
    // A login in the open hours has no closed hours to tell.
    manager->logout();
    QVERIFY(waitIdle());
    RecordingLog::clear();
    // Logging in at 10:00 means open hours, so payment 20 is announced alone; the list still holds
    // 19 because only init clears it.
    loginAt(QTime(10, 0));
    server->queueReply(QStringLiteral("/api/broad"), CannedReply::ok(feedBody(20, {{20, 5}})));
    manager->fetch();
    QVERIFY(waitIdle());
    QCOMPARE(announceAll(), (QList<int>{19, 20}));
}

// A failure run of the last open minutes ends at closing: the alarm (30 s) would fire in the night.
void TestManagerHours::closing_endsAFailureRunWithoutAlarm()
{
    Manager* manager = Manager::instance();
    FeedWatch* watch = manager->feedWatch();
    QSignalSpy alarms(watch, &FeedWatch::alarmRaised);
    // Twenty seconds before closing; the 500 reply puts the watch into a failure run.
    loginAt(QTime(18, 59, 40));
    server->setReply(QStringLiteral("/api/broad"), CannedReply{500, "down", CannedReply::Mode::Answer});
    manager->fetch();
    QVERIFY(waitIdle());
    QVERIFY(watch->failing());

    // The first fetch at closing ends the run: msUntilAlarm() of -1 means no alarm is pending, and
    // a check five minutes later raises none.
    clockTime = QDateTime(today, QTime(19, 0, 0));
    manager->fetch();
    QVERIFY(waitIdle());
    QVERIFY(!watch->failing());
    QCOMPARE(watch->msUntilAlarm(), -1);
    clockTime = QDateTime(today, QTime(19, 5, 0));
    watch->check();
    QCOMPARE(alarms.size(), 0);
    QVERIFY(manager->shopHours()->isClosed());
}

void TestManagerHours::closing_aFailedLastPollIsNoOutage()
{
    Manager* manager = Manager::instance();
    FeedWatch* watch = manager->feedWatch();
    // Two seconds before closing; the server holds the reply until releaseHeld, so the malformed
    // body arrives after 19:00.
    loginAt(QTime(18, 59, 58));
    server->setReply(QStringLiteral("/api/broad"), CannedReply::held(QByteArray("not json")));
    manager->fetch();
    // Waiting until the server holds the request keeps releaseHeld from running before it arrives.
    QTRY_COMPARE(server->heldCount(), 1);
    // The reply fails after closing time.
    clockTime = QDateTime(today, QTime(19, 0, 3));
    server->releaseHeld();
    QVERIFY(waitIdle());
    QVERIFY(!watch->failing());
    QVERIFY(manager->shopHours()->isClosed());
}

void TestManagerHours::hoursChanged_showsAtOnce()
{
    Manager* manager = Manager::instance();
    ShopHours* hours = manager->shopHours();
    // 20:00 is closed under the default hours; rewriting close=21 makes it open, and hoursChanged
    // emits changed once with the open flag true, without a login, and the next fetch polls.
    loginAt(QTime(20, 0));
    QVERIFY(hours->isClosed());
    QSignalSpy changed(hours, &ShopHours::changed);
    writeConf({"base/close=21"});
    manager->hoursChanged();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toBool(), true);
    QCOMPARE(hours->closedNotice(), QString());
    manager->fetch();
    QVERIFY(waitIdle());
    QCOMPARE(server->requestsTo(QStringLiteral("/api/broad")).size(), 1);
}

QTEST_GUILESS_MAIN(TestManagerHours)
#include "tst_manager_hours.moc"
