// Stop requests from outside reach the loop as a Qt signal, once; the handlers from before are
// back after the first, and after the object goes.
#include "platform/stopsignals.h"

#include <QSignalSpy>
#include <QtTest>

#include <array>
#include <csignal>

namespace {

int markerCalls = 0;

extern "C" void marker(int)
{
    ++markerCalls;
}

sighandler_t currentHandler(int number)
{
    struct sigaction now = {};
    sigaction(number, nullptr, &now);
    return now.sa_handler;
}

} // namespace

class TestStopSignals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstRequest_reachesTheLoopThenOldHandlersReturn_data();
    void firstRequest_reachesTheLoopThenOldHandlersReturn();
    void destroyed_restoresThePreviousHandlers();
    void portable_catchesNothing();
};

void TestStopSignals::firstRequest_reachesTheLoopThenOldHandlersReturn_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestStopSignals::firstRequest_reachesTheLoopThenOldHandlersReturn()
{
    QFETCH(int, number);
#ifdef PIM_PLATFORM_PORTABLE
    QSKIP("the portable build hears no stop requests (portable_catchesNothing)");
#endif
    // The test runner has handlers of its own; in the program these are the defaults.
    const std::array<sighandler_t, 3> before{currentHandler(SIGTERM), currentHandler(SIGHUP),
                                             currentHandler(SIGINT)};
    StopSignals stops;
    QVERIFY(stops.isActive());
    QSignalSpy requested(&stops, &StopSignals::stopRequested);
    QVERIFY(currentHandler(number) != SIG_DFL);
    QCOMPARE(::raise(number), 0);
    QVERIFY(requested.wait(5000));
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.first().first().toInt(), number);
    // A second request now meets the handlers from before: in the program, the end at once.
    QVERIFY(currentHandler(SIGTERM) == before[0]);
    QVERIFY(currentHandler(SIGHUP) == before[1]);
    QVERIFY(currentHandler(SIGINT) == before[2]);
}

void TestStopSignals::destroyed_restoresThePreviousHandlers()
{
#ifdef PIM_PLATFORM_PORTABLE
    QSKIP("the portable build hears no stop requests (portable_catchesNothing)");
#endif
    signal(SIGHUP, marker);
    {
        StopSignals stops;
        QVERIFY(stops.isActive());
        QVERIFY(currentHandler(SIGHUP) != marker);
    }
    QVERIFY(currentHandler(SIGHUP) == marker);
    QCOMPARE(::raise(SIGHUP), 0);
    QCOMPARE(markerCalls, 1);
    signal(SIGHUP, SIG_DFL);
}

// Qt alone cannot hear the system's requests: the portable object says so and leaves the
// handlers as they were.
void TestStopSignals::portable_catchesNothing()
{
#ifndef PIM_PLATFORM_PORTABLE
    QSKIP("the Unix build catches stop requests (the tests above)");
#else
    signal(SIGHUP, marker);
    {
        StopSignals stops;
        QVERIFY(!stops.isActive());
        QVERIFY(currentHandler(SIGHUP) == marker);
    }
    QVERIFY(currentHandler(SIGHUP) == marker);
    signal(SIGHUP, SIG_DFL);
#endif
}

QTEST_GUILESS_MAIN(TestStopSignals)
#include "tst_stopsignals.moc"
