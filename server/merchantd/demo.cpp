/*
 * Builds the demo shop's data. BillMaker draws bills from fixed lists with its own generator, and
 * seedDemo creates the merchant, the account and a history of bills once. Simulator runs a thread
 * that adds one random bill per interval until it is stopped. seedDemo's history uses a fixed
 * seed, so seeding the same day again gives the same bills, while the simulator is seeded from
 * random_device.
 */
#include "merchantd/demo.h"

#include "merchantd/admin.h"
#include "merchantd/secrets.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace merchantd {

namespace {

const char* const kColours[] = {"黑色", "白色", "棕色", "米色", "酒红", "灰色", "卡其"};
const char* const kClerks[] = {"小王", "小李", "阿芳", "小陈"};
const std::int64_t kPricesCents[] = {8900, 12900, 15900, 19900, 23900, 29900, 35900};
constexpr int kOpenHour = 9;
constexpr int kCloseHour = 19; // exclusive

template<typename T, size_t N> constexpr int count(const T (&)[N])
{
    return static_cast<int>(N);
}

// Prints whole units and two-digit cents: 12900 gives "129.00".
std::string money(std::int64_t cents)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld.%02lld", static_cast<long long>(cents / 100),
                  static_cast<long long>(cents % 100));
    return buffer;
}

} // namespace

std::string timeText(const QDateTime& at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

BillMaker::BillMaker(unsigned seed) : rng_(seed) {}

int BillMaker::pick(int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(rng_);
}

std::string BillMaker::clerk()
{
    return kClerks[pick(0, count(kClerks) - 1)];
}

BillLine BillMaker::line()
{
    BillLine l;
    char artNo[16];
    // "K" then 20 to 26, a dash and three digits, for example "K23-007"; at most 7 characters,
    // well inside the buffer.
    std::snprintf(artNo, sizeof artNo, "K%d-%03d", pick(20, 26), pick(1, 999));
    l.artNo = artNo;
    l.color = kColours[pick(0, count(kColours) - 1)];
    l.size = std::to_string(pick(35, 44));
    l.priceCents = kPricesCents[pick(0, count(kPricesCents) - 1)];
    l.quantity = pick(1, 6);
    l.amountCents = l.priceCents * l.quantity;
    return l;
}

NewBill BillMaker::random(const QDateTime& at)
{
    NewBill bill;
    bill.clerkName = clerk();
    bill.createdTime = timeText(at);
    const int lines = pick(1, 4);
    for (int i = 0; i < lines; ++i)
        bill.lines.push_back(line());
    return bill;
}

NewBill BillMaker::forAmount(std::int64_t cents, const QDateTime& at)
{
    NewBill bill;
    bill.clerkName = clerk();
    bill.createdTime = timeText(at);
    BillLine l = line();
    // The quantity is drawn from the numbers 1 to 3 that divide the amount evenly, so price times
    // quantity gives back exactly `cents`. 1 always qualifies, so the list is never empty. 1500
    // gives {1, 2, 3}, and quantity 2 prices each piece at 750.
    std::vector<int> divisors;
    for (int q = 1; q <= 3; ++q) {
        if (cents % q == 0)
            divisors.push_back(q);
    }
    l.quantity = divisors[static_cast<size_t>(pick(0, static_cast<int>(divisors.size()) - 1))];
    l.priceCents = cents / l.quantity;
    l.amountCents = cents;
    bill.lines.push_back(l);
    return bill;
}

std::int64_t seedDemo(Store& store, const DemoOptions& options, const QDateTime& now, std::string* message,
                      bool* created)
{
    if (created)
        *created = false;
    std::optional<Account> existing;
    bool empty = false;
    if (!store.isEmpty(empty) || !store.accountByName(options.user, existing))
        return 0;
    // An account seeded on an earlier start is returned as it is, with its old password, and
    // *created stays false.
    if (existing) {
        if (message)
            *message = "demo data present; account " + options.user + " kept as it is";
        return existing->id;
    }
    Account account = newClerkAccount(options.user, options.realname, options.password, options.iterations);
    std::int64_t accountId = 0;
    if (account.passwordHash.empty() || !store.addMerchant(options.brand, 0, account.merchantId) ||
        !store.addAccount(account, accountId))
        return 0;
    if (created)
        *created = true;
    // A database that held data before gets the new merchant and account but no invented bills.
    if (!empty) {
        if (message)
            *message = "database not empty: demo account " + options.user + " added without history";
        return accountId;
    }
    // Bills at random shop hours, inserted in time order so that payment ids grow with time.
    BillMaker maker(20260501u);
    std::vector<QDateTime> times;
    for (int d = options.days - 1; d >= 0; --d) {
        const QDate day = now.date().addDays(-d);
        // Each day's count depends on the bills listed so far: the first day gets 8, and with 8
        // already listed the next day gets 8 + 1 = 9.
        const int bills = 8 + static_cast<int>(times.size() % 7);
        for (int i = 0; i < bills; ++i) {
            // Offsets wrap within the ten open hours: for d = 6 and i = 0, 6 × 611 = 3666 s gives
            // 10:01:06. Times after `now` are dropped, so today may get fewer bills.
            const QDateTime at(
                day, QTime(kOpenHour, 0).addSecs((i * 3571 + d * 611) % ((kCloseHour - kOpenHour) * 3600)));
            if (at <= now)
                times.push_back(at);
        }
    }
    // Days run oldest first, but the times within a day are not in order, hence the sort.
    std::sort(times.begin(), times.end());
    for (const QDateTime& at : times) {
        std::int64_t id = 0;
        if (!store.addPayment(accountId, maker.random(at), id))
            return 0;
    }
    if (message)
        *message = "demo data seeded: " + std::to_string(times.size()) + " bills over " +
                   std::to_string(options.days) + " days for " + options.brand;
    return accountId;
}

Simulator::Simulator(Store& store, std::int64_t accountId, int intervalSeconds, Log log)
    : store_(store), accountId_(accountId), intervalSeconds_(intervalSeconds), log_(std::move(log)),
      maker_(std::random_device{}())
{}

Simulator::~Simulator()
{
    stop();
}

void Simulator::start()
{
    // No thread runs when the interval is 0 or less, and a second start while running does
    // nothing.
    if (intervalSeconds_ > 0 && !thread_.joinable())
        thread_ = std::thread(&Simulator::loop, this);
}

void Simulator::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void Simulator::loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for returns true once stopping_ is set, which ends the loop; a timeout runs one
    // payment. The mutex is released around the write so stop() can set the flag meanwhile, and
    // stop() then waits in join for that write to finish.
    while (!wake_.wait_for(lock, std::chrono::seconds(intervalSeconds_), [this] { return stopping_; })) {
        lock.unlock();
        std::int64_t id = 0;
        const NewBill bill = maker_.random(QDateTime::currentDateTime());
        std::int64_t cents = 0;
        for (const BillLine& l : bill.lines)
            cents += l.amountCents;
        const bool ok = store_.addPayment(accountId_, bill, id);
        if (log_)
            log_(ok ? "simulated payment " + std::to_string(id) + " of " + money(cents)
                    : std::string("simulated payment failed"));
        lock.lock();
    }
}

} // namespace merchantd
