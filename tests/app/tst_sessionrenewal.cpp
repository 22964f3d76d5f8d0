// The log-in again with the remembered account: which attempt an answer belongs to.
#include "app/sessionrenewal.h"
#include "net/network.h"
#include "net/protocol.h"
#include "testhttpserver.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

QByteArray loginBody(const QByteArray& token)
{
    // A success body with the given token, which is pasted in unescaped.
    return R"({"code":"0","msg":"ok","data":{"serviceId":17,"token":")" + token +
           R"(","user":{"id":1,"username":"demo"}}})";
}

// What one call of the Done callback delivered: the outcome, and the session's token, which is
// empty when no session came with it.
struct Answer
{
    SessionRenewal::Outcome outcome;
    std::string token;
};

} // namespace

class TestSessionRenewal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void renewed_deliversSession();
    void staleAnswer_neverReachesNewerAttempt();
    void cancelled_answerDropped();

private:
    SessionRenewal::Done recordInto(QList<Answer>& answers);

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TestHttpServer> server;
};

void TestSessionRenewal::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(QDir::setCurrent(dir->path()));
    server = std::make_unique<TestHttpServer>();
    QVERIFY(server->isListening());
    // Stored as the hex of the cipher that Protocol builds, the form a remembered password takes
    // in conf.ini, for the account renewal logs in with.
    const QString password = QString::fromLatin1(
        Protocol::buildLoginRequest(QString(), QString(), QStringLiteral("demo"), QStringLiteral("demo123"))
            .cipherPassword.toHex());
    QSettings conf(QStringLiteral("conf.ini"), QSettings::IniFormat);
    conf.setValue(QStringLiteral("api/domain"), server->baseUrl());
    conf.setValue(QStringLiteral("api/login"), QStringLiteral("/api/login"));
    conf.setValue(QStringLiteral("api/timeout"), 5);
    conf.setValue(QStringLiteral("user/remember"), 1);
    conf.setValue(QStringLiteral("user/username"), QStringLiteral("demo"));
    conf.setValue(QStringLiteral("user/password"), password);
    conf.sync();
    // Fails the test if the settings could not be written.
    QCOMPARE(conf.status(), QSettings::NoError);
}

void TestSessionRenewal::cleanup()
{
    // Held answers are let go and the test waits for them, so that no request outlives the server.
    server->releaseHeld();
    QVERIFY(QTest::qWaitFor([] { return Network::instance()->inFlight() == 0; }, 8000));
    server.reset();
}

SessionRenewal::Done TestSessionRenewal::recordInto(QList<Answer>& answers)
{
    // Captures the list by reference, so the list must outlive every attempt started with this
    // callback; the reason text is ignored.
    return [&answers](SessionRenewal::Outcome outcome, std::shared_ptr<UserInfo> session, const QString&) {
        answers << Answer{outcome, session ? session->token : std::string()};
    };
}

void TestSessionRenewal::renewed_deliversSession()
{
    server->setReply(QStringLiteral("/api/login"), CannedReply::ok(loginBody("NEW")));
    SessionRenewal renewal;
    QList<Answer> answers;
    QVERIFY(renewal.start(recordInto(answers)));
    QVERIFY(renewal.busy());
    QVERIFY(!renewal.start(recordInto(answers))); // one attempt at a time
    QTRY_COMPARE(answers.size(), 1);
    QCOMPARE(answers.first().outcome, SessionRenewal::Outcome::Renewed);
    QCOMPARE(answers.first().token, std::string("NEW"));
    QVERIFY(!renewal.busy());
    // The refused second start sent nothing: only one login request reached the server.
    QCOMPARE(server->requestsTo(QStringLiteral("/api/login")).size(), 1);
}

// An attempt cancelled (the cashier logged out) and a new one started: the first answer, arriving
// while the second is still out, must not be taken for the second's.
void TestSessionRenewal::staleAnswer_neverReachesNewerAttempt()
{
    // Both answers are held, so each attempt's response comes only with a releaseHeld.
    server->queueReply(QStringLiteral("/api/login"), CannedReply::held(loginBody("STALE")));
    server->queueReply(QStringLiteral("/api/login"), CannedReply::held(loginBody("FRESH")));
    SessionRenewal renewal;
    QList<Answer> first;
    QList<Answer> second;
    QVERIFY(renewal.start(recordInto(first)));
    QTRY_COMPARE(server->heldCount(), 1);
    renewal.cancel();
    QVERIFY(!renewal.busy());
    // The stale answer is let go only after the cancel, so it can arrive while a newer attempt
    // runs.
    server->releaseHeld();
    QVERIFY(renewal.start(recordInto(second)));
    // The stale answer has been read while the fresh one is still held.
    QTRY_COMPARE(server->heldCount(), 1);
    // Held count back at one and one request in flight mean that STALE has been read and FRESH is
    // the one waiting.
    QTRY_COMPARE(Network::instance()->inFlight(), 1);
    QVERIFY(second.isEmpty());
    QVERIFY(renewal.busy());

    server->releaseHeld();
    QTRY_COMPARE(second.size(), 1);
    QCOMPARE(second.first().outcome, SessionRenewal::Outcome::Renewed);
    QCOMPARE(second.first().token, std::string("FRESH"));
    // The cancelled attempt's callback was never called, not even with FRESH.
    QVERIFY(first.isEmpty());
    QVERIFY(!renewal.busy());
}

void TestSessionRenewal::cancelled_answerDropped()
{
    server->queueReply(QStringLiteral("/api/login"), CannedReply::held(loginBody("LATE")));
    SessionRenewal renewal;
    QList<Answer> answers;
    QVERIFY(renewal.start(recordInto(answers)));
    QTRY_COMPARE(server->heldCount(), 1);
    renewal.cancel();
    server->releaseHeld();
    // Waits until the released answer has been read, so an empty list means it was dropped and is
    // not still on its way.
    QTRY_COMPARE(Network::instance()->inFlight(), 0);
    QVERIFY(answers.isEmpty());
    QVERIFY(!renewal.busy());
}

QTEST_MAIN(TestSessionRenewal)
#include "tst_sessionrenewal.moc"
