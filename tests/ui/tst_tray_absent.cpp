// Without a tray host (the offscreen platform has none): login, logout and quit work and no icon,
// menu or action is ever made.
#include "trayfixture.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QtTest>

class TestTrayAbsent final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sessionsWithoutIcon_data();
    void sessionsWithoutIcon();

private:
    TraySession session;
    BalloonWatcher balloons;
};

void TestTrayAbsent::initTestCase()
{
    QVERIFY(session.setUp());
    // Checked without polling: this test only makes sense when no tray host exists.
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
}

void TestTrayAbsent::sessionsWithoutIcon_data()
{
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("login, quit") << QStringList{"login"};
    QTest::newRow("login, logout, quit") << QStringList{"login", "logout"};
    QTest::newRow("login, logout, login, quit") << QStringList{"login", "logout", "login"};
}

void TestTrayAbsent::sessionsWithoutIcon()
{
    QFETCH(QStringList, steps);
    Manager* manager = Manager::instance();
    QSignalSpy entered(manager, &Manager::onToolEnter);
    QSignalSpy loggedOut(manager, &Manager::onLogout);
    // The data rows share one session, so exits and requests are cleared for each row, and every
    // row's quit must exit with status 0.
    session.exits.clear();
    session.server.clearRequests();

    for (const QString& step : steps) {
        if (step == QLatin1String("login")) {
            manager->login(TraySession::user("t"));
        } else {
            manager->logout();
        }
        // Checked after every step, not only at the end.
        QVERIFY(!manager->currentTrayIcon());
    }
    QCOMPARE(entered.count(), steps.count(QStringLiteral("login")));
    QCOMPARE(loggedOut.count(), steps.count(QStringLiteral("logout")));

    manager->quit();
    QTRY_COMPARE(session.exits, QList<int>{0});
    // At least one /api/out request, whatever the steps were.
    QVERIFY(!session.server.requestsTo(QStringLiteral("/api/out")).isEmpty());

    QVERIFY(manager->findChildren<QSystemTrayIcon*>().isEmpty());
    // Not even hidden actions exist, whereas with a tray host the manager owns five.
    QVERIFY(manager->findChildren<QAction*>().isEmpty());
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        QVERIFY(!qobject_cast<QMenu*>(widget));
    }
    QCOMPARE(balloons.shown, 0);
}

QTEST_MAIN(TestTrayAbsent)
#include "tst_tray_absent.moc"
