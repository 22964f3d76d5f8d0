// How pages join the main window's list, on ids alone: first pages that refresh it in place or
// rebuild it, pages of "加载更多" that overlap what is shown, the empty day, a new day, which bill
// opens, when "加载更多" has more to bring, and how much of a long list a refresh keeps.

#include "app/billmerge.h"

#include <QtTest>

#include <optional>

using Step = BillMerge::Step;

// Registers Step so QTest data columns can hold it.
Q_DECLARE_METATYPE(BillMerge::Step)

namespace {

// 0 stands for "no bill" in the tables' open columns.
std::optional<int> openOf(int id)
{
    return id == 0 ? std::nullopt : std::optional<int>(id);
}

// Every bill gets the same amount, so only the ids can tell bills apart.
std::vector<BillInfo> page(const QList<int>& ids)
{
    std::vector<BillInfo> bills;
    for (const int id : ids) {
        BillInfo bill;
        bill.id = id;
        bill.amount = 1.0;
        bills.push_back(bill);
    }
    return bills;
}

QList<int> idsOf(const std::vector<BillInfo>& bills)
{
    QList<int> ids;
    for (const BillInfo& bill : bills) {
        ids.append(bill.id);
    }
    return ids;
}

BillMerge::Shown shownOf(const QList<int>& ids, bool placeholder = false, int open = 0)
{
    // Builds the window's state as BillMerge sees it: the shown ids in order, whether the
    // placeholder is up, and the open bill, with 0 meaning none.
    return {std::vector<int>(ids.begin(), ids.end()), placeholder, openOf(open)};
}

// A merge that has shown a first page and, when `more`, been told more pages follow; `fresh`:
// then told to start afresh (a log-in, a new day).
BillMerge mergeWith(bool fresh, bool more)
{
    BillMerge merge;
    // Passing !more as the last-page flag leaves moreToLoad() equal to more. startAfresh() then
    // makes the next first page count as fresh.
    merge.firstPage({}, page({1}), !more, 1);
    if (fresh) {
        merge.startAfresh();
    }
    return merge;
}

// The list as the window holds it: the rows, which bill is open, and paging as the controller
// counts it.
struct FakeList
{
    QList<int> rows;
    bool placeholder = false;
    int open = 0;
    int pagesLoaded = 1;

    // Does to the rows what the window does with a Change: Keep leaves them, PutOnTop puts the
    // bills above, Append adds them below, and Rebuild replaces them. Only a Rebuild sets the
    // placeholder and the open bill, and only a restarted Rebuild resets pagesLoaded to 1.
    void apply(const BillMerge::Change& change)
    {
        const QList<int> bills = idsOf(change.bills);
        switch (change.step) {
        case Step::Keep:
            break;
        case Step::PutOnTop:
            rows = bills + rows;
            break;
        case Step::Append:
            rows += bills;
            break;
        case Step::Rebuild:
            rows = bills;
            placeholder = bills.isEmpty();
            open = change.open.value_or(0);
            if (change.restarted) {
                pagesLoaded = 1;
            }
            break;
        }
    }
    BillMerge::Shown shown() const { return shownOf(rows, placeholder, open); }
};

} // namespace

class TestBillMerge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstPage_data();
    void firstPage();
    void nextPage_data();
    void nextPage();
    void leave_hidesMoreAndStartsAfresh();
    void aDay_pagesRefreshesAndANewDay();
    void rowsToKeep_data();
    void rowsToKeep();
};

void TestBillMerge::firstPage_data()
{
    QTest::addColumn<bool>("fresh");
    QTest::addColumn<bool>("moreBefore");
    QTest::addColumn<QList<int>>("shown");
    QTest::addColumn<bool>("placeholder");
    QTest::addColumn<int>("open");
    QTest::addColumn<int>("pagesLoaded");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<bool>("lastPage");
    QTest::addColumn<Step>("step");
    QTest::addColumn<QList<int>>("bills");
    QTest::addColumn<int>("opens");
    QTest::addColumn<bool>("restarted");
    QTest::addColumn<bool>("more");

    // Worked cases. With 3,2,1 shown, the page 5,4,3 puts 5 and 4 on top. Against 5..1 with two
    // pages loaded, the page 9,4,3 does not follow, so the list is rebuilt with bill 4 kept open
    // and paging restarted. In these rows restarted is true only where a rebuild meets more than
    // one loaded page.
    const QList<int> three{3, 2, 1};
    QTest::newRow("after a log-in: built, the first bill opens")
        << true << false << QList<int>{} << false << 0 << 1 << three << false << Step::Rebuild << three << 3
        << false << true;
    QTest::newRow("afresh over an old list: the first bill opens, not the one open")
        << true << true << QList<int>{9, 8} << false << 8 << 1 << three << true << Step::Rebuild << three << 3
        << false << false;
    QTest::newRow("the same page again: nothing changes")
        << false << true << three << false << 2 << 1 << three << false << Step::Keep << QList<int>{} << 0
        << false << true;
    QTest::newRow("new bills on top of the page")
        << false << true << three << false << 2 << 1 << QList<int>{5, 4, 3} << false << Step::PutOnTop
        << QList<int>{5, 4} << 0 << false << true;
    QTest::newRow("the last page now") << false << true << three << false << 0 << 1 << QList<int>{4, 3}
                                       << true << Step::PutOnTop << QList<int>{4} << 0 << false << false;
    // With pages loaded below, moreToLoad() keeps its earlier value whatever the first page says.
    // With a single page loaded, the first page's last-page flag decides it.
    QTest::newRow("overlapping the pages loaded below")
        << false << true << QList<int>{5, 4, 3, 2, 1} << false << 0 << 2 << QList<int>{6, 5, 4} << false
        << Step::PutOnTop << QList<int>{6} << 0 << false << true;
    QTest::newRow("after 加载更多 brought the last page: still none to load")
        << false << false << QList<int>{5, 4, 3, 2, 1} << false << 0 << 2 << QList<int>{6, 5, 4} << false
        << Step::PutOnTop << QList<int>{6} << 0 << false << false;
    QTest::newRow("without pages below, the first page tells")
        << false << false << three << false << 0 << 1 << three << false << Step::Keep << QList<int>{} << 0
        << false << true;
    QTest::newRow("after 加载更多, a page that does not follow: rebuilt, paging starts over")
        << false << true << QList<int>{5, 4, 3, 2, 1} << false << 4 << 2 << QList<int>{9, 4, 3} << false
        << Step::Rebuild << QList<int>{9, 4, 3} << 4 << true << true;
    // On a rebuild the open bill stays open if the new page holds it; if it is gone the first bill
    // opens. If none was open, none opens, except on a fresh start or for an empty day's first
    // bills.
    QTest::newRow("a bill gone from the middle: rebuilt, the open bill stays open")
        << false << true << three << false << 1 << 1 << QList<int>{4, 2, 1} << false << Step::Rebuild
        << QList<int>{4, 2, 1} << 1 << false << true;
    QTest::newRow("the open bill gone: the first opens")
        << false << true << three << false << 1 << 1 << QList<int>{6, 5, 4} << false << Step::Rebuild
        << QList<int>{6, 5, 4} << 6 << false << true;
    QTest::newRow("the cashier closed every bill: none opens")
        << false << true << three << false << 0 << 1 << QList<int>{6, 5, 4} << false << Step::Rebuild
        << QList<int>{6, 5, 4} << 0 << false << true;
    // Shown {3} and the page 4,3,2: bill 2 lies below 3 but is not shown, so putting 4 on top is
    // not enough and the list is rebuilt.
    QTest::newRow("more bills than rows below the first known: rebuilt")
        << false << true << QList<int>{3} << false << 3 << 1 << QList<int>{4, 3, 2} << false << Step::Rebuild
        << QList<int>{4, 3, 2} << 3 << false << true;
    QTest::newRow("an empty day again: the placeholder stays")
        << false << false << QList<int>{} << true << 0 << 1 << QList<int>{} << true << Step::Keep
        << QList<int>{} << 0 << false << false;
    QTest::newRow("an empty day after bills: the placeholder")
        << false << true << QList<int>{2, 1} << false << 2 << 1 << QList<int>{} << true << Step::Rebuild
        << QList<int>{} << 0 << false << false;
    QTest::newRow("the first bills of an empty day: the first opens")
        << false << false << QList<int>{} << true << 0 << 1 << QList<int>{1} << true << Step::Rebuild
        << QList<int>{1} << 1 << false << false;
    QTest::newRow("a new day after 加载更多: built afresh, paging starts over")
        << true << true << QList<int>{5, 4, 3, 2, 1} << false << 3 << 3 << QList<int>{8, 7} << true
        << Step::Rebuild << QList<int>{8, 7} << 8 << true << false;
}

void TestBillMerge::firstPage()
{
    QFETCH(bool, fresh);
    QFETCH(bool, moreBefore);
    QFETCH(QList<int>, shown);
    QFETCH(bool, placeholder);
    QFETCH(int, open);
    QFETCH(int, pagesLoaded);
    QFETCH(QList<int>, ids);
    QFETCH(bool, lastPage);
    QFETCH(Step, step);
    QFETCH(QList<int>, bills);
    QFETCH(int, opens);
    QFETCH(bool, restarted);
    QFETCH(bool, more);
    BillMerge merge = mergeWith(fresh, moreBefore);

    const BillMerge::Change change =
        merge.firstPage(shownOf(shown, placeholder, open), page(ids), lastPage, pagesLoaded);
    QCOMPARE(int(change.step), int(step));
    QCOMPARE(idsOf(change.bills), bills);
    QCOMPARE(change.open.value_or(0), opens);
    QCOMPARE(change.restarted, restarted);
    QCOMPARE(merge.moreToLoad(), more);
    // The list is no longer fresh: the same page again changes nothing.
    FakeList list{shown, placeholder, open, pagesLoaded};
    list.apply(change);
    QCOMPARE(int(merge.firstPage(list.shown(), page(ids), lastPage, pagesLoaded).step), int(Step::Keep));
}

void TestBillMerge::nextPage_data()
{
    QTest::addColumn<QList<int>>("shown");
    QTest::addColumn<bool>("placeholder");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<bool>("lastPage");
    QTest::addColumn<Step>("step");
    QTest::addColumn<QList<int>>("bills");

    QTest::newRow("appended") << QList<int>{6, 5, 4} << false << QList<int>{3, 2, 1} << false << Step::Append
                              << QList<int>{3, 2, 1};
    QTest::newRow("the last page") << QList<int>{6, 5, 4} << false << QList<int>{3, 2, 1} << true
                                   << Step::Append << QList<int>{3, 2, 1};
    QTest::newRow("bills pushed down by new ones are not shown twice")
        << QList<int>{11, 10, 9, 8} << false << QList<int>{8, 7, 6} << false << Step::Append
        << QList<int>{7, 6};
    QTest::newRow("a page shown whole already")
        << QList<int>{11, 10, 9, 8} << false << QList<int>{10, 9, 8} << true << Step::Keep << QList<int>{};
    QTest::newRow("an empty page") << QList<int>{2, 1} << false << QList<int>{} << false << Step::Keep
                                   << QList<int>{};
    QTest::newRow("bills without an id are never taken for shown ones")
        << QList<int>{3, 0} << false << QList<int>{0, 3, 2} << false << Step::Append << QList<int>{0, 2};
    QTest::newRow("after an empty first page: the bills replace the placeholder")
        << QList<int>{} << true << QList<int>{3, 2, 1} << true << Step::Rebuild << QList<int>{3, 2, 1};
    QTest::newRow("after an empty first page, none again: the placeholder stays")
        << QList<int>{} << true << QList<int>{} << true << Step::Keep << QList<int>{};
}

void TestBillMerge::nextPage()
{
    QFETCH(QList<int>, shown);
    QFETCH(bool, placeholder);
    QFETCH(QList<int>, ids);
    QFETCH(bool, lastPage);
    QFETCH(Step, step);
    QFETCH(QList<int>, bills);
    // The merge starts with moreToLoad() equal to lastPage; afterwards it must equal !lastPage, so
    // each row checks that the flag follows the page.
    BillMerge merge = mergeWith(false, lastPage);

    const BillMerge::Change change = merge.nextPage(shownOf(shown, placeholder), page(ids), lastPage);
    QCOMPARE(int(change.step), int(step));
    QCOMPARE(idsOf(change.bills), bills);
    // nextPage() never opens a bill and never restarts paging.
    QVERIFY(!change.open);
    QVERIFY(!change.restarted);
    QCOMPARE(merge.moreToLoad(), !lastPage);
}

// Another day picked: "加载更多" goes at once, and that day's first page is built afresh even
// where it holds the same ids.
void TestBillMerge::leave_hidesMoreAndStartsAfresh()
{
    BillMerge merge = mergeWith(false, true);
    QVERIFY(merge.moreToLoad());
    merge.leave();
    QVERIFY(!merge.moreToLoad());
    // The ids match what is shown, yet after leave() the page is rebuilt: the earlier open bill 2
    // gives way to the first, 3. moreToLoad() returns because the page is not the last.
    const BillMerge::Change change = merge.firstPage(shownOf({3, 2, 1}, false, 2), page({3, 2, 1}), false, 1);
    QCOMPARE(int(change.step), int(Step::Rebuild));
    QCOMPARE(change.open.value_or(0), 3);
    QVERIFY(merge.moreToLoad());
}

// A whole day as the window lives it: the first page, two pages of "加载更多", arrivals between
// them, one more page, then midnight. The list is always the head of the day, in order, no bill
// twice.
void TestBillMerge::aDay_pagesRefreshesAndANewDay()
{
    QList<int> day;
    // The day as the server holds it, newest first (40 down to 1), served ten bills per page.
    for (int id = 40; id >= 1; --id) {
        day.append(id);
    }
    BillMerge merge;
    FakeList list;
    const auto first = [&] {
        // A first page is always the day's first ten bills. More pages are read at offset
        // pagesLoaded × 10, so arrivals shift what they hold.
        list.apply(merge.firstPage(list.shown(), page(day.mid(0, 10)), false, list.pagesLoaded));
    };
    const auto more = [&] {
        const int shownPages = list.pagesLoaded;
        list.apply(merge.nextPage(list.shown(), page(day.mid(shownPages * 10, 10)), false));
        // The controller counts pages itself; apply() changes pagesLoaded only on a restarted
        // rebuild.
        list.pagesLoaded = shownPages + 1;
    };
    first();
    QCOMPARE(list.open, 40);
    more();
    more();
    QCOMPARE(list.rows, day.mid(0, 30));
    list.open = 25; // the cashier opens a bill further down

    day.prepend(42);
    day.prepend(41); // two arrivals, then the poll
    // With 42 and 41 arrived, the first page is 42..33, so the two new bills go on top: 32 rows,
    // and bill 25 stays open.
    first();
    QCOMPARE(list.rows, day.mid(0, 32));
    QCOMPARE(list.open, 25);
    QVERIFY(merge.moreToLoad());

    // The fourth page starts where the arrivals pushed the third: two of its bills are shown.
    more();
    // The fourth page, at offset 30, holds 12..3. Bills 12 and 11 are already shown, so only 10..3
    // are appended, giving the 40 rows 42..3.
    QCOMPARE(list.rows, day.mid(0, 40));
    QCOMPARE(list.pagesLoaded, 4);

    // Midnight: the new day's first page replaces everything, opens its first bill, and paging
    // starts over.
    merge.startAfresh();
    day = {2, 1};
    // Four pages were loaded, so the rebuild for the new day is restarted and pagesLoaded falls
    // back to 1.
    first();
    QCOMPARE(list.rows, day);
    QCOMPARE(list.open, 2);
    QCOMPARE(list.pagesLoaded, 1);
}

void TestBillMerge::rowsToKeep_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("loadedRows");
    QTest::addColumn<int>("firstInView");
    QTest::addColumn<int>("lastInView");
    QTest::addColumn<int>("keep");
    // Expected keep: at most 100 rows of a long list, yet never fewer than the loaded rows or the
    // last row in view plus one, and never more than the list has. For example, 130 rows with
    // 95..104 in view keep 105.
    QTest::newRow("a short list stays whole") << 30 << 10 << 0 << 9 << 30;
    QTest::newRow("a busy day at the top: the kept rows") << 130 << 10 << 0 << 9 << 100;
    QTest::newRow("exactly the kept rows") << 100 << 10 << 0 << 9 << 100;
    QTest::newRow("the pages loaded stay whole") << 130 << 120 << 0 << 9 << 120;
    QTest::newRow("the rows in view stay") << 130 << 10 << 95 << 104 << 105;
    QTest::newRow("scrolled to the end") << 106 << 10 << 96 << 105 << 106;
}

void TestBillMerge::rowsToKeep()
{
    QFETCH(int, rows);
    QFETCH(int, loadedRows);
    QFETCH(int, firstInView);
    QFETCH(int, lastInView);
    QFETCH(int, keep);
    QCOMPARE(BillMerge::rowsToKeep(rows, loadedRows,
                                   [=](int row) { return row >= firstInView && row <= lastInView; }),
             keep);
}

QTEST_APPLESS_MAIN(TestBillMerge)
#include "tst_billmerge.moc"
