#pragma once

// Slows down password guessing without locking the cashier out. Failures count in three tables:
// per client address and user name, per client address across names (against spraying one
// password over many names), and per user name across addresses (a ceiling for a guesser with many
// addresses, far above what one cashier's typos produce). After a table's free failures each
// further failure opens a cool-down that doubles up to a ceiling. During a cool-down a login is
// refused at once, so no server thread ever sleeps on behalf of a guesser, and a guesser's
// failures never cool down a correct password typed at another address (until the global ceiling).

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

struct ThrottlePolicy
{
    Backoff perAddressAndName{3, 2000, 300000};
    Backoff perAddress{20, 2000, 300000};
    Backoff perName{200, 1000, 60000};
    std::int64_t forgetAfterMs = 900000; // a quiet key starts afresh
    size_t capacity = 10000;             // keys remembered at most per table (memory bound)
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
    // Forgets this address's failures for this name; a sprayer that owns one account learns nothing.
    void succeeded(const std::string& name, const std::string& address);

private:
    struct Entry
    {
        int failures = 0;
        std::int64_t lastFailureMs = 0;
        std::int64_t blockedUntilMs = 0;
    };
    using Table = std::map<std::string, Entry>;

    std::int64_t wait(const Table& table, const std::string& key, std::int64_t nowMs) const;
    void fail(Table& table, const Backoff& backoff, const std::string& key, std::int64_t nowMs);
    void makeRoom(Table& table, std::int64_t nowMs);

    ThrottlePolicy policy_;
    std::mutex mutex_;
    Table byAddressAndName_;
    Table byAddress_;
    Table byName_;
};

} // namespace merchantd
