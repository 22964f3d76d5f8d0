// The rush rule: how the next payment is said from how many wait behind it.
#include "voice/pacing.h"

#include <QtTest>

class TestPacing final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pacing_followsTheBacklog_data()
    {
        QTest::addColumn<int>("waiting");
        QTest::addColumn<bool>("full");
        QTest::addColumn<int>("hurrySteps");
        QTest::newRow("alone") << 0 << true << 0;
        QTest::newRow("bad count counts as alone") << -3 << true << 0;
        QTest::newRow("one behind") << 1 << false << 0;
        QTest::newRow("just below the hurry backlog") << hurryBacklog - 1 << false << 0;
        QTest::newRow("at the hurry backlog") << hurryBacklog << false << 1;
        QTest::newRow("burst of 30, first said") << 29 << false << 1;
        QTest::newRow("far beyond") << 100000 << false << 1;
    }

    void pacing_followsTheBacklog()
    {
        QFETCH(int, waiting);
        QFETCH(bool, full);
        QFETCH(int, hurrySteps);
        const Pace pace = pacing(waiting);
        QCOMPARE(pace.form == Form::Full, full);
        QCOMPARE(pace.hurrySteps, hurrySteps);
    }

    // A burst drains as: short and faster, short at the normal rate, then the last one in full.
    void burst_drainsBackToTheFullSentence()
    {
        QList<Pace> seen;
        for (int waiting = 4; waiting >= 0; --waiting) {
            seen << pacing(waiting);
        }
        const QList<Pace> expected{
            {Form::Short, 1}, {Form::Short, 1}, {Form::Short, 1}, {Form::Short, 0}, {Form::Full, 0}};
        QVERIFY(seen == expected);
    }
};

QTEST_GUILESS_MAIN(TestPacing)
#include "tst_pacing.moc"
