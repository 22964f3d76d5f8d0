/*
 * Holds a session's payments to announce in a list: each enqueue() batch is spliced at the front
 * and takeNext() pops the back. enqueue() and markSeen() share one seen set, so no id passes
 * twice. It also keeps the last announced payment for replay and a bounded map from id to day.
 * keep() moves the queue and seen set into a KeptFeed, and resume() hands them back only to the
 * same user id and name; clear() leaves the kept feed alone.
 */
#include "announcementqueue.h"

#include <QDebug>
#include <QString>

#include <utility>

AnnouncementQueue::AnnouncementQueue(QObject* parent) : QObject(parent) {}

AnnouncementQueue::~AnnouncementQueue() = default;

void AnnouncementQueue::enqueue(const std::vector<BroadInfo>& payments)
{
    std::list<BroadInfo> batch;
    for (const BroadInfo& payment : payments) {
        // A payment without an id cannot be recognised again, so it is never taken for a repeat.
        if (payment.id != 0 && seen.contains(payment.id)) {
            qDebug() << "payment already queued or announced:" << payment.id;
            continue;
        }
        seen.insert(payment.id);
        rememberDay(payment);
        batch.push_back(payment);
    }
    // takeNext() takes from the back: a new batch goes in front so that earlier batches finish
    // first, and within the batch the last element is announced first.
    broads.splice(broads.begin(), batch);
}

std::vector<BroadInfo> AnnouncementQueue::markSeen(const std::vector<BroadInfo>& payments)
{
    std::vector<BroadInfo> fresh;
    for (const BroadInfo& payment : payments) {
        if (payment.id != 0 && seen.contains(payment.id)) {
            continue;
        }
        seen.insert(payment.id);
        fresh.push_back(payment);
    }
    return fresh;
}

// The popup shows the payment long after the poll that brought it, maybe on the next day.
void AnnouncementQueue::rememberDay(const BroadInfo& payment)
{
    // The first ten characters of createdTime, its yyyy-MM-dd part, give the day; an unparsable
    // time leaves no day.
    const QDate day = QDate::fromString(QString::fromStdString(payment.createdTime).left(10), Qt::ISODate);
    if (payment.id == 0 || !day.isValid() || paymentDays.contains(payment.id)) {
        return;
    }
    paymentDays.insert(payment.id, day);
    paymentDayOrder.push_back(payment.id);
    // Eviction is in insertion order: the 1001st day remembered drops the earliest inserted id,
    // however recently it was looked up.
    if (paymentDayOrder.size() > rememberedDays) {
        paymentDays.remove(paymentDayOrder.front());
        paymentDayOrder.pop_front();
    }
}

std::optional<AnnouncementQueue::Next> AnnouncementQueue::takeNext()
{
    // A replay runs only once the queue is empty, so it waits behind payments still queued.
    if (broads.empty()) {
        if (!replayWaiting) {
            return std::nullopt;
        }
        Next next{*replayWaiting, 0, true};
        replayWaiting.reset();
        return next;
    }
    Next next{broads.back(), 0, false};
    broads.pop_back();
    // Counted after the pop: with three queued, the first take reports two waiting behind.
    next.waitingBehind = static_cast<int>(broads.size());
    return next;
}

void AnnouncementQueue::announced(const BroadInfo& payment)
{
    setLastAnnounced(payment);
}

bool AnnouncementQueue::requestReplay()
{
    if (!lastAnnounced) {
        return false;
    }
    // Asking again before the replay runs just overwrites the single pending replay.
    replayWaiting = lastAnnounced;
    return true;
}

void AnnouncementQueue::setLastAnnounced(std::optional<BroadInfo> payment)
{
    const bool had = lastAnnounced.has_value();
    lastAnnounced = std::move(payment);
    // The signal fires only when replay availability flips, not on every announcement.
    if (had != lastAnnounced.has_value()) {
        Q_EMIT replayableChanged(lastAnnounced.has_value());
    }
}

void AnnouncementQueue::clear()
{
    broads.clear();
    seen.clear();
    replayWaiting.reset();
    paymentDays.clear();
    paymentDayOrder.clear();
    setLastAnnounced(std::nullopt);
}

void AnnouncementQueue::keep(int userId, const std::string& username, int serviceId)
{
    kept = std::make_unique<KeptFeed>();
    kept->userId = userId;
    kept->username = username;
    kept->serviceId = serviceId;
    kept->queue = std::move(broads);
    kept->seen = std::move(seen);
    // Cleared after the moves so the moved-from containers are known to be empty.
    broads.clear();
    seen.clear();
}

std::optional<int> AnnouncementQueue::resume(int userId, const std::string& username)
{
    // The kept feed is taken out first, so it is gone whichever branch returns.
    const std::unique_ptr<KeptFeed> feed = std::move(kept);
    broads.clear();
    seen.clear();
    // A different account, or none kept, starts empty and discards what was kept.
    if (!feed || feed->userId != userId || feed->username != username) {
        return std::nullopt;
    }
    broads = std::move(feed->queue);
    seen = std::move(feed->seen);
    return feed->serviceId;
}

void AnnouncementQueue::forgetKept()
{
    kept.reset();
}
