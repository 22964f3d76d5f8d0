// The announcement queue alone: the order payments are said in, none twice, the replay after the
// payments waiting, the days remembered for the popup (bounded), and what an ended session keeps
// for the next login with the same account.
#include "app/announcementqueue.h"

#include <QSignalSpy>
#include <QtTest>

#include <string>
#include <vector>

Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(std::vector<std::vector<int>>)

namespace {

// Builds a payment for user 1 whose amount follows from its id (id 4 gives 6.0). The created time
// defaults to one fixed moment, so only tests that check remembered days pass a time of their own.
BroadInfo payment(int id, const char* createdTime = "2026-12-04 10:00:00")
{
    BroadInfo info;
    info.id = id;
    info.userId = 1;
    info.amount = id * 1.5;
    info.createdTime = createdTime;
    return info;
}

// One payment per id, in the order given, each with the default time, so a batch reaches enqueue()
// in exactly the order of the ids.
std::vector<BroadInfo> batch(const std::vector<int>& ids)
{
    std::vector<BroadInfo> payments;
    for (int id : ids) {
        payments.push_back(payment(id));
    }
    return payments;
}

// Ids in the order takeNext() gives them, each with the count waiting behind it.
std::vector<std::pair<int, int>> drain(AnnouncementQueue& queue)
{
    std::vector<std::pair<int, int>> said;
    // takeNext() returns an empty optional once nothing is left to say. drain() never calls
    // announced(), so what it takes is not made replayable.
    while (const std::optional<AnnouncementQueue::Next> next = queue.takeNext()) {
        said.emplace_back(next->payment.id, next->waitingBehind);
    }
    return said;
}

// Drops the waiting counts for comparisons that check only the order.
std::vector<int> idsOf(const std::vector<std::pair<int, int>>& said)
{
    std::vector<int> ids;
    for (const auto& [id, behind] : said) {
        ids.push_back(id);
    }
    return ids;
}

} // namespace

class TestAnnouncementQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void order_earlierBatchFirstLastElementFirst_data();
    void order_earlierBatchFirstLastElementFirst();
    void repeats_neverQueuedTwice_data();
    void repeats_neverQueuedTwice();
    void markSeen_countsWithoutQueueing();
    void replay_afterWaitingPaymentsOnlyOnceAnnounced();
    void replayable_signalledOnChangeOnly();
    void days_rememberedBoundedAndCleared();
    void keptFeed_resumesForSameAccountOnly_data();
    void keptFeed_resumesForSameAccountOnly();
    void keptFeed_survivesClearNotForget();
};

// Expected order: within a batch the last element is said first, and an earlier batch is said
// before a later one. So {{1,2},{3,4}} gives 2,1,4,3, and an empty batch adds nothing.
void TestAnnouncementQueue::order_earlierBatchFirstLastElementFirst_data()
{
    QTest::addColumn<std::vector<std::vector<int>>>("batches");
    QTest::addColumn<std::vector<int>>("said");

    QTest::newRow("one payment") << std::vector<std::vector<int>>{{7}} << std::vector<int>{7};
    QTest::newRow("one batch, last element first")
        << std::vector<std::vector<int>>{{1, 2, 3}} << std::vector<int>{3, 2, 1};
    QTest::newRow("two batches, the earlier first")
        << std::vector<std::vector<int>>{{1, 2}, {3, 4}} << std::vector<int>{2, 1, 4, 3};
    QTest::newRow("an empty batch between")
        << std::vector<std::vector<int>>{{1}, {}, {2}} << std::vector<int>{1, 2};
}

void TestAnnouncementQueue::order_earlierBatchFirstLastElementFirst()
{
    QFETCH(std::vector<std::vector<int>>, batches);
    QFETCH(std::vector<int>, said);
    AnnouncementQueue queue;
    for (const std::vector<int>& ids : batches) {
        queue.enqueue(batch(ids));
    }
    // Before anything is taken, payments() holds every queued payment, so its size equals the
    // number about to be said.
    QCOMPARE(queue.payments().size(), said.size());
    const std::vector<std::pair<int, int>> taken = drain(queue);
    QCOMPARE(idsOf(taken), said);
    // The form of each sentence follows from the payments still waiting behind it.
    for (size_t i = 0; i < taken.size(); ++i) {
        // waitingBehind counts down to zero: with three payments said, the first has 2 behind it,
        // then 1, then 0.
        QCOMPARE(taken[i].second, static_cast<int>(said.size() - i - 1));
    }
    QVERIFY(!queue.hasWork());
    QVERIFY(!queue.paymentsWaiting());
}

void TestAnnouncementQueue::repeats_neverQueuedTwice_data()
{
    QTest::addColumn<std::vector<int>>("first");
    QTest::addColumn<bool>("announceFirst");
    QTest::addColumn<std::vector<int>>("second");
    QTest::addColumn<std::vector<int>>("said");

    // Payment 2 still waits from the first batch, so the second batch adds only 3, which is said
    // after 2 and 1.
    QTest::newRow("still waiting") << std::vector<int>{1, 2} << false << std::vector<int>{2, 3}
                                   << std::vector<int>{2, 1, 3};
    QTest::newRow("already announced")
        << std::vector<int>{1, 2} << true << std::vector<int>{1, 2, 3} << std::vector<int>{3};
    QTest::newRow("twice in one batch")
        << std::vector<int>{} << false << std::vector<int>{5, 5} << std::vector<int>{5};
    // Without an id a payment cannot be recognised again: it is never taken for a repeat.
    QTest::newRow("no id") << std::vector<int>{0} << true << std::vector<int>{0, 0} << std::vector<int>{0, 0};
}

void TestAnnouncementQueue::repeats_neverQueuedTwice()
{
    QFETCH(std::vector<int>, first);
    QFETCH(bool, announceFirst);
    QFETCH(std::vector<int>, second);
    QFETCH(std::vector<int>, said);
    AnnouncementQueue queue;
    queue.enqueue(batch(first));
    // Takes each payment of the first batch and hands it to announced(), so those ids count as
    // already said when the second batch arrives.
    if (announceFirst) {
        while (const std::optional<AnnouncementQueue::Next> next = queue.takeNext()) {
            queue.announced(next->payment);
        }
    }
    queue.enqueue(batch(second));
    QCOMPARE(idsOf(drain(queue)), said);
}

// The closed hours are told in one sentence: their payments are counted, never queued, and never
// announced one by one later.
void TestAnnouncementQueue::markSeen_countsWithoutQueueing()
{
    AnnouncementQueue queue;
    queue.enqueue(batch({1}));
    // markSeen() returns the payments it had not known, in their order. Repeats are dropped but id
    // 0 is kept each time: against the queued 1, {1,2,3,2,0,0} gives 2,3,0,0.
    const std::vector<BroadInfo> fresh = queue.markSeen(batch({1, 2, 3, 2, 0, 0}));
    std::vector<int> ids;
    for (const BroadInfo& info : fresh) {
        ids.push_back(info.id);
    }
    QCOMPARE(ids, (std::vector<int>{2, 3, 0, 0}));
    // Only the payment enqueued before remains queued; markSeen() added none of its payments.
    QCOMPARE(queue.payments().size(), size_t(1));
    QVERIFY(!queue.dayOf(2).isValid());
    queue.enqueue(batch({2, 3, 4}));
    // Ids 2 and 3 were marked seen, so the later batch adds only 4, which is said after the
    // waiting 1.
    QCOMPARE(idsOf(drain(queue)), (std::vector<int>{1, 4}));
}

void TestAnnouncementQueue::replay_afterWaitingPaymentsOnlyOnceAnnounced()
{
    AnnouncementQueue queue;
    QVERIFY(!queue.requestReplay());
    QVERIFY(!queue.hasWork());

    queue.enqueue(batch({1, 2}));
    const std::optional<AnnouncementQueue::Next> first = queue.takeNext();
    // The batch is said last element first, so this is payment 2. Payment 1 stays waiting.
    QVERIFY(first && !first->replay);
    // Taken, not yet handed to the voice: nothing to say again.
    QVERIFY(!queue.canReplay());
    QVERIFY(!queue.requestReplay());
    queue.announced(first->payment);
    QVERIFY(queue.canReplay());

    // Once a payment has been announced a replay is accepted. The waiting payment 1 still comes
    // first, and then the announced 2 is given again, flagged as a replay, with nothing behind it.
    QVERIFY(queue.requestReplay());
    const std::optional<AnnouncementQueue::Next> waiting = queue.takeNext();
    QVERIFY(waiting && !waiting->replay);
    QCOMPARE(waiting->payment.id, 1);
    const std::optional<AnnouncementQueue::Next> again = queue.takeNext();
    QVERIFY(again && again->replay);
    QCOMPARE(again->payment.id, 2);
    QCOMPARE(again->waitingBehind, 0);
    // Said once: the replay asked for is over, the payment stays replayable.
    QVERIFY(!queue.takeNext());
    QVERIFY(queue.canReplay());

    queue.requestReplay();
    // A pending replay alone makes hasWork() true while paymentsWaiting() stays false. clear()
    // then drops both the replay and what could be replayed.
    QVERIFY(queue.hasWork());
    QVERIFY(!queue.paymentsWaiting());
    queue.clear();
    QVERIFY(!queue.hasWork());
    QVERIFY(!queue.canReplay());
}

void TestAnnouncementQueue::replayable_signalledOnChangeOnly()
{
    AnnouncementQueue queue;
    QSignalSpy changes(&queue, &AnnouncementQueue::replayableChanged);
    // Clearing a queue that has nothing replayable emits no signal.
    queue.clear();
    QCOMPARE(changes.count(), 0);
    queue.announced(payment(1));
    queue.announced(payment(2));
    // The second announced() leaves the queue replayable, so it emits nothing; the signal fires
    // only when the state changes.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(0).toBool(), true);
    queue.clear();
    queue.clear();
    QCOMPARE(changes.count(), 2);
    QCOMPARE(changes.at(1).at(0).toBool(), false);
}

void TestAnnouncementQueue::days_rememberedBoundedAndCleared()
{
    AnnouncementQueue queue;
    // A day is remembered only for a nonzero id whose time parses. The garbled time and id 0 leave
    // nothing.
    queue.enqueue(
        {payment(1, "2026-12-03 23:59:59"), payment(2, "garbled"), payment(0, "2026-12-03 10:00:00")});
    QCOMPARE(queue.dayOf(1), QDate(2026, 12, 3));
    QVERIFY(!queue.dayOf(2).isValid());
    QVERIFY(!queue.dayOf(0).isValid());

    // The oldest go first once more than the bound are known.
    std::vector<BroadInfo> many;
    // Enqueues exactly rememberedDays more payments. Together with id 1 that is one more than the
    // bound, so the oldest, id 1, is dropped, while the first and last of the new ones stay.
    for (int id = 100; id < 100 + static_cast<int>(AnnouncementQueue::rememberedDays); ++id) {
        many.push_back(payment(id, "2026-12-04 08:00:00"));
    }
    queue.enqueue(many);
    QVERIFY(!queue.dayOf(1).isValid());
    QCOMPARE(queue.dayOf(100), QDate(2026, 12, 4));
    QCOMPARE(queue.dayOf(99 + static_cast<int>(AnnouncementQueue::rememberedDays)), QDate(2026, 12, 4));

    queue.clear();
    QVERIFY(!queue.dayOf(100).isValid());
}

void TestAnnouncementQueue::keptFeed_resumesForSameAccountOnly_data()
{
    QTest::addColumn<int>("userId");
    QTest::addColumn<QString>("username");
    QTest::addColumn<bool>("resumed");

    // A kept session resumes only when both the id and the name match the account that was kept.
    QTest::newRow("same account") << 5 << QStringLiteral("bob") << true;
    QTest::newRow("another id") << 6 << QStringLiteral("bob") << false;
    QTest::newRow("another name") << 5 << QStringLiteral("alice") << false;
}

void TestAnnouncementQueue::keptFeed_resumesForSameAccountOnly()
{
    QFETCH(int, userId);
    QFETCH(QString, username);
    QFETCH(bool, resumed);
    AnnouncementQueue queue;
    queue.enqueue(batch({1, 2, 3}));
    // Payment 3 is taken and announced, leaving 2 and 1 waiting. keep() then sets those two aside
    // with cursor 42, so nothing is left waiting.
    queue.announced(queue.takeNext()->payment);
    queue.keep(5, "bob", 42);
    QVERIFY(!queue.paymentsWaiting());
    // Set aside, not seen in the meantime.
    queue.enqueue(batch({1}));
    QCOMPARE(idsOf(drain(queue)), std::vector<int>{1});

    const std::optional<int> cursor = queue.resume(userId, username.toStdString());
    QCOMPARE(cursor.has_value(), resumed);
    if (resumed) {
        QCOMPARE(*cursor, 42);
    }
    // The payments not yet announced come back, and none already seen is queued again.
    queue.enqueue(batch({3, 4}));
    // On a match the kept 2 and 1 come back, and the announced 3 stays known, so only 4 is added.
    // For another account nothing returns and 3 is queued again, giving the usual 4,3.
    QCOMPARE(idsOf(drain(queue)), resumed ? (std::vector<int>{2, 1, 4}) : (std::vector<int>{4, 3}));
    // Resumed once at most.
    QVERIFY(!queue.resume(5, "bob"));
}

void TestAnnouncementQueue::keptFeed_survivesClearNotForget()
{
    AnnouncementQueue queue;
    queue.enqueue(batch({1}));
    queue.keep(5, "bob", 42);
    queue.clear();
    // clear() leaves the kept session in place: resuming afterwards still yields cursor 42 and
    // brings back the waiting payment 1.
    QCOMPARE(queue.resume(5, "bob").value_or(-1), 42);
    QCOMPARE(queue.payments().size(), size_t(1));

    queue.keep(5, "bob", 43);
    // forgetKept() drops the session, so a later resume with the same account finds nothing.
    queue.forgetKept();
    QVERIFY(!queue.resume(5, "bob"));
    QVERIFY(!queue.paymentsWaiting());
}

QTEST_GUILESS_MAIN(TestAnnouncementQueue)
#include "tst_announcementqueue.moc"
