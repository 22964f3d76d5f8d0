#pragma once

// The four conversations of the merchant service as functions from query parameters to a reply,
// independent of the HTTP layer so that tests and fuzzers can call them directly.

#include "core/merchantapi.h"
#include "merchantd/store.h"
#include "merchantd/throttle.h"

#include <QByteArray>
#include <QDateTime>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace merchantd {

// Query parameters as parsed, repeated names kept, so that a repetition can be refused.
using Params = std::multimap<std::string, std::string>;

// Reply codes beyond "0"; carried as decimal text in "code".
namespace Code {
constexpr int kMissing = 1001;
constexpr int kRepeated = 1002;
constexpr int kMalformed = 1003;
constexpr int kBadSource = 1004;
constexpr int kBadCredentials = MerchantApi::badCredentialsCode;
constexpr int kCoolDown = 1006;
// The token's session has ended: expired, logged out or never issued, told apart to no one. The
// client answers it by logging in again.
constexpr int kSessionEnded = MerchantApi::sessionEndedCode;
constexpr int kTimeOrder = 1008;
constexpr int kPageNo = 1009;
constexpr int kPageSize = 1010;
constexpr int kTooLong = 1011;
constexpr int kNotFound = 404;
constexpr int kInternal = 5000;
} // namespace Code

struct Reply
{
    int status = 200;
    std::string code; // "0" on success
    std::string body; // the JSON envelope
};

struct ServiceConfig
{
    QByteArray key; // the 16-byte credential key
    std::int64_t tokenTtlSeconds = 12 * 3600;
    std::function<QDateTime()> clock; // local time now; the system clock when empty
    // Milliseconds on a clock that only moves forward, for the login cool-downs: a wall clock
    // set back would lengthen every running one. std::chrono::steady_clock when empty.
    std::function<std::int64_t()> elapsedMs;
    ThrottlePolicy throttle;
    int feedLimit = 50; // payments per feed reply at most
};

class Service final
{
public:
    Service(Store& store, ServiceConfig config);
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    Reply login(const Params& params) { return login(params, std::string()); }
    // `clientAddress` is what the throttle tells guessers apart by.
    Reply login(const Params& params, const std::string& clientAddress);
    Reply feed(const Params& params);
    Reply query(const Params& params);
    Reply logout(const Params& params);
    Reply ping() const;

    static Reply failure(int code, const QString& message, int status = 200);

private:
    struct Authorised
    {
        std::int64_t accountId = 0;
    };
    // The session of the "token" parameter, or the refusal to send.
    bool authorise(const Params& params, Authorised& out, Reply& refusal);
    Reply loginChecked(const std::string& username, const std::string& password,
                       const std::string& clientAddress);
    QDateTime now() const;
    std::int64_t elapsedMs() const;

    Store& store_;
    ServiceConfig config_;
    LoginThrottle throttle_;
    std::string dummyHash_; // checked for unknown names so that they cost as much as known ones
};

} // namespace merchantd
