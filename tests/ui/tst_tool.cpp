// The main window: first and next pages, header, "加载更多", expand requests, the kept
// expansion on a refresh, the title-bar buttons, the clock and the log-out. The controller's
// signals are emitted directly; its requests go to a scripted server on 127.0.0.1.

#include "windowfixture.h"

#include "app/daytally.h"
#include "app/feedwatch.h"
#include "app/manager.h"
#include "app/shophours.h"
#include "net/network.h"
#include "net/protocol.h"
#include "testhttpserver.h"
#include "ui/bill.h"
#include "ui/screenfit.h"
#include "ui/tool.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <QImage>

#include <memory>

namespace {

// Brand name carried by every query and next-page signal these helpers emit; header expectations
// are built from the same value, so the header row comparisons match.
const QString brand = QStringLiteral("Kelo旗舰店");

// Builds the exact rich text the header label must hold: the name in bold 20px, then the balance
// caption and the amount in red 14px. The amount is passed already formatted, for example
// "1234.50", because the test compares the strings verbatim.
QString header(const QString& name, const QString& amount)
{
    return QStringLiteral("<font style='font-size:20px;'><b>") + name +
           QStringLiteral("</b></font>&nbsp;&nbsp;&nbsp;&nbsp;<font style='font-size:14px;'>账户余额:</font>"
                          "<font style='font-size:14px;color:#F13232;'>￥") +
           amount + QStringLiteral("</font>");
}

// A query reply of bills first .. first + count - 1, as the service sends a page.
QByteArray pageReply(int first, int count, bool lastPage)
{
    // Joins one JSON object per id with commas; pageReply(11, 3, true) yields ids 11, 12 and 13,
    // each with amount 1.5, and marks the page as the last one.
    QByteArray content;
    for (int id = first; id < first + count; ++id) {
        content += (content.isEmpty() ? "" : ",") + QByteArray(R"({"id":)") + QByteArray::number(id) +
                   R"(,"amount":1.5})";
    }
    // Wraps the bills in the reply envelope with code "0", a balance, a brand and the lastPage
    // flag, all as raw JSON text.
    return R"({"code":"0","data":{"blance":1.0,"brand":"Kelo","page":{"lastPage":)" +
           QByteArray(lastPage ? "true" : "false") + R"(,"content":[)" + content + "]}}}";
}

// A query reply holding these bills, not the last page.
QByteArray pageOf(const QList<int>& ids)
{
    // Unlike pageReply, these bills carry only an id and the page always says more follow, so
    // "加载更多" stays available after it is taken.
    QByteArray content;
    for (int id : ids) {
        content += (content.isEmpty() ? "" : ",") + QByteArray(R"({"id":)") + QByteArray::number(id) + "}";
    }
    return R"({"code":"0","data":{"page":{"lastPage":false,"content":[)" + content + "]}}}";
}

// The pages a test had the controller fetch also reached today's tally: the next test starts
// from a tally with nothing in it.
void forgetTodaysTally()
{
    // Waits for every request to finish first, so that a page still on its way cannot reach the
    // tally after it has been restarted.
    QTRY_COMPARE(Network::instance()->inFlight(), 0);
    // Restarts today's tally on the controller's current date, dropping whatever the earlier pages
    // added to it.
    Manager::instance()->todayTally()->start(Manager::instance()->now().date());
}

// Emits the controller's first-page signal directly, as if the query had been answered; by default
// the page is the last one and the balance 1.0.
void emitQuery(std::vector<BillInfo> bills, bool lastPage = true, double balance = 1.0)
{
    Q_EMIT Manager::instance()->onQuery(brand, balance, lastPage, bills);
}

// Emits the controller's next-page signal directly; the window appends these bills instead of
// replacing the list.
void emitMore(std::vector<BillInfo> bills, bool lastPage = true, double balance = 1.0)
{
    Q_EMIT Manager::instance()->onMore(brand, balance, lastPage, bills);
}

// What the cashier does after opening the third bill and before the refresh in
// refresh_keepsCashierChoice.
enum class Before
{
    OpenThird,
    OpenThirdThenCloseIt,
    OpenThirdThenChangeDate,
    OpenThirdThenToolEnter
};

// How the list reaches the state whose row-widget places
// rowWidgets_sitWhereTheStockDelegatePutsThem checks.
enum class Rows
{
    FirstPage,
    NextPage,
    NewOnTopScrolledDown,
    OpenedInTheMiddle
};

} // namespace

// Registers both enums with the meta-type system, which QTest data columns of these types need.
Q_DECLARE_METATYPE(Before)
Q_DECLARE_METATYPE(Rows)

class TestTool final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls initTestCase once before all test functions, and init and cleanup around each
    // of them.
    void initTestCase();
    void init();
    void cleanup();
    void datePicker_chineseWhateverTheLocale();
    void closedHours_stripInsteadOfAlarm();
    void widgetTree_asDescribed_data();
    void widgetTree_asDescribed();
    void firstPage_showsBillsOrPlaceholder_data();
    void firstPage_showsBillsOrPlaceholder();
    void header_showsBrandAndBalance_data();
    void header_showsBrandAndBalance();
    void nextPage_appendsWithoutPlaceholder();
    void dateChange_hidesMoreAtOnceAndQueriesThatDay();
    void moreButton_asksForNextPage();
    void detail_expandsOnlyKnownIds_data();
    void detail_expandsOnlyKnownIds();
    void detail_onPlaceholder_touchesNoBill();
    void detail_sameIdTwice_expandsBoth();
    void detail_fromPopupOnAnotherDay_opensBillOnTodaysFirstPage();
    void detail_fromPopupOfBillNotInTodaysList_asksFirstPageAndOpensIt();
    void alarmStrip_showsOutageUnderTitle();
    void refresh_keepsCashierChoice_data();
    void refresh_keepsCashierChoice();
    void titleButtons_andShowSignals();
    void clock_showsControllerTime();
    void stableRefresh_sameBillsChangeNothing();
    void stableRefresh_newBillsOnTop_data();
    void stableRefresh_newBillsOnTop();
    void stableRefresh_busyDayKeepsABoundedList();
    void stableRefresh_keepsThePagesLoadedBeyondTheBound();
    void stableRefresh_rowsInViewStayBeyondTheBound();
    void stableRefresh_nextPageSkipsPushedDownBills();
    void stableRefresh_whileHiddenKeepsMoreOfThePagesBelow();
    void rebuiltBelowLoadedPages_pagingStartsOver();
    void nextPage_afterAnEmptyFirstPageTakesThePlaceholdersPlace();
    void rowWidgets_sitWhereTheStockDelegatePutsThem_data();
    void rowWidgets_sitWhereTheStockDelegatePutsThem();
    void newDay_pickerFollowsWithoutAsking();
    void tally_besideTheDate_followsTheDayShown();
    void fitWindow_placesInsideSmallAreas_data();
    void fitWindow_placesInsideSmallAreas();
    void keepInside_movesOnlyWhatLiesOutside_data();
    void keepInside_movesOnlyWhatLiesOutside();
    void sessionEnded_clearsAndHidesWindow();
    void logout_clearsAndHidesWindow();
    void replayButton_byTheClock_followsTheController();

private:
    // Today's list from 20 down to 18 with "加载更多" having brought 17 to 15 (page two), more to come.
    void loadPageTwo();
    // Builds collapsed-or-open bills whose amount equals the id, so amounts differ from row to
    // row.
    std::vector<BillInfo> billsWithIds(const QList<int>& ids) const;
    // Row widgets in list order; a row that has no widget contributes a null entry.
    QList<QWidget*> rowWidgets() const;
    QList<QRect> rowWidgetPlaces() const;
    QList<QRect> stockDelegatePlaces() const;
    // Looks the list up by object name on every call, so it always reflects the current window.
    QListWidget* list() const { return child<QListWidget>(tool.get(), "listWidgetTool"); }
    QPushButton* more() const { return child<QPushButton>(tool.get(), "buttonMore"); }
    // Null when the row's widget is not a Bill, as for the "空空如也" placeholder.
    Bill* bill(int row) const { return qobject_cast<Bill*>(list()->itemWidget(list()->item(row))); }
    // Row heights as the items' size hints report them: 310 for an open bill, 60 for a collapsed
    // one, 100 for the placeholder.
    QList<int> heights() const;
    QList<bool> expanded() const;
    QList<bool> selected() const;
    QList<int> ids() const;

    // Lives for the whole test case; each test queues replies on it and reads the requests it
    // received.
    std::unique_ptr<TestHttpServer> server;
    // Temporary settings pointing the controller at the scripted server's address.
    std::unique_ptr<TempConfig> config;
    // Built afresh in init and destroyed in cleanup, so every test starts with a new window.
    std::unique_ptr<Tool> tool;
};

void TestTool::initTestCase()
{
    // Created first because the settings below need its base URL.
    server = std::make_unique<TestHttpServer>();
    QVERIFY(server->isListening());
    // The controller's own queries fail, so only the signals a test emits reach the window.
    server->setReply(QStringLiteral("/api/query"), {500, QByteArray("{}"), CannedReply::Mode::Answer});
    // Log-out gets a successful answer, so the request logout_clearsAndHidesWindow waits for
    // completes.
    server->setReply(QStringLiteral("/api/out"), CannedReply::ok(R"({"code":"0"})"));
    config = std::make_unique<TempConfig>(testSettings(server->baseUrl()));
    // The exit function is replaced by one that does nothing, so a call to it cannot end the test
    // process.
    Manager::instance()->setExitFunction([](int) {});
    // A logged-in user with a token puts the controller in a session before any window is made.
    auto user = std::make_shared<UserInfo>();
    user->token = "tok";
    Manager::instance()->login(user);
}

void TestTool::init()
{
    // Every window starts on today, as the controller does; a test that picked another day has
    // moved the controller there.
    if (Manager::instance()->currentDate() != QDate::currentDate()) {
        Manager::instance()->query(QDate::currentDate());
    }
    // Lets that query, and any left over from the previous test, finish before the window exists.
    QTRY_COMPARE(Network::instance()->inFlight(), 0);
    // The window is created after the controller's date is settled, so its picker starts on today.
    tool = std::make_unique<Tool>(nullptr);
    tool->show();
    QVERIFY(QTest::qWaitForWindowExposed(tool.get()));
    // Drops the requests made so far, so each test counts only the requests it caused.
    server->clearRequests();
}

void TestTool::cleanup()
{
    // Destroying the window here, rather than reusing it, keeps one test's list, expansion and
    // visibility out of the next.
    tool.reset();
}

QList<int> TestTool::heights() const
{
    QList<int> result;
    for (int row = 0; row < list()->count(); ++row) {
        result.append(list()->item(row)->sizeHint().height());
    }
    return result;
}

QList<bool> TestTool::expanded() const
{
    QList<bool> result;
    for (int row = 0; row < list()->count(); ++row) {
        // A row without a Bill, such as the placeholder, counts as not expanded.
        result.append(bill(row) && !bill(row)->isCollapsed());
    }
    return result;
}

QList<bool> TestTool::selected() const
{
    QList<bool> result;
    for (int row = 0; row < list()->count(); ++row) {
        result.append(list()->item(row)->isSelected());
    }
    return result;
}

QList<int> TestTool::ids() const
{
    QList<int> result;
    for (int row = 0; row < list()->count(); ++row) {
        // Each row stores its bill id under Qt::UserRole; the placeholder row stores 0.
        result.append(list()->item(row)->data(Qt::UserRole).toInt());
    }
    return result;
}

void TestTool::widgetTree_asDescribed_data()
{
    // Each row names one widget, its parent's object name, its geometry in the parent's
    // coordinates and its tooltip.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("toolTip");
    // The title strip starts one pixel left of the central widget and is 1001 wide, so it covers
    // the whole width.
    QTest::newRow("widgetTitle") << QStringLiteral("widgetTitle") << QStringLiteral("centralwidget")
                                 << QRect(-1, 0, 1001, 50) << QStringLiteral("");
    QTest::newRow("labelTitle") << QStringLiteral("labelTitle") << QStringLiteral("widgetTitle")
                                << QRect(10, 0, 381, 51) << QStringLiteral("");
    QTest::newRow("labelTime") << QStringLiteral("labelTime") << QStringLiteral("widgetTitle")
                               << QRect(380, 0, 421, 51) << QStringLiteral("");
    // Only the four title buttons carry tooltips; every other widget's is empty.
    QTest::newRow("buttonOut") << QStringLiteral("buttonOut") << QStringLiteral("widgetTitle")
                               << QRect(840, 10, 30, 30) << QStringLiteral("注销");
    QTest::newRow("buttonSetting") << QStringLiteral("buttonSetting") << QStringLiteral("widgetTitle")
                                   << QRect(880, 10, 30, 30) << QStringLiteral("设置");
    QTest::newRow("buttonMin") << QStringLiteral("buttonMin") << QStringLiteral("widgetTitle")
                               << QRect(920, 10, 30, 30) << QStringLiteral("最小化");
    QTest::newRow("buttonClose") << QStringLiteral("buttonClose") << QStringLiteral("widgetTitle")
                                 << QRect(960, 10, 30, 30) << QStringLiteral("退出");
    QTest::newRow("widgetHead") << QStringLiteral("widgetHead") << QStringLiteral("centralwidget")
                                << QRect(10, 50, 981, 61) << QStringLiteral("");
    QTest::newRow("labelHead") << QStringLiteral("labelHead") << QStringLiteral("widgetHead")
                               << QRect(10, 10, 491, 51) << QStringLiteral("");
    QTest::newRow("dateEditTool") << QStringLiteral("dateEditTool") << QStringLiteral("widgetHead")
                                  << QRect(940, 20, 30, 30) << QStringLiteral("");
    QTest::newRow("listWidgetTool") << QStringLiteral("listWidgetTool") << QStringLiteral("centralwidget")
                                    << QRect(10, 110, 981, 631) << QStringLiteral("");
    QTest::newRow("buttonMore") << QStringLiteral("buttonMore") << QStringLiteral("centralwidget")
                                << QRect(400, 750, 191, 31) << QStringLiteral("");
}

// Each data row checks one widget, then checks the window-wide properties again, which are the
// same in every row.
void TestTool::widgetTree_asDescribed()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, toolTip);
    auto* widget = tool->findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(widget->toolTip(), toolTip);
    // Title buttons show only an icon: no text, a 30x30 icon and no border.
    if (auto* button = qobject_cast<QToolButton*>(widget)) {
        QCOMPARE(button->text(), QString());
        QCOMPARE(button->iconSize(), QSize(30, 30));
        QCOMPARE(button->styleSheet(), QStringLiteral("border:none"));
        QVERIFY(!button->icon().isNull());
    }

    QCOMPARE(tool->size(), QSize(1000, 800));
    QCOMPARE(tool->minimumSize(), QSize(1000, 800));
    QCOMPARE(tool->maximumSize(), QSize(1000, 800));
    // Masks out the window-type bits, so only the hint flags are compared; frameless must be the
    // only one.
    QCOMPARE(tool->windowFlags() & ~Qt::WindowType_Mask, Qt::WindowFlags(Qt::FramelessWindowHint));
    QCOMPARE(tool->windowTitle(), QStringLiteral("Pim收款小工具"));
    // The title label text starts with a space.
    QCOMPARE(child<QLabel>(tool.get(), "labelTitle")->text(), QStringLiteral(" Kelo收款小工具"));
    QCOMPARE(more()->text(), QStringLiteral("加载更多"));
    QCOMPARE(list()->resizeMode(), QListView::Adjust);
    auto* date = child<QDateEdit>(tool.get(), "dateEditTool");
    QCOMPARE(date->displayFormat(), QStringLiteral("yyyy-MM-dd"));
    QVERIFY(date->calendarPopup());
    QCOMPARE(date->date(), Manager::instance()->now().date());
    QVERIFY(tool->styleSheet().contains(QStringLiteral("#widgetTitle")));
    // Raised in order, so the button lies on top; the outage strip, when shown, above all.
    QStringList stacking;
    for (QObject* object : tool->centralWidget()->children()) {
        if (!object->objectName().isEmpty() && object->isWidgetType()) {
            stacking.append(object->objectName());
        }
    }
    QCOMPARE(stacking, (QStringList{"widgetHead", "widgetTitle", "listWidgetTool", "buttonMore", "labelAlarm",
                                    "labelClosed"}));
}

void TestTool::firstPage_showsBillsOrPlaceholder_data()
{
    // The four combinations of an empty or filled first page with or without more pages to come.
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("lastPage");
    QTest::newRow("no bills, last page") << 0 << true;
    QTest::newRow("no bills, more pages") << 0 << false;
    QTest::newRow("three bills, last page") << 3 << true;
    QTest::newRow("three bills, more pages") << 3 << false;
}

void TestTool::firstPage_showsBillsOrPlaceholder()
{
    QFETCH(int, count);
    QFETCH(bool, lastPage);
    // Whatever was shown before is replaced.
    emitQuery(makeBills(50, 2), false);

    emitQuery(makeBills(7, count, 2), lastPage);

    // "加载更多" shows only when the page says more follow, whether or not it held bills.
    QCOMPARE(more()->isVisible(), !lastPage);
    // An empty page leaves exactly one row: the placeholder, id 0, 200 by 100, whose widget is not
    // a Bill.
    if (count == 0) {
        QCOMPARE(list()->count(), 1);
        QCOMPARE(ids(), QList<int>{0});
        QCOMPARE(list()->item(0)->sizeHint(), QSize(200, 100));
        QWidget* placeholder = list()->itemWidget(list()->item(0));
        QVERIFY(!qobject_cast<Bill*>(placeholder));
        QCOMPARE(child<QLabel>(placeholder, "labelEmpty")->text(), QStringLiteral("空空如也，换个日期试试"));
        return;
    }
    // With bills, the first one is opened and selected, 310 high, and its button reads "收起明细"; the
    // others stay collapsed at 60 with "查看明细".
    QCOMPARE(ids(), (QList<int>{7, 8, 9}));
    QCOMPARE(heights(), (QList<int>{310, 60, 60}));
    QCOMPARE(expanded(), (QList<bool>{true, false, false}));
    QCOMPARE(selected(), (QList<bool>{true, false, false}));
    QCOMPARE(child<QPushButton>(bill(0), "buttonDetail")->text(), QStringLiteral("收起明细"));
    QCOMPARE(child<QPushButton>(bill(1), "buttonDetail")->text(), QStringLiteral("查看明细"));
}

void TestTool::header_showsBrandAndBalance_data()
{
    // Each case runs once through the first-page signal and once through the next-page signal;
    // both must update the header the same way.
    QTest::addColumn<bool>("viaMore");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("balance");
    QTest::addColumn<QString>("amount");
    for (const bool viaMore : {false, true}) {
        const char* page = viaMore ? "next page" : "first page";
        QTest::addRow("%s: 1234.5", page) << viaMore << brand << 1234.5 << QStringLiteral("1234.50");
        QTest::addRow("%s: zero", page) << viaMore << brand << 0.0 << QStringLiteral("0.00");
        // 1234567.891 shows as "1234567.89": two decimals, rounded, with no thousands separators.
        QTest::addRow("%s: no grouping", page)
            << viaMore << brand << 1234567.891 << QStringLiteral("1234567.89");
        // A brand containing "%2" must appear verbatim; "%%" only escapes the percent sign in
        // addRow's format.
        QTest::addRow("%s: brand with %%2", page)
            << viaMore << QStringLiteral("A%2B") << 5.0 << QStringLiteral("5.00");
    }
}

void TestTool::header_showsBrandAndBalance()
{
    QFETCH(bool, viaMore);
    QFETCH(QString, name);
    QFETCH(double, balance);
    QFETCH(QString, amount);
    std::vector<BillInfo> bills = makeBills(1, 1);
    if (viaMore) {
        Q_EMIT Manager::instance()->onMore(name, balance, true, bills);
    } else {
        Q_EMIT Manager::instance()->onQuery(name, balance, true, bills);
    }
    QCOMPARE(child<QLabel>(tool.get(), "labelHead")->text(), header(name, amount));
}

// Three bills with more to come, then two more on the last page: all five are listed in order,
// only the first open, and the button goes.
void TestTool::nextPage_appendsWithoutPlaceholder()
{
    emitQuery(makeBills(1, 3), false);
    emitMore(makeBills(4, 2), true, 2.0);
    QCOMPARE(ids(), (QList<int>{1, 2, 3, 4, 5}));
    QCOMPARE(heights(), (QList<int>{310, 60, 60, 60, 60}));
    QVERIFY(!more()->isVisible());

    // An empty next page that says more follow adds no rows, yet shows the button again and
    // updates the balance to 3.00.
    emitMore({}, false, 3.0);
    QCOMPARE(ids(), (QList<int>{1, 2, 3, 4, 5}));
    QVERIFY(more()->isVisible());
    QCOMPARE(child<QLabel>(tool.get(), "labelHead")->text(), header(brand, QStringLiteral("3.00")));
}

// A date picked on the picker hides "加载更多" before any reply, then asks for page 1 of that day.
void TestTool::dateChange_hidesMoreAtOnceAndQueriesThatDay()
{
    emitQuery(makeBills(1, 3), false);
    QVERIFY(more()->isVisible());
    child<QDateEdit>(tool.get(), "dateEditTool")->setDate(QDate(2018, 5, 3));
    QVERIFY(!more()->isVisible());
    // The query is answered 500, so only the request is checked; QTRY waits for it to arrive.
    QTRY_COMPARE(server->requestsTo(QStringLiteral("/api/query")).size(), 1);
    const QString sent = server->requestsTo(QStringLiteral("/api/query")).first();
    QVERIFY2(sent.contains(QStringLiteral("startTime=2018-05-03")), qPrintable(sent));
    QVERIFY2(sent.contains(QStringLiteral("pageNo=1")), qPrintable(sent));
    // The failed reply changes nothing: the button stays hidden, the old list stays.
    QCOMPARE(ids(), (QList<int>{1, 2, 3}));
    QVERIFY(!more()->isVisible());
}

// With more pages to come after the first, a click on the button must ask for page 2.
void TestTool::moreButton_asksForNextPage()
{
    emitQuery(makeBills(1, 3), false);
    QTest::mouseClick(more(), Qt::LeftButton);
    QTRY_COMPARE(server->requestsTo(QStringLiteral("/api/query")).size(), 1);
    const QString sent = server->requestsTo(QStringLiteral("/api/query")).first();
    QVERIFY2(sent.contains(QStringLiteral("pageNo=2")), qPrintable(sent));
}

void TestTool::detail_expandsOnlyKnownIds_data()
{
    // restore says whether the detail request should also bring a minimised window back.
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("restore");
    QTest::addColumn<QList<bool>>("open");
    QTest::newRow("second bill") << 2 << false << QList<bool>{false, true, false};
    QTest::newRow("second bill, restore") << 2 << true << QList<bool>{false, true, false};
    // An unknown id, or the placeholder's 0, leaves the first bill open as the first page left it.
    QTest::newRow("unknown id") << 99 << false << QList<bool>{true, false, false};
    QTest::newRow("unknown id, restore") << 99 << true << QList<bool>{true, false, false};
    QTest::newRow("placeholder id") << 0 << true << QList<bool>{true, false, false};
}

void TestTool::detail_expandsOnlyKnownIds()
{
    QFETCH(int, id);
    QFETCH(bool, restore);
    QFETCH(QList<bool>, open);
    emitQuery(makeBills(1, 3, 3));
    // Minimised first, so that the restore flag's effect can be seen: restored when set, still
    // minimised otherwise, and visible either way.
    tool->showMinimized();
    QVERIFY(tool->isMinimized());

    Q_EMIT Manager::instance()->onDetail(id, restore);

    QCOMPARE(expanded(), open);
    QCOMPARE(selected(), open);
    QList<int> expectedHeights;
    for (const bool isOpen : open) {
        // Heights follow the open state: 310 for the open bill, 60 for the others.
        expectedHeights.append(isOpen ? 310 : 60);
    }
    QCOMPARE(heights(), expectedHeights);
    QCOMPARE(tool->isMinimized(), !restore);
    QVERIFY(tool->isVisible());
}

// A detail request on an empty list touches no row: the placeholder keeps its size and is not
// selected, yet a hidden window is shown again.
void TestTool::detail_onPlaceholder_touchesNoBill()
{
    emitQuery({});
    tool->hide();
    Q_EMIT Manager::instance()->onDetail(0, true);
    QCOMPARE(list()->count(), 1);
    QCOMPARE(list()->item(0)->sizeHint(), QSize(200, 100));
    QVERIFY(!list()->item(0)->isSelected());
    QVERIFY(tool->isVisible());
}

void TestTool::detail_sameIdTwice_expandsBoth()
{
    // Two rows share id 2; both expand, while the selection goes to the last match only.
    std::vector<BillInfo> bills = makeBills(1, 3);
    bills[2].id = 2;
    emitQuery(bills);
    Q_EMIT Manager::instance()->onDetail(2, false);
    QCOMPARE(expanded(), (QList<bool>{false, true, true}));
    // One selection at a time: the last match is the target.
    QCOMPARE(selected(), (QList<bool>{false, false, true}));
}

// The popup's payment is not in the list shown (another day on screen): the window shows the day
// of the payment (today for one the controller has not queued), fetched page by page down to
// the page that holds the bill, and opens that bill.
void TestTool::detail_fromPopupOnAnotherDay_opensBillOnTodaysFirstPage()
{
    // The picker is moved to another day first; the query this causes is answered 500 and counted
    // here before the requests are cleared.
    const QDate today = Manager::instance()->now().date();
    auto* date = child<QDateEdit>(tool.get(), "dateEditTool");
    date->setDate(QDate(2018, 5, 3));
    QTRY_COMPARE(server->requestsTo(QStringLiteral("/api/query")).size(), 1);
    // Bills 100 to 102 stand as the other day's list, so bill 12 is not among the rows shown.
    emitQuery(makeBills(100, 3, 1));
    tool->hide();
    server->clearRequests();
    // Page 1 holds bills 1 to 10 with more to come and page 2 holds 11 to 13 as the last page;
    // bill 12 is on page 2, so both must be fetched.
    server->queueReply(QStringLiteral("/api/query"), CannedReply::ok(pageReply(1, 10, false)));
    server->queueReply(QStringLiteral("/api/query"), CannedReply::ok(pageReply(11, 3, true)));

    Q_EMIT Manager::instance()->onDetail(12, true);

    QVERIFY(tool->isVisible());
    // Thirteen rows end the lookup: both pages, with the picker and the controller back on today
    // and on page 2.
    QTRY_COMPARE(ids().size(), 13);
    QCOMPARE(date->date(), today);
    QCOMPARE(Manager::instance()->currentDate(), today);
    QCOMPARE(Manager::instance()->currentPage(), 2);
    const QStringList sent = server->requestsTo(QStringLiteral("/api/query"));
    // The lookup's two pages come first; today's tally may ask for more of its own.
    QVERIFY2(sent.size() >= 2, qPrintable(sent.join(QLatin1Char(10))));
    for (int i = 0; i < 2; ++i) {
        QVERIFY2(
            sent[i].contains(QStringLiteral("startTime=") + today.toString(QStringLiteral("yyyy-MM-dd"))),
            qPrintable(sent[i]));
        QVERIFY2(sent[i].contains(QStringLiteral("pageNo=%1").arg(i + 1)), qPrintable(sent[i]));
    }
    // Only bill 12, the twelfth row, is open, and the button is hidden because page 2 was the last
    // one.
    QList<bool> open;
    for (int id = 1; id <= 13; ++id) {
        open << (id == 12);
    }
    QCOMPARE(expanded(), open);
    QVERIFY(!more()->isVisible());
    // The lookup's pages also reached today's tally, which is emptied for the next test.
    forgetTodaysTally();
}

// Today's list with two pages loaded, the bill on a third: the pages below are fetched and the
// list goes on from the rows it had, none twice.
void TestTool::detail_fromPopupOfBillNotInTodaysList_asksFirstPageAndOpensIt()
{
    // Bills 1 to 20 over two pages are listed; bill 25 lies on a third page, and three pages are
    // queued for the lookup.
    emitQuery(makeBills(1, 10), false);
    emitMore(makeBills(11, 10), false);
    tool->hide();
    server->clearRequests();
    server->queueReply(QStringLiteral("/api/query"), CannedReply::ok(pageReply(1, 10, false)));
    server->queueReply(QStringLiteral("/api/query"), CannedReply::ok(pageReply(11, 10, false)));
    server->queueReply(QStringLiteral("/api/query"), CannedReply::ok(pageReply(21, 10, false)));

    Q_EMIT Manager::instance()->onDetail(25, true);

    QVERIFY(tool->isVisible());
    // The list grows to 30 rows, pages 1 to 3 in order.
    QTRY_COMPARE(ids().size(), 30);
    const QStringList sent = server->requestsTo(QStringLiteral("/api/query"));
    QVERIFY(sent.size() >= 3); // today's tally may ask for pages of its own after them
    for (int page = 1; page <= 3; ++page) {
        // The trailing "&" makes pageNo=1 match page 1 only, not a number such as 10 that starts
        // with 1.
        QVERIFY2(sent[page - 1].contains(QStringLiteral("pageNo=%1&").arg(page)), qPrintable(sent[page - 1]));
    }
    QList<int> expected;
    for (int id = 1; id <= 30; ++id) {
        expected << id;
    }
    // Ids 1 to 30 each appear once, although pages 1 and 2 were fetched again.
    QCOMPARE(ids(), expected);
    // Bill 25 is the 25th row, index 24, and the only open one; "加载更多" shows because page 3 said
    // more follow.
    QCOMPARE(expanded().indexOf(true), 24);
    QCOMPARE(expanded().count(true), 1);
    QVERIFY(more()->isVisible());
    forgetTodaysTally();
}

void TestTool::alarmStrip_showsOutageUnderTitle()
{
    auto* strip = child<QLabel>(tool.get(), "labelAlarm");
    QVERIFY(strip);
    QVERIFY(!strip->isVisible());
    FeedWatch* watch = Manager::instance()->feedWatch();
    // One failure is enough to raise the alarm here; the strip appears at once, with the text the
    // watch itself makes from the time it started failing.
    watch->failed(QStringLiteral("fetch err: 1"), 0);
    QVERIFY(watch->alarmed());
    QVERIFY(strip->isVisible());
    QCOMPARE(strip->text(), FeedWatch::alarmText(watch->failingSince()));
    QVERIFY(strip->text().startsWith(QStringLiteral("收款连接中断 (自 ")));
    const QWidget* title = child<QWidget>(tool.get(), "widgetTitle");
    // QRect::bottom() is top + height − 1, so bottom() + 1 puts the strip right under the title
    // strip; it spans the window's full width.
    QCOMPARE(strip->geometry().top(), title->geometry().bottom() + 1);
    QCOMPARE(strip->width(), tool->width());
    // Drawn red, over whatever lies below.
    const QImage shot = tool->grab().toImage();
    // One pixel sampled 5 pixels in from the strip's left edge, at its vertical middle, must be
    // mostly red.
    const QColor colour = shot.pixelColor(strip->geometry().left() + 5, strip->geometry().center().y());
    QVERIFY2(colour.red() > 180 && colour.green() < 90 && colour.blue() < 90, qPrintable(colour.name()));

    // A success after the failure hides the strip again.
    watch->succeeded();
    QVERIFY(!strip->isVisible());
}

void TestTool::refresh_keepsCashierChoice_data()
{
    // before is what happens after the third bill is opened, refreshIds the ids of the refreshed
    // first page, and open the expected state of each row.
    QTest::addColumn<Before>("before");
    QTest::addColumn<QList<int>>("refreshIds");
    QTest::addColumn<QList<bool>>("open");
    const QList<int> same{1, 2, 3};
    QTest::newRow("open bill still there") << Before::OpenThird << same << QList<bool>{false, false, true};
    // With the open bill gone from the refresh, the first bill opens, as on any first page.
    QTest::newRow("open bill gone") << Before::OpenThird << QList<int>{1, 2, 4}
                                    << QList<bool>{true, false, false};
    QTest::newRow("cashier closed it")
        << Before::OpenThirdThenCloseIt << same << QList<bool>{false, false, false};
    // After a date change or a new login, a refresh opens the first bill instead of the cashier's
    // choice.
    QTest::newRow("date changed") << Before::OpenThirdThenChangeDate << same
                                  << QList<bool>{true, false, false};
    QTest::newRow("new login") << Before::OpenThirdThenToolEnter << same << QList<bool>{true, false, false};
}

void TestTool::refresh_keepsCashierChoice()
{
    QFETCH(Before, before);
    QFETCH(QList<int>, refreshIds);
    QFETCH(QList<bool>, open);
    // Three bills; the click on the third bill's detail button opens it and collapses the first,
    // as the check after it shows.
    emitQuery(makeBills(1, 3, 1));
    QTest::mouseClick(child<QPushButton>(bill(2), "buttonDetail"), Qt::LeftButton);
    QCOMPARE(expanded(), (QList<bool>{false, false, true}));
    switch (before) {
    case Before::OpenThird:
        break;
    case Before::OpenThirdThenCloseIt:
        // A second click on the same button closes it, and the refresh must not reopen any bill.
        QTest::mouseClick(child<QPushButton>(bill(2), "buttonDetail"), Qt::LeftButton);
        break;
    case Before::OpenThirdThenChangeDate:
        child<QDateEdit>(tool.get(), "dateEditTool")->setDate(QDate(2018, 5, 3));
        break;
    case Before::OpenThirdThenToolEnter:
        Q_EMIT Manager::instance()->onToolEnter();
        break;
    }

    // The refresh is built from default bills with the row's ids.
    std::vector<BillInfo> refresh;
    for (const int id : refreshIds) {
        refresh.push_back(makeBill(id));
    }
    emitQuery(refresh);
    QCOMPARE(ids(), refreshIds);
    QCOMPARE(expanded(), open);
}

void TestTool::titleButtons_andShowSignals()
{
    // Each title button either emits a controller signal or changes the window; the spies count
    // the signals.
    QSignalSpy setting(Manager::instance(), &Manager::onSetting);
    QTest::mouseClick(child<QToolButton>(tool.get(), "buttonSetting"), Qt::LeftButton);
    QCOMPARE(setting.count(), 1);

    QSignalSpy confirm(Manager::instance(), &Manager::onConfirm);
    // The answer to the modal is arranged before the click, and the close button's confirm signal
    // is still counted once.
    answerModal(QStringLiteral("buttonCancel"));
    QTest::mouseClick(child<QToolButton>(tool.get(), "buttonClose"), Qt::LeftButton);
    QCOMPARE(confirm.count(), 1);

    // No tray on this platform: minimised, not hidden, so that the task bar brings it back.
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    QTest::mouseClick(child<QToolButton>(tool.get(), "buttonMin"), Qt::LeftButton);
    QVERIFY(tool->isMinimized());
    // onToolShow brings a minimised window back, onToolEnter shows a hidden one and onToolHide
    // hides it.
    Q_EMIT Manager::instance()->onToolShow();
    QVERIFY(!tool->isMinimized());
    tool->hide();
    Q_EMIT Manager::instance()->onToolEnter();
    QVERIFY(tool->isVisible());
    Q_EMIT Manager::instance()->onToolHide();
    QVERIFY(!tool->isVisible());
    tool->showMinimized();
    Q_EMIT Manager::instance()->onToolShow();
    QVERIFY(tool->isVisible());
    QVERIFY(!tool->isMinimized());
}

void TestTool::clock_showsControllerTime()
{
    // The clock timer is found by object name and must tick every second, over and over.
    auto* clock = tool->findChild<QTimer*>(QStringLiteral("clockTimer"));
    QVERIFY(clock);
    QCOMPARE(clock->interval(), 1000);
    QVERIFY(clock->isActive());
    QVERIFY(!clock->isSingleShot());
    const QDateTime fixed(QDate(2018, 5, 3), QTime(9, 8, 7));
    // A fixed clock makes the label's text known; QTRY waits for the next tick to write it.
    Manager::instance()->setClock([fixed] { return fixed; });
    // The weekday in Chinese whatever the system's locale.
    const QString expected = QStringLiteral("2018-05-03 09:08:07 星期四");
    QTRY_COMPARE(child<QLabel>(tool.get(), "labelTime")->text(), expected);
    // Clears the fixed clock again so the tests after this one see the controller's own time.
    Manager::instance()->setClock({});
}

// A fresh machine runs under C.UTF-8: the picker and its calendar still read Chinese.
void TestTool::datePicker_chineseWhateverTheLocale()
{
    // The C locale is the default only while this window is built, then the previous default comes
    // back.
    const QLocale previous;
    QLocale::setDefault(QLocale::c());
    Tool window(nullptr);
    QLocale::setDefault(previous);
    auto* date = child<QDateEdit>(&window, "dateEditTool");
    // Both the picker and its calendar have the Chinese-China locale set, whatever the default
    // was.
    QCOMPARE(date->locale(), QLocale(QLocale::Chinese, QLocale::China));
    QCalendarWidget* calendar = date->calendarWidget();
    QCOMPARE(calendar->locale(), QLocale(QLocale::Chinese, QLocale::China));
    // December 2026 is shown so the month button's text can be read; Qt names that button
    // qt_calendar_monthbutton.
    calendar->setCurrentPage(2026, 12);
    auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    QVERIFY(month);
    QCOMPARE(month->text(), QStringLiteral("十二月"));
    QCOMPARE(calendar->locale().dayName(1, QLocale::ShortFormat), QStringLiteral("周一"));
}

// Outside the opening hours the strip says so in place of the alarm, and goes at opening.
void TestTool::closedHours_stripInsteadOfAlarm()
{
    // The alarm is raised first, so the check below shows the closed strip taking its place.
    Manager* manager = Manager::instance();
    auto* alarm = child<QLabel>(tool.get(), "labelAlarm");
    auto* closed = child<QLabel>(tool.get(), "labelClosed");
    QVERIFY(!closed->isVisible());
    Q_EMIT manager->feedWatch()->alarmRaised(QDateTime(QDate(2026, 12, 4), QTime(18, 59)),
                                             QStringLiteral("down"));
    QVERIFY(alarm->isVisible());

    // With the clock at 19:00 and hours from 9 to 18, the shop is closed; hoursChanged makes the
    // window read the new hours.
    manager->setClock([] { return QDateTime(QDate(2026, 12, 4), QTime(19, 0)); });
    Config::set(QStringLiteral("base/open"), 9);
    Config::set(QStringLiteral("base/close"), 18);
    manager->hoursChanged();
    QVERIFY(closed->isVisible());
    QVERIFY(!alarm->isVisible());
    // The closed strip hides the alarm strip and sits in the same rectangle.
    QCOMPARE(closed->text(), QStringLiteral("休息中 · 营业时间 09:00–19:00"));
    QCOMPARE(closed->geometry(), alarm->geometry());

    // With closing at 23, 19:00 lies inside the hours and the closed strip goes.
    Config::set(QStringLiteral("base/close"), 23);
    manager->hoursChanged();
    QVERIFY(!closed->isVisible());
    // Opening back at 0 and the controller's own clock again, for the tests after this one.
    Config::set(QStringLiteral("base/open"), 0);
    manager->setClock({});
}

std::vector<BillInfo> TestTool::billsWithIds(const QList<int>& ids) const
{
    std::vector<BillInfo> bills;
    for (const int id : ids) {
        // The amount is the id times 1.0, so each bill differs from the next.
        bills.push_back(makeBill(id, 1.0 * id, 2));
    }
    return bills;
}

QList<QWidget*> TestTool::rowWidgets() const
{
    QList<QWidget*> widgets;
    for (int row = 0; row < list()->count(); ++row) {
        widgets.append(list()->itemWidget(list()->item(row)));
    }
    return widgets;
}

// The poll brings the page that is on screen: not a row is rebuilt, moved or closed.
void TestTool::stableRefresh_sameBillsChangeNothing()
{
    // Ten bills, newest first; bill 6 is opened, at row 4, and the list is scrolled to its last
    // row before anything is recorded.
    const QList<int> page{10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    emitQuery(billsWithIds(page), false);
    Q_EMIT Manager::instance()->onDetail(6, false);
    list()->scrollToItem(list()->item(9));
    // Widget pointers, the open row's rectangle and the scroll position, all to be compared after
    // the same page arrives again.
    const QList<QWidget*> widgets = rowWidgets();
    const QRect sixth = list()->visualItemRect(list()->item(4));
    const int scroll = list()->verticalScrollBar()->value();

    emitQuery(billsWithIds(page), false);
    QCOMPARE(ids(), page);
    // Equal pointers mean that no row widget was rebuilt; the same scroll value and rectangle mean
    // nothing moved.
    QCOMPARE(rowWidgets(), widgets);
    QCOMPARE(list()->verticalScrollBar()->value(), scroll);
    QCOMPARE(list()->visualItemRect(list()->item(4)), sixth);
    QCOMPARE(expanded(), (QList<bool>{false, false, false, false, true, false, false, false, false, false}));
}

void TestTool::stableRefresh_newBillsOnTop_data()
{
    // Whether the list is scrolled away from its top when the new bills arrive.
    QTest::addColumn<bool>("scrolled");
    QTest::newRow("scrolled down: rows stay put") << true;
    QTest::newRow("at the top: the new bills show") << false;
}

// Two payments arrive while the cashier reads the page: they go in on top; the rows on screen
// stay under the pointer unless the list was at its top, and the open bill stays open.
void TestTool::stableRefresh_newBillsOnTop()
{
    QFETCH(bool, scrolled);
    // Bill 5 is opened, at row 5, after the first page opened bill 10.
    emitQuery(billsWithIds({10, 9, 8, 7, 6, 5, 4, 3, 2, 1}), false);
    Q_EMIT Manager::instance()->onDetail(5, false);
    if (scrolled) {
        list()->scrollToItem(list()->item(9));
        QVERIFY(list()->verticalScrollBar()->value() > 0);
    } else {
        list()->scrollToTop();
    }
    // Bill 3 is watched: row 7 now, row 9 once the two new bills are on top.
    QListWidgetItem* watched = list()->item(7); // bill 3
    const QRect before = list()->visualItemRect(watched);
    const QList<QWidget*> widgets = rowWidgets();

    // The refresh holds 12 and 11 above 10 to 3; bills 2 and 1, absent from it, stay at the
    // bottom.
    emitQuery(billsWithIds({12, 11, 10, 9, 8, 7, 6, 5, 4, 3}), false);
    QCOMPARE(ids(), (QList<int>{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    // The ten old rows keep their widgets; only the two new rows got new ones.
    QCOMPARE(rowWidgets().mid(2), widgets);
    QCOMPARE(expanded(), (QList<bool>{false, false, false, false, false, false, false, true, false, false,
                                      false, false}));
    QCOMPARE(list()->item(9), watched);
    if (scrolled) {
        // Scrolled down, the scroll position grows by the new rows' height, so the watched row's
        // rectangle does not move.
        QCOMPARE(list()->visualItemRect(watched), before);
    } else {
        QCOMPARE(list()->verticalScrollBar()->value(), 0);
        // At the top, the list stays at the top and the watched row moves down by the two
        // collapsed rows, 2 × 60 = 120 pixels.
        QCOMPARE(list()->visualItemRect(watched).top(), before.top() + 2 * 60);
    }
}

// A busy day at the top of the list: one payment per poll, a hundred and twenty polls. The list
// keeps a hundred rows, newest first, instead of a widget for every payment of the day, and
// "加载更多" still continues where the list ends.
void TestTool::stableRefresh_busyDayKeepsABoundedList()
{
    QList<int> day{10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    emitQuery(billsWithIds(day), false);
    // Each poll prepends one id and sends the first ten, so the list must remain the head of the
    // day in order after every poll.
    for (int id = 11; id <= 130; ++id) {
        day.prepend(id);
        emitQuery(billsWithIds(day.mid(0, 10)), false);
        QCOMPARE(ids(), day.mid(0, ids().size())); // always the head of the day, in order
    }
    // After 120 polls the day holds 130 bills and the list keeps 100 of them.
    QCOMPARE(list()->count(), 100);
    // The widgets of the dropped rows are gone too, not only their rows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(list()->viewport()->findChildren<Bill*>().size(), 100);

    // day.mid(100, 10) holds ids 30 to 21, just below the hundredth row, and they append to make
    // 110 rows.
    emitMore(billsWithIds(day.mid(100, 10)), false);
    QCOMPARE(ids(), day.mid(0, 110));
}

// Twelve pages loaded with "加载更多", then a new bill on top: the loaded pages stay whole, so the
// thirteenth page follows on from them without a gap.
void TestTool::stableRefresh_keepsThePagesLoadedBeyondTheBound()
{
    Manager* manager = Manager::instance();
    // Resets the controller's paging to page 1; the 500 answer leaves the list as it is.
    manager->query(manager->now().date()); // answered 500: only paging starts over
    QTRY_COMPARE(Network::instance()->inFlight(), 0);
    QList<int> day;
    for (int id = 200; id >= 1; --id) {
        day.append(id);
    }
    emitQuery(billsWithIds(day.mid(0, 10)), false);
    // Each "加载更多" request is answered with the next ten ids, and QTRY waits until the controller
    // reaches that page.
    for (int page = 2; page <= 12; ++page) {
        server->queueReply(QStringLiteral("/api/query"),
                           CannedReply::ok(pageOf(day.mid((page - 1) * 10, 10))));
        manager->more();
        QTRY_COMPARE(manager->currentPage(), page);
    }
    QCOMPARE(ids(), day.mid(0, 120));
    // 201 arrives on top; the list now holds 121 rows, more than the 100 kept on a busy day, since
    // pages loaded by hand stay whole.
    day.prepend(201);
    emitQuery(billsWithIds(day.mid(0, 10)), false);
    QCOMPARE(ids(), day.mid(0, ids().size()));
    QVERIFY(ids().size() >= 120);
    // After the prepend, day.mid(120, 10) starts with 81, which is already the last row, so only
    // 80 to 72 are added and the list ends with 130 rows.
    server->queueReply(QStringLiteral("/api/query"), CannedReply::ok(pageOf(day.mid(120, 10))));
    manager->more();
    QTRY_COMPARE(manager->currentPage(), 13);
    QCOMPARE(ids(), day.mid(0, 130));
    forgetTodaysTally();
}

// Scrolled down to the hundredth row, the rows in view stay while more arrive above them.
void TestTool::stableRefresh_rowsInViewStayBeyondTheBound()
{
    QList<int> day;
    // 105 bills: a first page of ten, then the other 95 as one next page.
    for (int id = 105; id >= 1; --id) {
        day.append(id);
    }
    emitQuery(billsWithIds(day.mid(0, 10)), false);
    emitMore(billsWithIds(day.mid(10)), false);
    list()->scrollToBottom();
    QListWidgetItem* watched = list()->item(104); // bill 1, the last row, in view
    const QRect before = list()->visualItemRect(watched);
    // The last row, bill 1, must be in view before the refresh.
    QVERIFY(before.intersects(list()->viewport()->rect()));

    day.prepend(106);
    // 106 arrives on top; with the last row in view, no row is dropped, so 106 rows remain and the
    // watched row keeps its place on screen.
    emitQuery(billsWithIds(day.mid(0, 10)), false);
    QCOMPARE(list()->count(), 106);
    QCOMPARE(list()->item(105), watched);
    QCOMPARE(list()->visualItemRect(watched), before);
}

// Bills pushed off the first page by new arrivals stay listed; page two then starts with them.
void TestTool::stableRefresh_nextPageSkipsPushedDownBills()
{
    emitQuery(billsWithIds({10, 9, 8}), false);
    // 11 pushes 8 off the first page, yet 8 stays listed at the bottom.
    emitQuery(billsWithIds({11, 10, 9}), false);
    QCOMPARE(ids(), (QList<int>{11, 10, 9, 8}));
    // The next page starts with 8, which is already listed; it is not added twice.
    emitMore(billsWithIds({8, 7, 6}), true);
    QCOMPARE(ids(), (QList<int>{11, 10, 9, 8, 7, 6}));
}

void TestTool::loadPageTwo()
{
    Manager* manager = Manager::instance();
    // Resets the controller's paging to page 1 with a query answered 500, leaving the list
    // unchanged.
    manager->query(manager->now().date()); // answered 500: only paging starts over
    QTRY_COMPARE(Network::instance()->inFlight(), 0);
    // First page 20 to 18 with more to follow, then page two 17 to 15 is queued and asked for;
    // QTRY waits until the controller is on page 2.
    emitQuery(billsWithIds({20, 19, 18}), false);
    server->queueReply(QStringLiteral("/api/query"), CannedReply::ok(pageOf({17, 16, 15})));
    manager->more();
    QTRY_COMPARE(manager->currentPage(), 2);
}

// Page two loaded and more to come, the window put away: a poll's refresh of the first page leaves
// "加载更多" for when the window comes back.
void TestTool::stableRefresh_whileHiddenKeepsMoreOfThePagesBelow()
{
    // loadPageTwo reports its failures through QTest, so the test stops here if it failed.
    loadPageTwo();
    if (QTest::currentTestFailed()) {
        return;
    }
    QVERIFY(more()->isVisible());

    tool->hide();
    // The refresh arrives while the window is hidden; 21 goes on top of the seven rows, and the
    // button is still there once the window is shown again.
    emitQuery(billsWithIds({21, 20, 19}), false);
    tool->show();
    QVERIFY(QTest::qWaitForWindowExposed(tool.get()));
    QCOMPARE(ids(), (QList<int>{21, 20, 19, 18, 17, 16, 15}));
    QVERIFY(more()->isVisible());
    forgetTodaysTally();
}

// Page two loaded, then a first page that does not lead to the rows shown: the list is built
// afresh and "加载更多" asks for page two again, not three.
void TestTool::rebuiltBelowLoadedPages_pagingStartsOver()
{
    Manager* manager = Manager::instance();
    loadPageTwo();
    if (QTest::currentTestFailed()) {
        return;
    }

    // 30 to 28 share no id with 20 to 15, so the list is rebuilt: the first bill opens and the
    // controller is back on page 1.
    emitQuery(billsWithIds({30, 29, 28}), false);
    QCOMPARE(ids(), (QList<int>{30, 29, 28}));
    QCOMPARE(expanded(), (QList<bool>{true, false, false}));
    QCOMPARE(manager->currentPage(), 1);
    server->clearRequests();
    QTest::mouseClick(more(), Qt::LeftButton);
    QTRY_VERIFY(!server->requestsTo(QStringLiteral("/api/query")).isEmpty());
    const QString sent = server->requestsTo(QStringLiteral("/api/query")).first();
    // The trailing "&" makes the check match page 2 exactly.
    QVERIFY2(sent.contains(QStringLiteral("pageNo=2&")), qPrintable(sent));
    forgetTodaysTally();
}

// A first page without bills that says more follow: the next page's bills replace "空空如也".
void TestTool::nextPage_afterAnEmptyFirstPageTakesThePlaceholdersPlace()
{
    // An empty first page with more to come shows only the placeholder, id 0.
    emitQuery({}, false);
    QCOMPARE(ids(), QList<int>{0});
    // The next page's three bills replace the placeholder; all three have Bill widgets, and none
    // is open.
    emitMore(billsWithIds({3, 2, 1}), true);
    QCOMPARE(ids(), (QList<int>{3, 2, 1}));
    QCOMPARE(rowWidgets().size(), 3);
    QVERIFY(bill(0));
    QCOMPARE(expanded(), (QList<bool>{false, false, false}));
}

QList<QRect> TestTool::rowWidgetPlaces() const
{
    QList<QRect> places;
    // Geometry of each row widget, in the coordinates of the list's viewport, its parent.
    for (QWidget* widget : rowWidgets()) {
        places.append(widget->geometry());
    }
    return places;
}

// Where Qt's own delegate puts a widget for each row of the list, under the window's style sheet.
QList<QRect> TestTool::stockDelegatePlaces() const
{
    QList<QRect> places;
    // Qt's stock delegate places a probe widget for each row's rectangle, as it would place an
    // editor.
    const QStyledItemDelegate stock;
    QWidget probe;
    for (int row = 0; row < list()->count(); ++row) {
        QStyleOptionViewItem option;
        // The option is built from the list, so the list's style and style sheet decide the
        // margins.
        option.initFrom(list());
        option.widget = list();
        option.rect = list()->visualItemRect(list()->item(row));
        // The same probe is moved for each row, and its geometry is read right after.
        stock.updateEditorGeometry(&probe, option, list()->model()->index(row, 0));
        places.append(probe.geometry());
    }
    return places;
}

void TestTool::rowWidgets_sitWhereTheStockDelegatePutsThem_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::newRow("first page") << Rows::FirstPage;
    QTest::newRow("next page appended") << Rows::NextPage;
    QTest::newRow("new bills on top, scrolled down") << Rows::NewOnTopScrolledDown;
    QTest::newRow("a bill opened in the middle") << Rows::OpenedInTheMiddle;
}

// The list places its row widgets itself, the style sheet's item margins read once, and a page
// at a time: every bill, collapsed or open, still sits where Qt's own delegate would put it, as
// soon as the rows are in.
void TestTool::rowWidgets_sitWhereTheStockDelegatePutsThem()
{
    QFETCH(Rows, rows);
    // Ten bills, the first opened by the first page; each case then changes the rows in its own
    // way.
    emitQuery(billsWithIds({20, 19, 18, 17, 16, 15, 14, 13, 12, 11}), false);
    switch (rows) {
    case Rows::FirstPage:
        break;
    case Rows::NextPage:
        emitMore(billsWithIds({10, 9, 8, 7, 6, 5, 4, 3, 2, 1}), false);
        break;
    case Rows::NewOnTopScrolledDown:
        // Scrolled down before the new bills arrive, so rows are added above the view.
        list()->scrollToItem(list()->item(9));
        QVERIFY(list()->verticalScrollBar()->value() > 0);
        emitQuery(billsWithIds({22, 21, 20, 19, 18, 17, 16, 15, 14, 13}), false);
        break;
    case Rows::OpenedInTheMiddle:
        // Bill 15 is opened at row 5, between collapsed rows.
        Q_EMIT Manager::instance()->onDetail(15, false);
        break;
    }
    QVERIFY(list()->count() >= 10);
    // Read before anything lays the list out again: no row waits for the event loop for its place.
    const QList<QRect> placed = rowWidgetPlaces();
    QCOMPARE(placed, stockDelegatePlaces());
    // A second read equal to the first shows the places stay put once read.
    QCOMPARE(rowWidgetPlaces(), placed);
    // Open and collapsed rows differ in height, so one wrong margin would show in every row.
    QVERIFY(heights().contains(310));
}

// After midnight the controller moves the list to the new day; the picker shows that day and
// does not ask for it a second time.
void TestTool::newDay_pickerFollowsWithoutAsking()
{
    auto* picker = child<QDateEdit>(tool.get(), "dateEditTool");
    // Three bills from today come first, so a change of day shows.
    emitQuery(billsWithIds({3, 2, 1}));
    const QDate next = picker->date().addDays(1);
    // The controller moves to the next day itself; its one query is answered 500, and the page
    // emitted next is the one shown for that day.
    Manager::instance()->query(next);
    QTRY_COMPARE(server->requestsTo(QStringLiteral("/api/query")).size(), 1);
    emitQuery(billsWithIds({5, 4}));
    // The picker shows the new day, the new list opens its first bill, and after 50 ms still only
    // one query was sent: the picker did not send its own.
    QCOMPARE(picker->date(), next);
    QCOMPARE(ids(), (QList<int>{5, 4}));
    QCOMPARE(expanded(), (QList<bool>{true, false}));
    QTest::qWait(50);
    QCOMPARE(server->requestsTo(QStringLiteral("/api/query")).size(), 1);
}

// The tally of the day shown stands beside the date: today's as "今日", another day's with its
// date, and "…" while pages are still being read.
void TestTool::tally_besideTheDate_followsTheDayShown()
{
    auto* label = child<QLabel>(tool.get(), "labelTally");
    auto* picker = child<QDateEdit>(tool.get(), "dateEditTool");
    const QDate today = Manager::instance()->now().date();
    // Today's tally takes one last page of two bills: 12.5 + 30 = 42.50.
    Manager::instance()->todayTally()->takeFirstPage(
        today, Protocol::parseQueryReply(0, 200,
                                         R"({"code":"0","data":{"page":{"lastPage":true,"content":[)"
                                         R"({"id":1,"amount":12.5},{"id":2,"amount":30}]}}})"));
    QCOMPARE(label->text(), QStringLiteral("今日 2 笔 · 合计 ￥42.50"));

    const QDate other(2026, 3, 7);
    picker->setDate(other);
    // Another day has no tally text until a page of that day arrives.
    QCOMPARE(label->text(), QString());
    QByteArray content;
    // Ten bills of 1.01 each: 10 bills and ￥10.10, with "…" because the page says more follow.
    for (int id = 10; id < 20; ++id) {
        content += (content.isEmpty() ? "" : ",") + QByteArray(R"({"id":)") + QByteArray::number(id) +
                   R"(,"amount":1.01})";
    }
    Manager::instance()->tallyOf(other)->takeFirstPage(
        other, Protocol::parseQueryReply(
                   0, 200, R"({"code":"0","data":{"page":{"lastPage":false,"content":[)" + content + "]}}}"));
    QCOMPARE(label->text(), QStringLiteral("3月7日 10 笔 · 合计 ￥10.10 …"));

    // Back on today, today's text comes back unchanged.
    picker->setDate(today);
    QCOMPARE(label->text(), QStringLiteral("今日 2 笔 · 合计 ￥42.50"));
}

void TestTool::fitWindow_placesInsideSmallAreas_data()
{
    // Each row gives the available area, whether the 1000x800 window must change, where it goes
    // and its height; 300 is the least height passed.
    QTest::addColumn<QRect>("available");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<int>("height");
    QTest::newRow("1280x1024") << QRect(0, 0, 1280, 1024) << false << QPoint() << 800;
    QTest::newRow("exactly 1000x800") << QRect(0, 0, 1000, 800) << false << QPoint() << 800;
    // 1366x768 centres the window: x = (1366 − 1000) / 2 = 183, with the height cut to 768.
    QTest::newRow("1366x768") << QRect(0, 0, 1366, 768) << true << QPoint(183, 0) << 768;
    QTest::newRow("1366x768 under a top panel") << QRect(0, 28, 1366, 740) << true << QPoint(183, 28) << 740;
    // A second screen at x 1920: 1920 + (1280 − 1000) / 2 = 2060.
    QTest::newRow("second screen") << QRect(1920, 0, 1280, 720) << true << QPoint(2060, 0) << 720;
    // An area 200 high still gets 300, the least height; narrower than 1000, the window goes to
    // the area's left edge.
    QTest::newRow("tiny: the list keeps its least") << QRect(0, 0, 800, 200) << true << QPoint(0, 0) << 300;
    // 900 high fits 800, centred at y = (900 − 800) / 2 = 50; only the width is too small, so x is
    // 0.
    QTest::newRow("narrow only") << QRect(0, 0, 800, 900) << true << QPoint(0, 50) << 800;
}

void TestTool::fitWindow_placesInsideSmallAreas()
{
    QFETCH(QRect, available);
    QFETCH(bool, changed);
    QFETCH(QPoint, position);
    QFETCH(int, height);
    const ScreenFit fit = fitWindow(available, QSize(1000, 800), 300);
    QCOMPARE(fit.changed, changed);
    QCOMPARE(fit.height, height);
    // When nothing changes, the position is not compared.
    if (changed) {
        QCOMPARE(fit.position, position);
    }
}

void TestTool::keepInside_movesOnlyWhatLiesOutside_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QPoint>("expected");
    // Each row gives the available area, the window's rectangle and the top-left corner keepInside
    // should return.
    const QRect screen(0, 0, 1366, 768);
    QTest::newRow("inside: stays") << screen << QRect(100, 20, 1000, 700) << QPoint(100, 20);
    QTest::newRow("touching the corner: stays") << screen << QRect(366, 68, 1000, 700) << QPoint(366, 68);
    // 1000 wide at x 800 passes 1366, so x becomes 1366 − 1000 = 366; 800 high is taller than 768,
    // so y becomes the top, 0.
    QTest::newRow("past the right and bottom (a larger screen before)")
        << screen << QRect(800, 250, 1000, 800) << QPoint(366, 0);
    QTest::newRow("above and left of the area") << screen << QRect(-50, -20, 480, 500) << QPoint(0, 0);
    QTest::newRow("under a top panel")
        << QRect(0, 28, 1366, 740) << QRect(100, 0, 480, 500) << QPoint(100, 28);
    // A window wider than the area keeps its left edge in: x is 0.
    QTest::newRow("wider than the area: left edge in")
        << QRect(0, 0, 800, 600) << QRect(300, 0, 1000, 500) << QPoint(0, 0);
    QTest::newRow("second screen on the right")
        << QRect(1920, 0, 1280, 1024) << QRect(100, 100, 480, 500) << QPoint(1920, 100);
    // An empty area leaves the window where it is, even far outside any screen.
    QTest::newRow("no area known: stays") << QRect() << QRect(5000, 5000, 480, 500) << QPoint(5000, 5000);
}

void TestTool::keepInside_movesOnlyWhatLiesOutside()
{
    QFETCH(QRect, available);
    QFETCH(QRect, window);
    QFETCH(QPoint, expected);
    QCOMPARE(keepInside(available, window), expected);
}

void TestTool::sessionEnded_clearsAndHidesWindow()
{
    emitQuery(makeBills(1, 3), false);
    // The end of a session clears the header and the list, hides the button and hides the window.
    Q_EMIT Manager::instance()->onSessionEnded(QStringLiteral("登录已过期,请重新登录"));
    QCOMPARE(child<QLabel>(tool.get(), "labelHead")->text(), QString());
    QCOMPARE(list()->count(), 0);
    QVERIFY(more()->isHidden());
    QVERIFY(!tool->isVisible());
    // The next session's first page opens its first bill, as after any log-out.
    tool->show();
    emitQuery(makeBills(1, 3), false);
    QCOMPARE(expanded(), (QList<bool>{true, false, false}));
}

// Last: it ends the session.
void TestTool::logout_clearsAndHidesWindow()
{
    emitQuery(makeBills(1, 3), false);
    QSignalSpy loggedOut(Manager::instance(), &Manager::onLogout);
    // The log-out button emits onLogout once; the window is cleared and hidden, and the controller
    // has no fetch timer left.
    QTest::mouseClick(child<QToolButton>(tool.get(), "buttonOut"), Qt::LeftButton);

    QCOMPARE(loggedOut.count(), 1);
    QCOMPARE(child<QLabel>(tool.get(), "labelHead")->text(), QString());
    QCOMPARE(list()->count(), 0);
    QVERIFY(more()->isHidden());
    QVERIFY(!tool->isVisible());
    QVERIFY(!Manager::instance()->currentFetchTimer());
    // The log-out request reaches the server once; QTRY waits for it to arrive.
    QTRY_COMPARE(server->requestsTo(QStringLiteral("/api/out")).size(), 1);
}

// 重播 sits between the clock and the title buttons, takes Ctrl+R while this window is active
// and works only while the controller has a payment to say again.
void TestTool::replayButton_byTheClock_followsTheController()
{
    auto* button = tool->findChild<QToolButton*>(QStringLiteral("buttonReplay"));
    QVERIFY(button);
    QCOMPARE(button->parentWidget()->objectName(), QStringLiteral("widgetTitle"));
    QCOMPARE(button->text(), QStringLiteral("重播"));
    // Ctrl+R is set as the button's shortcut.
    QCOMPARE(button->shortcut(), QKeySequence(Qt::CTRL + Qt::Key_R));
    const QRect clock = tool->findChild<QLabel*>(QStringLiteral("labelTime"))->geometry();
    const QRect out = tool->findChild<QToolButton*>(QStringLiteral("buttonOut"))->geometry();
    // The button sits right of the clock label and left of the log-out button.
    QVERIFY(button->geometry().left() > clock.right());
    QVERIFY(button->geometry().right() < out.left());
    // Disabled until the controller says a payment can be replayed, and disabled again when it
    // says no.
    QVERIFY(!button->isEnabled());
    Q_EMIT Manager::instance()->onReplayable(true);
    QVERIFY(button->isEnabled());
    Q_EMIT Manager::instance()->onReplayable(false);
    QVERIFY(!button->isEnabled());
}

QTEST_MAIN(TestTool)
#include "tst_tool.moc"
