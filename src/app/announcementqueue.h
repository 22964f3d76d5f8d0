#pragma once

#include "core/common.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QSet>

#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The payments of a session waiting to be announced, in the order they came: none is announced
// twice, the last one announced can be said again (replay), and the day of each payment queued
// lately is known for the popup's "查看明细". The controller decides when to speak; this holds
// what is said next.
class AnnouncementQueue final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AnnouncementQueue)

public:
    // The next sentence: a payment and how many wait behind it (its form and pace follow from
    // that), or a replay, said in full.
    struct Next
    {
        BroadInfo payment;
        int waitingBehind = 0;
        bool replay = false;
    };

    // How many payments' days are remembered for the popup (the oldest go first).
    static constexpr size_t rememberedDays = 1000;

    explicit AnnouncementQueue(QObject* parent = nullptr);
    ~AnnouncementQueue() override;

    // Queues the payments not seen in this session; within a batch the last element goes first,
    // and earlier batches finish before it.
    void enqueue(const std::vector<BroadInfo>& payments);
    // Counts the payments as seen without queueing them (the closed hours are told in one
    // sentence); returns those not seen before.
    std::vector<BroadInfo> markSeen(const std::vector<BroadInfo>& payments);

    // Payments wait, or a replay does.
    bool hasWork() const { return !broads.empty() || replayWaiting.has_value(); }
    bool paymentsWaiting() const { return !broads.empty(); }
    // Earliest payment last.
    const std::list<BroadInfo>& payments() const { return broads; }
    // The earliest payment, else the replay asked for; nothing without work. A payment taken
    // is replayable only once announced().
    std::optional<Next> takeNext();
    // The payment has been handed to the voice: replay() says it from now on.
    void announced(const BroadInfo& payment);

    bool canReplay() const { return lastAnnounced.has_value(); }
    // Asks for the last announced payment again, after the payments still waiting; false, and
    // nothing asked, before the session's first announcement.
    bool requestReplay();

    // The day of a payment queued lately (from its createdTime); invalid when unknown.
    QDate dayOf(int id) const { return paymentDays.value(id); }

    // The session ended: nothing waits, nothing is seen or replayable. What keep() set aside stays.
    void clear();
    // The session ended without renewal: its cursor, the payments not yet announced and those
    // seen are set aside for the next login with the same account; the queue is left empty.
    void keep(int userId, const std::string& username, int serviceId);
    // A login: the queue starts empty with nothing seen, or, for the account that left a kept
    // feed, with its payments and seen ids, and the kept cursor is returned. The kept feed is
    // gone either way.
    std::optional<int> resume(int userId, const std::string& username);
    // An explicit logout: a later login starts afresh.
    void forgetKept();

Q_SIGNALS:
    // canReplay() changed: true at the session's first announcement, false when it ends.
    void replayableChanged(bool available);

private:
    void rememberDay(const BroadInfo& payment);
    void setLastAnnounced(std::optional<BroadInfo> payment);

    // Each batch is put at the front, so the back holds the earliest payment.
    std::list<BroadInfo> broads;
    // Payment ids queued or announced in this session: none is announced twice.
    QSet<int> seen;
    // The payment replay() says again, and a replay asked for while others waited.
    std::optional<BroadInfo> lastAnnounced;
    std::optional<BroadInfo> replayWaiting;
    // The day of each payment queued lately (bounded).
    QHash<int, QDate> paymentDays;
    std::deque<int> paymentDayOrder;

    struct KeptFeed
    {
        int userId = 0;
        std::string username;
        int serviceId = 0;
        std::list<BroadInfo> queue;
        QSet<int> seen;
    };
    std::unique_ptr<KeptFeed> kept;
};
