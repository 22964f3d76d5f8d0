// The login dialog: field checks, the request's effect on the inputs, every reply's text,
// remembered credentials and the remember box, against a scripted server on 127.0.0.1.

#include "windowfixture.h"

#include "app/autologin.h"
#include "app/manager.h"
#include "logcapture.h"
#include "net/protocol.h"
#include "testhttpserver.h"
#include "ui/connection.h"
#include "ui/login.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

namespace {

// The smallest reply the dialog accepts as a login: code 0 and data with serviceId 3, a user and
// token tok, both of which later checks read back from the current user.
const QByteArray okBody = R"({"code":"0","data":{"serviceId":3,"user":{},"token":"tok"}})";

// Records the reason of every focus-in of one widget.
class FocusRecorder final : public QObject
{
public:
    // Focus-in reasons in the order they arrived.
    QList<Qt::FocusReason> reasons;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn) {
            reasons.append(static_cast<QFocusEvent*>(event)->reason());
        }
        // Only records; the event goes on to the base filter and is not consumed.
        return QObject::eventFilter(watched, event);
    }
};

// The tips as the cashier reads them: a failure that names the address is rich text in two lines.
QString plainText(const QString& text)
{
    // Text that Qt::mightBeRichText does not take for HTML is returned unchanged.
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    QTextDocument document;
    document.setHtml(text);
    // The HTML becomes plain lines, which callers split on newlines.
    return document.toPlainText();
}

QString passwordParam(const QString& target)
{
    // Reads the password item from a recorded request target; for a login this is the hex cipher
    // sent.
    return QUrlQuery(QUrl(target).query()).queryItemValue(QStringLiteral("password"));
}

} // namespace

class TestLogin final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void widgetTree_asDescribed_data();
    void widgetTree_asDescribed();
    void emptyFields_showTextAndFocus_data();
    void emptyFields_showTextAndFocus();
    void reply_reenablesInputsAndShowsText_data();
    void reply_reenablesInputsAndShowsText();
    void transportError_showsCodeAndAllowsResubmit();
    void success_storesCredentials_data();
    void success_storesCredentials();
    void rememberedCredentials_refillFields_data();
    void rememberedCredentials_refillFields();
    void rememberedPassword_comesBackExactly_data();
    void rememberedPassword_comesBackExactly();
    void rememberBox_writesOneAndZero();
    void loginHide_hidesDialog();
    void closeButton_quitsEvenWithRequestOutstanding();
    void sessionEnded_showsWhyWithAccountFilled();
    void autoLoginBox_followsRemember();
    void autoLoginBox_refilled_data();
    void autoLoginBox_refilled();
    void autoLogin_showsWaitAndRefusal();
    void serverButton_opensPanel();
    void sessionEnded_refusedRenewal_showsBothLines();

private:
    // Types both fields and clicks 登录 with the mouse, as the cashier would.
    void submit(const QString& username, const QString& password);
    QLineEdit* edit(const char* name) const { return child<QLineEdit>(login.get(), name); }
    QLabel* tips() const { return child<QLabel>(login.get(), "labelTips"); }
    // The four widgets a login request disables; the close button is not among them.
    QList<QWidget*> inputs() const;
    // The hex form that user/password holds for a password, made with the protocol's own request
    // builder.
    static QString cipherHex(const QString& password);

    std::unique_ptr<TestHttpServer> server;
    std::unique_ptr<TempConfig> config;
    // Recreated in init for each test, after a fresh config, so every dialog reads clean settings.
    std::unique_ptr<Login> login;
};

void TestLogin::initTestCase()
{
    server = std::make_unique<TestHttpServer>();
    QVERIFY(server->isListening());
    // A successful login makes the controller ask for the day's bills: answer with an empty day.
    server->setReply(QStringLiteral("/api/query"),
                     CannedReply::ok(R"({"code":"0","data":{"page":{"lastPage":true}}})"));
    server->setReply(QStringLiteral("/api/out"), CannedReply::ok(R"({"code":"0"})"));
    // Keeps any exit the program asks for from ending the test process.
    Manager::instance()->setExitFunction([](int) {});
}

void TestLogin::init()
{
    // A new temporary config per test keeps remembered credentials from one test out of the next.
    config = std::make_unique<TempConfig>(testSettings(server->baseUrl()));
    QVERIFY(config->isValid());
    // Recorded requests are cleared so counts in a test cover that test alone.
    server->clearRequests();
    login = std::make_unique<Login>(nullptr);
    login->show();
    QVERIFY(QTest::qWaitForWindowExposed(login.get()));
}

void TestLogin::cleanup()
{
    login.reset();
    config.reset();
}

QList<QWidget*> TestLogin::inputs() const
{
    return {edit("editUsername"), edit("editPassword"), child<QPushButton>(login.get(), "buttonSubmit"),
            child<QCheckBox>(login.get(), "checkRemember")};
}

void TestLogin::submit(const QString& username, const QString& password)
{
    edit("editUsername")->setText(username);
    edit("editPassword")->setText(password);
    QTest::mouseClick(child<QPushButton>(login.get(), "buttonSubmit"), Qt::LeftButton);
}

QString TestLogin::cipherHex(const QString& password)
{
    return QString::fromLatin1(
        Protocol::buildLoginRequest(QString(), QString(), QStringLiteral("u"), password)
            .cipherPassword.toHex());
}

void TestLogin::widgetTree_asDescribed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    // Each row names a widget, its parent's object name and its geometry inside that parent; the
    // close button and logo sit in the title strip.
    QTest::newRow("editUsername") << QStringLiteral("editUsername") << QStringLiteral("Login")
                                  << QRect(80, 180, 341, 41);
    QTest::newRow("editPassword") << QStringLiteral("editPassword") << QStringLiteral("Login")
                                  << QRect(80, 250, 341, 41);
    QTest::newRow("buttonSubmit") << QStringLiteral("buttonSubmit") << QStringLiteral("Login")
                                  << QRect(130, 400, 241, 51);
    QTest::newRow("labelTips") << QStringLiteral("labelTips") << QStringLiteral("Login")
                               << QRect(80, 350, 341, 41);
    QTest::newRow("widgetTitle") << QStringLiteral("widgetTitle") << QStringLiteral("Login")
                                 << QRect(10, 0, 451, 161);
    QTest::newRow("buttonClose") << QStringLiteral("buttonClose") << QStringLiteral("widgetTitle")
                                 << QRect(410, 90, 30, 30);
    QTest::newRow("widgetLogo") << QStringLiteral("widgetLogo") << QStringLiteral("widgetTitle")
                                << QRect(170, 10, 120, 120);
    QTest::newRow("checkRemember") << QStringLiteral("checkRemember") << QStringLiteral("Login")
                                   << QRect(310, 300, 111, 31);
    QTest::newRow("widgetUsernameIcon")
        << QStringLiteral("widgetUsernameIcon") << QStringLiteral("Login") << QRect(50, 190, 21, 21);
    QTest::newRow("widgetPasswordIcon")
        << QStringLiteral("widgetPasswordIcon") << QStringLiteral("Login") << QRect(50, 260, 21, 21);
    QTest::newRow("line") << QStringLiteral("line") << QStringLiteral("Login") << QRect(50, 210, 391, 16);
    QTest::newRow("line_2") << QStringLiteral("line_2") << QStringLiteral("Login") << QRect(50, 280, 391, 16);
}

void TestLogin::widgetTree_asDescribed()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    // findChild searches the whole tree, so widgets inside the title strip are found too.
    auto* widget = login->findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), geometry);

    // The remaining checks do not depend on the row and run with each one.
    QCOMPARE(login->objectName(), QStringLiteral("Login"));
    QCOMPARE(login->size(), QSize(480, 500));
    QCOMPARE(login->minimumSize(), QSize(480, 500));
    QCOMPARE(login->maximumSize(), QSize(480, 500));
    // Frameless and no other hint (a window without parent is always of type Window).
    QCOMPARE(login->windowFlags() & ~Qt::WindowType_Mask, Qt::WindowFlags(Qt::FramelessWindowHint));
    QCOMPARE(login->windowTitle(), QStringLiteral("Pim收款小工具"));
    QVERIFY(login->styleSheet().contains(QStringLiteral("login-head.png")));
    QCOMPARE(edit("editPassword")->echoMode(), QLineEdit::Password);
    QCOMPARE(edit("editUsername")->placeholderText(), QStringLiteral("请输入您的账号"));
    QCOMPARE(edit("editPassword")->placeholderText(), QStringLiteral("请输入密码"));
    QCOMPARE(child<QPushButton>(login.get(), "buttonSubmit")->text(), QStringLiteral("登录"));
    QCOMPARE(child<QCheckBox>(login.get(), "checkRemember")->text(), QStringLiteral("记住密码"));
    QCOMPARE(tips()->alignment(), Qt::AlignCenter);
    // Raised in order: each later one lies above the earlier ones.
    const QStringList raised{"widgetTitle", "editUsername",  "editPassword",       "buttonSubmit",
                             "labelTips",   "checkRemember", "widgetUsernameIcon", "widgetPasswordIcon",
                             "line",        "line_2"};
    QStringList stacking;
    // A widget's children list follows stacking order, with the last child on top, so filtering it
    // by the raised names gives their order.
    for (QObject* object : login->children()) {
        if (raised.contains(object->objectName())) {
            stacking.append(object->objectName());
        }
    }
    // The listed widgets must appear exactly in this order, showing each was raised after the ones
    // before it.
    QCOMPARE(stacking, raised);
}

void TestLogin::emptyFields_showTextAndFocus_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expectedTips");
    QTest::addColumn<QString>("focused");
    // The username is checked first: with both fields empty only the username message shows.
    QTest::newRow("both empty") << QString() << QString() << QStringLiteral("请填写用户")
                                << QStringLiteral("editUsername");
    QTest::newRow("user empty") << QString() << QStringLiteral("pw") << QStringLiteral("请填写用户")
                                << QStringLiteral("editUsername");
    QTest::newRow("password empty") << QStringLiteral("bob") << QString() << QStringLiteral("请填写密码")
                                    << QStringLiteral("editPassword");
    // The cipher carries Latin-1 only: anything else would reach the service as "?".
    QTest::newRow("password in Chinese")
        << QStringLiteral("bob") << QStringLiteral("收银密码")
        << QStringLiteral("密码只能包含英文字母、数字和符号") << QStringLiteral("editPassword");
    // One CJK character is enough to refuse the whole password.
    QTest::newRow("password with one CJK character")
        << QStringLiteral("bob") << QStringLiteral("pass漢")
        << QStringLiteral("密码只能包含英文字母、数字和符号") << QStringLiteral("editPassword");
    // The emoji lies outside the Basic Multilingual Plane and is stored as a surrogate pair, far
    // outside Latin-1.
    QTest::newRow("password with an emoji")
        << QStringLiteral("bob") << QStringLiteral("pw\U0001F600")
        << QStringLiteral("密码只能包含英文字母、数字和符号") << QStringLiteral("editPassword");
}

void TestLogin::emptyFields_showTextAndFocus()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, expectedTips);
    QFETCH(QString, focused);

    // setFocus only produces focus events in the active window, so the dialog is activated first.
    QApplication::setActiveWindow(login.get());
    QVERIFY(QTest::qWaitForWindowActive(login.get()));
    auto* target = login->findChild<QLineEdit*>(focused);
    // Start with the focus elsewhere so that the check has to move it.
    child<QCheckBox>(login.get(), "checkRemember")->setFocus();
    FocusRecorder recorder;
    target->installEventFilter(&recorder);
    // The old text must be replaced by the check's message.
    tips()->setText(QStringLiteral("old text"));

    submit(username, password);

    QCOMPARE(tips()->text(), expectedTips);
    QVERIFY(target->hasFocus());
    // Exactly one focus-in with OtherFocusReason, the reason setFocus gives by default.
    QCOMPARE(recorder.reasons, QList<Qt::FocusReason>{Qt::OtherFocusReason});
    // A failed check leaves every input enabled.
    for (QWidget* input : inputs()) {
        QVERIFY(input->isEnabled());
    }
    // Letting events run gives any request a chance to go out before checking the server saw none.
    QCoreApplication::processEvents();
    QVERIFY(server->requests().isEmpty());
}

void TestLogin::reply_reenablesInputsAndShowsText_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expectedTips");

    // The expected text uses the real parse error for the same broken body rather than a fixed
    // number.
    QJsonParseError parseError{};
    QJsonDocument::fromJson("{\"code\":", &parseError);
    // A redirect reaches the dialog as its HTTP status, not followed.
    QTest::newRow("status 302") << 302 << QByteArray()
                                << QStringLiteral("网络异常[status:302]，请稍微再试！");
    // The network layer reports an HTTP 500 as its own error code (InternalServerError, 401).
    QTest::newRow("status 500") << 500 << QByteArray("{}")
                                << QStringLiteral("网络异常[code:401]，请稍微再试！");
    QTest::newRow("not json") << 200 << QByteArray("{\"code\":")
                              << QStringLiteral("解析错误:%1").arg(parseError.error);
    // Each missing part of the reply has its own text; only the full reply shows nothing.
    QTest::newRow("no code") << 200 << QByteArray(R"({"msg":"x"})") << QStringLiteral("错误码未定义");
    QTest::newRow("code without msg")
        << 200 << QByteArray(R"({"code":"500"})") << QStringLiteral("错误信息未定义");
    QTest::newRow("code with msg") << 200 << QByteArray(R"({"code":"500","msg":"密码错误"})")
                                   << QStringLiteral("返回错误:密码错误");
    QTest::newRow("no data") << 200 << QByteArray(R"({"code":"0"})") << QStringLiteral("数据未定义");
    QTest::newRow("no token") << 200 << QByteArray(R"({"code":"0","data":{"serviceId":3,"user":{}}})")
                              << QStringLiteral("数据未定义");
    QTest::newRow("success") << 200 << okBody << QString();
}

void TestLogin::reply_reenablesInputsAndShowsText()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expectedTips);
    // An empty expected text marks the success row.
    const bool success = expectedTips.isEmpty();
    // The reply is held so the dialog can be inspected while the request is outstanding.
    server->queueReply(QStringLiteral("/api/login"), {status, body, CannedReply::Mode::Hold});
    QSignalSpy hidden(Manager::instance(), &Manager::onLoginHide);

    submit(QStringLiteral("bob"), QStringLiteral("secret"));
    // Once the server holds the request, every input must already be disabled.
    QTRY_COMPARE(server->heldCount(), 1);
    for (QWidget* input : inputs()) {
        QVERIFY2(!input->isEnabled(), qPrintable(input->objectName()));
    }
    // Close stays enabled so a login that hangs can still be abandoned.
    QVERIFY(child<QToolButton>(login.get(), "buttonClose")->isEnabled());

    server->releaseHeld();
    // The username field coming back on marks the reply as handled.
    QTRY_VERIFY(edit("editUsername")->isEnabled());
    for (QWidget* input : inputs()) {
        QVERIFY2(input->isEnabled(), qPrintable(input->objectName()));
    }
    const QStringList shown = plainText(tips()->text()).split(QLatin1Char('\n'));
    QCOMPARE(shown.first(), expectedTips);
    // A failure of the connection names the address under the unchanged text.
    const bool unreached = expectedTips.startsWith(QStringLiteral("网络异常"));
    // For example the status 302 row shows two lines, the second starting with the server's
    // address and containing 302; every other failure is one line.
    QCOMPARE(shown.size(), unreached ? 2 : 1);
    if (unreached) {
        QVERIFY2(shown.last().startsWith(QStringLiteral("地址 %1：").arg(server->baseUrl())),
                 qPrintable(shown.last()));
        QVERIFY2(shown.last().contains(QString::number(status)), qPrintable(shown.last()));
    }
    // Only a success hides the dialog through onLoginHide.
    QCOMPARE(hidden.count(), success ? 1 : 0);
    QCOMPARE(login->isVisible(), !success);
    // Nothing is remembered on a failure.
    QCOMPARE(Config::get(QStringLiteral("user/username")), success ? QStringLiteral("bob") : QString());
}

void TestLogin::transportError_showsCodeAndAllowsResubmit()
{
    // A port that was just free and is closed again: the connection is refused.
    QTcpServer closed;
    // Port 0 lets the system pick a free port; closing it at once leaves a port that refuses
    // connections.
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    Config::set(QStringLiteral("api/domain"), QStringLiteral("http://127.0.0.1:%1").arg(port));

    submit(QStringLiteral("bob"), QStringLiteral("secret"));
    // Submitting disables the inputs at once, before any answer.
    QVERIFY(!edit("editUsername")->isEnabled());
    QTRY_VERIFY(edit("editUsername")->isEnabled());
    const QStringList shown = plainText(tips()->text()).split(QLatin1Char('\n'));
    // Code 1 is the network layer's connection-refused error, and the second line names the
    // address and says why.
    QCOMPARE(shown.value(0), QStringLiteral("网络异常[code:1]，请稍微再试！"));
    QCOMPARE(shown.value(1),
             QStringLiteral("地址 http://127.0.0.1:%1：连接被拒绝，服务未启动或端口不对").arg(port));

    // The inputs are back, so a second submit reaches the (now right) server.
    Config::set(QStringLiteral("api/domain"), server->baseUrl());
    server->queueReply(QStringLiteral("/api/login"), CannedReply::ok(R"({"code":"500","msg":"again"})"));
    submit(QStringLiteral("bob"), QStringLiteral("secret"));
    QTRY_COMPARE(tips()->text(), QStringLiteral("返回错误:again"));
    // The refused attempt never reached this server, so it recorded just the second login.
    QCOMPARE(server->requestsTo(QStringLiteral("/api/login")).size(), 1);
}

void TestLogin::success_storesCredentials_data()
{
    // remember is the stored flag as text; the last row keeps blanks around and inside the
    // username.
    QTest::addColumn<QString>("remember");
    QTest::addColumn<QString>("username");
    QTest::addColumn<bool>("passwordKept");
    QTest::newRow("remember off") << QStringLiteral("0") << QStringLiteral("bob") << false;
    QTest::newRow("remember on") << QStringLiteral("1") << QStringLiteral("bob") << true;
    QTest::newRow("blanks kept as typed") << QStringLiteral("1") << QStringLiteral(" 王 五 ") << true;
}

void TestLogin::success_storesCredentials()
{
    QFETCH(QString, remember);
    QFETCH(QString, username);
    QFETCH(bool, passwordKept);
    // A stale stored password must be cleared when remember is off and replaced when it is on.
    Config::set(QStringLiteral("user/remember"), remember);
    Config::set(QStringLiteral("user/password"), QStringLiteral("stale"));
    server->queueReply(QStringLiteral("/api/login"), CannedReply::ok(okBody));
    QSignalSpy entered(Manager::instance(), &Manager::onToolEnter);

    submit(username, QStringLiteral("secret"));
    // onToolEnter marks the successful login as fully handled.
    QTRY_COMPARE(entered.count(), 1);

    QCOMPARE(Config::get(QStringLiteral("user/username")), username);
    const QStringList sent = server->requestsTo(QStringLiteral("/api/login"));
    QCOMPARE(sent.size(), 1);
    // With remember on, the stored password is the very hex cipher sent as the password parameter;
    // with it off, nothing.
    QCOMPARE(Config::get(QStringLiteral("user/password")),
             passwordKept ? passwordParam(sent.first()) : QString());
    QCOMPARE(Manager::instance()->currentUser()->token, std::string("tok"));
    // Token and service id come from okBody.
    QCOMPARE(Manager::instance()->currentUser()->serviceId, 3);
}

void TestLogin::rememberedCredentials_refillFields_data()
{
    QTest::addColumn<bool>("viaLogout");
    QTest::addColumn<QString>("remember");
    QTest::addColumn<QString>("storedUser");
    QTest::addColumn<bool>("passwordStored");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("rememberAfter");

    const auto S = [](const char* text) { return QString::fromUtf8(text); };
    const QString typed = QStringLiteral("typed");
    const QString secret = QStringLiteral("s3cret");
    // Every row runs once for onLoginEnter and once for onLogout, its name prefixed with the
    // signal.
    for (const bool viaLogout : {false, true}) {
        const char* signal = viaLogout ? "onLogout" : "onLoginEnter";
        auto row = [&](const char* name) -> QTestData& { return QTest::addRow("%s: %s", signal, name); };
        row("on, stored") << viaLogout << S("1") << S("bob") << true << true << secret << S("1");
        // A stored 2 ticks the box and fills the password, and is written back as 1.
        row("on as 2, stored") << viaLogout << S("2") << S("bob") << true << true << secret << S("1");
        // With remember off, the typed password stays although one is stored, while the username
        // is still refilled.
        row("off, stored") << viaLogout << S("0") << S("bob") << true << false << typed << S("0");
        row("on, nothing stored") << viaLogout << S("1") << S("bob") << false << true << typed << S("1");
        // With nothing stored the username field ends up empty.
        row("off, nothing stored") << viaLogout << S("0") << S("") << false << false << typed << S("0");
        // A flag that is not a number leaves the box unticked and is not rewritten.
        row("unreadable flag") << viaLogout << S("yes") << S("bob") << true << false << typed << S("yes");
        // Any number but 0 ticks the box (which writes 1 back); only one above 0 fills the password.
        row("negative, stored") << viaLogout << S("-1") << S("bob") << true << true << typed << S("1");
    }
}

void TestLogin::rememberedCredentials_refillFields()
{
    QFETCH(bool, viaLogout);
    QFETCH(QString, remember);
    QFETCH(QString, storedUser);
    QFETCH(bool, passwordStored);
    QFETCH(bool, checked);
    QFETCH(QString, password);
    QFETCH(QString, rememberAfter);

    Config::set(QStringLiteral("user/remember"), remember);
    Config::set(QStringLiteral("user/username"), storedUser);
    Config::set(QStringLiteral("user/password"),
                passwordStored ? cipherHex(QStringLiteral("s3cret")) : QString());
    // Hidden first, so the signal has to show the dialog again.
    login->hide();
    // Fields start with different text so that what is refilled, and what is kept, can be told
    // apart.
    edit("editUsername")->setText(QStringLiteral("someone"));
    edit("editPassword")->setText(QStringLiteral("typed"));

    if (viaLogout) {
        Q_EMIT Manager::instance()->onLogout();
    } else {
        Q_EMIT Manager::instance()->onLoginEnter();
    }

    QVERIFY(login->isVisible());
    QCOMPARE(child<QCheckBox>(login.get(), "checkRemember")->isChecked(), checked);
    QCOMPARE(edit("editPassword")->text(), password);
    QCOMPARE(edit("editUsername")->text(), storedUser);
    // The stored flag afterwards, showing which rows rewrite it.
    QCOMPARE(Config::get(QStringLiteral("user/remember")), rememberAfter);
}

void TestLogin::rememberedPassword_comesBackExactly_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("hexLength");
    // hexLength follows the data: 6 and 5 characters give 32 hex digits (16 bytes), 16 Latin-1
    // characters give 64 (32 bytes).
    QTest::newRow("ascii") << QStringLiteral("abc123") << 32;
    QTest::newRow("latin-1 accent") << QStringLiteral("café1") << 32;
    // Exactly sixteen Latin-1 characters, several above ASCII.
    QTest::newRow("sixteen latin-1") << QStringLiteral("ÿüéàçñøß12345678") << 64;
}

void TestLogin::rememberedPassword_comesBackExactly()
{
    QFETCH(QString, password);
    QFETCH(int, hexLength);
    Config::set(QStringLiteral("user/remember"), QStringLiteral("1"));
    server->queueReply(QStringLiteral("/api/login"), CannedReply::ok(okBody));
    QSignalSpy entered(Manager::instance(), &Manager::onToolEnter);

    submit(QStringLiteral("bob"), password);
    QTRY_COMPARE(entered.count(), 1);
    const QString stored = Config::get(QStringLiteral("user/password"));
    QCOMPARE(stored.size(), hexLength);
    // What is stored is exactly the cipher the first request sent.
    QCOMPARE(stored, passwordParam(server->requestsTo(QStringLiteral("/api/login")).value(0)));

    edit("editPassword")->clear();
    // The logout refill decodes the stored cipher and must give back the password exactly, accents
    // included.
    Q_EMIT Manager::instance()->onLogout();
    QCOMPARE(edit("editPassword")->text(), password);

    // ...and the next login sends exactly the same cipher text.
    server->queueReply(QStringLiteral("/api/login"), CannedReply::ok(okBody));
    QTest::mouseClick(child<QPushButton>(login.get(), "buttonSubmit"), Qt::LeftButton);
    QTRY_COMPARE(entered.count(), 2);
    // The second request sends the stored cipher unchanged.
    QCOMPARE(passwordParam(server->requestsTo(QStringLiteral("/api/login")).value(1)), stored);
}

void TestLogin::rememberBox_writesOneAndZero()
{
    // Captures log output, where each toggle logs the new check state: 2 for checked and 0 for
    // unchecked.
    LogCapture capture;
    auto* box = child<QCheckBox>(login.get(), "checkRemember");
    // Each click toggles the box and writes the flag at once.
    box->click();
    const QString afterFirst = Config::get(QStringLiteral("user/remember"));
    box->click();
    capture.stop();

    QCOMPARE(afterFirst, QStringLiteral("1"));
    QCOMPARE(Config::get(QStringLiteral("user/remember")), QStringLiteral("0"));
    const QStringList states = capture.lines().filter(QStringLiteral("state:"));
    // Exactly two state lines, in click order.
    QCOMPARE(states, (QStringList{QStringLiteral("state: 2"), QStringLiteral("state: 0")}));
    // Ticking the box does not store the password by itself.
    QCOMPARE(Config::get(QStringLiteral("user/password")), QString());
}

void TestLogin::loginHide_hidesDialog()
{
    QVERIFY(login->isVisible());
    // Stands in for text an earlier auto-login left in the label.
    tips()->setText(QStringLiteral("正在自动登录…"));
    Q_EMIT Manager::instance()->onLoginHide();
    QVERIFY(!login->isVisible());
    // A later logout does not bring back what an earlier try said.
    Q_EMIT Manager::instance()->onLogout();
    QCOMPARE(tips()->text(), QString());
}

// Last: it runs the application's event loop to its end.
void TestLogin::closeButton_quitsEvenWithRequestOutstanding()
{
    // The login reply is held so the request is still outstanding when close is clicked.
    server->queueReply(QStringLiteral("/api/login"), CannedReply::held(okBody));
    submit(QStringLiteral("bob"), QStringLiteral("secret"));
    QTRY_COMPARE(server->heldCount(), 1);

    // The click is queued for when the event loop runs, since exec below blocks.
    QTimer::singleShot(0, child<QToolButton>(login.get(), "buttonClose"), &QToolButton::click);
    QTimer guard;
    guard.setSingleShot(true);
    // If close fails to end the loop, the guard exits with 1 after ten seconds and the comparison
    // fails instead of hanging.
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(10000);
    // A return of 0 means the close button ended the application's loop.
    QCOMPARE(QCoreApplication::exec(), 0);
    // Releases the held reply once the loop is over.
    server->releaseHeld();
}

// The controller gave the session up (expired with nothing remembered, or the renewal refused):
// the dialog is back with the remembered account and says why; the next submit clears it.
void TestLogin::sessionEnded_showsWhyWithAccountFilled()
{
    Config::set(QStringLiteral("user/remember"), QStringLiteral("1"));
    Config::set(QStringLiteral("user/username"), QStringLiteral("demo"));
    Config::set(QStringLiteral("user/password"), cipherHex(QStringLiteral("s3cret")));
    login->hide();
    // The logout refills the remembered account; the session message then goes into the tips.
    Q_EMIT Manager::instance()->onLogout();
    Q_EMIT Manager::instance()->onSessionEnded(QStringLiteral("登录已过期,请重新登录"));
    QVERIFY(login->isVisible());
    QCOMPARE(tips()->text(), QStringLiteral("登录已过期,请重新登录"));
    QCOMPARE(edit("editUsername")->text(), QStringLiteral("demo"));
    QCOMPARE(edit("editPassword")->text(), QStringLiteral("s3cret"));
    server->setReply(QStringLiteral("/api/login"),
                     CannedReply::ok(R"({"code":"1005","msg":"用户名或密码错误","data":{}})"));
    QTest::mouseClick(child<QPushButton>(login.get(), "buttonSubmit"), Qt::LeftButton);
    QTRY_COMPARE(tips()->text(), QStringLiteral("返回错误:用户名或密码错误"));
}

void TestLogin::autoLoginBox_followsRemember()
{
    auto* remember = child<QCheckBox>(login.get(), "checkRemember");
    auto* autoLogin = child<QCheckBox>(login.get(), "checkAutoLogin");
    QCOMPARE(autoLogin->text(), QStringLiteral("自动登录"));
    // The auto-login box sits on the same row as the remember box.
    QCOMPARE(autoLogin->geometry().y(), remember->geometry().y());
    QVERIFY(!remember->isChecked());
    // Disabled while remember is unticked.
    QVERIFY(!autoLogin->isEnabled());

    remember->click();
    QVERIFY(autoLogin->isEnabled());
    autoLogin->click();
    QCOMPARE(Config::get(QStringLiteral("user/autologin")), QStringLiteral("1"));
    autoLogin->click();
    QCOMPARE(Config::get(QStringLiteral("user/autologin")), QStringLiteral("0"));
    // Leaves auto-login ticked, so unticking remember must also untick it.
    autoLogin->click();

    // Without a remembered password there is nothing to log in with.
    remember->click();
    QVERIFY(!autoLogin->isChecked());
    QVERIFY(!autoLogin->isEnabled());
    QCOMPARE(Config::get(QStringLiteral("user/autologin")), QStringLiteral("0"));

    // While a login is under way the box waits with the others.
    remember->click();
    // Held so the disabled state can be seen while the request is outstanding.
    server->queueReply(QStringLiteral("/api/login"), CannedReply::held(R"({"code":"500","msg":"x"})"));
    submit(QStringLiteral("bob"), QStringLiteral("secret"));
    QTRY_COMPARE(server->heldCount(), 1);
    QVERIFY(!autoLogin->isEnabled());
    server->releaseHeld();
    // Re-enabled once the refusal is handled, like the other inputs.
    QTRY_VERIFY(autoLogin->isEnabled());
}

void TestLogin::autoLoginBox_refilled_data()
{
    QTest::addColumn<QString>("remember");
    QTest::addColumn<QString>("autologin");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("stored"); // user/autologin afterwards
    // Stored flags in, then the box's ticked and enabled state and the stored auto-login flag out;
    // auto-login without remember is unticked, disabled and written back as 0.
    QTest::newRow("both on") << "1"
                             << "1" << true << true << "1";
    QTest::newRow("remember only") << "1"
                                   << "0" << false << true << "0";
    QTest::newRow("autologin without remember") << "0"
                                                << "1" << false << false << "0";
}

void TestLogin::autoLoginBox_refilled()
{
    QFETCH(QString, remember);
    QFETCH(QString, autologin);
    QFETCH(bool, checked);
    QFETCH(bool, enabled);
    QFETCH(QString, stored);
    Config::set(QStringLiteral("user/remember"), remember);
    Config::set(QStringLiteral("user/autologin"), autologin);
    login->hide();
    Q_EMIT Manager::instance()->onLoginEnter();
    auto* box = child<QCheckBox>(login.get(), "checkAutoLogin");
    QCOMPARE(box->isChecked(), checked);
    QCOMPARE(box->isEnabled(), enabled);
    QCOMPARE(Config::get(QStringLiteral("user/autologin")), stored);
}

// The program logging in by itself tells the cashier in the dialog what it waits for.
void TestLogin::autoLogin_showsWaitAndRefusal()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const QString down = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    Config::set(QStringLiteral("api/domain"), down);
    Config::set(QStringLiteral("user/remember"), QStringLiteral("1"));
    Config::set(QStringLiteral("user/autologin"), QStringLiteral("1"));
    Config::set(QStringLiteral("user/username"), QStringLiteral("demo"));
    Config::set(QStringLiteral("user/password"), cipherHex(QStringLiteral("s3cret")));
    AutoLogin* autoLogin = Manager::instance()->autoLogin();
    // An hour between tries keeps a second attempt from running during the test.
    autoLogin->setRetryInterval(3600 * 1000);
    QSignalSpy waiting(autoLogin, &AutoLogin::waiting);

    // The dialog is shown with the waiting text straight away, before the first try ends.
    Manager::instance()->loginEnter();
    QVERIFY(login->isVisible());
    QCOMPARE(tips()->text(), QStringLiteral("正在自动登录…"));
    // The failed first try against the closed port emits waiting once.
    QTRY_COMPARE(waiting.count(), 1);
    const QStringList shown = plainText(tips()->text()).split(QLatin1Char('\n'));
    QCOMPARE(shown.value(0), QStringLiteral("暂时连不上服务器，自动登录稍后重试"));
    // The second line names the unreachable address.
    QVERIFY2(shown.value(1).startsWith(QStringLiteral("地址 %1：").arg(down)), qPrintable(shown.value(1)));

    // Unticking the box stops the tries.
    child<QCheckBox>(login.get(), "checkAutoLogin")->click();
    // Unticking stops the tries and stores 0.
    QVERIFY(!autoLogin->active());
    QCOMPARE(Config::get(QStringLiteral("user/autologin")), QStringLiteral("0"));

    // A refused account: the dialog's own text for it.
    Config::set(QStringLiteral("api/domain"), server->baseUrl());
    Config::set(QStringLiteral("user/autologin"), QStringLiteral("1"));
    server->queueReply(QStringLiteral("/api/login"),
                       CannedReply::ok(R"({"code":"1005","msg":"用户名或密码错误","data":{}})"));
    // start reports that a new round of tries began.
    QVERIFY(autoLogin->start());
    QTRY_COMPARE(tips()->text(), QStringLiteral("返回错误:用户名或密码错误"));
    // A refused account ends the tries instead of retrying.
    QVERIFY(!autoLogin->active());
    autoLogin->setRetryInterval(-1);
}

void TestLogin::serverButton_opensPanel()
{
    auto* button = child<QPushButton>(login.get(), "buttonServer");
    QCOMPARE(button->text(), QStringLiteral("服务器设置"));
    QString shownDomain;
    // The panel opens modally from the click, which returns only when it closes; this timer,
    // ticking every 10 ms inside that modal loop, finds the panel, reads and replaces its address,
    // and saves.
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&poll, &shownDomain] {
        auto* panel = qobject_cast<Connection*>(QApplication::activeModalWidget());
        if (!panel) {
            return;
        }
        poll.stop();
        // The panel was filled from the stored domain, the test server's address.
        shownDomain = panel->findChild<QLineEdit*>(QStringLiteral("editDomain"))->text();
        panel->findChild<QLineEdit*>(QStringLiteral("editDomain"))
            ->setText(QStringLiteral("http://10.0.0.5:8080"));
        panel->findChild<QPushButton*>(QStringLiteral("buttonSave"))->click();
    });
    poll.start(10);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(shownDomain, server->baseUrl());
    // Saving in the panel wrote the new address to the config.
    QCOMPARE(Config::get(QStringLiteral("api/domain")), QStringLiteral("http://10.0.0.5:8080"));
}

// A renewal the service refused says both: that the login expired, and the refusal below it.
void TestLogin::sessionEnded_refusedRenewal_showsBothLines()
{
    login->hide();
    Q_EMIT Manager::instance()->onLogout();
    const QString message = QStringLiteral("登录已过期,请重新登录\n返回错误:用户名或密码错误");
    Q_EMIT Manager::instance()->onSessionEnded(message);
    QCOMPARE(tips()->text(), message);
    // The label's preferred height fits within its actual height, so both lines show.
    QVERIFY2(tips()->sizeHint().height() <= tips()->height(), "both lines fit in the label");
}

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
