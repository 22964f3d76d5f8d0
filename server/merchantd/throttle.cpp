#include "merchantd/throttle.h"

#include <algorithm>

namespace merchantd {

LoginThrottle::LoginThrottle(ThrottlePolicy policy) : policy_(policy) {}

std::int64_t LoginThrottle::waitMs(const std::string& name, std::int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(name);
    if (it == entries_.end())
        return 0;
    return std::max<std::int64_t>(0, it->second.blockedUntilMs - nowMs);
}

void LoginThrottle::failed(const std::string& name, std::int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(name);
    if (it != entries_.end() && nowMs - it->second.lastFailureMs >= policy_.forgetAfterMs) {
        entries_.erase(it);
        it = entries_.end();
    }
    if (it == entries_.end()) {
        if (entries_.size() >= policy_.capacity)
            makeRoom(nowMs);
        it = entries_.emplace(name, Entry{}).first;
    }
    Entry& e = it->second;
    e.failures += 1;
    e.lastFailureMs = nowMs;
    const int over = e.failures - policy_.freeFailures;
    if (over > 0) {
        std::int64_t delay = policy_.firstDelayMs;
        for (int i = 1; i < over && delay < policy_.maxDelayMs; ++i)
            delay *= 2;
        e.blockedUntilMs = nowMs + std::min(delay, policy_.maxDelayMs);
    }
}

void LoginThrottle::succeeded(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(name);
}

void LoginThrottle::makeRoom(std::int64_t nowMs)
{
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (nowMs - it->second.lastFailureMs >= policy_.forgetAfterMs)
            it = entries_.erase(it);
        else
            ++it;
    }
    if (entries_.size() < policy_.capacity)
        return;
    // Still full of recent names: forget the quietest one rather than grow without bound.
    const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
        return a.second.lastFailureMs < b.second.lastFailureMs;
    });
    entries_.erase(oldest);
}

} // namespace merchantd
