// The day's workbook on disk: written whole under its name or not at all, an older file of the name
// replaced in one step, a clear message when the folder cannot take it. What the sheet holds is read
// back with openpyxl from the real program (tests/e2e/test_daybooks.py).
#include "app/dayexport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

std::vector<BillInfo> someBills(int count)
{
    std::vector<BillInfo> bills;
    for (int i = 1; i <= count; ++i) {
        BillInfo bill;
        bill.id = i;
        bill.amount = i * 10.5;
        bill.broadItemNum = 1;
        bill.broadQuantity = 2;
        bill.broadClerkName = "小王";
        bill.createdTime = "2026-12-10 10:00:0" + std::to_string(i % 10);
        bill.broadTakePays.push_back(TakePayInfo{"K20-001", "黑色", "38", 5.25, 2, 10.5});
        bills.push_back(bill);
    }
    return bills;
}

} // namespace

class TestDayExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileName_namesTheDay();
    void write_data();
    void write();
    void write_missingFolder_clearMessageNoFile();
};

void TestDayExport::fileName_namesTheDay()
{
    QCOMPARE(DayExport::fileName(QDate(2026, 12, 4)), QStringLiteral("收款明细-2026-12-04.xlsx"));
}

void TestDayExport::write_data()
{
    QTest::addColumn<int>("bills");
    QTest::addColumn<bool>("olderFile");

    QTest::newRow("a day") << 12 << false;
    QTest::newRow("no bills") << 0 << false;
    QTest::newRow("over an older export") << 3 << true;
}

void TestDayExport::write()
{
    QFETCH(int, bills);
    QFETCH(bool, olderFile);

    QTemporaryDir dir;
    const QString path = dir.filePath(DayExport::fileName(QDate(2026, 12, 10)));
    if (olderFile) {
        QFile older(path);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("an older export");
    }
    const DayExport::Result result = DayExport::write(path, QDate(2026, 12, 10), someBills(bills));
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.error.isEmpty());
    // Only the workbook is left in the folder, no temporary part of it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
    QFile book(path);
    QVERIFY(book.open(QIODevice::ReadOnly));
    // An .xlsx is a zip archive: it starts with a local file header.
    QCOMPARE(book.read(4), QByteArray("PK\x03\x04", 4));
    QVERIFY(book.permissions() & QFileDevice::ReadOther);
}

void TestDayExport::write_missingFolder_clearMessageNoFile()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("gone"));
    const DayExport::Result result =
        DayExport::write(folder + QStringLiteral("/x.xlsx"), QDate(2026, 12, 10), someBills(2));
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(QDir::toNativeSeparators(folder)), qPrintable(result.error));
    QVERIFY(!QFileInfo::exists(folder));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

QTEST_GUILESS_MAIN(TestDayExport)
#include "tst_dayexport.moc"
