/*
 * Builds every URL sent to the merchant service and turns each reply into a plain result record,
 * without touching the network. Login enciphers its parameters with AES-128, and evaluateLogin
 * reads the answer into a UserInfo. The payment feed and bill query replies first pass
 * openEnvelope, which checks transport error, HTTP status, JSON, code and data in that order,
 * before their records are read field by field. Readers such as intOf and textOf turn a value of
 * the wrong type into a default, so malformed fields never throw. Only payments and the feed
 * cursor are checked strictly, because a wrong one would be announced or would replay the feed.
 */
#include "protocol.h"

#include "core/merchantapi.h"
#include "crypto/credentialkey.h"
#include "crypto/qaesencryption.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>
#include <limits>

namespace Protocol {

namespace {

namespace Field = MerchantApi::Field;

// ---- JSON readers: a value of another type than expected reads as the default ----

// Whole numbers in range only: 12.5 or 1e20 must not become some other int.
bool isWholeInt(const QJsonValue& value)
{
    // Integers arrive as JSON doubles; the string "5" is not a number here and gives false.
    if (!value.isDouble()) {
        return false;
    }
    const double number = value.toDouble();
    return std::isfinite(number) && number == std::floor(number) &&
           number >= static_cast<double>(std::numeric_limits<int>::min()) &&
           number <= static_cast<double>(std::numeric_limits<int>::max());
}

int intOf(const QJsonValue& value)
{
    // 3.0 gives 3, while 12.5, 1e20, "7" and null all give 0, so 0 also stands for every unusable
    // value.
    return isWholeInt(value) ? static_cast<int>(value.toDouble()) : 0;
}

double doubleOf(const QJsonValue& value)
{
    return value.isDouble() ? value.toDouble() : 0.0;
}

std::string textOf(const QJsonValue& value)
{
    // Non-string values, numbers included, read as the empty string.
    return value.isString() ? value.toString().toUtf8().toStdString() : std::string();
}

// A query value that cannot break out of its parameter, whatever the server's token holds.
QString encoded(const std::string& value)
{
    // Every character outside the unreserved set is escaped, so & becomes %26 and # becomes %23,
    // and the token stays one value.
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(value)));
}

QString hexOf(const QByteArray& bytes)
{
    // Lowercase hex, two digits per byte: only 0-9 and a-f, so these values need no
    // percent-encoding in a query.
    return QString::fromLatin1(bytes.toHex());
}

// The checks every reply envelope passes in the same order; `prefix` names the conversation in
// its log lines ("fetch", "query").
struct Envelope
{
    // Set only when every check in openEnvelope passed; data is filled only then.
    bool ok = false;
    // Set only when the code is nonzero and equals MerchantApi::sessionEndedCode.
    bool sessionEnded = false;
    QString log;
    QJsonObject data;
};

// Stops at the first failed check and records it in log. err is tested before status, so a
// transport failure never reports the status that came with it.
Envelope openEnvelope(const QString& prefix, int err, int status, const QByteArray& body)
{
    Envelope envelope;
    if (err > 0) {
        envelope.log = QStringLiteral("%1 err: %2").arg(prefix).arg(err);
        return envelope;
    }
    if (status != 200) {
        envelope.log = QStringLiteral("%1 status: %2").arg(prefix).arg(status);
        return envelope;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        envelope.log = QStringLiteral("%1 json error: %2").arg(prefix).arg(int(parseError.error));
        return envelope;
    }
    // A top-level array yields an empty object here, so it is reported as a missing code.
    const QJsonObject top = document.object();
    if (!top.contains(QLatin1String(Field::code))) {
        envelope.log = QStringLiteral("%1 code undefine").arg(prefix);
        return envelope;
    }
    // The code is taken as text: "0" passes, and text converting to any other number is a refusal.
    const QString code = top.value(QLatin1String(Field::code)).toString();
    if (code.toInt() != 0) {
        envelope.sessionEnded = code.toInt() == MerchantApi::sessionEndedCode;
        envelope.log = QStringLiteral("%1 code err %2").arg(prefix, code);
        return envelope;
    }
    if (!top.contains(QLatin1String(Field::data))) {
        envelope.log = QStringLiteral("%1 data undefine").arg(prefix);
        return envelope;
    }
    envelope.ok = true;
    // A data value that is not an object reads as empty, leaving each field to its reader's
    // default.
    envelope.data = top.value(QLatin1String(Field::data)).toObject();
    return envelope;
}

QJsonValue field(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key));
}

// ---- records ----

void fillUser(UserInfo& user, const QJsonObject& source)
{
    user.id = intOf(field(source, Field::id));
    user.userType = textOf(field(source, Field::userType));
    user.username = textOf(field(source, Field::username));
    user.realname = textOf(field(source, Field::realname));
    user.qq = textOf(field(source, Field::qq));
    user.email = textOf(field(source, Field::email));
    user.mobile = textOf(field(source, Field::mobile));
    user.outId = intOf(field(source, Field::outId));
    user.outPlatform = intOf(field(source, Field::outPlatform));
    user.platform = textOf(field(source, Field::platform));
}

// The element as the log shows it, cut short: a hostile reply must not flood the file.
QString shownElement(const QJsonValue& element)
{
    constexpr int shownChars = 120;
    QString text;
    if (element.isUndefined()) {
        return QStringLiteral("absent");
    }
    if (element.isObject()) {
        text = QString::fromUtf8(QJsonDocument(element.toObject()).toJson(QJsonDocument::Compact));
    } else if (element.isArray()) {
        text = QString::fromUtf8(QJsonDocument(element.toArray()).toJson(QJsonDocument::Compact));
    } else {
        // A bare scalar cannot be a JSON document, so it is written inside an array and the
        // brackets are cut off: 42 becomes "[42]", then "42".
        text = QString::fromUtf8(QJsonDocument(QJsonArray{element}).toJson(QJsonDocument::Compact));
        text = text.mid(1, text.size() - 2);
    }
    // At most 120 characters plus "..." reach the log.
    return text.size() > shownChars ? text.left(shownChars) + QStringLiteral("...") : text;
}

// Why an element of the payment array cannot be announced, or empty when it can: an announcement
// of money that did not arrive is worse than none.
QString paymentFault(const QJsonValue& element)
{
    if (!element.isObject()) {
        return QStringLiteral("not an object");
    }
    const QJsonObject payment = element.toObject();
    // Checked strictly rather than through intOf, whose 0 could not be told apart from a real id.
    if (!isWholeInt(field(payment, Field::id))) {
        return QStringLiteral("id is not a whole number");
    }
    const QJsonValue amount = field(payment, Field::amount);
    // The negated comparison also rejects NaN; 0, negative amounts and strings all fail.
    if (!amount.isDouble() || !std::isfinite(amount.toDouble()) || !(amount.toDouble() > 0.0)) {
        return QStringLiteral("amount is not a number above 0");
    }
    return QString();
}

// Reads elements that passed paymentFault; userId, balance and time still fall back to their
// defaults.
BroadInfo paymentOf(const QJsonObject& source)
{
    BroadInfo payment;
    payment.id = intOf(field(source, Field::id));
    payment.userId = intOf(field(source, Field::userId));
    payment.amount = doubleOf(field(source, Field::amount));
    payment.balance = doubleOf(field(source, Field::balance));
    payment.createdTime = textOf(field(source, Field::createdTime));
    return payment;
}

TakePayInfo takePayOf(const QJsonObject& source)
{
    TakePayInfo line;
    line.artNo = textOf(field(source, Field::artNo));
    line.color = textOf(field(source, Field::color));
    line.size = textOf(field(source, Field::size));
    line.price = doubleOf(field(source, Field::price));
    line.quantity = intOf(field(source, Field::quantity));
    line.amount = doubleOf(field(source, Field::amount));
    return line;
}

BillInfo billOf(const QJsonObject& source)
{
    BillInfo bill;
    bill.id = intOf(field(source, Field::id));
    bill.amount = doubleOf(field(source, Field::amount));
    bill.broadItemNum = intOf(field(source, Field::broadItemNum));
    bill.broadQuantity = intOf(field(source, Field::broadQuantity));
    bill.broadClerkName = textOf(field(source, Field::broadClerkName));
    bill.createdTime = textOf(field(source, Field::createdTime));
    // A missing or non-array list gives no lines, and a non-object line becomes an all-default
    // TakePayInfo.
    const QJsonArray lines = field(source, Field::broadTakePays).toArray();
    bill.broadTakePays.reserve(static_cast<std::size_t>(lines.size()));
    for (const QJsonValue& line : lines) {
        bill.broadTakePays.push_back(takePayOf(line.toObject()));
    }
    return bill;
}

} // namespace

// ---- login ----

LoginRequest buildLoginRequest(const QString& domain, const QString& path, const QString& username,
                               const QString& password)
{
    // The key comes from credentialKey(); the five-argument form takes it directly.
    return buildLoginRequest(domain, path, username, password, credentialKey());
}

LoginRequest buildLoginRequest(const QString& domain, const QString& path, const QString& username,
                               const QString& password, const QString& key)
{
    // ECB with PKCS7 padding enciphers each of the three values separately under the same key, so
    // equal plaintexts give equal cipher text.
    QAESEncryption cipher(QAESEncryption::AES_128, QAESEncryption::ECB, QAESEncryption::PKCS7);
    const QByteArray keyBytes = key.toLatin1();
    const QByteArray source = cipher.encode(QByteArray(MerchantApi::loginSource), keyBytes);
    // The user name goes out as UTF-8, the password below as Latin-1, which is why
    // isSendablePassword refuses characters above U+00FF.
    const QByteArray name = cipher.encode(username.toUtf8(), keyBytes);
    LoginRequest request;
    request.cipherPassword = cipher.encode(password.toLatin1(), keyBytes);
    // All three values are hex, so they need no percent-encoding.
    request.url = QStringLiteral("%1%2?source=%3&username=%4&password=%5")
                      .arg(domain, path, hexOf(source), hexOf(name), hexOf(request.cipherPassword));
    return request;
}

bool isSendablePassword(const QString& password)
{
    for (const QChar c : password) {
        // 0xff is the last Latin-1 code point; an empty password passes.
        if (c.unicode() > 0xff)
            return false;
    }
    return true;
}

LoginResult evaluateLogin(int err, int status, const QByteArray& body)
{
    LoginResult result;
    result.err = err;
    result.status = status;
    // A refused certificate is not a passing network fault: retrying will not help.
    if (err == QNetworkReply::SslHandshakeFailedError) {
        result.error = QStringLiteral("服务器证书未通过验证[code:%1]，请联系管理员").arg(err);
        result.log = QStringLiteral("应用错误: %1 (TLS)").arg(err);
        return result;
    }
    if (err > 0) {
        result.error = QStringLiteral("网络异常[code:%1]，请稍微再试！").arg(err);
        result.log = QStringLiteral("应用错误: %1").arg(err);
        return result;
    }
    if (status != 200) {
        result.error = QStringLiteral("网络异常[status:%1]，请稍微再试！").arg(status);
        result.log = QStringLiteral("网络错误: %1").arg(status);
        return result;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.error = QStringLiteral("解析错误:%1").arg(int(parseError.error));
        return result;
    }
    const QJsonObject top = document.object();
    if (!top.contains(QLatin1String(Field::code))) {
        result.error = QStringLiteral("错误码未定义");
        return result;
    }
    const int code = field(top, Field::code).toString().toInt();
    if (code != 0) {
        // Only MerchantApi::badCredentialsCode marks the credentials as refused; other refusals
        // just carry the service's msg.
        result.credentialsRefused = code == MerchantApi::badCredentialsCode;
        result.error = top.contains(QLatin1String(Field::msg))
                           ? QStringLiteral("返回错误:%1").arg(field(top, Field::msg).toString())
                           : QStringLiteral("错误信息未定义");
        return result;
    }
    // Read before the check below; a missing data value gives an empty object, which fails the
    // contains tests anyway.
    const QJsonObject data = field(top, Field::data).toObject();
    if (!top.contains(QLatin1String(Field::data)) || !data.contains(QLatin1String(Field::serviceId)) ||
        !data.contains(QLatin1String(Field::user)) || !data.contains(QLatin1String(Field::token))) {
        result.error = QStringLiteral("数据未定义");
        return result;
    }
    // serviceId and token come from data itself, the remaining fields from its user object.
    auto user = std::make_shared<UserInfo>();
    user->serviceId = intOf(field(data, Field::serviceId));
    user->token = textOf(field(data, Field::token));
    fillUser(*user, field(data, Field::user).toObject());
    result.user = std::move(user);
    return result;
}

QString rememberedPassword(const QString& hexText)
{
    return rememberedPassword(hexText, credentialKey());
}

QString rememberedPassword(const QString& hexText, const QString& key)
{
    const QByteArray hex = hexText.toLatin1();
    // One or more groups of 32 hex digits, each a 16-byte AES block. Empty text, or 31 digits,
    // returns empty before any decryption.
    static const QRegularExpression hexDigits(QStringLiteral("^(?:[0-9a-fA-F]{32})+$"));
    if (!hexDigits.match(hexText).hasMatch()) {
        return QString();
    }
    QAESEncryption cipher(QAESEncryption::AES_128, QAESEncryption::ECB, QAESEncryption::PKCS7);
    // The key is used as Latin-1 bytes, the same way buildLoginRequest uses it.
    QByteArray plain = cipher.removePadding(cipher.decode(QByteArray::fromHex(hex), key.toLatin1()));
    // Anything from the first NUL byte on is dropped.
    const int zero = plain.indexOf('\0');
    if (zero >= 0) {
        plain.truncate(zero);
    }
    // The password went out as Latin-1, so it comes back as Latin-1 ("café1" stays "café1").
    return QString::fromLatin1(plain);
}

// ---- payment feed ----

QString feedUrl(const QString& domain, const QString& path, const std::string& token, int serviceId)
{
    // serviceId is the cursor taken from the last FeedReply.
    return QStringLiteral("%1%2?token=%3&serviceId=%4")
        .arg(domain, path, encoded(token), QString::number(serviceId));
}

FeedReply parseFeedReply(int err, int status, const QByteArray& body)
{
    FeedReply reply;
    const Envelope envelope = openEnvelope(QStringLiteral("fetch"), err, status, body);
    if (!envelope.ok) {
        reply.log = envelope.log;
        reply.sessionEnded = envelope.sessionEnded;
        return reply;
    }
    // The cursor decides what the next poll brings back: a reply without a usable one would
    // rewind it to 0 and replay every payment the service still holds.
    const QJsonValue serviceId = field(envelope.data, Field::serviceId);
    if (!isWholeInt(serviceId)) {
        // malformed marks a yes from the service with unusable content, unlike the envelope
        // failures above.
        reply.malformed = true;
        reply.log = QStringLiteral("fetch serviceId invalid: %1").arg(shownElement(serviceId));
        return reply;
    }
    reply.ok = true;
    reply.serviceId = intOf(serviceId);
    // A missing or non-array list reads as empty, which is still an ok reply with no payments.
    const QJsonArray payments = field(envelope.data, Field::data).toArray();
    reply.payments.reserve(static_cast<std::size_t>(payments.size()));
    for (int index = 0; index < payments.size(); ++index) {
        const QJsonValue element = payments.at(index);
        const QString fault = paymentFault(element);
        // A bad element is logged with its index and skipped, and the rest of the array is still
        // read.
        if (!fault.isEmpty()) {
            reply.skipped.append(QStringLiteral("fetch payment %1 skipped, %2: %3")
                                     .arg(index)
                                     .arg(fault, shownElement(element)));
            continue;
        }
        reply.payments.push_back(paymentOf(element.toObject()));
    }
    return reply;
}

// ---- bill query ----

QString queryUrl(const QString& domain, const QString& path, const std::string& token, QDate day, int pageNo,
                 int pageSize)
{
    // The query covers the whole day: for a day D, startTime is "D 00:00:00" and endTime is "D
    // 23:59:59".
    const QString dayText = day.toString(QStringLiteral("yyyy-MM-dd"));
    return QStringLiteral("%1%2?token=%3&startTime=%4&endTime=%5&pageNo=%6&pageSize=%7")
        .arg(domain, path, encoded(token), QStringLiteral("%1 00:00:00").arg(dayText),
             QStringLiteral("%1 23:59:59").arg(dayText), QString::number(pageNo), QString::number(pageSize));
}

BillPage parseQueryReply(int err, int status, const QByteArray& body)
{
    BillPage page;
    const Envelope envelope = openEnvelope(QStringLiteral("query"), err, status, body);
    if (!envelope.ok) {
        page.log = envelope.log;
        page.sessionEnded = envelope.sessionEnded;
        return page;
    }
    page.ok = true;
    page.balance = doubleOf(field(envelope.data, Field::blance));
    page.brand = QString::fromStdString(textOf(field(envelope.data, Field::brand)));
    const QJsonObject pageObject = field(envelope.data, Field::page).toObject();
    const QJsonValue lastPage = field(pageObject, Field::lastPage);
    // Only a JSON true ends paging; a missing value, the text "true" or 1 all read as false.
    page.lastPage = lastPage.isBool() && lastPage.toBool();
    const QJsonArray content = field(pageObject, Field::content).toArray();
    page.bills.reserve(static_cast<std::size_t>(content.size()));
    for (const QJsonValue& bill : content) {
        // A non-object element becomes an all-default BillInfo rather than being skipped.
        page.bills.push_back(billOf(bill.toObject()));
    }
    return page;
}

// ---- logout ----

QString logoutUrl(const QString& domain, const QString& path, const std::string& token)
{
    return QStringLiteral("%1%2?token=%3").arg(domain, path, encoded(token));
}

QString redactUrl(const QString& url)
{
    // The parameter prefix is captured and kept, and the value runs to the next & or #, so
    // "?token=abc&pageNo=1" becomes "?token=***&pageNo=1".
    static const QRegularExpression secret(QStringLiteral("([?&](?:password|username|token)=)[^&#]*"));
    QString redacted = url;
    return redacted.replace(secret, QStringLiteral("\\1***"));
}

} // namespace Protocol
