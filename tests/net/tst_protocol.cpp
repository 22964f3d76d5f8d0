// The pure side of the protocol: every URL the program builds and every reply it accepts,
// called with bytes, no network.
#include "crypto/credentialkey.h"
#include "crypto/qaesencryption.h"
#include "net/protocol.h"

#include <QJsonParseError>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

namespace {

// Sixteen Latin-1 characters make exactly the 16-byte key AES-128 takes. The tests pass it
// explicitly, so the expected ciphertexts do not depend on whatever key credentialKey() would
// supply.
const QString testKey = QStringLiteral("0123456789abcdef");

// Reverses what the login URL carries: hex text to bytes, an AES-128 ECB decode with the given
// key, then PKCS7 padding removed. The result can be compared with the plain bytes the protocol
// was expected to encipher. If the protocol switched cipher mode or padding, every comparison
// built on this would fail.
QByteArray decipherHex(const QString& hex, const QString& key = testKey)
{
    // With PKCS7 every plaintext gains at least one padding byte. A 15-byte password fills one
    // 16-byte block (32 hex digits), while 16 or 31 bytes need two blocks (64 hex digits), as the
    // login rows expect.
    QAESEncryption cipher(QAESEncryption::AES_128, QAESEncryption::ECB, QAESEncryption::PKCS7);
    return cipher.removePadding(cipher.decode(QByteArray::fromHex(hex.toLatin1()), key.toLatin1()));
}

// Tolerant mode accepts the raw blanks the query URLs carry, as in "2018-05-03 00:00:00".
// FullyDecoded undoes percent escapes, so a value can be compared with the text that was put in.
// Items come back in URL order, so callers may index them by position.
QList<QPair<QString, QString>> queryItems(const QString& url)
{
    return QUrlQuery(QUrl(url, QUrl::TolerantMode)).queryItems(QUrl::FullyDecoded);
}

// Keeps every key in order, duplicates included, so a token that smuggled in a second pageNo would
// appear as an extra key and fail the comparison.
QStringList keysOf(const QList<QPair<QString, QString>>& items)
{
    QStringList keys;
    for (const auto& item : items) {
        keys << item.first;
    }
    return keys;
}

// Joins the payment ids in vector order with commas. For example ids 1, 2 and 3 give "1,2,3", and
// an empty vector gives the empty string the failure rows expect. Callers write ::ids because a
// QFETCH local named ids hides this helper inside parseFeedReply_table.
QString ids(const std::vector<BroadInfo>& payments)
{
    QStringList list;
    for (const BroadInfo& payment : payments) {
        list << QString::number(payment.id);
    }
    return list.join(QLatin1Char(','));
}

} // namespace

// QtTest runs the private slots in declaration order, and each slot ending in _data supplies the
// rows for the test slot of the same name before it. All of these tests call Protocol functions on
// fixed bytes and strings, with no network involved.
class TestProtocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loginUrl_carriesEncipheredParametersInOrder_data();
    void loginUrl_carriesEncipheredParametersInOrder();
    void loginUrl_withoutKeyUsesCredentialKey();
    void isSendablePassword_latin1Only_data();
    void isSendablePassword_latin1Only();
    void evaluateLogin_checksInOrder_data();
    void evaluateLogin_checksInOrder();
    void evaluateLogin_fillsUser();
    void rememberedPassword_roundTrip_data();
    void rememberedPassword_roundTrip();
    void rememberedPassword_rejectsDamagedText_data();
    void rememberedPassword_rejectsDamagedText();
    void urls_exact_data();
    void urls_exact();
    void urls_tokenCannotChangeTheRequest();
    void redactUrl_hidesSecrets_data();
    void redactUrl_hidesSecrets();
    void parseFeedReply_table_data();
    void parseFeedReply_table();
    void parseFeedReply_readsPaymentFields();
    void parseFeedReply_skipsUnfitPayments_data();
    void parseFeedReply_skipsUnfitPayments();
    void parseQueryReply_table_data();
    void parseQueryReply_table();
    void parseQueryReply_readsBillsByType();
    void replies_sayWhenTheSessionEnded_data();
    void replies_sayWhenTheSessionEnded();
};

// Each row gives the expected Latin-1 bytes of the password and the hex length its ciphertext must
// have. That length follows from PKCS7 block counts: under 16 bytes gives 32 hex digits, 16 to 31
// bytes give 64.
void TestProtocol::loginUrl_carriesEncipheredParametersInOrder_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("sentPassword");
    QTest::addColumn<int>("passwordHexLength");

    // Six bytes fit in one block, so "secret" travels as 32 hex digits.
    QTest::newRow("ascii") << "alice"
                           << "secret" << QByteArray("secret") << 32;
    // The username is compared as UTF-8 but the password as Latin-1, so é becomes the single byte
    // 0xE9. The literal is split after \xe9 because "\xe91" would be read as one longer hex
    // escape.
    QTest::newRow("chinese name, latin-1 password") << QStringLiteral("张三") << QStringLiteral("café1")
                                                    << QByteArray("caf\xe9"
                                                                  "1")
                                                    << 32;
    QTest::newRow("password outside latin-1 becomes ?")
        << "bob" << QStringLiteral("密码x") << QByteArray("??x") << 32;
    // These three rows sit on the block boundary: 15 bytes give one block, 16 bytes need a whole
    // extra padding block, and 31 bytes still fit in two.
    QTest::newRow("15 characters") << "c" << QString(15, QLatin1Char('p')) << QByteArray(15, 'p') << 32;
    QTest::newRow("16 characters") << "c" << QString(16, QLatin1Char('p')) << QByteArray(16, 'p') << 64;
    QTest::newRow("31 characters") << "c" << QString(31, QLatin1Char('p')) << QByteArray(31, 'p') << 64;
    // Blanks and the URL-significant characters & = # % are kept unchanged in the enciphered
    // bytes. They cannot disturb the query because only hex digits appear in the URL.
    QTest::newRow("blank and symbols kept") << " a b "
                                            << "&=# %" << QByteArray("&=# %") << 32;
}

void TestProtocol::loginUrl_carriesEncipheredParametersInOrder()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QByteArray, sentPassword);
    QFETCH(int, passwordHexLength);

    // A fixed domain and path make the whole URL predictable apart from the three hex values.
    const Protocol::LoginRequest request = Protocol::buildLoginRequest(
        QStringLiteral("http://127.0.0.1:8765"), QStringLiteral("/api/login"), username, password, testKey);

    // The pattern is anchored at both ends and allows only lowercase hex values. It demands
    // exactly source, username and password in that order, so an extra parameter, a reordering or
    // uppercase hex fails the match.
    const QRegularExpression shape(
        QStringLiteral("^http://127\\.0\\.0\\.1:8765/api/"
                       "login\\?source=([0-9a-f]+)&username=([0-9a-f]+)&password=([0-9a-f]+)$"));
    const QRegularExpressionMatch match = shape.match(request.url);
    QVERIFY2(match.hasMatch(), qPrintable(request.url));
    // The source parameter is enciphered with the same key as the credentials and must decode to
    // the fixed text shown here.
    QCOMPARE(decipherHex(match.captured(1)), QByteArray("wotu"));
    QCOMPARE(decipherHex(match.captured(2)), username.toUtf8());
    QCOMPARE(decipherHex(match.captured(3)), sentPassword);
    // The hex length checks the block count, which the decoded content alone would not reveal.
    QCOMPARE(match.captured(3).size(), passwordHexLength);
    // cipherPassword holds the raw cipher bytes whose hex form is exactly what is sent.
    // rememberedPassword_roundTrip relies on this to feed it back.
    QCOMPARE(QString::fromLatin1(request.cipherPassword.toHex()), match.captured(3));
}

void TestProtocol::loginUrl_withoutKeyUsesCredentialKey()
{
    // A fresh temporary directory serves as the working directory for both calls.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The previous directory is restored before any comparison, because a failing QCOMPARE returns
    // early and would otherwise leave the test inside a directory that is removed when dir goes
    // out of scope.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const auto request = Protocol::buildLoginRequest(QStringLiteral("d"), QStringLiteral("/p"),
                                                     QStringLiteral("u"), QStringLiteral("pw"));
    const auto withKey =
        Protocol::buildLoginRequest(QStringLiteral("d"), QStringLiteral("/p"), QStringLiteral("u"),
                                    QStringLiteral("pw"), credentialKey());
    QDir::setCurrent(previous);
    // Equal URLs show the default key is credentialKey(): ECB has no random starting value, so the
    // same key and plaintext always yield the same hex.
    QCOMPARE(request.url, withKey.url);
    QVERIFY(!request.cipherPassword.isEmpty());
}

// The rows follow the order of the checks. A transport error comes first, then the status, then
// JSON parsing, then the code, and last the required data fields. Each row fails at the first
// check it breaks, whatever follows it in the body.
void TestProtocol::evaluateLogin_checksInOrder_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("log");
    QTest::addColumn<bool>("refused");

    // This body passes every check: code as text "0", and data holding serviceId, user and token.
    const QByteArray good = R"({"code":"0","data":{"serviceId":3,"user":{},"token":"t"}})";
    // Error 99 wins over a status of 200 and a good body, and the code appears both in the shown
    // message and in the log line.
    QTest::newRow("transport error wins over all")
        << 99 << 200 << good << QStringLiteral("网络异常[code:99]，请稍微再试！")
        << QStringLiteral("应用错误: 99") << false;
    // Any status other than 200 is a failure, even 204 with a good body and 302. These are the
    // only rows that, together with the transport error, fill the log.
    QTest::newRow("status 302") << 0 << 302 << QByteArray()
                                << QStringLiteral("网络异常[status:302]，请稍微再试！")
                                << QStringLiteral("网络错误: 302") << false;
    QTest::newRow("status 204") << 0 << 204 << good << QStringLiteral("网络异常[status:204]，请稍微再试！")
                                << QStringLiteral("网络错误: 204") << false;
    // The number after the parse message is the JSON parser's error code. An empty body and a lone
    // "{" give different codes, and no log line is written for either.
    QTest::newRow("empty body") << 0 << 200 << QByteArray() << QStringLiteral("解析错误:5") << QString()
                                << false;
    QTest::newRow("cut off body") << 0 << 200 << QByteArray("{") << QStringLiteral("解析错误:1") << QString()
                                  << false;
    // An array body is handled like an object without a code: both give the undefined-code
    // message.
    QTest::newRow("no code") << 0 << 200 << QByteArray(R"({"msg":"x","data":{}})")
                             << QStringLiteral("错误码未定义") << QString() << false;
    QTest::newRow("array body") << 0 << 200 << QByteArray("[1,2]") << QStringLiteral("错误码未定义")
                                << QString() << false;
    // A failing code shows msg when msg is text. Without msg there is a separate message, and a
    // msg that is not text leaves the prefix with nothing after it.
    QTest::newRow("code 500 with msg") << 0 << 200 << QByteArray(R"({"code":"500","msg":"密码错误"})")
                                       << QStringLiteral("返回错误:密码错误") << QString() << false;
    QTest::newRow("code 500 without msg") << 0 << 200 << QByteArray(R"({"code":"500"})")
                                          << QStringLiteral("错误信息未定义") << QString() << false;
    QTest::newRow("code 1001, msg not text") << 0 << 200 << QByteArray(R"({"code":"1001","msg":5})")
                                             << QStringLiteral("返回错误:") << QString() << false;
    // Only code 1005 marks the credentials as refused. Code 5000 has the same shape and a message,
    // but counts as a passing fault, so a caller can tell a wrong password from a service outage.
    QTest::newRow("code 1005: the credentials refused")
        << 0 << 200 << QByteArray(R"({"code":"1005","msg":"用户名或密码错误"})")
        << QStringLiteral("返回错误:用户名或密码错误") << QString() << true;
    QTest::newRow("code 5000: a passing fault, not a refusal")
        << 0 << 200 << QByteArray(R"({"code":"5000","msg":"服务暂时不可用，请稍后再试"})")
        << QStringLiteral("返回错误:服务暂时不可用，请稍后再试") << QString() << false;
    // With a success code, a missing or null data object, or a data object lacking token, user or
    // serviceId, all give the same data-undefined message.
    QTest::newRow("code 0, no data") << 0 << 200 << QByteArray(R"({"code":"0"})")
                                     << QStringLiteral("数据未定义") << QString() << false;
    QTest::newRow("data null") << 0 << 200 << QByteArray(R"({"code":"0","data":null})")
                               << QStringLiteral("数据未定义") << QString() << false;
    QTest::newRow("no token") << 0 << 200 << QByteArray(R"({"code":"0","data":{"serviceId":3,"user":{}}})")
                              << QStringLiteral("数据未定义") << QString() << false;
    QTest::newRow("no user") << 0 << 200 << QByteArray(R"({"code":"0","data":{"serviceId":3,"token":"t"}})")
                             << QStringLiteral("数据未定义") << QString() << false;
    QTest::newRow("no serviceId") << 0 << 200 << QByteArray(R"({"code":"0","data":{"user":{},"token":"t"}})")
                                  << QStringLiteral("数据未定义") << QString() << false;
    // The last three rows pass. A code of text "0", the number 1 and the text "ok" are all
    // accepted, while texts such as "500" or "1001" fail, so only a text code reading as a
    // non-zero number counts as a failure.
    QTest::newRow("code text 0") << 0 << 200 << good << QString() << QString() << false;
    QTest::newRow("code number 1 passes")
        << 0 << 200 << QByteArray(R"({"code":1,"data":{"serviceId":3,"user":{},"token":"t"}})") << QString()
        << QString() << false;
    QTest::newRow("code not a number passes")
        << 0 << 200 << QByteArray(R"({"code":"ok","data":{"serviceId":3,"user":{},"token":"t"}})")
        << QString() << QString() << false;
}

void TestProtocol::evaluateLogin_checksInOrder()
{
    QFETCH(int, err);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QFETCH(QString, log);
    QFETCH(bool, refused);

    const Protocol::LoginResult result = Protocol::evaluateLogin(err, status, body);
    QCOMPARE(result.error, error);
    QCOMPARE(result.log, log);
    QCOMPARE(result.credentialsRefused, refused);
    // A user is returned exactly when no error is shown, so a caller can test the user alone.
    QCOMPARE(bool(result.user), error.isEmpty());
}

void TestProtocol::evaluateLogin_fillsUser()
{
    // An empty user object still yields a user: its fields keep their defaults, and serviceId and
    // token come from the data object.
    const QByteArray empty = R"({"code":"0","data":{"serviceId":3,"user":{},"token":"abc"}})";
    const auto bare = Protocol::evaluateLogin(0, 200, empty).user;
    QVERIFY(bare);
    QCOMPARE(bare->id, 0);
    QCOMPARE(bare->serviceId, 3);
    QCOMPARE(bare->token, std::string("abc"));
    QVERIFY(bare->username.empty() && bare->realname.empty() && bare->platform.empty());

    // serviceId 9.0 is whole, so it is taken as 9. The non-ASCII realname and token survive as
    // UTF-8 in std::string, which is why they are compared through fromStdString.
    const QByteArray full = R"({"code":"0","data":{"serviceId":9.0,"token":"tök","user":{
        "id":12,"userType":"shop","username":"alice","realname":"爱丽丝","qq":"123","email":"a@b.c",
        "mobile":"138","outId":4,"outPlatform":5,"platform":"web"}}})";
    const auto user = Protocol::evaluateLogin(0, 200, full).user;
    QVERIFY(user);
    QCOMPARE(user->id, 12);
    QCOMPARE(user->userType, std::string("shop"));
    QCOMPARE(user->username, std::string("alice"));
    QCOMPARE(QString::fromStdString(user->realname), QStringLiteral("爱丽丝"));
    QCOMPARE(user->qq, std::string("123"));
    QCOMPARE(user->email, std::string("a@b.c"));
    QCOMPARE(user->mobile, std::string("138"));
    QCOMPARE(user->outId, 4);
    QCOMPARE(user->outPlatform, 5);
    QCOMPARE(user->platform, std::string("web"));
    QCOMPARE(QString::fromStdString(user->token), QStringLiteral("tök"));
    QCOMPARE(user->serviceId, 9);

    // Every key is present, so the data check passes, but each has the wrong JSON type. The text
    // "3", the number token 7, the text "12", the number username 5 and the fraction 4.5 are not
    // converted, and each field keeps its default of 0 or empty.
    const QByteArray wrongTypes = R"({"code":"0","data":{"serviceId":"3","token":7,"user":{
        "id":"12","username":5,"outId":4.5}}})";
    const auto odd = Protocol::evaluateLogin(0, 200, wrongTypes).user;
    QVERIFY(odd);
    QCOMPARE(odd->serviceId, 0);
    QVERIFY(odd->token.empty());
    QCOMPARE(odd->id, 0);
    QVERIFY(odd->username.empty());
    QCOMPARE(odd->outId, 0);
}

// An empty password still enciphers to one full padding block, and the 16-character password to
// two blocks. Both must decode back exactly.
void TestProtocol::rememberedPassword_roundTrip_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("ascii") << QStringLiteral("secret");
    QTest::newRow("latin-1") << QStringLiteral("café1");
    QTest::newRow("empty") << QString();
    QTest::newRow("one block exactly") << QStringLiteral("0123456789abcdef");
    QTest::newRow("blanks and symbols") << QStringLiteral(" p&=#%ß ");
}

// The hex of cipherPassword is fed back with the same key. Equality shows that rememberedPassword
// reverses the Latin-1 encoding, the AES step and the PKCS7 padding, ß (Latin-1 0xDF) included.
void TestProtocol::rememberedPassword_roundTrip()
{
    QFETCH(QString, password);
    const auto request = Protocol::buildLoginRequest(QStringLiteral("d"), QStringLiteral("/p"),
                                                     QStringLiteral("u"), password, testKey);
    QCOMPARE(Protocol::rememberedPassword(QString::fromLatin1(request.cipherPassword.toHex()), testKey),
             password);
}

// None of these can be a whole ciphertext: z is not hex, 31 digits are an odd count, 48 digits are
// 24 bytes and not a multiple of 16, and a blank breaks the hex inside 32 characters.
void TestProtocol::rememberedPassword_rejectsDamagedText_data()
{
    QTest::addColumn<QString>("hex");
    QTest::newRow("empty") << QString();
    QTest::newRow("not hex") << QString(32, QLatin1Char('z'));
    QTest::newRow("odd length") << QString(31, QLatin1Char('a'));
    QTest::newRow("partial block") << QString(48, QLatin1Char('a'));
    QTest::newRow("blank inside") << (QString(16, QLatin1Char('a')) + QLatin1Char(' ') +
                                      QString(15, QLatin1Char('a')));
}

void TestProtocol::rememberedPassword_rejectsDamagedText()
{
    QFETCH(QString, hex);
    // Damaged text must yield an empty password rather than garbage bytes decoded as Latin-1.
    QCOMPARE(Protocol::rememberedPassword(hex, testKey), QString());
}

// The URLs are built in the data function and compared whole as strings. This fixes the parameter
// order and the day bounds, and shows that the blanks in the times stay raw in the string form.
void TestProtocol::urls_exact_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");

    const QString domain = QStringLiteral("http://127.0.0.1:8765");
    QTest::newRow("feed") << Protocol::feedUrl(domain, QStringLiteral("/api/broad"), "tok123", 42)
                          << QStringLiteral("http://127.0.0.1:8765/api/broad?token=tok123&serviceId=42");
    // A serviceId of 0 is still written out, not dropped.
    QTest::newRow("feed, serviceId 0")
        << Protocol::feedUrl(domain, QStringLiteral("/api/broad"), "t", 0)
        << QStringLiteral("http://127.0.0.1:8765/api/broad?token=t&serviceId=0");
    // One date gives the whole day. For example 2018-05-03 becomes startTime 00:00:00 and endTime
    // 23:59:59 of that same day, and page number and size follow unchanged.
    QTest::newRow("query page 1")
        << Protocol::queryUrl(domain, QStringLiteral("/api/query"), "tok", QDate(2018, 5, 3), 1, 10)
        << QStringLiteral("http://127.0.0.1:8765/api/query?token=tok&startTime=2018-05-03 00:00:00"
                          "&endTime=2018-05-03 23:59:59&pageNo=1&pageSize=10");
    QTest::newRow("query page 3")
        << Protocol::queryUrl(domain, QStringLiteral("/api/query"), "tok", QDate(2026, 12, 4), 3, 10)
        << QStringLiteral("http://127.0.0.1:8765/api/query?token=tok&startTime=2026-12-04 00:00:00"
                          "&endTime=2026-12-04 23:59:59&pageNo=3&pageSize=10");
    QTest::newRow("logout") << Protocol::logoutUrl(domain, QStringLiteral("/api/out"), "tok")
                            << QStringLiteral("http://127.0.0.1:8765/api/out?token=tok");
    // With an empty domain the result is only the path and query, which has no scheme for a
    // request to use.
    QTest::newRow("no domain: bare path") << Protocol::logoutUrl(QString(), QStringLiteral("/api/out"), "t")
                                          << QStringLiteral("/api/out?token=t");
    // Domain and path are joined as given. %1 and %2 are not substituted, so placeholders in the
    // settings reach the URL literally.
    QTest::newRow("placeholders in settings stay")
        << Protocol::logoutUrl(QStringLiteral("http://h/%1"), QStringLiteral("%2"), "t")
        << QStringLiteral("http://h/%1%2?token=t");
}

void TestProtocol::urls_exact()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(url, expected);
}

void TestProtocol::urls_tokenCannotChangeTheRequest()
{
    // This token holds &, a fake pageNo, #, a percent escape, a blank and é. Inserted raw, & would
    // start a new parameter, # would begin a fragment and %41 would decode to another character.
    const std::string token = "a&pageNo=9#x=%41 é";
    const QString query =
        Protocol::queryUrl(QStringLiteral("http://h"), QStringLiteral("/q"), token, QDate(2018, 5, 3), 2, 10);
    // The query is parsed back: exactly five keys in order, and the token decodes to the very text
    // put in.
    const auto items = queryItems(query);
    QCOMPARE(keysOf(items), QStringList({"token", "startTime", "endTime", "pageNo", "pageSize"}));
    QCOMPARE(items.at(0).second, QString::fromStdString(token));
    QCOMPARE(items.at(1).second, QStringLiteral("2018-05-03 00:00:00"));
    // pageNo is "2" as passed, not the "9" hidden in the token.
    QCOMPARE(items.at(3).second, QStringLiteral("2"));
    // The blank of the times travels as %20.
    QVERIFY(QUrl(query, QUrl::TolerantMode).toEncoded().contains("startTime=2018-05-03%2000:00:00"));

    // The feed and logout URLs must keep the same property for the same token.
    const auto feed =
        queryItems(Protocol::feedUrl(QStringLiteral("http://h"), QStringLiteral("/b"), token, 5));
    QCOMPARE(keysOf(feed), QStringList({"token", "serviceId"}));
    QCOMPARE(feed.at(0).second, QString::fromStdString(token));

    const auto out = queryItems(Protocol::logoutUrl(QStringLiteral("http://h"), QStringLiteral("/o"), token));
    QCOMPARE(keysOf(out), QStringList({"token"}));
    QCOMPARE(out.at(0).second, QString::fromStdString(token));
}

// Only the values of username, password and token are masked. source is kept, an empty value is
// still masked, and names that merely contain token stay as they are. Without a '?' nothing is
// treated as a parameter.
void TestProtocol::redactUrl_hidesSecrets_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("login") << "http://h/api/login?source=ab12&username=cd34&password=ef56"
                           << "http://h/api/login?source=ab12&username=***&password=***";
    QTest::newRow("query") << "http://h/q?token=T0k&startTime=2018-05-03 00:00:00&pageNo=1"
                           << "http://h/q?token=***&startTime=2018-05-03 00:00:00&pageNo=1";
    QTest::newRow("empty value") << "http://h/o?token="
                                 << "http://h/o?token=***";
    QTest::newRow("look-alike names stay") << "http://h/q?mytoken=1&tokens=2&serviceId=3"
                                           << "http://h/q?mytoken=1&tokens=2&serviceId=3";
    QTest::newRow("no query") << "http://h/token=1"
                              << "http://h/token=1";
}

void TestProtocol::redactUrl_hidesSecrets()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    // redactUrl works on the text alone, so the expected strings keep the raw blanks of the input.
    QCOMPARE(Protocol::redactUrl(url), expected);
}

void TestProtocol::parseFeedReply_table_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("log");
    QTest::addColumn<int>("serviceId");
    QTest::addColumn<QString>("ids");

    // The good body carries serviceId 7 and three payments with ids 1, 2 and 3.
    const QByteArray good =
        R"({"code":"0","data":{"serviceId":7,"data":[{"id":1,"amount":1},{"id":2,"amount":2},{"id":3,"amount":3}]}})";
    // On every failure the reply reports serviceId 0 and no payments, and the log line names the
    // stage: err, status, JSON error, code or data.
    QTest::newRow("transport error") << 5 << 0 << good << false << "fetch err: 5" << 0 << "";
    QTest::newRow("status 500") << 0 << 500 << good << false << "fetch status: 500" << 0 << "";
    QTest::newRow("status 302") << 0 << 302 << QByteArray() << false << "fetch status: 302" << 0 << "";
    QTest::newRow("200 empty") << 0 << 200 << QByteArray() << false << "fetch json error: 5" << 0 << "";
    // A body cut off inside the object is expected to report the parser's unterminated-string
    // code.
    QTest::newRow("cut off")
        << 0 << 200 << QByteArray(R"({"code":"0")") << false
        << QStringLiteral("fetch json error: %1").arg(int(QJsonParseError::UnterminatedString)) << 0 << "";
    QTest::newRow("array body") << 0 << 200 << QByteArray("[]") << false << "fetch code undefine" << 0 << "";
    QTest::newRow("no code") << 0 << 200 << QByteArray(R"({"data":{}})") << false << "fetch code undefine"
                             << 0 << "";
    // The text code "1" fails even with data present, while the number 5 passes in a later row. As
    // with login, only text reading as a non-zero number is a failure.
    QTest::newRow("code 1") << 0 << 200 << QByteArray(R"({"code":"1","data":{"serviceId":9}})") << false
                            << "fetch code err 1" << 0 << "";
    QTest::newRow("code 1001") << 0 << 200 << QByteArray(R"({"code":"1001"})") << false
                               << "fetch code err 1001" << 0 << "";
    QTest::newRow("missing data") << 0 << 200 << QByteArray(R"({"code":"0","msg":"x"})") << false
                                  << "fetch data undefine" << 0 << "";
    QTest::newRow("code number 5 passes")
        << 0 << 200 << QByteArray(R"({"code":5,"data":{"serviceId":8,"data":[]}})") << true << "" << 8 << "";
    QTest::newRow("code 0, empty batch")
        << 0 << 200 << QByteArray(R"({"code":"0","data":{"serviceId":7,"data":[]}})") << true << "" << 7
        << "";
    QTest::newRow("batch in reply order") << 0 << 200 << good << true << "" << 7 << "1,2,3";
    // A reply without a whole-number cursor is refused: taking it as 0 would replay the history.
    QTest::newRow("no serviceId refused")
        << 0 << 200 << QByteArray(R"({"code":"0","data":{"data":[{"id":4,"amount":1}]}})") << false
        << "fetch serviceId invalid: absent" << 0 << "";
    QTest::newRow("serviceId as text refused")
        << 0 << 200 << QByteArray(R"({"code":"0","data":{"serviceId":"x","data":{"a":1}}})") << false
        << "fetch serviceId invalid: \"x\"" << 0 << "";
    QTest::newRow("serviceId numeric text refused")
        << 0 << 200 << QByteArray(R"({"code":"0","data":{"serviceId":"7"}})") << false
        << "fetch serviceId invalid: \"7\"" << 0 << "";
    QTest::newRow("serviceId fractional refused")
        << 0 << 200 << QByteArray(R"({"code":"0","data":{"serviceId":7.5,"data":[]}})") << false
        << "fetch serviceId invalid: 7.5" << 0 << "";
    QTest::newRow("serviceId beyond int refused")
        << 0 << 200 << QByteArray(R"({"code":"0","data":{"serviceId":2147483648,"data":[]}})") << false
        << "fetch serviceId invalid: 2147483648" << 0 << "";
    QTest::newRow("serviceId null refused")
        << 0 << 200 << QByteArray(R"({"code":"0","data":{"serviceId":null}})") << false
        << "fetch serviceId invalid: null" << 0 << "";
    // A null data object gives the same absent log as a missing serviceId.
    QTest::newRow("data null refused") << 0 << 200 << QByteArray(R"({"code":"0","data":null})") << false
                                       << "fetch serviceId invalid: absent" << 0 << "";
    // Zero is a valid cursor, and 9.0 is taken as 9 because it is whole.
    QTest::newRow("serviceId 0 accepted")
        << 0 << 200 << QByteArray(R"({"code":"0","data":{"serviceId":0,"data":[]}})") << true << "" << 0
        << "";
    QTest::newRow("serviceId 9.0 accepted")
        << 0 << 200 << QByteArray(R"({"code":"0","data":{"serviceId":9.0}})") << true << "" << 9 << "";
    // When data's data is not an array, the reply is still ok with serviceId 1 and simply has no
    // payments.
    QTest::newRow("payments not an array")
        << 0 << 200 << QByteArray(R"({"code":"0","data":{"serviceId":1,"data":{"id":1}}})") << true << "" << 1
        << "";
}

void TestProtocol::parseFeedReply_skipsUnfitPayments_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QString>("fault"); // empty: the element is announced

    // An id counts when it is a whole JSON number within int range and amount is a JSON number
    // above 0. 9.0 and 0.01 pass.
    QTest::newRow("whole id, amount") << QByteArray(R"({"id":5,"amount":12.5})") << QString();
    QTest::newRow("id 9.0, tiny amount") << QByteArray(R"({"id":9.0,"amount":0.01})") << QString();
    // Any element that is not a JSON object is skipped, a nested array included.
    QTest::newRow("number") << QByteArray("3") << "not an object";
    QTest::newRow("text") << QByteArray(R"("x")") << "not an object";
    QTest::newRow("null") << QByteArray("null") << "not an object";
    QTest::newRow("array") << QByteArray(R"([{"id":1,"amount":1}])") << "not an object";
    // An id that is missing, text, fractional, null or as large as 1e20 gets the same fault.
    QTest::newRow("empty object") << QByteArray("{}") << "id is not a whole number";
    QTest::newRow("id as text") << QByteArray(R"({"id":"7","amount":1})") << "id is not a whole number";
    QTest::newRow("id fractional") << QByteArray(R"({"id":7.5,"amount":1})") << "id is not a whole number";
    QTest::newRow("id too large") << QByteArray(R"({"id":1e20,"amount":1})") << "id is not a whole number";
    QTest::newRow("id null") << QByteArray(R"({"id":null,"amount":1})") << "id is not a whole number";
    // The amount must be a JSON number greater than 0. A missing amount, 0, -3, the text "8", null
    // and true are all refused.
    QTest::newRow("amount absent") << QByteArray(R"({"id":7})") << "amount is not a number above 0";
    QTest::newRow("amount 0") << QByteArray(R"({"id":7,"amount":0})") << "amount is not a number above 0";
    QTest::newRow("amount negative") << QByteArray(R"({"id":7,"amount":-3})")
                                     << "amount is not a number above 0";
    QTest::newRow("amount as text") << QByteArray(R"({"id":7,"amount":"8"})")
                                    << "amount is not a number above 0";
    QTest::newRow("amount null") << QByteArray(R"({"id":7,"amount":null})")
                                 << "amount is not a number above 0";
    QTest::newRow("amount bool") << QByteArray(R"({"id":7,"amount":true})")
                                 << "amount is not a number above 0";
}

// Each element is judged alone: a bad one between two good ones leaves both good ones queued,
// in order, and is named in the log by its position.
void TestProtocol::parseFeedReply_skipsUnfitPayments()
{
    QFETCH(QByteArray, element);
    QFETCH(QString, fault);

    // The element under test sits at index 1, between payments 1 and 2, so a skip is logged as
    // payment 1 by its zero-based position.
    const QByteArray body = R"({"code":"0","data":{"serviceId":4,"data":[{"id":1,"amount":1},)" + element +
                            R"(,{"id":2,"amount":2}]}})";
    const Protocol::FeedReply reply = Protocol::parseFeedReply(0, 200, body);
    // One bad element never fails the reply: ok stays true and serviceId 4 is kept.
    QVERIFY(reply.ok);
    QCOMPARE(reply.serviceId, 4);
    if (fault.isEmpty()) {
        QCOMPARE(reply.payments.size(), std::size_t(3));
        QVERIFY(reply.skipped.isEmpty());
        return;
    }
    // The good neighbours survive in their original order.
    QCOMPARE(::ids(reply.payments), QStringLiteral("1,2"));
    QCOMPARE(reply.skipped.size(), 1);
    // startsWith leaves room for detail after the fault text.
    QVERIFY2(reply.skipped.first().startsWith(QStringLiteral("fetch payment 1 skipped, ") + fault),
             qPrintable(reply.skipped.first()));
}

void TestProtocol::parseFeedReply_table()
{
    QFETCH(int, err);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, log);
    QFETCH(int, serviceId);
    QFETCH(QString, ids);

    // The local named ids hides the helper of the same name, hence ::ids below.
    const Protocol::FeedReply reply = Protocol::parseFeedReply(err, status, body);
    QCOMPARE(reply.ok, ok);
    QCOMPARE(reply.log, log);
    QCOMPARE(reply.serviceId, serviceId);
    QCOMPARE(::ids(reply.payments), ids);
}

void TestProtocol::parseFeedReply_readsPaymentFields()
{
    // Payment 11 has every field, payment 12 lacks balance and createdTime, and payment 13 gives
    // userId and createdTime with the wrong JSON types.
    const QByteArray body = R"({"code":"0","data":{"serviceId":3,"data":[
        {"id":11,"userId":2,"amount":12.5,"balance":1000.25,"createdTime":"2026-12-04 09:05:03 星期五"},
        {"id":12,"userId":2,"amount":3},
        {"id":13,"userId":"2","amount":8,"createdTime":5}]}})";
    const Protocol::FeedReply reply = Protocol::parseFeedReply(0, 200, body);
    QVERIFY(reply.ok);
    QCOMPARE(reply.payments.size(), std::size_t(3));
    const BroadInfo& full = reply.payments.at(0);
    QCOMPARE(full.id, 11);
    QCOMPARE(full.userId, 2);
    QCOMPARE(full.amount, 12.5);
    QCOMPARE(full.balance, 1000.25);
    // createdTime is kept as sent, trailing weekday text included.
    QCOMPARE(QString::fromStdString(full.createdTime), QStringLiteral("2026-12-04 09:05:03 星期五"));
    QCOMPARE(reply.payments.at(1).balance, 0.0); // missing fields keep their defaults
    QVERIFY(reply.payments.at(1).createdTime.empty());
    QCOMPARE(reply.payments.at(2).userId, 0); // numbers only from JSON numbers
    // The integer 8 in the JSON is read as amount 8.0.
    QCOMPARE(reply.payments.at(2).amount, 8.0);
    QVERIFY(reply.payments.at(2).createdTime.empty());
}

// The balance is read from the key blance, exactly as the body spells it. lastPage and the bill
// count come from data.page.
void TestProtocol::parseQueryReply_table_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("brand");
    QTest::addColumn<double>("balance");
    QTest::addColumn<bool>("lastPage");
    QTest::addColumn<int>("bills");

    const QByteArray page =
        R"({"code":"0","data":{"blance":1234.5,"brand":"Kelo","page":{"lastPage":true,"content":[{"id":1},{"id":2}]}}})";
    // Failures carry the query prefix in the log and leave brand, balance, lastPage and bills at
    // their defaults.
    QTest::newRow("transport error") << 3 << 0 << page << false << "query err: 3"
                                     << "" << 0.0 << false << 0;
    QTest::newRow("status 500") << 0 << 500 << page << false << "query status: 500"
                                << "" << 0.0 << false << 0;
    QTest::newRow("not json") << 0 << 200 << QByteArray("not json") << false << "query json error: 5"
                              << "" << 0.0 << false << 0;
    QTest::newRow("array body") << 0 << 200 << QByteArray(R"([{"code":"0"}])") << false
                                << "query code undefine"
                                << "" << 0.0 << false << 0;
    QTest::newRow("code 1001") << 0 << 200 << QByteArray(R"({"code":"1001","data":{}})") << false
                               << "query code err 1001"
                               << "" << 0.0 << false << 0;
    QTest::newRow("missing data") << 0 << 200 << QByteArray(R"({"code":"0"})") << false
                                  << "query data undefine"
                                  << "" << 0.0 << false << 0;
    // This page gives brand, a balance of 1234.5, lastPage true and two bills.
    QTest::newRow("code text 0") << 0 << 200 << page << true << ""
                                 << "Kelo" << 1234.5 << true << 2;
    // As with the feed, a number code and a non-numeric text code both pass.
    QTest::newRow("code number 5") << 0 << 200 << QByteArray(R"({"code":5,"data":{"brand":"B"}})") << true
                                   << ""
                                   << "B" << 0.0 << false << 0;
    QTest::newRow("code not a number") << 0 << 200 << QByteArray(R"({"code":"abc","data":{}})") << true << ""
                                       << "" << 0.0 << false << 0;
    // A null data object passes here, unlike the feed, while a missing data key fails in an
    // earlier row: null gives empty defaults.
    QTest::newRow("data null") << 0 << 200 << QByteArray(R"({"code":"0","data":null})") << true << ""
                               << "" << 0.0 << false << 0;
    QTest::newRow("missing content") << 0 << 200
                                     << QByteArray(R"({"code":"0","data":{"page":{"lastPage":false}}})")
                                     << true << ""
                                     << "" << 0.0 << false << 0;
    // Wrong types fall back to defaults: the text "9" gives balance 0, the number 7 gives an empty
    // brand, the text "true" gives lastPage false, and an object content gives no bills.
    QTest::newRow("wrong types default")
        << 0 << 200
        << QByteArray(
               R"({"code":"0","data":{"blance":"9","brand":7,"page":{"lastPage":"true","content":{}}}})")
        << true << ""
        << "" << 0.0 << false << 0;
    // Unlike feed payments, elements that are not objects are still counted. Each of the three
    // becomes a bill with default fields.
    QTest::newRow("elements not objects")
        << 0 << 200 << QByteArray(R"({"code":"0","data":{"page":{"content":[1,"x",null]}}})") << true << ""
        << "" << 0.0 << false << 3;
}

void TestProtocol::parseQueryReply_table()
{
    QFETCH(int, err);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, log);
    QFETCH(QString, brand);
    QFETCH(double, balance);
    QFETCH(bool, lastPage);
    QFETCH(int, bills);

    const Protocol::BillPage page = Protocol::parseQueryReply(err, status, body);
    QCOMPARE(page.ok, ok);
    QCOMPARE(page.log, log);
    QCOMPARE(page.brand, brand);
    QCOMPARE(page.balance, balance);
    QCOMPARE(page.lastPage, lastPage);
    QCOMPARE(int(page.bills.size()), bills);
}

// The first bill is fully typed, the second gives every field with the wrong type, and the third
// has broadTakePays as an object instead of an array.
void TestProtocol::parseQueryReply_readsBillsByType()
{
    const QByteArray body =
        R"({"code":"0","data":{"blance":0,"brand":"品牌","page":{"lastPage":false,"content":[
        {"id":41,"amount":318.0,"broadItemNum":2,"broadQuantity":6,"broadClerkName":"小王","createdTime":"2018-05-03 10:00:00",
         "broadTakePays":[{"artNo":"A-1","color":"黑","size":"38","price":59.5,"quantity":2,"amount":119},
                          {"artNo":1,"price":"5","quantity":2.5,"amount":null}, 7]},
        {"id":"7","amount":"12","broadItemNum":1.5,"broadQuantity":"3","broadClerkName":9},
        {"id":43,"broadTakePays":{"artNo":"x"}}]}}})";
    const Protocol::BillPage page = Protocol::parseQueryReply(0, 200, body);
    QVERIFY(page.ok);
    QCOMPARE(page.brand, QStringLiteral("品牌"));
    QCOMPARE(page.bills.size(), std::size_t(3));

    const BillInfo& first = page.bills.at(0);
    QCOMPARE(first.id, 41);
    QCOMPARE(first.amount, 318.0);
    QCOMPARE(first.broadItemNum, 2);
    QCOMPARE(first.broadQuantity, 6);
    QCOMPARE(QString::fromStdString(first.broadClerkName), QStringLiteral("小王"));
    QCOMPARE(first.createdTime, std::string("2018-05-03 10:00:00"));
    // The three array entries give three lines, even the number 7, which keeps all defaults.
    QCOMPARE(first.broadTakePays.size(), std::size_t(3));
    const TakePayInfo& line = first.broadTakePays.at(0);
    QCOMPARE(line.artNo, std::string("A-1"));
    QCOMPARE(QString::fromStdString(line.color), QStringLiteral("黑"));
    QCOMPARE(line.size, std::string("38"));
    QCOMPARE(line.price, 59.5);
    QCOMPARE(line.quantity, 2);
    QCOMPARE(line.amount, 119.0); // as sent, not price x quantity
    // The number artNo, the text price, the fractional quantity 2.5 and the null amount each leave
    // their default.
    const TakePayInfo& odd = first.broadTakePays.at(1);
    QVERIFY(odd.artNo.empty());
    QCOMPARE(odd.price, 0.0);
    QCOMPARE(odd.quantity, 0);
    QCOMPARE(odd.amount, 0.0);
    QVERIFY(first.broadTakePays.at(2).artNo.empty());

    const BillInfo& typed = page.bills.at(1);
    QCOMPARE(typed.id, 0); // the string "7" is not a number
    QCOMPARE(typed.amount, 0.0);
    // 1.5 is not a whole number, so broadItemNum stays 0, and the text "3" leaves broadQuantity at
    // 0.
    QCOMPARE(typed.broadItemNum, 0);
    QCOMPARE(typed.broadQuantity, 0);
    QVERIFY(typed.broadClerkName.empty());
    QVERIFY(typed.broadTakePays.empty());

    // An object where the line array should be gives no lines, while the id is still read.
    QCOMPARE(page.bills.at(2).id, 43);
    QVERIFY(page.bills.at(2).broadTakePays.empty());
}

// Both the feed and the bill query say in their result whether the service refused the token's
// ended session, so the controller never reads the bytes a second time. Only a well-formed reply
// with the code as text counts.
void TestProtocol::replies_sayWhenTheSessionEnded_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ended");

    // The session counts as ended only when the top-level code is the text 1007.
    const QByteArray refused = R"({"code":"1007","msg":"会话已结束"})";
    QTest::newRow("refused") << 0 << 200 << refused << true;
    QTest::newRow("refused with data")
        << 0 << 200 << QByteArray(R"({"code":"1007","data":{"serviceId":3}})") << true;
    // Blanks around the code are ignored, but trailing junk, a fraction or the number 1007 are not
    // taken as the refusal.
    QTest::newRow("refused, code with blanks") << 0 << 200 << QByteArray(R"({"code":" 1007 "})") << true;
    QTest::newRow("normal reply") << 0 << 200
                                  << QByteArray(R"({"code":"0","data":{"serviceId":7,"data":[]}})") << false;
    QTest::newRow("other refusal") << 0 << 200 << QByteArray(R"({"code":"1001","msg":"x"})") << false;
    QTest::newRow("code as a number") << 0 << 200 << QByteArray(R"({"code":1007,"data":{}})") << false;
    QTest::newRow("code with junk") << 0 << 200 << QByteArray(R"({"code":"1007x"})") << false;
    QTest::newRow("code as a fraction") << 0 << 200 << QByteArray(R"({"code":"1007.0"})") << false;
    // A transport error or a non-200 status decides first, so even the refused body does not count
    // then.
    QTest::newRow("transport error") << 5 << 0 << refused << false;
    QTest::newRow("status 500") << 0 << 500 << refused << false;
    // A cut-off body, an array body, a code found only inside data, and an empty body never count.
    QTest::newRow("cut off") << 0 << 200 << QByteArray(R"({"code":"1007")") << false;
    QTest::newRow("array body") << 0 << 200 << QByteArray(R"([{"code":"1007"}])") << false;
    QTest::newRow("code in data only") << 0 << 200 << QByteArray(R"({"data":{"code":"1007"}})") << false;
    QTest::newRow("empty body") << 0 << 200 << QByteArray() << false;
}

void TestProtocol::replies_sayWhenTheSessionEnded()
{
    QFETCH(int, err);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ended);

    // Both parsers get the same bytes, so feed and bill query must agree on every row.
    const Protocol::FeedReply feed = Protocol::parseFeedReply(err, status, body);
    QCOMPARE(feed.sessionEnded, ended);
    const Protocol::BillPage page = Protocol::parseQueryReply(err, status, body);
    QCOMPARE(page.sessionEnded, ended);
    // An ended session is also a failed reply, and the feed log reads like any other code error.
    if (ended) {
        QVERIFY(!feed.ok && !page.ok);
        QVERIFY2(feed.log.startsWith(QStringLiteral("fetch code err ")), qPrintable(feed.log));
    }
}

void TestProtocol::isSendablePassword_latin1Only_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("sendable");
    // Sendable means every character lies within Latin-1 (U+0000 to U+00FF). The first row
    // contains é, ÿ and ß, and U+0100, the first code point past that range, already fails.
    QTest::newRow("ascii") << QStringLiteral("abc123!#") << true;
    QTest::newRow("latin-1 upper half") << QStringLiteral("caf\u00e9\u00ff\u00df") << true;
    QTest::newRow("first beyond latin-1") << QStringLiteral("a\u0100") << false;
    QTest::newRow("chinese") << QStringLiteral("收银密码") << false;
    // The emoji is one character stored as two UTF-16 units, and lies beyond Latin-1.
    QTest::newRow("emoji") << QStringLiteral("pw\U0001F600") << false;
}

void TestProtocol::isSendablePassword_latin1Only()
{
    QFETCH(QString, password);
    QFETCH(bool, sendable);
    QCOMPARE(Protocol::isSendablePassword(password), sendable);
    // For a sendable password, Latin-1 encoding loses nothing. Otherwise the bytes would carry '?'
    // in place of characters, as in the login row.
    if (sendable) // enciphered as the Latin-1 bytes, so existing accounts keep working
        QCOMPARE(QString::fromLatin1(password.toLatin1()), password);
}

// Creates a QCoreApplication without a GUI and runs every slot of TestProtocol.
QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
