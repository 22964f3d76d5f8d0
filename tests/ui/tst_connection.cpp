// The server panel opened from the login dialog: filled from conf.ini, 测试连接 against a scripted
// server on 127.0.0.1 (reachable, refused port, bad address), 保存 and 取消.
#include "windowfixture.h"

#include "net/network.h"
#include "testhttpserver.h"
#include "ui/connection.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

// A refusal from the service rather than a success, yet the reachable row expects 连接正常 with it:
// any answer from the server counts as reaching it.
const QByteArray envelope = R"({"code":"3","msg":"缺少参数：source"})";

} // namespace

class TestConnection final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void opens_withStoredAddress();
    void test_saysReachableOrWhy_data();
    void test_saysReachableOrWhy();
    void badAddress_refusedWithoutRequest_data();
    void badAddress_refusedWithoutRequest();
    void save_storesCheckedAddress();
    void cancel_storesNothing();

private:
    // Looks the widget up by object name in the panel made for the current test.
    QLineEdit* edit(const char* name) const { return child<QLineEdit>(panel.get(), name); }
    QPushButton* button(const char* name) const { return child<QPushButton>(panel.get(), name); }
    QLabel* result() const { return child<QLabel>(panel.get(), "labelResult"); }

    std::unique_ptr<TestHttpServer> server;
    std::unique_ptr<TempConfig> config;
    // Recreated in init for every test and destroyed in cleanup, before the config it was filled
    // from.
    std::unique_ptr<Connection> panel;
};

void TestConnection::initTestCase()
{
    server = std::make_unique<TestHttpServer>();
    QVERIFY(server->isListening());
    server->setReply(QStringLiteral("/api/login"), CannedReply::ok(envelope));
}

void TestConnection::init()
{
    // The stored address differs from the test server's, so a test can tell whether testing or
    // saving wrote a new one.
    auto settings = testSettings(QStringLiteral("http://127.0.0.1:1"));
    settings.insert(QStringLiteral("api/cafile"), QString());
    config = std::make_unique<TempConfig>(settings);
    QVERIFY(config->isValid());
    server->clearRequests();
    panel = std::make_unique<Connection>(nullptr);
    panel->show();
    // Waiting until the panel is exposed lets the mouse clicks below land on real geometry.
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
}

void TestConnection::cleanup()
{
    // The panel goes first, then the temporary config it read.
    panel.reset();
    config.reset();
}

void TestConnection::opens_withStoredAddress()
{
    QCOMPARE(edit("editDomain")->text(), QStringLiteral("http://127.0.0.1:1"));
    QCOMPARE(edit("editCaFile")->text(), QString());
    QCOMPARE(result()->text(), QString());
    QCOMPARE(panel->windowTitle(), QStringLiteral("Pim收款小工具"));
    QCOMPARE(child<QLabel>(panel.get(), "labelTitle")->text(), QStringLiteral("服务器设置"));
    QCOMPARE(button("buttonTest")->text(), QStringLiteral("测试连接"));
    QVERIFY(panel->styleSheet().contains(QStringLiteral("#labelResult")));
}

void TestConnection::test_saysReachableOrWhy_data()
{
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("text");
    QTest::newRow("reachable") << false << true << "连接正常";
    QTest::newRow("refused port") << true << false << "连接被拒绝";
}

void TestConnection::test_saysReachableOrWhy()
{
    QFETCH(bool, closed);
    QFETCH(bool, reachable);
    QFETCH(QString, text);
    // The refused row points at a port with no listener, and the reachable row points at the live
    // server.
    const QString domain =
        closed ? QStringLiteral("http://127.0.0.1:%1").arg(TestHttpServer::closedPort()) : server->baseUrl();
    edit("editDomain")->setText(domain);
    QTest::mouseClick(button("buttonTest"), Qt::LeftButton);
    // The test button is off while a test runs; its coming back on, within 10 seconds, marks the
    // result as shown.
    QVERIFY(!button("buttonTest")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(button("buttonTest")->isEnabled(), 10000);
    QVERIFY2(result()->text().contains(text), qPrintable(result()->text()));
    // The reachable property on the result label is read alongside the text, and must be false for
    // the refused port.
    QCOMPARE(result()->property("reachable").toBool(), reachable);
    // A refused port means no request reaches the server; the reachable address gets exactly one
    // login request.
    QCOMPARE(server->requestsTo(QStringLiteral("/api/login")).size(), closed ? 0 : 1);
    // Tried, not stored.
    QCOMPARE(Config::get(QStringLiteral("api/domain")), QStringLiteral("http://127.0.0.1:1"));
}

void TestConnection::badAddress_refusedWithoutRequest_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("text");
    // Each row is an address that fails the panel's own checks, paired with a part of the message
    // expected for it.
    QTest::newRow("no scheme") << "127.0.0.1:8080"
                               << "http://";
    // 99999 is above the largest port number, 65535.
    QTest::newRow("port") << "http://127.0.0.1:99999"
                          << "端口";
    QTest::newRow("path") << "http://127.0.0.1:8080/api"
                          << "不带路径";
    QTest::newRow("empty") << ""
                           << "请填写服务器地址";
}

void TestConnection::badAddress_refusedWithoutRequest()
{
    QFETCH(QString, domain);
    QFETCH(QString, text);
    edit("editDomain")->setText(domain);
    QTest::mouseClick(button("buttonTest"), Qt::LeftButton);
    QVERIFY2(result()->text().contains(text), qPrintable(result()->text()));
    QCOMPARE(result()->property("reachable").toBool(), false);
    // Rejected before anything started, so the test button never went off.
    QVERIFY(button("buttonTest")->isEnabled());
    // Saving a bad address keeps the panel open and leaves the stored domain as it was.
    QTest::mouseClick(button("buttonSave"), Qt::LeftButton);
    QVERIFY(panel->isVisible());
    QCOMPARE(Config::get(QStringLiteral("api/domain")), QStringLiteral("http://127.0.0.1:1"));
    // Refused before anything went out.
    QCOMPARE(Network::instance()->inFlight(), 0);
}

void TestConnection::save_storesCheckedAddress()
{
    edit("editDomain")->setText(QStringLiteral(" http://shop.lan:8080/ "));
    QTest::mouseClick(button("buttonSave"), Qt::LeftButton);
    QCOMPARE(panel->result(), int(QDialog::Accepted));
    QCOMPARE(Config::get(QStringLiteral("api/domain")), QStringLiteral("http://shop.lan:8080"));
    // The empty CA field is saved as an empty setting.
    QCOMPARE(Config::get(QStringLiteral("api/cafile")), QString());

    // A CA file that is not one keeps the panel open and the old value.
    panel->reload();
    panel->show();
    edit("editCaFile")->setText(QStringLiteral("/nonexistent/ca.pem"));
    QTest::mouseClick(button("buttonSave"), Qt::LeftButton);
    QVERIFY(panel->isVisible());
    QVERIFY2(result()->text().contains(QStringLiteral("CA")), qPrintable(result()->text()));
    QCOMPARE(Config::get(QStringLiteral("api/cafile")), QString());
}

void TestConnection::cancel_storesNothing()
{
    // Even with a valid address typed in, cancel rejects and writes nothing.
    edit("editDomain")->setText(server->baseUrl());
    QTest::mouseClick(button("buttonCancel"), Qt::LeftButton);
    QCOMPARE(panel->result(), int(QDialog::Rejected));
    QVERIFY(!panel->isVisible());
    QCOMPARE(Config::get(QStringLiteral("api/domain")), QStringLiteral("http://127.0.0.1:1"));
}

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
