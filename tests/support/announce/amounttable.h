#pragma once

// Amounts as the announcement texts write them (six significant digits, no exponent), shared by
// the tests of the texts themselves and of the tick that shows and speaks them. Call from a
// _data() function; the rows carry an "amount" (double) and the written form in `textColumn`.
// A payment of 0 is never announced (the feed drops it), so the tick's tests leave that row out.

#include <QString>
#include <QtTest>

inline void addAnnouncedAmountRows(const char* textColumn, bool withZero = true)
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>(textColumn);
    QTest::newRow("12.5") << 12.5 << "12.5";
    QTest::newRow("100") << 100.0 << "100";
    QTest::newRow("0.01") << 0.01 << "0.01";
    QTest::newRow("1234.567") << 1234.567 << "1234.57";
    QTest::newRow("123456.78") << 123456.78 << "123456.78";
    QTest::newRow("1500000") << 1500000.0 << "1500000";
    QTest::newRow("0.5") << 0.5 << "0.5";
    if (withZero) {
        QTest::newRow("0") << 0.0 << "0";
    }
}
