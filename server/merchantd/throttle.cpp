/*
 * Keeps login failures in four maps under one mutex. failed() feeds the address-and-name and
 * address tables through fail(), which counts failures and sets a doubling cool-down, and feeds
 * the name table through a leaky bucket; succeeded() clears the pair and records it as trusted.
 * waitMs() reads these back: the pair's own cool-down always counts, while the address cool-down
 * and the name's rate apply only to untrusted pairs, the rate only when this very pair failed
 * recently. entry() restarts quiet keys, and at capacity makeRoom() evicts stale keys or else the
 * quietest one.
 */
#include "merchantd/throttle.h"

#include <algorithm>
#include <cmath>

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

// The bucket leaks one failure every windowMs / burst; full, it waits for the next leak.
std::int64_t LoginThrottle::nameWait(const std::string& name, std::int64_t nowMs) const
{
    const auto it = byName_.find(name);
    if (it == byName_.end() || policy_.perName.burst <= 0)
        return 0;
    // Worked example with burst 200 and window 900000: leakMs is 4500, so one failure drains every
    // 4.5 s.
    const double leakMs = static_cast<double>(policy_.perName.windowMs) / policy_.perName.burst;
    const double level = it->second.level - static_cast<double>(nowMs - it->second.lastFailureMs) / leakMs;
    // A wait starts only above burst - 1; a level of 200.5 gives over 1.5, and ceil(1.5 * 4500) =
    // 6750 ms until it drains back to 199.
    const double over = level - (policy_.perName.burst - 1);
    return over > 0 ? static_cast<std::int64_t>(std::ceil(over * leakMs)) : 0;
}

bool LoginThrottle::trusted(const std::string& key, std::int64_t nowMs) const
{
    const auto it = trusted_.find(key);
    return it != trusted_.end() && nowMs - it->second.lastFailureMs < policy_.trustForMs;
}

std::int64_t LoginThrottle::waitMs(const std::string& name, const std::string& address, std::int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string pair = pairKey(address, name);
    std::int64_t ms = wait(byAddressAndName_, pair, nowMs);
    // A trusted pair is held back only by its own cool-down, never by the address table or the
    // name's rate.
    if (trusted(pair, nowMs))
        return ms;
    ms = std::max(ms, wait(byAddress_, address, nowMs));
    const auto own = byAddressAndName_.find(pair);
    // The name's rate applies only when this address has itself failed for this name within
    // forgetAfterMs.
    if (own != byAddressAndName_.end() && nowMs - own->second.lastFailureMs < policy_.forgetAfterMs)
        ms = std::max(ms, nameWait(name, nowMs));
    return ms;
}

void LoginThrottle::failed(const std::string& name, const std::string& address, std::int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fail(byAddressAndName_, policy_.perAddressAndName, pairKey(address, name), nowMs);
    fail(byAddress_, policy_.perAddress, address, nowMs);
    // max(1, burst) keeps the division defined when burst is 0; nameWait then returns 0 anyway.
    const double leakMs = static_cast<double>(policy_.perName.windowMs) / std::max(1, policy_.perName.burst);
    Entry& e = entry(byName_, name, nowMs, policy_.perName.windowMs);
    // The bucket first drains for the time since the last failure, floored at 0, and only then
    // takes this failure.
    e.level = std::max(0.0, e.level - static_cast<double>(nowMs - e.lastFailureMs) / leakMs) + 1;
    e.lastFailureMs = nowMs;
}

void LoginThrottle::succeeded(const std::string& name, const std::string& address, std::int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string pair = pairKey(address, name);
    byAddressAndName_.erase(pair);
    // A repeated login refreshes the time, so trust lasts trustForMs after the latest login, not
    // the first.
    entry(trusted_, pair, nowMs, policy_.trustForMs).lastFailureMs = nowMs;
}

size_t LoginThrottle::remembered()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return byAddressAndName_.size() + byAddress_.size() + byName_.size() + trusted_.size();
}

// The key's entry, made afresh when it is new or was quiet for `forgetMs`.
LoginThrottle::Entry& LoginThrottle::entry(Table& table, const std::string& key, std::int64_t nowMs,
                                           std::int64_t forgetMs)
{
    auto it = table.find(key);
    // A key quiet for forgetMs or longer is dropped, so its count and cool-down start from zero.
    if (it != table.end() && nowMs - it->second.lastFailureMs >= forgetMs) {
        table.erase(it);
        it = table.end();
    }
    if (it == table.end()) {
        if (table.size() >= policy_.capacity)
            makeRoom(table, nowMs, forgetMs);
        it = table.emplace(key, Entry{0, 0, nowMs, 0}).first;
    }
    return it->second;
}

void LoginThrottle::fail(Table& table, const Backoff& backoff, const std::string& key, std::int64_t nowMs)
{
    Entry& e = entry(table, key, nowMs, policy_.forgetAfterMs);
    e.failures += 1;
    e.lastFailureMs = nowMs;
    const int over = e.failures - backoff.freeFailures;
    if (over > 0) {
        std::int64_t delay = backoff.firstDelayMs;
        // Example with 3 free failures and 2000 ms: the 4th failure blocks 2000 ms, the 5th 4000,
        // the 6th 8000. Doubling stops once the ceiling is reached, which also keeps large counts
        // from overflowing.
        for (int i = 1; i < over && delay < backoff.maxDelayMs; ++i)
            delay *= 2;
        e.blockedUntilMs = nowMs + std::min(delay, backoff.maxDelayMs);
    }
}

void LoginThrottle::makeRoom(Table& table, std::int64_t nowMs, std::int64_t forgetMs)
{
    for (auto it = table.begin(); it != table.end();) {
        if (nowMs - it->second.lastFailureMs >= forgetMs)
            it = table.erase(it);
        else
            ++it;
    }
    // Stale keys are swept first; only if the table is still full is a recent key sacrificed.
    if (table.size() < policy_.capacity)
        return;
    // Still full of recent keys: forget the quietest one rather than grow without bound.
    const auto oldest = std::min_element(table.begin(), table.end(), [](const auto& a, const auto& b) {
        return a.second.lastFailureMs < b.second.lastFailureMs;
    });
    table.erase(oldest);
}

} // namespace merchantd
