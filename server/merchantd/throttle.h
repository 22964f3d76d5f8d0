#pragma once

// Slows down password guessing without locking the cashier out. Failures count in three tables:
// per client address and user name, per client address across names (against spraying one
// password over many names), and per user name across addresses (a rate for a guesser with many
// addresses). After a table's free failures each further failure opens a cool-down that doubles up
// to a ceiling; the name's table is a rate instead (so many failures in a window, leaking away).
// During a cool-down a login is refused at once, so no server thread ever sleeps for a guesser.
//
// Whom each table holds back: the address-and-name table that pair only. The address table every
// name at that address except those that logged in there before (on a loopback-only service
// every client shares 127.0.0.1, and a sprayer there must not lock out the shop's cashier). The
// name's rate only addresses that have failed for that name themselves and never logged in there:
// a right password from a clean address is never refused for the name's failures elsewhere.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace merchantd {

struct Backoff
{
    int freeFailures = 3;             // failures allowed before the first cool-down
    std::int64_t firstDelayMs = 2000; // the first cool-down; each later failure doubles it
    std::int64_t maxDelayMs = 300000;
};

// At most `burst` failures within `windowMs`, forgiven evenly over the window.
struct Rate
{
    int burst = 200;
    std::int64_t windowMs = 900000;
};

struct ThrottlePolicy
{
    Backoff perAddressAndName{3, 2000, 300000};
    Backoff perAddress{20, 2000, 300000};
    Rate perName{200, 900000};
    std::int64_t forgetAfterMs = 900000;       // a quiet key starts afresh
    std::int64_t trustForMs = 30LL * 86400000; // how long a login's address stays known for its name
    size_t capacity = 10000;                   // keys remembered at most per table (memory bound)
};

class LoginThrottle final
{
public:
    explicit LoginThrottle(ThrottlePolicy policy = {});
    LoginThrottle(const LoginThrottle&) = delete;
    LoginThrottle& operator=(const LoginThrottle&) = delete;

    // Milliseconds until this name may try again from this address; 0 when it may try now.
    std::int64_t waitMs(const std::string& name, const std::string& address, std::int64_t nowMs);
    void failed(const std::string& name, const std::string& address, std::int64_t nowMs);
    // Forgets this address's failures for this name and knows the address for it from now on; a
    // sprayer that owns one account learns nothing for the others.
    void succeeded(const std::string& name, const std::string& address, std::int64_t nowMs);
    // Keys held in all tables together (bounded by the capacity).
    size_t remembered();

private:
    struct Entry
    {
        int failures = 0;
        double level = 0; // the rate's bucket: failures not yet forgiven
        std::int64_t lastFailureMs = 0;
        std::int64_t blockedUntilMs = 0;
    };
    using Table = std::map<std::string, Entry>;

    std::int64_t wait(const Table& table, const std::string& key, std::int64_t nowMs) const;
    std::int64_t nameWait(const std::string& name, std::int64_t nowMs) const;
    bool trusted(const std::string& key, std::int64_t nowMs) const;
    Entry& entry(Table& table, const std::string& key, std::int64_t nowMs, std::int64_t forgetMs);
    void fail(Table& table, const Backoff& backoff, const std::string& key, std::int64_t nowMs);
    void makeRoom(Table& table, std::int64_t nowMs, std::int64_t forgetMs);

    ThrottlePolicy policy_;
    std::mutex mutex_;
    Table byAddressAndName_;
    Table byAddress_;
    Table byName_;
    Table trusted_; // address-and-name keys of logins; lastFailureMs holds the login's time
};

} // namespace merchantd
