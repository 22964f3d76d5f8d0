/*
 * Tests the plain record types from common.h: fresh objects have zero numbers and empty strings,
 * copies carry every field, and the destructors of UserInfo and BroadInfo each log a "release
 * <type>" message. BillInfo and TakePayInfo log nothing. A capturing message handler installed in
 * init collects every message into a shared list, and cleanup puts the previous handler back. The
 * tests then count messages to find out exactly when objects were destroyed.
 */
#include "core/common.h"

#include <QStringList>
#include <QtTest>

#include <list>
#include <memory>
#include <vector>

namespace {

// The list is a namespace-level variable because qInstallMessageHandler takes a plain function
// pointer, so capture cannot hold state of its own.
QStringList captured;

void capture(QtMsgType, const QMessageLogContext&, const QString& message)
{
    captured << message;
}

int releases(const char* text)
{
    // Only exact matches count, so other messages in the list do not change the result.
    return captured.count(QString::fromLatin1(text));
}

} // namespace

class TestRecords final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void freshRecords_haveZeroNumbersAndEmptyTexts();
    void broadInfo_reportsEveryDestroyedObject();
    void userInfo_reportsReleaseWhenLastOwnerDrops();
    void records_copyEveryField();

private:
    QtMessageHandler previous = nullptr;
};

void TestRecords::init()
{
    captured.clear();
    // qInstallMessageHandler returns the handler it replaces, which is kept so cleanup can
    // reinstall it.
    previous = qInstallMessageHandler(capture);
}

void TestRecords::cleanup()
{
    qInstallMessageHandler(previous);
}

void TestRecords::freshRecords_haveZeroNumbersAndEmptyTexts()
{
    {
        // The inner braces end every object's lifetime before captured is checked. BroadInfo is
        // declared without braces, so its zeros must come from the type itself rather than from
        // value-initialisation.
        const BillInfo bill{};
        QCOMPARE(bill.id, 0);
        QCOMPARE(bill.amount, 0.0);
        QCOMPARE(bill.broadItemNum, 0);
        QCOMPARE(bill.broadQuantity, 0);
        QVERIFY(bill.broadClerkName.empty());
        QVERIFY(bill.createdTime.empty());
        QVERIFY(bill.broadTakePays.empty());

        const TakePayInfo line{};
        QVERIFY(line.artNo.empty() && line.color.empty() && line.size.empty());
        QCOMPARE(line.price, 0.0);
        QCOMPARE(line.quantity, 0);
        QCOMPARE(line.amount, 0.0);

        const BroadInfo broad;
        QCOMPARE(broad.id, 0);
        QCOMPARE(broad.userId, 0);
        QCOMPARE(broad.amount, 0.0);
        QCOMPARE(broad.balance, 0.0);
        QVERIFY(broad.createdTime.empty());

        // Locals are destroyed in reverse order, so user, declared last, logs before broad; that
        // is why "release UserInfo" comes first in the expected list.
        const auto user = std::make_shared<UserInfo>();
        QCOMPARE(user->id, 0);
        QCOMPARE(user->outId, 0);
        QCOMPARE(user->outPlatform, 0);
        QCOMPARE(user->serviceId, 0);
        QVERIFY(user->userType.empty() && user->username.empty() && user->realname.empty());
        QVERIFY(user->qq.empty() && user->email.empty() && user->mobile.empty());
        QVERIFY(user->platform.empty() && user->token.empty());
    }
    // Bills and detail lines say nothing when they go.
    QCOMPARE(captured, QStringList({"release UserInfo", "release BroadInfo"}));
}

// Counts trace each destruction: the pushed temporary (1), the list element removed by pop_back
// (2), taken leaving its scope (3), the temporary assigned to paid (4), and finally the remaining
// list element and paid (6). Six messages in total show that copies log nothing else.
void TestRecords::broadInfo_reportsEveryDestroyedObject()
{
    {
        std::list<BroadInfo> queue;
        BroadInfo paid;
        paid.id = 7;
        paid.amount = 12.5;

        queue.push_back(BroadInfo{}); // the temporary goes at once
        QCOMPARE(releases("release BroadInfo"), 1);

        queue.push_back(paid); // a copy: the original stays
        QCOMPARE(releases("release BroadInfo"), 1);
        QCOMPARE(queue.back().amount, 12.5);

        {
            const BroadInfo taken = queue.back();
            queue.pop_back();
            QCOMPARE(releases("release BroadInfo"), 2);
            QCOMPARE(taken.id, 7);
        }
        QCOMPARE(releases("release BroadInfo"), 3);

        paid = BroadInfo{}; // assignment from a temporary
        QCOMPARE(releases("release BroadInfo"), 4);
        QCOMPARE(paid.id, 0);
    }
    // What was left: the queue's first entry and paid.
    QCOMPARE(releases("release BroadInfo"), 6);
    QCOMPARE(captured.size(), 6);
}

void TestRecords::userInfo_reportsReleaseWhenLastOwnerDrops()
{
    // The message is tied to the last shared_ptr owner rather than to reset. first.reset() leaves
    // session owning "t1", so nothing logs. Replacing session drops the last owner of "t1" (count
    // 1). session.reset() leaves second owning "t2", so the count stays 1, and second.reset()
    // brings it to 2.
    auto first = std::make_shared<UserInfo>();
    first->token = "t1";
    std::shared_ptr<UserInfo> session = first; // the controller's copy

    first.reset();
    QCOMPARE(releases("release UserInfo"), 0);
    QCOMPARE(session->token, std::string("t1"));

    auto second = std::make_shared<UserInfo>();
    second->token = "t2";
    session = second; // a new login replaces the session
    QCOMPARE(releases("release UserInfo"), 1);

    session.reset();
    QCOMPARE(releases("release UserInfo"), 1);
    second.reset();
    QCOMPARE(releases("release UserInfo"), 2);
    QCOMPARE(captured, QStringList({"release UserInfo", "release UserInfo"}));
}

void TestRecords::records_copyEveryField()
{
    BillInfo bill;
    bill.id = 3;
    bill.amount = 99.9;
    bill.broadItemNum = 2;
    bill.broadQuantity = 5;
    bill.broadClerkName = "王芳";
    bill.createdTime = "2026-12-04 10:00:00";
    TakePayInfo line;
    line.artNo = "A-1";
    line.color = "红";
    line.size = "38";
    line.price = 19.98;
    line.quantity = 5;
    line.amount = 99.9;
    bill.broadTakePays.push_back(line);

    // Copying a bill duplicates its nested detail vector and strings. The initializer list's
    // temporary copies are already destroyed at the empty-list check, which shows BillInfo and
    // TakePayInfo destructors log nothing.
    const std::vector<BillInfo> page{bill, bill};
    const BillInfo& copy = page.back();
    QCOMPARE(copy.id, 3);
    QCOMPARE(copy.broadClerkName, std::string("王芳"));
    QCOMPARE(copy.broadTakePays.size(), std::size_t(1));
    QCOMPARE(copy.broadTakePays.front().color, std::string("红"));
    QCOMPARE(copy.broadTakePays.front().amount, 99.9);
    QVERIFY(captured.isEmpty());
}

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
