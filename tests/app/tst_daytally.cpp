// The day's tally against a scripted service whose bills the test changes while it pages: every
// page read once and one at a time, nothing counted twice when arrivals shift the pages, a failed
// page asked for again, a change of day dropping what was in flight, and new bills on a later
// first page added without reading the day again.
#include "app/daytally.h"
#include "net/network.h"
#include "net/protocol.h"
#include "testhttpserver.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

namespace {

const QDate day(2026, 12, 10);
const QDate otherDay(2026, 12, 11);

// An amount for each id with a fen part, so that a bill counted twice or lost shows in the sum.
double amountOf(int id)
{
    return id * 1.25 + 0.01;
}

qint64 fenOf(const QList<int>& ids)
{
    qint64 fen = 0;
    for (int id : ids) {
        fen += id * 125 + 1;
    }
    return fen;
}

QList<int> idsDown(int from, int count)
{
    QList<int> ids;
    for (int i = 0; i < count; ++i) {
        ids << from - i;
    }
    return ids;
}

// Whether the scripted service marks its last page (some never do).
bool flagsLast = true;

// The service's day: ids newest first, ten a page, as the bill query pages them.
QByteArray pageBody(const QList<int>& ids, int page)
{
    QByteArray content;
    const int first = (page - 1) * 10;
    for (int i = first; i < qMin(first + 10, ids.size()); ++i) {
        content += (content.isEmpty() ? "" : ",") + QByteArray(R"({"id":)") + QByteArray::number(ids[i]) +
                   R"(,"amount":)" + QByteArray::number(amountOf(ids[i]), 'f', 2) +
                   R"(,"createdTime":"2026-12-10 10:00:00","broadTakePays":[]})";
    }
    const bool last = flagsLast && first + 10 >= ids.size();
    return R"({"code":"0","data":{"blance":0,"brand":"Kelo","page":{"lastPage":)" +
           QByteArray(last ? "true" : "false") + R"(,"content":[)" + content + "]}}}";
}

int pageOf(const QString& target)
{
    return QUrlQuery(QUrl(target)).queryItemValue(QStringLiteral("pageNo")).toInt();
}

// What happens while the tally pages, at the request for one page.
enum Event
{
    None,
    Arrivals,  // new bills at the head of the day, shifting every page after
    FailOnce,  // the page fails once (500)
    DayChange, // the list goes to another day
};

QList<int> range(int from, int to)
{
    QList<int> pages;
    for (int p = from; p <= to; ++p) {
        pages << p;
    }
    return pages;
}

} // namespace

class TestDayTally : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void paging_data();
    void paging();
    void arrivals_data();
    void arrivals();
    void failedPage_waitsBaseFetchAsItStands();

private:
    CannedReply answer(const QString& target);
    void feedFirstPage(DayTally& tally, QDate of);

    QTemporaryDir dir;
    std::unique_ptr<TestHttpServer> server;
    std::unique_ptr<DayTally> tally;
    QList<int> ids;
    QList<int> pagesAsked;
    int maxInFlight = 0;
    Event event = None;
    int eventPage = 0;
    int eventCount = 0;
};

void TestDayTally::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(QDir::setCurrent(dir.path()));
}

void TestDayTally::init()
{
    server = std::make_unique<TestHttpServer>();
    QVERIFY(server->isListening());
    QSettings conf(QStringLiteral("conf.ini"), QSettings::IniFormat);
    conf.clear();
    conf.setValue(QStringLiteral("api/domain"), server->baseUrl());
    conf.setValue(QStringLiteral("api/query"), QStringLiteral("/api/query"));
    conf.setValue(QStringLiteral("api/timeout"), QStringLiteral("5"));
    conf.sync();
    QCOMPARE(conf.status(), QSettings::NoError);
    ids.clear();
    flagsLast = true;
    pagesAsked.clear();
    maxInFlight = 0;
    event = None;
    server->setResponder(QStringLiteral("/api/query"),
                         [this](const QString& target) { return answer(target); });
    tally = std::make_unique<DayTally>([] { return std::string("tok"); });
    tally->setRetryInterval(20);
}

void TestDayTally::cleanup()
{
    QVERIFY(QTest::qWaitFor([] { return Network::instance()->inFlight() == 0; }, 5000));
    tally.reset();
    server.reset();
}

CannedReply TestDayTally::answer(const QString& target)
{
    const int page = pageOf(target);
    pagesAsked << page;
    // Only the tally asks: this request is in flight, and no other may be.
    maxInFlight = qMax(maxInFlight, Network::instance()->inFlight());
    bool fail = false;
    if (event != None && page == eventPage) {
        switch (event) {
        case Arrivals:
            ids = idsDown(1000 + eventCount, eventCount) + ids;
            break;
        case FailOnce:
            fail = true;
            break;
        case DayChange:
            tally->start(otherDay);
            break;
        case None:
            break;
        }
        event = None;
    }
    return fail ? CannedReply{500, "{}", CannedReply::Mode::Answer} : CannedReply::ok(pageBody(ids, page));
}

void TestDayTally::feedFirstPage(DayTally& to, QDate of)
{
    const Protocol::BillPage page = Protocol::parseQueryReply(0, 200, pageBody(ids, 1));
    QVERIFY(page.ok);
    to.takeFirstPage(of, page);
}

void TestDayTally::paging_data()
{
    QTest::addColumn<int>("bills");
    QTest::addColumn<int>("what");
    QTest::addColumn<int>("atPage");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("pages");
    QTest::addColumn<int>("counted");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<bool>("flagged"); // the service marks its last page

    QTest::newRow("100 bills over 10 pages")
        << 100 << int(None) << 0 << 0 << range(2, 10) << 100 << true << true;
    QTest::newRow("a failed page is asked again")
        << 100 << int(FailOnce) << 5 << 0 << (range(2, 5) + range(5, 10)) << 100 << true << true;
    // Five bills arrive while page 4 is asked for: every page after holds five bills already read,
    // and the day now ends on page 11. The arrivals come with the next first page.
    QTest::newRow("arrivals shift the pages")
        << 100 << int(Arrivals) << 4 << 5 << range(2, 11) << 100 << true << true;
    QTest::newRow("a change of day stops the fetch")
        << 100 << int(DayChange) << 4 << 0 << range(2, 4) << 0 << false << true;
    QTest::newRow("one page") << 7 << int(None) << 0 << 0 << QList<int>() << 7 << true << true;
    QTest::newRow("no bills") << 0 << int(None) << 0 << 0 << QList<int>() << 0 << true << true;
    // A page shorter than a full one ends the day, and so does an empty one.
    QTest::newRow("last page not marked, short")
        << 25 << int(None) << 0 << 0 << range(2, 3) << 25 << true << false;
    QTest::newRow("last page not marked, full")
        << 30 << int(None) << 0 << 0 << range(2, 4) << 30 << true << false;
}

void TestDayTally::paging()
{
    QFETCH(int, bills);
    QFETCH(int, what);
    QFETCH(int, atPage);
    QFETCH(int, count);
    QFETCH(QList<int>, pages);
    QFETCH(int, counted);
    QFETCH(bool, complete);
    QFETCH(bool, flagged);

    flagsLast = flagged;
    ids = idsDown(bills, bills);
    const QList<int> original = ids;
    event = static_cast<Event>(what);
    eventPage = atPage;
    eventCount = count;
    QSignalSpy changes(tally.get(), &DayTally::changed);
    tally->start(day);
    feedFirstPage(*tally, day);

    QVERIFY(QTest::qWaitFor([&] { return pagesAsked.size() >= pages.size() && !tally->busy(); }, 10000));
    // Nothing more is asked for: the last page was the last, or the day was left.
    QVERIFY(QTest::qWaitFor([] { return Network::instance()->inFlight() == 0; }, 5000));
    QCoreApplication::processEvents();
    QCOMPARE(pagesAsked, pages);
    QVERIFY(maxInFlight <= 1);
    QCOMPARE(tally->complete(), complete);
    QCOMPARE(tally->count(), counted);
    if (what == DayChange) {
        QCOMPARE(tally->day(), otherDay);
        QCOMPARE(tally->totalFen(), 0);
        QCOMPARE(tally->text(otherDay), QString());
        return;
    }
    QCOMPARE(tally->day(), day);
    QCOMPARE(tally->totalFen(), fenOf(original));
    QVERIFY(changes.count() >= pages.size() + 1);
    const std::vector<BillInfo> list = tally->bills();
    QCOMPARE(static_cast<int>(list.size()), counted);
    const QString figures = QStringLiteral("%1 笔 · 合计 ￥%2")
                                .arg(counted)
                                .arg(QString::number(static_cast<double>(fenOf(original)) / 100, 'f', 2));
    // Said as "today" on the day itself, with its date on any other.
    QCOMPARE(tally->text(day), QStringLiteral("今日 ") + figures);
    QCOMPARE(tally->text(otherDay), QStringLiteral("12月10日 ") + figures);
}

void TestDayTally::arrivals_data()
{
    QTest::addColumn<int>("arriving");
    QTest::addColumn<QList<int>>("pages");

    QTest::newRow("none") << 0 << QList<int>{1};
    QTest::newRow("three bills") << 3 << QList<int>{1};
    // A first page with no bill known yet: the pages after it are read up to the known bills.
    QTest::newRow("exactly a page") << 10 << QList<int>{1, 2};
    QTest::newRow("a rush of two pages and a half") << 25 << QList<int>{1, 2, 3};
}

void TestDayTally::arrivals()
{
    QFETCH(int, arriving);
    QFETCH(QList<int>, pages);

    ids = idsDown(30, 30);
    tally->start(day);
    feedFirstPage(*tally, day);
    QVERIFY(QTest::qWaitFor([&] { return tally->complete(); }, 10000));
    QCOMPARE(pagesAsked, range(2, 3));
    pagesAsked.clear();

    ids = idsDown(1000 + arriving, arriving) + ids;
    tally->refresh();
    QVERIFY(QTest::qWaitFor(
        [&] { return pagesAsked.size() >= pages.size() && tally->complete() && !tally->busy(); }, 10000));
    QVERIFY(QTest::qWaitFor([] { return Network::instance()->inFlight() == 0; }, 5000));
    QCOMPARE(pagesAsked, pages);
    QCOMPARE(tally->count(), 30 + arriving);
    QCOMPARE(tally->totalFen(), fenOf(ids));
    QVERIFY(maxInFlight <= 1);
}

// Without an interval of its own a failed page waits base/fetch as conf.ini says at that failure,
// so an edit counts without a restart.
void TestDayTally::failedPage_waitsBaseFetchAsItStands()
{
    tally = std::make_unique<DayTally>([] { return std::string("tok"); });
    const auto* retry = tally->findChild<QTimer*>();
    QVERIFY(retry);
    ids = idsDown(30, 30);
    for (const int seconds : {7, 9}) {
        {
            QSettings conf(QStringLiteral("conf.ini"), QSettings::IniFormat);
            conf.setValue(QStringLiteral("base/fetch"), seconds);
        }
        pagesAsked.clear();
        event = FailOnce;
        eventPage = 2;
        tally->start(day);
        feedFirstPage(*tally, day);
        QTRY_VERIFY(retry->isActive());
        QCOMPARE(pagesAsked, QList<int>{2});
        QCOMPARE(retry->interval(), seconds * 1000);
    }
}

QTEST_GUILESS_MAIN(TestDayTally)
#include "tst_daytally.moc"
