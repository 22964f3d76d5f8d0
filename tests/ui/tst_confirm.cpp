// The quit confirmation: its texts and frame, the result of each button, and the main window
// quitting only when it is accepted.

#include "windowfixture.h"

#include "app/manager.h"
#include "net/network.h"
#include "testhttpserver.h"
#include "ui/confirm.h"
#include "ui/tool.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

// All rows share one server, one config and one logged-in session set up once in initTestCase.
class TestConfirm final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void construction_framelessWithTexts();
    void buttons_giveResult_data();
    void buttons_giveResult();
    void mainWindow_quitsOnlyWhenAccepted_data();
    void mainWindow_quitsOnlyWhenAccepted();

private:
    std::unique_ptr<TestHttpServer> server;
    std::unique_ptr<TempConfig> config;
    // Each code handed to the replacement exit function, in order, so a quit can be checked
    // without ending the test process.
    QList<int> exitCodes;
};

void TestConfirm::initTestCase()
{
    server = std::make_unique<TestHttpServer>();
    QVERIFY(server->isListening());
    // The day query gets a 500 and the logout an ok envelope, so both the tool's opening request
    // and the quit's logout end against this server.
    server->setReply(QStringLiteral("/api/query"), {500, QByteArray("{}"), CannedReply::Mode::Answer});
    server->setReply(QStringLiteral("/api/out"), CannedReply::ok(R"({"code":"0"})"));
    config = std::make_unique<TempConfig>(testSettings(server->baseUrl()));
    // Swaps the program's exit for a recorder, so an accepted quit appends its code instead of
    // ending the run.
    Manager::instance()->setExitFunction([this](int code) { exitCodes.append(code); });
    auto user = std::make_shared<UserInfo>();
    user->token = "tok";
    // Logs a user in once with a token, giving the tool opened in later rows a session to end.
    Manager::instance()->login(user);
}

void TestConfirm::construction_framelessWithTexts()
{
    QWidget parent;
    Confirm dialog(&parent);
    QCOMPARE(dialog.parentWidget(), &parent);
    // An exact comparison: no window hint other than dialog and frameless may be set.
    QCOMPARE(dialog.windowFlags(), Qt::Dialog | Qt::FramelessWindowHint);
    QCOMPARE(dialog.size(), QSize(480, 320));
    QCOMPARE(dialog.minimumSize(), QSize(480, 320));
    // Minimum and maximum equal to the size make it fixed at 480 by 320.
    QCOMPARE(dialog.maximumSize(), QSize(480, 320));
    // The dialog is not modal by construction; exec runs it modally only for its own call.
    QVERIFY(!dialog.isModal());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Pim收款小工具"));
    QCOMPARE(child<QPushButton>(&dialog, "buttonConfirm")->text(), QStringLiteral("确认"));
    QCOMPARE(child<QPushButton>(&dialog, "buttonCancel")->text(), QStringLiteral("取消"));
    QCOMPARE(child<QLabel>(&dialog, "labelTitle")->text(), QStringLiteral("Kelo收款小工具"));
    QCOMPARE(child<QLabel>(&dialog, "labelMsg")->text(),
             QStringLiteral("<html><head/><body><p align=\"center\"><span>退出后将不会播报收款信息</span></p>"
                            "<p align=\"center\"><span>是否确认退出？</span></p></body></html>"));
    QVERIFY(child<QLabel>(&dialog, "labelMsg")->wordWrap());
    // The title strip starts one pixel left of the dialog and is one pixel wider, covering its
    // full width.
    QCOMPARE(child<QWidget>(&dialog, "widgetTitle")->geometry(), QRect(-1, 0, 481, 50));
    QVERIFY(dialog.styleSheet().contains(QStringLiteral("#F56A00")));
}

void TestConfirm::buttons_giveResult_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::newRow("confirm") << QStringLiteral("buttonConfirm") << int(QDialog::Accepted);
    QTest::newRow("cancel") << QStringLiteral("buttonCancel") << int(QDialog::Rejected);
    QTest::newRow("close") << QStringLiteral("buttonClose") << int(QDialog::Rejected);
}

void TestConfirm::buttons_giveResult()
{
    QFETCH(QString, button);
    QFETCH(int, result);
    Confirm dialog(nullptr);
    // The answer is arranged before exec, because exec does not return until the dialog closes.
    answerModal(button);
    QCOMPARE(dialog.exec(), result);
    // Whatever the button, the dialog is hidden once exec returns.
    QVERIFY(!dialog.isVisible());
}

void TestConfirm::mainWindow_quitsOnlyWhenAccepted_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("quits");
    // Rejections first: the accepted row ends the session.
    QTest::newRow("cancel") << QStringLiteral("buttonCancel") << false;
    QTest::newRow("close") << QStringLiteral("buttonClose") << false;
    QTest::newRow("confirm") << QStringLiteral("buttonConfirm") << true;
}

void TestConfirm::mainWindow_quitsOnlyWhenAccepted()
{
    QFETCH(QString, button);
    QFETCH(bool, quits);
    Tool tool(nullptr);
    tool.show();
    // Waits for the requests made when the tool opens, so the in-flight count and recorded
    // requests below come only from the quit.
    QTRY_COMPARE(Network::instance()->inFlight(), 0);
    server->clearRequests();
    exitCodes.clear();

    answerModal(button);
    // confirm runs the quit dialog, and the answer arranged above closes it.
    Manager::instance()->confirm();

    // The logout request of a quit is on its way as soon as the dialog returns.
    QCOMPARE(Network::instance()->inFlight(), quits ? 1 : 0);
    // No modal dialog is left open after any of the three answers.
    QVERIFY(!QApplication::activeModalWidget());
    if (quits) {
        // The exit may be called after control returns here, so the list is polled until it holds
        // a single 0.
        QTRY_COMPARE(exitCodes, QList<int>{0});
        QCOMPARE(server->requestsTo(QStringLiteral("/api/out")).size(), 1);
    } else {
        // A rejected quit calls no exit and leaves the tool window shown.
        QVERIFY(exitCodes.isEmpty());
        QVERIFY(tool.isVisible());
    }
}

QTEST_MAIN(TestConfirm)
#include "tst_confirm.moc"
