// The session's edges as the windows see them, against a scripted server: the cashier's login
// sent by the controller and answered through its signal, sessionOpen from the login to each way
// a session ends, and the main window shown only during a session.
#include "app/autologin.h"
#include "app/manager.h"
#include "net/network.h"
#include "net/protocol.h"
#include "recorder.h"
#include "testhttpserver.h"
#include "voice/voice.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Standing answer of the query path: a success code and a page flagged lastPage with no rows.
const QByteArray emptyPage = R"({"code":"0","data":{"page":{"lastPage":true}}})";
// Standing answer of the broad path; its code is not the "0" that the other canned bodies carry.
const QByteArray sessionEndedBody = R"({"code":"1007","msg":"登录已失效，请重新登录","data":{}})";

QByteArray loginBody(const QByteArray& token)
{
    // The token is pasted into the JSON unescaped, so callers pass tokens without quotes or
    // backslashes; loginBody("tok") gives a body whose data.token is tok.
    return R"({"code":"0","data":{"serviceId":9,"user":{"id":1,"username":"demo"},"token":")" + token +
           R"("}})";
}

bool waitIdle(int ms = 8000)
{
    // Polls the shared Network's count of requests still out and gives false after ms milliseconds
    // (8000 by default), so callers wrap it in QVERIFY.
    return QTest::qWaitFor([] { return Network::instance()->inFlight() == 0; }, ms);
}

QString cipherHex(const QString& password)
{
    // Gives the password in the form conf.ini keeps for the automatic login: the cipher Protocol
    // builds for user demo, written as hex text.
    return QString::fromLatin1(
        Protocol::buildLoginRequest(QString(), QString(), QStringLiteral("demo"), password)
            .cipherPassword.toHex());
}

// How the session stands when the windows ask.
enum class Stage
{
    NeverLoggedIn,
    LoggedIn,
    LoggedOut,
    // The controller ended the session itself and announced it through onSessionEnded.
    GivenUp,
    // farewell has been called after a login.
    Farewell,
};

} // namespace

// Needed so that Stage can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Stage)

class TestManagerSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    // First: its first row needs a controller that has never logged in.
    void sessionOpen_showToolOnlyDuringASession_data();
    void sessionOpen_showToolOnlyDuringASession();
    void submitLogin_answeredThenSessionStarts_data();
    void submitLogin_answeredThenSessionStarts();
    void submitLogin_automaticLoginGivesWay();

private:
    void writeConf(const QStringList& extra = {});
    void reach(Stage stage);

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TestHttpServer> server;
};

void TestManagerSession::initTestCase()
{
    // The recording voice engine is chosen before Voice is asked whether it is available.
    RecordingLog::useRecordingEngine();
    QVERIFY(Voice::instance()->isAvailable());
    // The Manager singleton outlives every test, so it is set up once: the exit function it gets
    // ignores its code, and the clock is fixed so that every run sees the same moment.
    Manager::instance()->setExitFunction([](int) {});
    Manager::instance()->setClock([] { return QDateTime(QDate(2026, 12, 4), QTime(10, 0)); });
}

void TestManagerSession::init()
{
    // Each test gets a new temporary directory as the current one, so the relative conf.ini
    // written below starts from nothing.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(QDir::setCurrent(dir->path()));
    server = std::make_unique<TestHttpServer>();
    QVERIFY(server->isListening());
    // Standing answers for the four paths that writeConf names; single tests add one-off answers
    // with queueReply.
    server->setReply(QStringLiteral("/api/login"), CannedReply::ok(loginBody("tok")));
    server->setReply(QStringLiteral("/api/query"), CannedReply::ok(emptyPage));
    server->setReply(QStringLiteral("/api/broad"), CannedReply::ok(sessionEndedBody));
    server->setReply(QStringLiteral("/api/out"), CannedReply::ok(R"({"code":"0"})"));
    // Comes after the server starts, because api/domain takes the server's base URL.
    writeConf();
}

void TestManagerSession::cleanup()
{
    // Manager is shared by all tests, so each one ends with no automatic try, no open session and
    // nothing held. releaseHeld lets held requests finish so that waitIdle can reach zero before
    // the server is destroyed.
    Manager::instance()->autoLogin()->cancel();
    if (Manager::instance()->sessionOpen()) {
        Manager::instance()->logout();
    }
    server->releaseHeld();
    QVERIFY(waitIdle());
    server.reset();
}

void TestManagerSession::writeConf(const QStringList& extra)
{
    QSettings conf(QStringLiteral("conf.ini"), QSettings::IniFormat);
    // Cleared first, so that keys from an earlier writeConf in the same test do not survive.
    conf.clear();
    // fetch and broad are read in seconds (see tst_config.cpp), so 3600 gives 3,600,000 ms;
    // timeout 2 gives 2000 ms.
    const QStringList lines =
        QStringList{"base/engine=recording", "base/fetch=3600",      "base/broad=3600",
                    "base/open=0",           "base/close=23",        "api/domain=" + server->baseUrl(),
                    "api/login=/api/login",  "api/query=/api/query", "api/broad=/api/broad",
                    "api/out=/api/out",      "api/timeout=2"} +
        extra;
    for (const QString& line : lines) {
        // Splits at the first '=' only: "user/password=0a1b" gives key user/password and value
        // 0a1b. The extra lines come after the standard ones, so an extra line with a standard key
        // overrides it.
        const int equals = line.indexOf(QLatin1Char('='));
        conf.setValue(line.left(equals), line.mid(equals + 1));
    }
    // Puts the file on disk before Manager reads it.
    conf.sync();
}

void TestManagerSession::reach(Stage stage)
{
    Manager* manager = Manager::instance();
    // Returns untouched; this row relies on running before any login, which is why its test slot
    // is declared first.
    if (stage == Stage::NeverLoggedIn) {
        return;
    }
    // A session built by hand, carrying the same token as init's standing login body.
    auto user = std::make_shared<UserInfo>();
    user->id = 1;
    user->username = "demo";
    user->token = "tok";
    manager->login(user);
    QVERIFY(waitIdle());
    switch (stage) {
    case Stage::LoggedOut:
        manager->logout();
        break;
    case Stage::GivenUp: {
        // Nothing remembered to renew with: the session is given up.
        QSignalSpy ended(manager, &Manager::onSessionEnded);
        manager->fetch();
        QTRY_COMPARE(ended.count(), 1);
        break;
    }
    case Stage::Farewell:
        manager->farewell(5000);
        // Checked right after the call: the /api/out request is expected to have reached the
        // server by the time farewell returns.
        QCOMPARE(server->requestsTo(QStringLiteral("/api/out")).size(), 1);
        break;
    default:
        break;
    }
    // Lets any requests the stage started finish before the windows ask.
    QVERIFY(waitIdle());
}

void TestManagerSession::sessionOpen_showToolOnlyDuringASession_data()
{
    QTest::addColumn<Stage>("stage");
    QTest::addColumn<bool>("open");

    QTest::newRow("never logged in") << Stage::NeverLoggedIn << false;
    QTest::newRow("logged in") << Stage::LoggedIn << true;
    QTest::newRow("logged out") << Stage::LoggedOut << false;
    QTest::newRow("given up") << Stage::GivenUp << false;
    QTest::newRow("on the way out") << Stage::Farewell << false;
}

void TestManagerSession::sessionOpen_showToolOnlyDuringASession()
{
    QFETCH(Stage, stage);
    QFETCH(bool, open);
    reach(stage);
    // QVERIFY and QCOMPARE inside reach return only from reach; without this check, a failed stage
    // would go on to compare sessionOpen.
    if (QTest::currentTestFailed()) {
        return;
    }
    Manager* manager = Manager::instance();
    QCOMPARE(manager->sessionOpen(), open);
    QSignalSpy shows(manager, &Manager::onToolShow);
    QSignalSpy hides(manager, &Manager::onToolHide);
    // showTool reports whether it showed the tool, and emits onToolShow once only when a session
    // is open; hideTool emits onToolHide in every stage, open or not.
    QCOMPARE(manager->showTool(), open);
    QCOMPARE(shows.count(), open ? 1 : 0);
    manager->hideTool();
    QCOMPARE(hides.count(), 1);
}

void TestManagerSession::submitLogin_answeredThenSessionStarts_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("error");
    // The reason's beginning and a part of it, when the service was not reached.
    QTest::addColumn<QString>("reasonHas");

    QTest::newRow("accepted") << 200 << loginBody("by-hand") << true << QString() << QString();
    QTest::newRow("refused") << 200 << QByteArray(R"({"code":"1005","msg":"用户名或密码错误"})") << false
                             << QStringLiteral("返回错误:用户名或密码错误") << QString();
    // A 302 with an empty body: the error text carries the status, and a reason is expected.
    QTest::newRow("not reached") << 302 << QByteArray() << false
                                 << QStringLiteral("网络异常[status:302]，请稍微再试！")
                                 << QStringLiteral("302");
}

void TestManagerSession::submitLogin_answeredThenSessionStarts()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, accepted);
    QFETCH(QString, error);
    QFETCH(QString, reasonHas);
    // The row's status and body answer this test's one login request.
    server->queueReply(QStringLiteral("/api/login"), {status, body, CannedReply::Mode::Answer});
    Manager* manager = Manager::instance();
    QStringList events;
    QString shownError;
    QString shownReason;
    // The lambdas capture locals by reference, so both connections are cut before the comparisons
    // and before the function returns.
    const QMetaObject::Connection answered = connect(
        manager, &Manager::onLoginAnswered, this, [&](bool ok, const QString& text, const QString& reason) {
            events << (ok ? QStringLiteral("accepted") : QStringLiteral("refused"));
            shownError = text;
            shownReason = reason;
        });
    const QMetaObject::Connection hidden =
        connect(manager, &Manager::onLoginHide, this, [&] { events << QStringLiteral("hide"); });

    manager->submitLogin(QStringLiteral("demo"), QStringLiteral("secret"));
    // The first event comes through the event loop; waitIdle then lets a following onLoginHide and
    // the session's first requests arrive.
    QTRY_VERIFY(!events.isEmpty());
    QVERIFY(waitIdle());
    disconnect(answered);
    disconnect(hidden);

    // The dialog takes its inputs back before the session hides it.
    QCOMPARE(events, accepted ? (QStringList{"accepted", "hide"}) : QStringList{"refused"});
    QCOMPARE(shownError, error);
    if (reasonHas.isEmpty()) {
        QCOMPARE(shownReason, QString());
    } else {
        // The reason begins with a prefix that holds the server's base URL, then contains the
        // status, e.g. 302.
        QVERIFY2(shownReason.startsWith(QStringLiteral("地址 %1：").arg(server->baseUrl())),
                 qPrintable(shownReason));
        QVERIFY2(shownReason.contains(reasonHas), qPrintable(shownReason));
    }
    QCOMPARE(manager->sessionOpen(), accepted);
    if (accepted) {
        QCOMPARE(manager->currentUser()->token, std::string("by-hand"));
    }
    // Exactly one login request: neither a refusal nor a 302 leads to a second try.
    QCOMPARE(server->requestsTo(QStringLiteral("/api/login")).size(), 1);
}

// An automatic try still out when the cashier logs in by hand is forgotten at once: its late
// answer starts no session over the cashier's.
void TestManagerSession::submitLogin_automaticLoginGivesWay()
{
    // remember and autologin are on, and the password is stored as cipher hex, so the automatic
    // login can be built from conf.ini alone.
    writeConf({QStringLiteral("user/remember=1"), QStringLiteral("user/autologin=1"),
               QStringLiteral("user/username=demo"),
               QStringLiteral("user/password=") + cipherHex(QStringLiteral("demo123"))});
    // Queued in order: the automatic try's answer is held back, and the cashier's is answered.
    server->queueReply(QStringLiteral("/api/login"), CannedReply::held(loginBody("tok-auto")));
    server->queueReply(QStringLiteral("/api/login"), CannedReply::ok(loginBody("by-hand")));
    Manager* manager = Manager::instance();
    AutoLogin* autoLogin = manager->autoLogin();
    QSignalSpy hides(manager, &Manager::onLoginHide);
    QVERIFY(autoLogin->start());
    // Waits until the automatic try's request is really held at the server before the cashier
    // submits.
    QTRY_COMPARE(server->heldCount(), 1);

    manager->submitLogin(QStringLiteral("demo"), QStringLiteral("demo123"));
    // Checked at once after submitLogin, before any answer has arrived.
    QVERIFY(!autoLogin->active());
    QTRY_VERIFY(manager->sessionOpen());
    // Only now is the held answer with tok-auto let go; the token and the single onLoginHide show
    // that it changed nothing.
    server->releaseHeld();
    QVERIFY(waitIdle());
    QCOMPARE(manager->currentUser()->token, std::string("by-hand"));
    QCOMPARE(hides.count(), 1);
}

// Test runner with a non-GUI application object.
QTEST_GUILESS_MAIN(TestManagerSession)
#include "tst_manager_session.moc"
