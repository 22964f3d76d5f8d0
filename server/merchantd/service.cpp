/*
 * Request handlers of the merchant service. Each takes the decoded query pairs, insists on exactly
 * one value per parameter, validates them and calls the Store. It returns a Reply holding an HTTP
 * status, a code and a compact JSON envelope of code, msg and data. login deciphers its parameters
 * with the configured key, throttles by user name and address, verifies the password hash and
 * stores a new session under the SHA-256 of a random token. feed, query and logout later find that
 * session by the same digest. The clock hooks in the config, when set, replace the wall clock used
 * for session expiry and the monotonic milliseconds used for throttling.
 */
#include "merchantd/service.h"

#include "merchantd/credentials.h"
#include "merchantd/secrets.h"

#include "core/merchantapi.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <chrono>
#include <limits>

namespace merchantd {

namespace {

// 32 random bytes become a 64-character hex token. Anything longer than kMaxTokenLength is refused
// before it is hashed.
constexpr int kTokenBytes = 32;
constexpr int kMaxPageSize = 100;
// Together with kMaxPageSize this bounds the row offset (pageNo - 1) * pageSize at 99 999 900.
constexpr std::int64_t kMaxPageNo = 1000000;
constexpr size_t kMaxTokenLength = 128;
namespace Field = MerchantApi::Field;

// The key names come from MerchantApi::Field, which both this service and the desktop program use.
std::string envelope(const std::string& code, const QString& message, const QJsonObject& data)
{
    QJsonObject root;
    root.insert(QLatin1String(Field::code), QString::fromStdString(code));
    root.insert(QLatin1String(Field::msg), message);
    root.insert(QLatin1String(Field::data), data);
    return QJsonDocument(root).toJson(QJsonDocument::Compact).toStdString();
}

Reply success(const QJsonObject& data, const QString& message = QStringLiteral("成功"))
{
    return Reply{200, "0", envelope("0", message, data)};
}

// Cents to yuan for JSON: 8850 becomes 88.5.
double yuan(std::int64_t cents)
{
    return static_cast<double>(cents) / 100.0;
}

QString text(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
}

// Exactly one value of `name`, else the refusal.
bool single(const Params& params, const char* name, std::string& value, Reply& refusal)
{
    const auto range = params.equal_range(name);
    const auto count = std::distance(range.first, range.second);
    if (count == 0) {
        refusal = Service::failure(Code::kMissing, QStringLiteral("缺少参数：%1").arg(QLatin1String(name)));
        return false;
    }
    if (count > 1) {
        refusal = Service::failure(Code::kRepeated, QStringLiteral("参数重复：%1").arg(QLatin1String(name)));
        return false;
    }
    value = range.first->second;
    return true;
}

Reply malformed(const char* name)
{
    return Service::failure(Code::kMalformed, QStringLiteral("参数格式错误：%1").arg(QLatin1String(name)));
}

// Plain decimal digits only (no sign, no blanks), at most `max`.
bool parseCount(const std::string& value, std::int64_t max, std::int64_t& out)
{
    if (value.empty() || value.size() > 19)
        return false;
    std::int64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
        if (n > max)
            return false;
    }
    out = n;
    return true;
}

// Only the fixed form "yyyy-MM-dd HH:mm:ss". Rendering both halves back and comparing refuses any
// text that would not come back identical. Because the form is fixed-width, query can order two
// such texts by plain string comparison.
bool validTime(const std::string& value)
{
    if (value.size() != 19)
        return false;
    const QString t = QString::fromLatin1(value.data(), static_cast<int>(value.size()));
    // Date and time apart, so that a local clock change cannot make a valid text invalid.
    const QDate date = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(t.mid(11), QStringLiteral("HH:mm:ss"));
    return t.at(10) == QLatin1Char(' ') && date.isValid() && time.isValid() &&
           date.toString(QStringLiteral("yyyy-MM-dd")) == t.left(10) &&
           time.toString(QStringLiteral("HH:mm:ss")) == t.mid(11);
}

// One answer for every ended session, so that a token's fate cannot be probed.
Reply sessionEnded()
{
    return Service::failure(Code::kSessionEnded, QStringLiteral("登录已失效，请重新登录"));
}

// Store failures all get this one message, so nothing about the failure reaches the client.
Reply internal()
{
    return Service::failure(Code::kInternal, QStringLiteral("服务暂时不可用，请稍后再试"));
}

// QJson numbers are doubles, hence the casts of the integer ids.
QJsonObject userObject(const Account& a)
{
    QJsonObject user;
    user.insert(QLatin1String(Field::id), static_cast<double>(a.id));
    user.insert(QLatin1String(Field::userType), text(a.userType));
    user.insert(QLatin1String(Field::username), text(a.username));
    user.insert(QLatin1String(Field::realname), text(a.realname));
    user.insert(QLatin1String(Field::qq), text(a.qq));
    user.insert(QLatin1String(Field::email), text(a.email));
    user.insert(QLatin1String(Field::mobile), text(a.mobile));
    user.insert(QLatin1String(Field::outId), static_cast<double>(a.outId));
    user.insert(QLatin1String(Field::outPlatform), static_cast<double>(a.outPlatform));
    user.insert(QLatin1String(Field::platform), text(a.platform));
    return user;
}

QJsonObject paymentObject(const Payment& p)
{
    QJsonObject o;
    o.insert(QLatin1String(Field::id), static_cast<double>(p.id));
    o.insert(QLatin1String(Field::userId), static_cast<double>(p.accountId));
    o.insert(QLatin1String(Field::amount), yuan(p.amountCents));
    o.insert(QLatin1String(Field::balance), yuan(p.balanceCents));
    o.insert(QLatin1String(Field::createdTime), text(p.createdTime));
    return o;
}

QJsonObject billObject(const Bill& b)
{
    QJsonArray lines;
    for (const BillLine& l : b.lines) {
        QJsonObject line;
        line.insert(QLatin1String(Field::artNo), text(l.artNo));
        line.insert(QLatin1String(Field::color), text(l.color));
        line.insert(QLatin1String(Field::size), text(l.size));
        line.insert(QLatin1String(Field::price), yuan(l.priceCents));
        line.insert(QLatin1String(Field::quantity), static_cast<double>(l.quantity));
        line.insert(QLatin1String(Field::amount), yuan(l.amountCents));
        lines.append(line);
    }
    QJsonObject o;
    o.insert(QLatin1String(Field::id), static_cast<double>(b.id));
    o.insert(QLatin1String(Field::amount), yuan(b.amountCents));
    o.insert(QLatin1String(Field::broadItemNum), static_cast<double>(b.itemNum));
    o.insert(QLatin1String(Field::broadQuantity), static_cast<double>(b.quantity));
    o.insert(QLatin1String(Field::broadClerkName), text(b.clerkName));
    o.insert(QLatin1String(Field::createdTime), text(b.createdTime));
    o.insert(QLatin1String(Field::broadTakePays), lines);
    return o;
}

} // namespace

// Computes one throwaway hash at construction with the default iteration count. login verifies
// against it for unknown names.
Service::Service(Store& store, ServiceConfig config)
    : store_(store), config_(std::move(config)), throttle_(config_.throttle)
{
    dummyHash_ = hashPassword("not a password of anyone");
}

// The numeric code becomes both the Reply's code text and the envelope's code field.
Reply Service::failure(int code, const QString& message, int status)
{
    const std::string c = std::to_string(code);
    return Reply{status, c, envelope(c, message, QJsonObject())};
}

QDateTime Service::now() const
{
    return config_.clock ? config_.clock() : QDateTime::currentDateTime();
}

// Monotonic time for the throttle, so a wall-clock change neither lengthens nor ends a cool-down.
std::int64_t Service::elapsedMs() const
{
    if (config_.elapsedMs)
        return config_.elapsedMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Reply Service::ping() const
{
    return success(QJsonObject());
}

// All three parameters must be present before any is deciphered. The source is checked before the
// user name and password are deciphered. An empty user name or password counts as malformed.
Reply Service::login(const Params& params, const std::string& clientAddress)
{
    std::string sourceHex, userHex, passwordHex;
    Reply refusal;
    if (!single(params, "source", sourceHex, refusal) || !single(params, "username", userHex, refusal) ||
        !single(params, "password", passwordHex, refusal))
        return refusal;
    const auto source = decipherParameter(sourceHex, config_.key);
    if (!source)
        return malformed("source");
    if (*source != MerchantApi::loginSource)
        return failure(Code::kBadSource, QStringLiteral("来源无效"));
    const auto username = decipherParameter(userHex, config_.key);
    if (!username || username->isEmpty())
        return malformed("username");
    const auto password = decipherParameter(passwordHex, config_.key);
    if (!password || password->isEmpty())
        return malformed("password");
    return loginChecked(username->toStdString(), password->toStdString(), clientAddress);
}

Reply Service::loginChecked(const std::string& username, const std::string& password,
                            const std::string& clientAddress)
{
    const std::int64_t nowMs = elapsedMs();
    const std::int64_t waitMs = throttle_.waitMs(username, clientAddress, nowMs);
    if (waitMs > 0) {
        // Rounds the wait up to whole seconds: 1500 ms shows as 2 s, and 1 ms as 1 s.
        const qint64 seconds = (waitMs + 999) / 1000;
        return failure(Code::kCoolDown, QStringLiteral("登录失败次数过多，请稍后再试（%1秒）").arg(seconds));
    }
    std::optional<Account> account;
    // False means the store failed; an unknown name comes back as an empty optional instead.
    if (!store_.accountByName(username, account))
        return internal();
    bool good = false;
    if (account)
        good = verifyPassword(password, account->passwordHash);
    else
        static_cast<void>(verifyPassword(password, dummyHash_)); // unknown names cost the same time
    if (!good) {
        throttle_.failed(username, clientAddress, nowMs);
        return failure(Code::kBadCredentials, QStringLiteral("用户名或密码错误"));
    }
    throttle_.succeeded(username, clientAddress, nowMs);

    // An empty token means the random generator failed, which is answered below as an internal
    // error.
    const std::string token = randomHex(kTokenBytes);
    std::int64_t newest = 0;
    // Sessions end by the wall clock, which the stored expiry times are written in.
    const std::int64_t nowSeconds = now().toSecsSinceEpoch();
    // Expired sessions are pruned on each successful login, and the result is not checked.
    store_.deleteExpiredSessions(nowSeconds);
    // The newest payment id becomes the client's first serviceId, so payments made before this
    // login are not announced.
    if (token.empty() || !store_.newestPaymentId(account->id, newest) ||
        !store_.createSession(sha256Hex(token), account->id, nowSeconds,
                              nowSeconds + config_.tokenTtlSeconds))
        return internal();
    QJsonObject data;
    data.insert(QLatin1String(Field::serviceId), static_cast<double>(newest));
    data.insert(QLatin1String(Field::token), QString::fromStdString(token));
    data.insert(QLatin1String(Field::user), userObject(*account));
    return success(data, QStringLiteral("登录成功"));
}

// An empty or overlong token gets the same answer as an unknown or expired one. A session ends at
// the very second its expiresAt is reached, because the test is <=.
bool Service::authorise(const Params& params, Authorised& out, Reply& refusal)
{
    std::string token;
    if (!single(params, "token", token, refusal))
        return false;
    if (token.empty() || token.size() > kMaxTokenLength) {
        refusal = sessionEnded();
        return false;
    }
    std::optional<Session> session;
    if (!store_.session(sha256Hex(token), session)) {
        refusal = internal();
        return false;
    }
    if (!session || session->expiresAt <= now().toSecsSinceEpoch()) {
        refusal = sessionEnded();
        return false;
    }
    out.accountId = session->accountId;
    return true;
}

Reply Service::feed(const Params& params)
{
    Authorised who;
    Reply refusal;
    std::string cursorText;
    if (!authorise(params, who, refusal))
        return refusal;
    if (!single(params, "serviceId", cursorText, refusal))
        return refusal;
    std::int64_t cursor = 0;
    // The cursor is limited to the 32-bit signed range.
    if (!parseCount(cursorText, std::numeric_limits<std::int32_t>::max(), cursor))
        return malformed("serviceId");
    std::vector<Payment> payments;
    if (!store_.paymentsAfter(who.accountId, cursor, config_.feedLimit, payments))
        return internal();
    // A cursor beyond the newest payment (the database was restored from a backup, say) would
    // hear of nothing until new ids pass it: it is brought back to the newest id, so that the
    // next payment, whose id lies above every id ever given, is announced.
    std::int64_t next = payments.empty() ? cursor : payments.back().id;
    // Example: cursor 50 with payments 51 to 53 gives next 53. Cursor 120 with no payments and
    // newest id 80 gives next 80.
    if (payments.empty()) {
        std::int64_t newest = 0;
        if (!store_.newestPaymentId(who.accountId, newest))
            return internal();
        next = std::min(cursor, newest);
    }
    // Taken oldest first, listed newest first: the client announces from the end of the list.
    QJsonArray list;
    for (auto it = payments.rbegin(); it != payments.rend(); ++it)
        list.append(paymentObject(*it));
    QJsonObject data;
    data.insert(QLatin1String(Field::serviceId), static_cast<double>(next));
    data.insert(QLatin1String(Field::data), list);
    return success(data);
}

Reply Service::query(const Params& params)
{
    Authorised who;
    Reply refusal;
    if (!authorise(params, who, refusal))
        return refusal;
    std::string start, end, pageNoText, pageSizeText;
    if (!single(params, "startTime", start, refusal) || !single(params, "endTime", end, refusal) ||
        !single(params, "pageNo", pageNoText, refusal) || !single(params, "pageSize", pageSizeText, refusal))
        return refusal;
    if (!validTime(start))
        return malformed("startTime");
    if (!validTime(end))
        return malformed("endTime");
    // Valid as a time comparison only because validTime forced the fixed-width form.
    if (start > end)
        return failure(Code::kTimeOrder, QStringLiteral("开始时间晚于结束时间"));
    std::int64_t pageNo = 0, pageSize = 0;
    if (!parseCount(pageNoText, kMaxPageNo, pageNo) || pageNo < 1)
        return failure(Code::kPageNo, QStringLiteral("页码应为1到%1").arg(kMaxPageNo));
    if (!parseCount(pageSizeText, kMaxPageSize, pageSize) || pageSize < 1)
        return failure(Code::kPageSize, QStringLiteral("每页条数应为1到%1").arg(kMaxPageSize));

    std::optional<Merchant> merchant;
    std::vector<Bill> bills;
    // One more than a page tells whether another page follows.
    if (!store_.merchantOf(who.accountId, merchant) || !merchant ||
        !store_.bills(who.accountId, start, end, (pageNo - 1) * pageSize, static_cast<int>(pageSize + 1),
                      bills))
        return internal();
    const bool lastPage = bills.size() <= static_cast<size_t>(pageSize);
    if (!lastPage)
        bills.pop_back();
    QJsonArray content;
    for (const Bill& b : bills)
        content.append(billObject(b));
    QJsonObject page;
    page.insert(QLatin1String(Field::pageNo), static_cast<double>(pageNo));
    page.insert(QLatin1String(Field::pageSize), static_cast<double>(pageSize));
    page.insert(QLatin1String(Field::lastPage), lastPage);
    page.insert(QLatin1String(Field::content), content);
    QJsonObject data;
    data.insert(QLatin1String(Field::blance), yuan(merchant->balanceCents));
    data.insert(QLatin1String(Field::brand), text(merchant->brand));
    data.insert(QLatin1String(Field::page), page);
    return success(data);
}

// The session is deleted by the token's digest. An unknown token gets the same answer as an ended
// session.
Reply Service::logout(const Params& params)
{
    std::string token;
    Reply refusal;
    if (!single(params, "token", token, refusal))
        return refusal;
    bool existed = false;
    if (token.empty() || token.size() > kMaxTokenLength)
        return sessionEnded();
    if (!store_.deleteSession(sha256Hex(token), existed))
        return internal();
    if (!existed)
        return sessionEnded();
    return success(QJsonObject(), QStringLiteral("已退出登录"));
}

} // namespace merchantd
