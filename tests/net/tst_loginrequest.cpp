// The login conversation without its dialog: the request the server receives (deciphered back),
// the text for each failure, the remembered credentials, and a log free of secrets.
#include "core/config.h"
#include "crypto/credentialkey.h"
#include "crypto/qaesencryption.h"
#include "logcapture.h"
#include "net/loginrequest.h"
#include "net/network.h"
#include "testhttpserver.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

namespace {

// Reverses the cipher applied to each login parameter: hex-decoded, AES-128-ECB under
// credentialKey(), with PKCS7 removed. It reads the current passphrase, so it must run under the
// same conf.ini as the request.
QByteArray decipher(const QString& hex)
{
    QAESEncryption cipher(QAESEncryption::AES_128, QAESEncryption::ECB, QAESEncryption::PKCS7);
    return cipher.removePadding(
        cipher.decode(QByteArray::fromHex(hex.toLatin1()), credentialKey().toLatin1()));
}

// Canned success body. The outcome rows check its token and serviceId, and the token is one of the
// secrets the log must not show.
const QByteArray success = R"({"code":"0","msg":"ok","data":{"serviceId":31,"token":"Tk-9f8e7d",
    "user":{"id":5,"username":"alice","realname":"爱丽丝"}}})";

} // namespace

class TestLoginRequest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void request_carriesEncipheredParameters_data();
    void request_carriesEncipheredParameters();
    void outcome_data();
    void outcome();
    void log_freeOfSecrets();

private:
    // calls counts callback invocations, so a test can assert exactly one.
    struct Outcome
    {
        int calls = 0;
        Protocol::LoginResult result;
    };
    void writeConf(const QStringList& lines);
    Outcome send(const QString& username, const QString& password,
                 Protocol::Credentials credentials = Protocol::Credentials::Store);

    // Constructed with LogCapture::later and started in initTestCase, so capture spans every test;
    // init clears it per test.
    LogCapture logCapture{LogCapture::later};
    // Recreated in init, so each test gets an empty directory and a new conf.ini.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TestHttpServer> server;
};

void TestLoginRequest::initTestCase()
{
    logCapture.start();
}

void TestLoginRequest::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(QDir::setCurrent(dir->path()));
    // Every test starts with the success reply; outcome() replaces it per row.
    server = std::make_unique<TestHttpServer>();
    server->setReply(QStringLiteral("/api/login"), CannedReply::ok(success));
    logCapture.clear();
}

void TestLoginRequest::cleanup()
{
    // Removes the server before the next init creates a new one; the directory is replaced in
    // init.
    server.reset();
}

// Written through QSettings, the store's own cache, so that a rewrite within the file system's
// time-stamp granularity is never mistaken for the content read before.
void TestLoginRequest::writeConf(const QStringList& lines)
{
    QSettings conf(QStringLiteral("conf.ini"), QSettings::IniFormat);
    conf.clear();
    // The domain of this test's server, the login path and a one-second timeout come first, so a
    // row's lines can override them.
    const QStringList all =
        QStringList{"api/domain=" + server->baseUrl(), "api/login=/api/login", "api/timeout=1"} + lines;
    for (const QString& line : all) {
        // Splits at the first '=', so a value may itself contain '='.
        const int equals = line.indexOf(QLatin1Char('='));
        conf.setValue(line.left(equals), line.mid(equals + 1));
    }
    // sync writes the file now, and the status check confirms it before the request reads it.
    conf.sync();
    QCOMPARE(conf.status(), QSettings::NoError);
}

TestLoginRequest::Outcome TestLoginRequest::send(const QString& username, const QString& password,
                                                 Protocol::Credentials credentials)
{
    Outcome outcome;
    Protocol::sendLogin(username, password, credentials, [&outcome](const Protocol::LoginResult& result) {
        ++outcome.calls;
        outcome.result = result;
    });
    (void)QTest::qWaitFor([&outcome] { return outcome.calls > 0; }, 10000);
    (void)QTest::qWaitFor([] { return Network::instance()->inFlight() == 0; }, 10000);
    return outcome;
}

void TestLoginRequest::request_carriesEncipheredParameters_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("sentPassword");
    QTest::newRow("ascii") << "alice"
                           << "secret" << QByteArray("secret");
    // The password is expected as Latin-1 bytes, é becoming the single byte 0xe9, while the
    // username goes as UTF-8.
    QTest::newRow("chinese name, latin-1 password") << QStringLiteral("张三") << QStringLiteral("café1")
                                                    << QByteArray("caf\xe9"
                                                                  "1");
    // Blanks are kept in both fields, not trimmed.
    QTest::newRow("untrimmed") << " bob "
                               << " pw " << QByteArray(" pw ");
}

void TestLoginRequest::request_carriesEncipheredParameters()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QByteArray, sentPassword);
    writeConf({});
    const Outcome outcome = send(username, password);
    QCOMPARE(outcome.calls, 1);
    QCOMPARE(server->requests().size(), 1);
    const QString target = server->requests().first();
    // source comes first, and the query holds exactly these three parameters in this order.
    QVERIFY(target.startsWith(QLatin1String("/api/login?source=")));
    const auto items = QUrlQuery(QUrl(target)).queryItems();
    QCOMPARE(items.size(), 3);
    QCOMPARE(items.at(0).first, QStringLiteral("source"));
    QCOMPARE(items.at(1).first, QStringLiteral("username"));
    QCOMPARE(items.at(2).first, QStringLiteral("password"));
    // The source value is enciphered under the same key as the credentials.
    QCOMPARE(decipher(items.at(0).second), QByteArray("wotu"));
    QCOMPARE(decipher(items.at(1).second), username.toUtf8());
    QCOMPARE(decipher(items.at(2).second), sentPassword);
}

void TestLoginRequest::outcome_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("storedPassword"); // "hex": the cipher text sent
    QTest::addColumn<bool>("store");

    // The seeded values "before" and "beef" reveal whether the login wrote anything back.
    const QStringList remember{"user/remember=1", "user/username=before", "user/password=beef"};
    const QStringList forget{"user/remember=0", "user/username=before", "user/password=beef"};
    QTest::newRow("remember 1: hex stored")
        << remember << 200 << success << QString() << QString() << "hex" << true;
    QTest::newRow("remember 0: empty stored")
        << forget << 200 << success << QString() << QString() << "" << true;
    QTest::newRow("remember absent: empty stored")
        << QStringList() << 200 << success << QString() << QString() << "" << true;
    // A renewal logs in with what conf.ini holds and writes nothing back.
    QTest::newRow("success, credentials kept")
        << remember << 200 << success << QString() << QString() << "beef" << false;
    // Status 500 yields this error text and log line, and the stored password stays "beef".
    QTest::newRow("HTTP 500 is a transport error")
        << remember << 500 << QByteArray() << QStringLiteral("网络异常[code:401]，请稍微再试！")
        << QStringLiteral("应用错误: 401") << "beef" << true;
    // 204 counts as a failure and carries its status in the text.
    QTest::newRow("204") << remember << 204 << QByteArray()
                         << QStringLiteral("网络异常[status:204]，请稍微再试！")
                         << QStringLiteral("网络错误: 204") << "beef" << true;
    // An envelope code other than "0" shows the server's msg.
    QTest::newRow("server refuses") << remember << 200 << QByteArray(R"({"code":"500","msg":"密码错误"})")
                                    << QStringLiteral("返回错误:密码错误") << QString() << "beef" << true;
    // Code "0" without a token is still a failure.
    QTest::newRow("no token") << remember << 200
                              << QByteArray(R"({"code":"0","data":{"serviceId":1,"user":{}}})")
                              << QStringLiteral("数据未定义") << QString() << "beef" << true;
}

void TestLoginRequest::outcome()
{
    QFETCH(QStringList, settings);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QFETCH(QString, log);
    QFETCH(QString, storedPassword);
    QFETCH(bool, store);

    writeConf(settings);
    server->setReply(QStringLiteral("/api/login"), CannedReply{status, body});
    // The trailing blank shows that a stored username is kept verbatim.
    const Outcome outcome = send(QStringLiteral("alice "), QStringLiteral("pw"),
                                 store ? Protocol::Credentials::Store : Protocol::Credentials::Keep);
    QCOMPARE(outcome.calls, 1);
    QCOMPARE(outcome.result.error, error);
    // A user is returned exactly when there is no error.
    QCOMPARE(bool(outcome.result.user), error.isEmpty());
    if (!log.isEmpty()) {
        QVERIFY(logCapture.lines().contains(log));
    }
    // The hex cipher of the password as it went out, read from the first recorded request.
    const QString sentHex =
        QUrlQuery(QUrl(server->requests().first())).queryItemValue(QStringLiteral("password"));
    QCOMPARE(Config::get(QStringLiteral("user/password")),
             storedPassword == "hex" ? sentHex : storedPassword);
    // The username is written only on success with Store; otherwise the seeded "before" remains.
    QCOMPARE(Config::get(QStringLiteral("user/username")),
             error.isEmpty() && store ? QStringLiteral("alice ") : QStringLiteral("before"));
    if (error.isEmpty()) {
        QCOMPARE(outcome.result.user->token, std::string("Tk-9f8e7d"));
        QCOMPARE(outcome.result.user->serviceId, 31);
    }
}

void TestLoginRequest::log_freeOfSecrets()
{
    writeConf({"user/remember=1"});
    const Outcome outcome = send(QStringLiteral("alice"), QStringLiteral("Pa55word"));
    QVERIFY(outcome.result.user);
    const auto items = QUrlQuery(QUrl(server->requests().first())).queryItems();
    // Both enciphered query values, the plain password, the token and the key itself must all stay
    // out of the log.
    const QStringList secrets{items.at(1).second, items.at(2).second, QStringLiteral("Pa55word"),
                              QStringLiteral("Tk-9f8e7d"), credentialKey()};
    bool sawUrl = false;
    const QStringList lines = logCapture.lines();
    for (const QString& line : lines) {
        // The request URL must appear with both credential values masked.
        sawUrl = sawUrl || line.contains(QLatin1String("username=***&password=***"));
        for (const QString& secret : secrets) {
            QVERIFY2(!line.contains(secret), qPrintable(line));
        }
    }
    // Ensures the log was checked against the request itself, not passed just by lacking it.
    QVERIFY(sawUrl);
}

QTEST_GUILESS_MAIN(TestLoginRequest)
#include "tst_loginrequest.moc"
