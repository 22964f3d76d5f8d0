#include "merchantd/throttle.h"

#include <algorithm>

namespace merchantd {

namespace {

// Address and name in one key; a name cannot hold the separator's meaning because the address
// comes first and never contains a newline.
std::string pairKey(const std::string& address, const std::string& name)
{
    return address + '\n' + name;
}

} // namespace

LoginThrottle::LoginThrottle(ThrottlePolicy policy) : policy_(policy) {}

std::int64_t LoginThrottle::wait(const Table& table, const std::string& key, std::int64_t nowMs) const
{
    const auto it = table.find(key);
    if (it == table.end())
        return 0;
    return std::max<std::int64_t>(0, it->second.blockedUntilMs - nowMs);
}

std::int64_t LoginThrottle::waitMs(const std::string& name, const std::string& address, std::int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::max({wait(byAddressAndName_, pairKey(address, name), nowMs), wait(byAddress_, address, nowMs),
                     wait(byName_, name, nowMs)});
}

void LoginThrottle::failed(const std::string& name, const std::string& address, std::int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fail(byAddressAndName_, policy_.perAddressAndName, pairKey(address, name), nowMs);
    fail(byAddress_, policy_.perAddress, address, nowMs);
    fail(byName_, policy_.perName, name, nowMs);
}

void LoginThrottle::succeeded(const std::string& name, const std::string& address)
{
    std::lock_guard<std::mutex> lock(mutex_);
    byAddressAndName_.erase(pairKey(address, name));
}

void LoginThrottle::fail(Table& table, const Backoff& backoff, const std::string& key, std::int64_t nowMs)
{
    auto it = table.find(key);
    if (it != table.end() && nowMs - it->second.lastFailureMs >= policy_.forgetAfterMs) {
        table.erase(it);
        it = table.end();
    }
    if (it == table.end()) {
        if (table.size() >= policy_.capacity)
            makeRoom(table, nowMs);
        it = table.emplace(key, Entry{}).first;
    }
    Entry& e = it->second;
    e.failures += 1;
    e.lastFailureMs = nowMs;
    const int over = e.failures - backoff.freeFailures;
    if (over > 0) {
        std::int64_t delay = backoff.firstDelayMs;
        for (int i = 1; i < over && delay < backoff.maxDelayMs; ++i)
            delay *= 2;
        e.blockedUntilMs = nowMs + std::min(delay, backoff.maxDelayMs);
    }
}

void LoginThrottle::makeRoom(Table& table, std::int64_t nowMs)
{
    for (auto it = table.begin(); it != table.end();) {
        if (nowMs - it->second.lastFailureMs >= policy_.forgetAfterMs)
            it = table.erase(it);
        else
            ++it;
    }
    if (table.size() < policy_.capacity)
        return;
    // Still full of recent keys: forget the quietest one rather than grow without bound.
    const auto oldest = std::min_element(table.begin(), table.end(), [](const auto& a, const auto& b) {
        return a.second.lastFailureMs < b.second.lastFailureMs;
    });
    table.erase(oldest);
}

} // namespace merchantd
