#pragma once

// Demo data: a shoe shop's merchant, its cashier account, a week of bills, and a simulator that
// keeps payments coming while the desktop program listens.

#include "merchantd/store.h"

#include <QDateTime>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace merchantd {

// Makes plausible bills: article numbers, colours, sizes, prices.
class BillMaker final
{
public:
    explicit BillMaker(unsigned seed);
    NewBill random(const QDateTime& at);
    // One line whose pieces add up to exactly `cents`.
    NewBill forAmount(std::int64_t cents, const QDateTime& at);

private:
    int pick(int lo, int hi); // inclusive
    BillLine line();
    std::string clerk();

    std::mt19937 rng_;
};

std::string timeText(const QDateTime& at);

struct DemoOptions
{
    std::string brand = "Kelo鞋业";
    std::string user = "demo";
    std::string password = "demo123";
    std::string realname = "演示收银员";
    int days = 7;       // today and the six days before
    int iterations = 0; // password hash cost; 0 for the default
};

// Seeds an empty database (merchant, account, bills of `days` days up to `now`) and makes sure the
// demo account exists in a database seeded before. The demo account's id, or 0 on failure.
std::int64_t seedDemo(Store& store, const DemoOptions& options, const QDateTime& now, std::string* message,
                      bool* created = nullptr);

// Adds a random payment for one account every `intervalSeconds` until stopped.
class Simulator final
{
public:
    using Log = std::function<void(const std::string&)>;
    Simulator(Store& store, std::int64_t accountId, int intervalSeconds, Log log);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    void start();
    void stop();

private:
    void loop();

    Store& store_;
    std::int64_t accountId_;
    int intervalSeconds_;
    Log log_;
    BillMaker maker_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace merchantd
