// "导出" with the day still being read: the progress dialog waits for the last page, then the
// workbook is written; a folder that cannot take it gets the message and no file. The save dialog
// and the message box are the two seams (the real dialog is driven in tests/e2e/test_daybooks.py).
#include "app/daytally.h"
#include "app/manager.h"
#include "net/network.h"
#include "testhttpserver.h"
#include "ui/exportflow.h"
#include "windowfixture.h"

#include <QFileInfo>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

namespace {

// The day every query and export in this test is about.
const QDate day(2026, 3, 7);

// Fifteen bills of 2.50: ten on page 1, five on page 2.
QByteArray pageBody(int page)
{
    // Builds the query reply for page 1 or page 2 of the day.
    QByteArray content;
    // Page 1 counts down ids from 15 and page 2 from 5, so together they cover 15 to 1.
    const int first = page == 1 ? 15 : 5;
    const int count = page == 1 ? 10 : 5;
    // For page 1, with first 15 and count 10, the loop gives ids 15 down to 6; for page 2, 5 down
    // to 1.
    for (int id = first; id > first - count; --id) {
        // A comma goes before every item but the first, giving a valid JSON array.
        content += (content.isEmpty() ? "" : ",") + QByteArray(R"({"id":)") + QByteArray::number(id) +
                   R"(,"amount":2.5,"createdTime":"2026-03-07 10:00:00"})";
    }
    // Only page 2 says lastPage true, so the day is complete only after it arrives.
    return R"({"code":"0","data":{"blance":0,"brand":"K","page":{"lastPage":)" +
           QByteArray(page == 1 ? "false" : "true") + R"(,"content":[)" + content + "]}}}";
}

} // namespace

class TestExportFlow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void exportWaitsForTheLastPageThenWrites();
    void exportIntoAMissingFolder_saysWhyAndLeavesNothing();

private:
    std::unique_ptr<TestHttpServer> server;
    std::unique_ptr<TempConfig> config;
    QTemporaryDir out;
    // While true, any page other than the first is held by the server until releaseHeld.
    bool holdPageTwo = false;
};

void TestExportFlow::initTestCase()
{
    server = std::make_unique<TestHttpServer>();
    QVERIFY(server->isListening());
    server->setResponder(QStringLiteral("/api/query"), [this](const QString& target) {
        // Any pageNo other than 1 gets page 2's body.
        const int page = QUrlQuery(QUrl(target)).queryItemValue(QStringLiteral("pageNo")).toInt();
        const QByteArray body = pageBody(page == 1 ? 1 : 2);
        // Page 1 is always answered at once; later pages wait only while the flag is set.
        return page != 1 && holdPageTwo ? CannedReply::held(body) : CannedReply::ok(body);
    });
    server->setReply(QStringLiteral("/api/out"), CannedReply::ok(R"({"code":"0"})"));
    config = std::make_unique<TempConfig>(testSettings(server->baseUrl()));
    // A no-op exit keeps the process alive whatever the program does on quitting.
    Manager::instance()->setExitFunction([](int) {});
    auto user = std::make_shared<UserInfo>();
    user->token = "tok";
    Manager::instance()->login(user);
    // Waits for the requests started by login to finish before the tests run.
    QTRY_COMPARE(Network::instance()->inFlight(), 0);
}

void TestExportFlow::exportWaitsForTheLastPageThenWrites()
{
    holdPageTwo = true;
    Manager::instance()->query(day);
    // Page 1 has been answered and page 2 is held, so the tally holds 10 of the 15 bills.
    QTRY_COMPARE(server->heldCount(), 1);
    const DayTally* tally = Manager::instance()->tallyOf(day);
    QVERIFY(tally);
    QCOMPARE(tally->count(), 10);

    QWidget window;
    ExportFlow flow(&window);
    const QString path = out.filePath(QStringLiteral("day.xlsx"));
    QStringList asked;
    QStringList warnings;
    // Stands in for the save dialog: records the suggested path and answers with a file in the
    // temporary folder.
    flow.setAskPath([&](const QString& suggested) {
        asked << suggested;
        return path;
    });
    flow.setWarn([&](const QString& text) { warnings << text; });
    QSignalSpy exported(&flow, &ExportFlow::exported);
    flow.run(day);
    QCOMPARE(asked.size(), 1);
    // The suggestion ends in a file name carrying the day as yyyy-MM-dd.
    QVERIFY(asked.first().endsWith(QStringLiteral("/收款明细-2026-03-07.xlsx")));
    // run returns while the day is still incomplete, leaving the flow running behind a visible
    // progress dialog and no file yet written.
    QVERIFY(flow.running());
    QPointer<QProgressDialog> progress = flow.progressDialog();
    QVERIFY(progress);
    QVERIFY(progress->isVisible());
    QVERIFY(!QFileInfo::exists(path));

    // The flag is cleared before release, so any further page request is answered at once.
    holdPageTwo = false;
    server->releaseHeld();
    QTRY_COMPARE(exported.count(), 1);
    QCOMPARE(exported.first().first().toString(), path);
    QVERIFY(QFileInfo(path).size() > 0);
    // The held page has been read, bringing the tally to all 15 bills.
    QCOMPARE(tally->count(), 15);
    QVERIFY(!flow.running());
    // The progress dialog is deleted later, so the guarded pointer is polled until it turns null.
    QTRY_VERIFY(progress.isNull());
    QCOMPARE(warnings, QStringList());
}

void TestExportFlow::exportIntoAMissingFolder_saysWhyAndLeavesNothing()
{
    // Relies on the previous test having read the whole day; this one needs no waiting.
    QVERIFY(Manager::instance()->tallyOf(day) && Manager::instance()->tallyOf(day)->complete());
    QWidget window;
    ExportFlow flow(&window);
    const QString folder = out.filePath(QStringLiteral("gone"));
    QStringList warnings;
    // The answered path lies in a folder that does not exist.
    flow.setAskPath([&](const QString&) { return folder + QStringLiteral("/day"); });
    flow.setWarn([&](const QString& text) { warnings << text; });
    QSignalSpy exported(&flow, &ExportFlow::exported);
    flow.run(day);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(folder), qPrintable(warnings.first()));
    QCOMPARE(exported.count(), 0);
    // The failed export does not create the folder.
    QVERIFY(!QFileInfo::exists(folder));
    // With the day already complete, no progress dialog was made.
    QVERIFY(!flow.progressDialog());
}

QTEST_MAIN(TestExportFlow)
#include "tst_exportflow.moc"
