#pragma once

// Slows down password guessing per user name: after a few failures each further failure opens a
// cool-down that doubles up to a ceiling. During a cool-down a login is refused at once, so no
// server thread ever sleeps on behalf of a guesser.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace merchantd {

struct ThrottlePolicy
{
    int freeFailures = 3;             // failures allowed before the first cool-down
    std::int64_t firstDelayMs = 2000; // the first cool-down; each later failure doubles it
    std::int64_t maxDelayMs = 300000;
    std::int64_t forgetAfterMs = 900000; // a quiet name starts afresh
    size_t capacity = 10000;             // names remembered at most (memory bound)
};

class LoginThrottle final
{
public:
    explicit LoginThrottle(ThrottlePolicy policy = {});
    LoginThrottle(const LoginThrottle&) = delete;
    LoginThrottle& operator=(const LoginThrottle&) = delete;

    // Milliseconds until this name may try again; 0 when it may try now.
    std::int64_t waitMs(const std::string& name, std::int64_t nowMs);
    void failed(const std::string& name, std::int64_t nowMs);
    void succeeded(const std::string& name);

private:
    struct Entry
    {
        int failures = 0;
        std::int64_t lastFailureMs = 0;
        std::int64_t blockedUntilMs = 0;
    };
    void makeRoom(std::int64_t nowMs);

    ThrottlePolicy policy_;
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

} // namespace merchantd
