// The tray icon with a real tray host (trayer on Xvfb): set-up at the first login, the menu, the
// activation reasons, logout and a second login, and quit.
#include "trayfixture.h"

#include "app/feedwatch.h"
#include "recorder.h"
#include "voice/voice.h"

#include <QAction>
#include <QDesktopWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QtTest>

// The slots run in declared order against the one Manager instance, so later tests rely on the
// login made in firstLoginSetsUpIconMenuAndBalloon, and quitEndsWithStatusZero has to stay last
// because it ends the session.
class TestTray final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void noIconBeforeLogin();
    void firstLoginSetsUpIconMenuAndBalloon();
    void activationReasons_data();
    void activationReasons();
    void clicksOnTheIcon_data();
    void clicksOnTheIcon();
    void menuActions_data();
    void menuActions();
    void logoutHidesAndLoginReuses();
    void replayEntry_followsTheController();
    void outageAndSpeechTrouble_showInIconAndToolTip();
    void sessionEndedSaysWhyThenHides();
    void quitEndsWithStatusZero();

private:
    // Reads the manager's current icon on each call instead of caching it, so it returns null
    // before the first login.
    static QSystemTrayIcon* icon() { return Manager::instance()->currentTrayIcon(); }
    static QWidget* iconWindow();
    static QList<QMenu*> trayMenus();

    TraySession session;
    // Counts balloons over the whole run, so each test compares against a count taken before it
    // acts.
    BalloonWatcher balloons;
};

namespace {

// The greeting balloon's title and body, compared as an ordered list.
const QStringList balloonTexts{QStringLiteral("SystemTrayIcon"), QStringLiteral("Hi,This is my trayIcon")};

} // namespace

// The toolkit's own window for the icon, embedded in the tray host.
QWidget* TestTray::iconWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0) {
            return widget;
        }
    }
    return nullptr;
}

// Menus on the desktop: the toolkit makes a menu given the desktop as parent a top-level widget.
QList<QMenu*> TestTray::trayMenus()
{
    // Collects every top-level menu, so comparing the result with a one-element list also proves
    // that no second menu was made.
    QList<QMenu*> menus;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(widget)) {
            menus << menu;
        }
    }
    return menus;
}

void TestTray::initTestCase()
{
    QVERIFY(session.setUp());
    // Polled because the tray host can register after the session is set up.
    QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());
}

void TestTray::noIconBeforeLogin()
{
    QVERIFY(!icon());
    // Also rules out an icon that was made but kept hidden, not only a null current pointer.
    QVERIFY(Manager::instance()->findChildren<QSystemTrayIcon*>().isEmpty());
}

void TestTray::firstLoginSetsUpIconMenuAndBalloon()
{
    Manager* manager = Manager::instance();
    // The spy has to exist before login to catch an emission made during it.
    QSignalSpy entered(manager, &Manager::onToolEnter);
    manager->login(TraySession::user("t1"));
    QCOMPARE(entered.count(), 1);

    QSystemTrayIcon* tray = icon();
    QVERIFY(tray);
    QCOMPARE(tray->parent(), manager);
    QVERIFY(tray->isVisible());
    QVERIFY(!tray->icon().isNull());
    // QIcon::pixmap never returns more than the size asked for, so equality shows that the icon
    // offers a full 128×128 image and not a smaller one.
    QCOMPARE(tray->icon().pixmap(128, 128).size(), QSize(128, 128));
    QCOMPARE(tray->toolTip(), QStringLiteral("Kelo收款小工具 V1.0"));
    // The icon really sits in the tray host.
    QTRY_VERIFY(!tray->geometry().isEmpty());

    QMenu* menu = tray->contextMenu();
    QVERIFY(menu);
    QCOMPARE(trayMenus(), QList<QMenu*>{menu});
    const QList<QAction*> entries = menu->actions();
    // Seven entries: five actions plus separators at indices 3 and 5.
    QCOMPARE(entries.size(), 7);
    QCOMPARE(entries.at(0)->text(), QStringLiteral("最小化(&N)"));
    QCOMPARE(entries.at(1)->text(), QStringLiteral("还 原(&R)"));
    QCOMPARE(entries.at(2)->text(), QStringLiteral("重播(&P)"));
    // Nothing announced yet: nothing to replay.
    QVERIFY(!entries.at(2)->isEnabled());
    QVERIFY(entries.at(3)->isSeparator());
    QCOMPARE(entries.at(4)->text(), QStringLiteral("播报今日汇总"));
    QVERIFY(entries.at(5)->isSeparator());
    QCOMPARE(entries.at(6)->text(), QStringLiteral("退出(&Q)"));
    for (int i : {0, 1, 2, 4, 6}) {
        QCOMPARE(entries.at(i)->parent(), manager);
    }

    QCOMPARE(balloons.shown, 1);
    QCOMPARE(balloons.lastTexts, balloonTexts);
}

void TestTray::activationReasons_data()
{
    // Reason is an int so values outside ActivationReason, which ends at MiddleClick (4), can be
    // sent; the other two columns are the expected counts of onToolShow and of new balloons.
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("toolShows");
    QTest::addColumn<int>("newBalloons");

    QTest::newRow("unknown (0)") << int(QSystemTrayIcon::Unknown) << 0 << 0;
    QTest::newRow("context (1)") << int(QSystemTrayIcon::Context) << 0 << 0;
    QTest::newRow("double click (2)") << int(QSystemTrayIcon::DoubleClick) << 1 << 0;
    QTest::newRow("trigger (3)") << int(QSystemTrayIcon::Trigger) << 1 << 0;
    QTest::newRow("middle click (4)") << int(QSystemTrayIcon::MiddleClick) << 0 << 1;
    // Values past the enum must do nothing at all.
    QTest::newRow("beyond the known (5)") << 5 << 0 << 0;
    QTest::newRow("far beyond (7)") << 7 << 0 << 0;
}

void TestTray::activationReasons()
{
    QFETCH(int, reason);
    QFETCH(int, toolShows);
    QFETCH(int, newBalloons);
    Manager* manager = Manager::instance();
    QSignalSpy shows(manager, &Manager::onToolShow);
    QSignalSpy hides(manager, &Manager::onToolHide);
    QSignalSpy confirms(manager, &Manager::onConfirm);
    // The balloon count grows across rows, so only the difference is checked.
    const int before = balloons.shown;

    // Emitted directly, without the tray host, so that any value, valid or not, reaches the
    // manager's handler.
    Q_EMIT icon()->activated(static_cast<QSystemTrayIcon::ActivationReason>(reason));

    QCOMPARE(shows.count(), toolShows);
    // No activation reason may hide the tool or ask to confirm quitting.
    QCOMPARE(hides.count(), 0);
    QCOMPARE(confirms.count(), 0);
    QCOMPARE(balloons.shown - before, newBalloons);
    if (newBalloons) {
        QCOMPARE(balloons.lastTexts, balloonTexts);
    }
}

void TestTray::clicksOnTheIcon_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("toolShows");
    QTest::addColumn<int>("newBalloons");
    QTest::addColumn<bool>("menuOpens");

    // Real clicks on the tray window mirror the activation rows: left acts like Trigger, middle
    // like MiddleClick, and right opens the menu.
    QTest::newRow("left click") << int(Qt::LeftButton) << 1 << 0 << false;
    QTest::newRow("middle click") << int(Qt::MiddleButton) << 0 << 1 << false;
    QTest::newRow("right click") << int(Qt::RightButton) << 0 << 0 << true;
}

void TestTray::clicksOnTheIcon()
{
    QFETCH(int, button);
    QFETCH(int, toolShows);
    QFETCH(int, newBalloons);
    QFETCH(bool, menuOpens);
    QWidget* window = iconWindow();
    QVERIFY(window);
    // The click lands only once the window is mapped in the tray host.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    Manager* manager = Manager::instance();
    QSignalSpy shows(manager, &Manager::onToolShow);
    QSignalSpy confirms(manager, &Manager::onConfirm);
    const int before = balloons.shown;

    QTest::mouseClick(window, static_cast<Qt::MouseButton>(button), Qt::NoModifier, window->rect().center());

    QCOMPARE(shows.count(), toolShows);
    QCOMPARE(confirms.count(), 0);
    QCOMPARE(balloons.shown - before, newBalloons);
    QMenu* menu = icon()->contextMenu();
    QCOMPARE(menu->isVisible(), menuOpens);
    // Closed again so that the next row starts with no menu open.
    menu->hide();
}

void TestTray::menuActions_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QList<int>>("emitted"); // onToolHide, onToolShow, onConfirm

    QTest::newRow("minimise") << 0 << QList<int>{1, 0, 0};
    QTest::newRow("restore") << 1 << QList<int>{0, 1, 0};
    QTest::newRow("quit asks, ends nothing") << 6 << QList<int>{0, 0, 1};
}

void TestTray::menuActions()
{
    QFETCH(int, entry);
    QFETCH(QList<int>, emitted);
    Manager* manager = Manager::instance();
    QSignalSpy hides(manager, &Manager::onToolHide);
    QSignalSpy shows(manager, &Manager::onToolShow);
    QSignalSpy confirms(manager, &Manager::onConfirm);
    QSignalSpy logouts(manager, &Manager::onLogout);
    // Cleared so that only requests caused by this row are seen.
    session.server.clearRequests();

    icon()->contextMenu()->actions().at(entry)->trigger();

    QCOMPARE((QList<int>{hides.count(), shows.count(), confirms.count()}), emitted);
    QCOMPARE(logouts.count(), 0);
    QVERIFY(session.exits.isEmpty());
    QVERIFY(session.server.requestsTo(QStringLiteral("/api/out")).isEmpty());
    QVERIFY(icon()->isVisible());
}

void TestTray::logoutHidesAndLoginReuses()
{
    Manager* manager = Manager::instance();
    QSystemTrayIcon* first = icon();
    QMenu* menu = first->contextMenu();
    const int balloonsBefore = balloons.shown;
    session.server.clearRequests();

    // Two rounds show that the reuse lasts: each login after a logout must show the same icon
    // object and the same menu.
    for (int round = 0; round < 2; ++round) {
        manager->logout();
        QVERIFY(!first->isVisible());
        // The toolkit's window may be destroyed or merely hidden, and either one passes; it is
        // polled because the tray host reacts asynchronously.
        QTRY_VERIFY(!iconWindow() || !iconWindow()->isVisible());

        manager->login(TraySession::user("again"));
        QCOMPARE(icon(), first);
        QVERIFY(first->isVisible());
        // Waits for the icon to be embedded in the tray host again.
        QTRY_VERIFY(!first->geometry().isEmpty());
        QCOMPARE(first->contextMenu(), menu);
    }

    // Each logout told the server.
    QTRY_COMPARE(session.server.requestsTo(QStringLiteral("/api/out")).size(), 2);
    QCOMPARE(balloons.shown, balloonsBefore);
    // No duplicates after the rounds: one icon, five actions, one menu.
    QCOMPARE(manager->findChildren<QSystemTrayIcon*>().size(), 1);
    QCOMPARE(manager->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly).size(), 5);
    QCOMPARE(trayMenus(), QList<QMenu*>{menu});
    QCOMPARE(menu->actions().size(), 7);
}

// 重播 is there only while the controller has a payment to say again.
void TestTray::replayEntry_followsTheController()
{
    Manager* manager = Manager::instance();
    QAction* replay = icon()->contextMenu()->actions().at(2);
    QVERIFY(!replay->isEnabled());
    // The enabled state follows the latest onReplayable value in both directions.
    Q_EMIT manager->onReplayable(true);
    QVERIFY(replay->isEnabled());
    Q_EMIT manager->onReplayable(false);
    QVERIFY(!replay->isEnabled());
}

namespace {
QImage imageOf(const QIcon& icon)
{
    // Both icons are rendered at the same size and format, so comparing pixels is meaningful
    // whatever the source files are.
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}
} // namespace

// The icon warns while the feed is down; the tool tip names each trouble, the outage first.
void TestTray::outageAndSpeechTrouble_showInIconAndToolTip()
{
    QSystemTrayIcon* tray = icon();
    QVERIFY(tray && tray->isVisible());
    const QImage normal = imageOf(QIcon(QStringLiteral(":/res/img/app.png")));
    const QImage warning = imageOf(QIcon(QStringLiteral(":/res/img/warning.png")));
    // Without this check, identical resources would let every icon comparison below pass without
    // testing anything.
    QVERIFY(normal != warning);
    QCOMPARE(imageOf(tray->icon()), normal);

    FeedWatch* watch = Manager::instance()->feedWatch();
    // One reported failure switches the tool tip and the icon at once; they are checked without
    // polling.
    watch->failed(QStringLiteral("fetch err: 1"), 0);
    // The expected text is built from the time the watch itself recorded, so it does not depend on
    // when the test runs.
    const QString alarm = FeedWatch::alarmText(watch->failingSince());
    QCOMPARE(tray->toolTip(), alarm);
    QCOMPARE(imageOf(tray->icon()), warning);

    // While RecordingLog is failing, the next say leads to a non-empty Voice problem.
    RecordingLog::setFailing(true);
    Voice::instance()->say(QStringLiteral("into a broken engine"));
    // The alarm sentence may still be speaking: this one waits for it.
    QTRY_VERIFY(!Voice::instance()->problem().isEmpty());
    const QString speech = Voice::problemText(Voice::instance()->problem());
    QVERIFY(speech.startsWith(QStringLiteral("语音不可用: ")));
    // The outage comes first and the speech trouble second, joined by a newline.
    QCOMPARE(tray->toolTip(), alarm + QLatin1Char('\n') + speech);

    watch->succeeded();
    // Recovery of the feed removes only the outage line and restores the normal icon, while the
    // speech trouble stays.
    QCOMPARE(tray->toolTip(), speech);
    QCOMPARE(imageOf(tray->icon()), normal);

    RecordingLog::setFailing(false);
    Voice::instance()->say(QStringLiteral("heard again"));
    // Polled, because the problem clears only once the new sentence is spoken; the default tool
    // tip returns when both troubles are gone.
    QTRY_COMPARE(tray->toolTip(), QStringLiteral("Kelo收款小工具 V1.0"));
}

// The service ended the session and no account is remembered: the balloon says why, the icon
// stays while it shows, then goes as at a logout.
void TestTray::sessionEndedSaysWhyThenHides()
{
    Manager* manager = Manager::instance();
    QSystemTrayIcon* tray = icon();
    QVERIFY(tray && tray->isVisible());
    const int balloonsBefore = balloons.shown;
    session.server.setReply(QStringLiteral("/api/broad"),
                            CannedReply::ok(R"({"code":"1007","msg":"登录已失效，请重新登录","data":{}})"));
    manager->setClock([] { return QDateTime(QDate(2026, 12, 4), QTime(10, 0)); });
    QSignalSpy ended(manager, &Manager::onSessionEnded);
    manager->fetch();
    QTRY_COMPARE(ended.count(), 1);
    // Once the session has ended there is no fetch timer left, so polling stops.
    QVERIFY(!manager->currentFetchTimer());
    QTRY_COMPARE(balloons.shown, balloonsBefore + 1);
    QVERIFY(balloons.lastTexts.contains(QStringLiteral("登录已过期,请重新登录")));
    QVERIFY(tray->isVisible());
    // Meanwhile neither a click nor "还 原" brings back the emptied main window.
    QSignalSpy shows(manager, &Manager::onToolShow);
    Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
    tray->contextMenu()->actions().at(1)->trigger();
    QCOMPARE(shows.count(), 0);
    // A longer timeout than the default, because the icon hides only after the balloon period.
    QTRY_VERIFY_WITH_TIMEOUT(!tray->isVisible(), 15000);
    manager->setClock({});
}

void TestTray::quitEndsWithStatusZero()
{
    session.server.clearRequests();
    Manager::instance()->quit();
    QTRY_COMPARE(session.exits, QList<int>{0});
    QCOMPARE(session.server.requestsTo(QStringLiteral("/api/out")).size(), 1);
}

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
