// The bill list's paging alone: what a poll does to the list across midnight, which "加载更多"
// reply continues it, and the first page asked for again after a renewal.
#include "app/billpaging.h"

#include <QtTest>

Q_DECLARE_METATYPE(BillPaging::Refresh)

namespace {
const QDate day1(2026, 12, 3);
const QDate day2(2026, 12, 4);
const QDate day3(2026, 12, 5);
} // namespace

class TestBillPaging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refresh_followsTodayOnly_data();
    void refresh_followsTodayOnly();
    void more_onlyThePageAfterTheLastContinues();
    void requery_onceAndFromTheFirstPage();
    void reset_startsAfresh();
    void setDay_keepsThePages();
};

void TestBillPaging::refresh_followsTodayOnly_data()
{
    QTest::addColumn<QDate>("shown");
    QTest::addColumn<QDate>("todayWhenShown");
    QTest::addColumn<QDate>("todayAtPoll");
    QTest::addColumn<BillPaging::Refresh>("refresh");

    QTest::newRow("today") << day2 << day2 << day2 << BillPaging::Refresh::FirstPage;
    QTest::newRow("today, then midnight") << day2 << day2 << day3 << BillPaging::Refresh::NewDay;
    QTest::newRow("a day picked") << day1 << day2 << day2 << BillPaging::Refresh::None;
    QTest::newRow("a day picked, then midnight") << day1 << day2 << day3 << BillPaging::Refresh::None;
    // Tomorrow picked before midnight: the day has come, its list is today's.
    QTest::newRow("the day picked comes") << day3 << day2 << day3 << BillPaging::Refresh::FirstPage;
}

void TestBillPaging::refresh_followsTodayOnly()
{
    QFETCH(QDate, shown);
    QFETCH(QDate, todayWhenShown);
    QFETCH(QDate, todayAtPoll);
    QFETCH(BillPaging::Refresh, refresh);
    BillPaging paging(todayWhenShown);
    paging.advance();
    paging.show(shown, todayWhenShown);
    QCOMPARE(paging.day(), shown);
    QCOMPARE(paging.page(), 1);
    QCOMPARE(paging.followsToday(), shown == todayWhenShown);
    QCOMPARE(paging.refreshAt(todayAtPoll), refresh);
}

void TestBillPaging::more_onlyThePageAfterTheLastContinues()
{
    BillPaging paging(day2);
    QCOMPARE(paging.nextPage(), 2);
    // Two clicks before the first reply ask for page 2 twice: the second reply is not page 3.
    QVERIFY(paging.continues(2));
    paging.advance();
    QVERIFY(!paging.continues(2));
    QVERIFY(paging.continues(3));
    QCOMPARE(paging.nextPage(), 3);
    QCOMPARE(paging.page(), 2);
    // A rebuilt list goes on from page 2 again.
    paging.restart();
    QCOMPARE(paging.nextPage(), 2);
    QVERIFY(!paging.continues(3));
}

void TestBillPaging::requery_onceAndFromTheFirstPage()
{
    BillPaging paging(day2);
    QVERIFY(!paging.takeRequery());
    paging.advance();
    paging.advance();
    paging.requeryWhenRenewed();
    QVERIFY(paging.takeRequery());
    QCOMPARE(paging.page(), 1);
    QVERIFY(!paging.takeRequery());

    paging.advance();
    paging.requeryWhenRenewed();
    paging.forgetRequery();
    QVERIFY(!paging.takeRequery());
    QCOMPARE(paging.page(), 2);
}

void TestBillPaging::reset_startsAfresh()
{
    BillPaging paging(day2);
    paging.show(day1, day2);
    paging.advance();
    paging.requeryWhenRenewed();
    paging.reset(day3);
    QCOMPARE(paging.day(), day3);
    QCOMPARE(paging.page(), 1);
    QCOMPARE(paging.pageSize(), BillPaging::firstPageSize);
    QVERIFY(paging.followsToday());
    QVERIFY(!paging.takeRequery());
}

void TestBillPaging::setDay_keepsThePages()
{
    BillPaging paging(day2);
    paging.show(day1, day2);
    paging.advance();
    paging.setDay(day3);
    QCOMPARE(paging.day(), day3);
    QCOMPARE(paging.page(), 2);
    QVERIFY(!paging.followsToday());
}

QTEST_GUILESS_MAIN(TestBillPaging)
#include "tst_billpaging.moc"
