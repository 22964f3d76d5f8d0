// The outage watch alone, on a clock the test moves: when the alarm rises, that it rises once,
// what ends it, and what the daily log is told.
#include "app/feedwatch.h"
#include "core/config.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Collects every info-level message the watch logs, so tests can count and read the lines the
// daily log would get; emptied in init and again before steps that check a single line.
QStringList infoLines;

// Installed as the process-wide handler, it keeps only QtInfoMsg text and drops every other
// message type instead of printing it.
void captureInfo(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtInfoMsg) {
        infoLines << message;
    }
}

// The wall time both test clocks begin at; failingSince and the signal arguments are compared
// against it, and the log texts checked below are this moment and offsets from it, formatted.
const QDateTime start(QDate(2026, 12, 4), QTime(10, 15, 0));

} // namespace

class TestFeedWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void alarmAfterFailuresLastAlarmTime_data();
    void alarmAfterFailuresLastAlarmTime();
    void alarmRisesOncePerOutage();
    void successBeforeAlarm_endsRunSilently();
    void recovery_clearsAndStartsAfresh();
    void deadlineTimer_raisesWithoutAnotherFailure();
    void reset_clearsWithoutRecoveryLine();
    void logLines_carryTimeAndLastError();
    void wallClockStep_neitherDelaysNorFakes_data();
    void wallClockStep_neitherDelaysNorFakes();
    void deadlineTimer_stepBackStillRaisesOnTime();
    void unansweredPoll_countsAsFailingAtAlarmTime();
    void failedPoll_runStartsWhenItWasSent();
    void answeredPoll_noAlarm();
    void earlyCheck_waitsForTheRest();
    void alarmSeconds_fromConfig_data();
    void alarmSeconds_fromConfig();
    void texts();

private:
    // Both clocks at `seconds` after the start, as when nobody touches the system clock.
    void at(int seconds)
    {
        // Moves wall time and monotonic milliseconds together; the clock-step tests set now and ms
        // apart to make them disagree.
        now = start.addSecs(seconds);
        ms = 1000LL * seconds;
    }

    // Read by the lambdas handed to FeedWatch, so assigning now or ms moves the watch's clocks at
    // once without any real waiting.
    QDateTime now;
    qint64 ms = 0;
    std::unique_ptr<FeedWatch> watch;
    // Made the current directory for the run, so the conf.ini written by alarmSeconds_fromConfig
    // lands in a throwaway folder.
    QTemporaryDir dir;
};

void TestFeedWatch::initTestCase()
{
    // Installed before the first test so the info lines of every test pass through captureInfo.
    qInstallMessageHandler(captureInfo);
    QVERIFY(dir.isValid());
    QVERIFY(QDir::setCurrent(dir.path()));
}

void TestFeedWatch::init()
{
    now = start;
    ms = 0;
    // A fresh watch for each test, so no run, alarm or armed deadline carries over from the one
    // before.
    watch = std::make_unique<FeedWatch>([this] { return now; });
    watch->setElapsedClock([this] { return ms; });
    infoLines.clear();
}

void TestFeedWatch::alarmAfterFailuresLastAlarmTime_data()
{
    QTest::addColumn<int>("alarmSeconds");
    QTest::addColumn<QList<int>>("failureSeconds"); // seconds after the first failure
    QTest::addColumn<bool>("alarmed");

    // With a 30 s alarm, the last failure 29 s after the first stays under the time while one at
    // 30 s reaches it, so elapsed time equal to the alarm time already raises.
    QTest::newRow("29 s of failures: no alarm") << 30 << QList<int>{0, 10, 20, 29} << false;
    QTest::newRow("exactly 30 s: alarm") << 30 << QList<int>{0, 10, 20, 30} << true;
    QTest::newRow("one failure only") << 30 << QList<int>{0} << false;
    // Only two failures, the second 45 s after the first: elapsed time since the run began
    // decides, not the number of failures.
    QTest::newRow("sparse failures past the time") << 30 << QList<int>{0, 45} << true;
    QTest::newRow("alarm 0: at once") << 0 << QList<int>{0} << true;
    QTest::newRow("short alarm 2 s") << 2 << QList<int>{0, 1, 2} << true;
}

void TestFeedWatch::alarmAfterFailuresLastAlarmTime()
{
    QFETCH(int, alarmSeconds);
    QFETCH(QList<int>, failureSeconds);
    QFETCH(bool, alarmed);

    QSignalSpy raised(watch.get(), &FeedWatch::alarmRaised);
    for (int second : failureSeconds) {
        at(second);
        watch->failed(QStringLiteral("fetch err: 1"), alarmSeconds);
    }
    QCOMPARE(watch->alarmed(), alarmed);
    QCOMPARE(raised.count(), alarmed ? 1 : 0);
    // Whether it alarmed or not, the run stays dated to its first failure.
    QCOMPARE(watch->failingSince(), start);
    if (alarmed) {
        // The alarm carries the run's start and the error of the failure that raised it.
        QCOMPARE(raised.first().at(0).toDateTime(), start);
        QCOMPARE(raised.first().at(1).toString(), QStringLiteral("fetch err: 1"));
    }
}

void TestFeedWatch::alarmRisesOncePerOutage()
{
    QSignalSpy raised(watch.get(), &FeedWatch::alarmRaised);
    // Sixty-one failures over 300 s, every one from 30 s on past the alarm time, still give a
    // single alarmRaised.
    for (int second = 0; second <= 300; second += 5) {
        at(second);
        watch->failed(QStringLiteral("fetch status: 500"), 30);
    }
    QCOMPARE(raised.count(), 1);
}

void TestFeedWatch::successBeforeAlarm_endsRunSilently()
{
    QSignalSpy raised(watch.get(), &FeedWatch::alarmRaised);
    QSignalSpy cleared(watch.get(), &FeedWatch::alarmCleared);
    watch->failed(QStringLiteral("a"), 30);
    at(20);
    // The run ends before any alarm, so no alarmCleared is sent for it.
    watch->succeeded();
    QVERIFY(!watch->failing());
    // A new run counts from its own first failure, not from the earlier one.
    at(40);
    watch->failed(QStringLiteral("b"), 30);
    at(60);
    watch->failed(QStringLiteral("b"), 30);
    QCOMPARE(raised.count(), 0);
    QCOMPARE(cleared.count(), 0);
    // The new run counts from 40 s, so its failure at 60 s is only 20 s in and raises nothing.
    QCOMPARE(watch->failingSince(), start.addSecs(40));
}

void TestFeedWatch::recovery_clearsAndStartsAfresh()
{
    QSignalSpy raised(watch.get(), &FeedWatch::alarmRaised);
    QSignalSpy cleared(watch.get(), &FeedWatch::alarmCleared);
    watch->failed(QStringLiteral("a"), 30);
    at(31);
    watch->failed(QStringLiteral("last"), 30);
    QVERIFY(watch->alarmed());
    at(40);
    watch->succeeded();
    QCOMPARE(cleared.count(), 1);
    // The clear names the outage's start and the last error seen before the recovery.
    QCOMPARE(cleared.first().at(0).toDateTime(), start);
    QCOMPARE(cleared.first().at(1).toString(), QStringLiteral("last"));
    QVERIFY(!watch->alarmed());
    watch->succeeded(); // a second success changes nothing
    QCOMPARE(cleared.count(), 1);
    // The next outage is a new one, with its own alarm.
    at(100);
    watch->failed(QStringLiteral("c"), 30);
    at(130);
    watch->failed(QStringLiteral("c"), 30);
    QCOMPARE(raised.count(), 2);
    QCOMPARE(raised.last().at(0).toDateTime(), start.addSecs(100));
}

// A run of failures followed by silence (a hanging request, a long poll interval) still raises the
// alarm on time: the watch arms a timer for the deadline.
void TestFeedWatch::deadlineTimer_raisesWithoutAnotherFailure()
{
    QSignalSpy raised(watch.get(), &FeedWatch::alarmRaised);
    // A 1 s alarm leaves 1000 ms from the failure at ms 0; raised.wait runs the event loop so the
    // watch's own deadline timer can fire once at(1) has moved the clock.
    watch->failed(QStringLiteral("fetch err: 5"), 1);
    QCOMPARE(watch->msUntilAlarm(), 1000);
    at(1);
    QVERIFY(raised.wait(5000));
    QCOMPARE(raised.count(), 1);
    QVERIFY(watch->alarmed());
}

void TestFeedWatch::reset_clearsWithoutRecoveryLine()
{
    QSignalSpy cleared(watch.get(), &FeedWatch::alarmCleared);
    // An alarm time of 0 raises on the very first failure.
    watch->failed(QStringLiteral("a"), 0);
    QVERIFY(watch->alarmed());
    infoLines.clear();
    watch->reset();
    QCOMPARE(cleared.count(), 1); // the windows drop the strip and the warning icon
    QVERIFY(!watch->alarmed() && !watch->failing());
    // reset logs exactly one line, saying the outage ended with the session, in place of the
    // recovery line.
    QCOMPARE(infoLines.size(), 1);
    QVERIFY2(infoLines.first().contains(QStringLiteral("ended with the session")),
             qPrintable(infoLines.first()));
    // No deadline left behind: nothing rises later.
    QSignalSpy raised(watch.get(), &FeedWatch::alarmRaised);
    at(3600);
    // An hour later a check finds no run left to alarm on.
    watch->check();
    QCOMPARE(raised.count(), 0);
}

void TestFeedWatch::logLines_carryTimeAndLastError()
{
    watch->failed(QStringLiteral("fetch err: 1"), 30);
    at(30);
    watch->failed(QStringLiteral("fetch status: 502"), 30);
    at(95);
    watch->succeeded();
    // Three lines: the run's start at the first failure, the alarm 30 s on, and the end 95 s on,
    // where the last two both carry the latest error.
    QCOMPARE(infoLines.size(), 3);
    QVERIFY(infoLines.at(0).contains(QStringLiteral("2026-12-04 10:15:00")));
    QVERIFY(infoLines.at(0).contains(QStringLiteral("fetch err: 1")));
    QVERIFY(infoLines.at(1).contains(QStringLiteral("feed outage alarm at 2026-12-04 10:15:30")));
    QVERIFY(infoLines.at(1).contains(QStringLiteral("fetch status: 502")));
    QVERIFY(infoLines.at(2).contains(QStringLiteral("feed outage over at 2026-12-04 10:16:35")));
    QVERIFY(infoLines.at(2).contains(QStringLiteral("fetch status: 502")));
}

void TestFeedWatch::wallClockStep_neitherDelaysNorFakes_data()
{
    QTest::addColumn<int>("stepSeconds"); // the system clock's step after the first failure
    QTest::addColumn<int>("failedForSeconds");
    QTest::addColumn<bool>("alarmed");

    // Back an hour: the wall clock says the run is younger, but 40 s of monotonic time passes 30,
    // so it alarms. Forward an hour with 6 s of failures: the wall clock shows over an hour,
    // monotonic time only 6 s, so no alarm.
    QTest::newRow("back an hour, 40 s of failures") << -3600 << 40 << true;
    QTest::newRow("forward an hour, 6 s of failures") << 3600 << 6 << false;
    QTest::newRow("forward a day, 29 s") << 86400 << 29 << false;
    QTest::newRow("back a minute, 30 s") << -60 << 30 << true;
}

// Only the monotonic clock measures the outage; the wall clock still names its start.
void TestFeedWatch::wallClockStep_neitherDelaysNorFakes()
{
    QFETCH(int, stepSeconds);
    QFETCH(int, failedForSeconds);
    QFETCH(bool, alarmed);

    QSignalSpy raised(watch.get(), &FeedWatch::alarmRaised);
    watch->failed(QStringLiteral("fetch err: 1"), 30);
    for (int second = 1; second <= failedForSeconds; ++second) {
        // The monotonic clock advances one second per failure while the wall clock runs offset by
        // the step.
        ms = 1000LL * second;
        now = start.addSecs(stepSeconds + second);
        watch->failed(QStringLiteral("fetch err: 1"), 30);
    }
    QCOMPARE(watch->alarmed(), alarmed);
    QCOMPARE(raised.count(), alarmed ? 1 : 0);
    // The run is still named by the wall time of its first failure, from before the step.
    QCOMPARE(watch->failingSince(), start);
}

void TestFeedWatch::deadlineTimer_stepBackStillRaisesOnTime()
{
    QSignalSpy raised(watch.get(), &FeedWatch::alarmRaised);
    watch->failed(QStringLiteral("fetch err: 1"), 1);
    // Wall time jumps back an hour while monotonic time reaches the 1 s deadline; the timer still
    // raises, and the alarm names the original start.
    now = start.addSecs(-3600);
    ms = 1000;
    QVERIFY(raised.wait(5000));
    QCOMPARE(raised.first().at(0).toDateTime(), start);
}

// A poll that hangs: the alarm comes at the alarm time after it went out, not after its time-out.
void TestFeedWatch::unansweredPoll_countsAsFailingAtAlarmTime()
{
    QSignalSpy raised(watch.get(), &FeedWatch::alarmRaised);
    // A sent poll arms a deadline of its alarm time without counting as a failure yet.
    watch->sent(1);
    QVERIFY(!watch->failing());
    QCOMPARE(watch->msUntilAlarm(), 1000);
    at(1);
    QVERIFY(raised.wait(5000));
    QVERIFY(watch->alarmed());
    QCOMPARE(watch->failingSince(), start);
    // When the deadline passes unanswered, the alarm's last error says no answer came.
    QVERIFY2(watch->lastError().contains(QStringLiteral("no answer")), qPrintable(watch->lastError()));
    // Its late failure belongs to the same outage.
    at(15);
    watch->failed(QStringLiteral("fetch err: 5"), 1);
    QCOMPARE(raised.count(), 1);
    // The poll's late failure raises nothing more and keeps the run dated to when the poll went
    // out.
    QCOMPARE(watch->failingSince(), start);
}

void TestFeedWatch::failedPoll_runStartsWhenItWasSent()
{
    QSignalSpy raised(watch.get(), &FeedWatch::alarmRaised);
    watch->sent(30);
    at(15); // the time-out
    // The failure comes 15 s after the poll was sent; the run is dated to the sending, so 30 − 15
    // = 15 s remain.
    watch->failed(QStringLiteral("fetch err: 5"), 30);
    QCOMPARE(watch->failingSince(), start);
    QCOMPARE(watch->msUntilAlarm(), 15000);
    at(20);
    // A second sent within the run leaves the deadline at 30 s, so the check at 30 s raises.
    watch->sent(30); // the next poll: the run still counts from the first
    at(30);
    watch->check();
    QCOMPARE(raised.count(), 1);
}

void TestFeedWatch::answeredPoll_noAlarm()
{
    QSignalSpy raised(watch.get(), &FeedWatch::alarmRaised);
    watch->sent(30);
    at(2);
    watch->answered();
    // An answer disarms the deadline; −1 means none is armed.
    QCOMPARE(watch->msUntilAlarm(), -1);
    at(60);
    watch->check();
    watch->sent(30);
    at(70);
    // A success after the next poll disarms that poll's deadline too, so the check at 200 s raises
    // nothing.
    watch->succeeded();
    at(200);
    watch->check();
    QCOMPARE(raised.count(), 0);
    QVERIFY(!watch->failing());
}

// A timer that fires before the alarm time (coarse timers may) raises nothing yet, and the alarm
// still comes by itself.
void TestFeedWatch::earlyCheck_waitsForTheRest()
{
    QSignalSpy raised(watch.get(), &FeedWatch::alarmRaised);
    watch->failed(QStringLiteral("fetch err: 1"), 30);
    // A check 50 ms early raises nothing and leaves 30000 − 29950 = 50 ms to the alarm; once ms
    // reaches 30000 the rearmed timer raises it.
    ms = 29950;
    watch->check();
    QCOMPARE(raised.count(), 0);
    QCOMPARE(watch->msUntilAlarm(), 50);
    ms = 30000;
    QVERIFY(raised.wait(5000));
}

void TestFeedWatch::alarmSeconds_fromConfig_data()
{
    QTest::addColumn<QString>("value"); // empty: key absent
    QTest::addColumn<int>("seconds");

    QTest::newRow("absent") << QString() << 30;
    QTest::newRow("12") << "12" << 12;
    // Fractions round to the nearest second, 2.6 to 3, and anything above zero but under a second
    // gives 1; zero, negatives and text fall back to 30, and values above a day are capped at
    // 86400.
    QTest::newRow("fraction rounds") << "2.6" << 3;
    QTest::newRow("tiny is one second") << "0.1" << 1;
    QTest::newRow("zero gives default") << "0" << 30;
    QTest::newRow("negative gives default") << "-5" << 30;
    QTest::newRow("text gives default") << "soon" << 30;
    QTest::newRow("huge is capped at a day") << "1e12" << 86400;
}

void TestFeedWatch::alarmSeconds_fromConfig()
{
    QFETCH(QString, value);
    QFETCH(int, seconds);
    {
        // Scoped so the QSettings object is destroyed and conf.ini written before
        // Config::alarmSeconds reads it.
        QSettings conf(QStringLiteral("conf.ini"), QSettings::IniFormat);
        conf.clear();
        if (!value.isEmpty()) {
            conf.setValue(QStringLiteral("base/alarm"), value);
        }
    }
    QCOMPARE(Config::alarmSeconds(), seconds);
}

void TestFeedWatch::texts()
{
    // The alarm text shows the outage start as hours and minutes only: 09:05:59 shows as 09:05,
    // cut rather than rounded.
    QCOMPARE(FeedWatch::alarmText(QDateTime(QDate(2026, 1, 2), QTime(9, 5, 59))),
             QStringLiteral("收款连接中断 (自 09:05)"));
    QCOMPARE(FeedWatch::alarmSentence(), QStringLiteral("收款连接已中断,请检查网络"));
    QCOMPARE(FeedWatch::recoverySentence(), QStringLiteral("收款连接已恢复"));
}

QTEST_GUILESS_MAIN(TestFeedWatch)
#include "tst_feedwatch.moc"
