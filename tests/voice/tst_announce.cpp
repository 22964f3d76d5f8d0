// The amount as the cashier hears and sees it, in both announcement texts.
#include "amounttable.h"
#include "voice/announce.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// An independent reading of Chinese numerals back into fen, for the sweeps below. It accepts
// more than the program writes (一十, missing 零), so the texts themselves are checked apart.
qint64 fenOf(const QString& text)
{
    // A character's index in this string is its digit value, so indexOf gives the value and -1 for
    // any other character.
    const QString digits = QStringLiteral("零一二三四五六七八九");
    QString rest = text;
    const bool negative = rest.startsWith(QStringLiteral("负"));
    if (negative) {
        rest = rest.mid(1);
    }
    // The text splits at 点 into a whole part and a decimal part; with no 点, the whole text is read
    // as yuan.
    const int point = rest.indexOf(QStringLiteral("点"));
    const QString decimals = point < 0 ? QString() : rest.mid(point + 1);
    const QString whole = point < 0 ? rest : rest.left(point);
    // digit holds the last numeral read, section the value below 万 in the current group, wan the
    // ten-thousands and yi the hundred-millions; they are summed at the end.
    qint64 yi = 0;
    qint64 wan = 0;
    qint64 section = 0;
    qint64 digit = 0;
    for (const QChar c : whole) {
        const int value = digits.indexOf(c);
        if (value >= 0) {
            digit = value;
        } else if (c == QChar(0x5341) /* 十 */) {
            // A 十 with no digit before it counts as one ten, so 十一 reads 11 and 二十 reads 20; digit
            // is reset so that a following numeral counts as units.
            section += (digit == 0 ? 1 : digit) * 10;
            digit = 0;
        } else if (c == QChar(0x767e) /* 百 */) {
            section += digit * 100;
            digit = 0;
        } else if (c == QChar(0x5343) /* 千 */) {
            section += digit * 1000;
            digit = 0;
        } else if (c == QChar(0x4e07) /* 万 */) {
            // 万 closes a group: for 十二万三千, 十 gives section 10, 二 gives digit 2, and 万 gives wan
            // (10+2)*10000 = 120000; 三千 then adds 3000 to section, for 123000.
            wan += (section + digit) * 10000;
            section = digit = 0;
        } else if (c == QChar(0x4ebf) /* 亿 */) {
            // 亿 folds wan in as well, so in 一万亿 the wan of 10000 becomes yi 10000*100000000 =
            // 1000000000000.
            yi += (wan + section + digit) * 100000000;
            wan = section = digit = 0;
        } else {
            // Any other character makes the text unreadable, which -1 marks.
            return -1;
        }
    }
    qint64 fen = (yi + wan + section + digit) * 100;
    // More than two decimal places cannot be fen, so such a text is rejected.
    if (decimals.size() > 2) {
        return -1;
    }
    for (int i = 0; i < decimals.size(); ++i) {
        // The first decimal character counts jiao (×10) and the second counts fen; 点零五 gives 0*10
        // + 5 = 5 fen.
        fen += digits.indexOf(decimals.at(i)) * (i == 0 ? 10 : 1);
    }
    return negative ? -fen : fen;
}

// What every reading must respect, whatever the amount.
QString ruleBroken(const QString& text)
{
    // Each check returns a short label naming the rule it breaks, so sweep failures say why; an
    // empty string means every rule holds.
    if (text.contains(QStringLiteral("两"))) {
        return QStringLiteral("两");
    }
    if (text.contains(QStringLiteral("零零"))) {
        return QStringLiteral("two zeros in a row");
    }
    // A leading 一十 is forbidden with or without the 负 sign, while 一十 inside a number (一百一十) is
    // allowed.
    if (text.startsWith(QStringLiteral("一十")) || text.startsWith(QStringLiteral("负一十"))) {
        return QStringLiteral("一十 at the start");
    }
    const int point = text.indexOf(QStringLiteral("点"));
    const QString whole = point < 0 ? text : text.left(point);
    // A whole part longer than one character must not end in 零; a lone 零 for zero is allowed.
    if (whole.size() > 1 && whole.endsWith(QStringLiteral("零"))) {
        return QStringLiteral("trailing 零");
    }
    // The decimals must not end in 零, and 点 must not be the last character, so neither 零点五零 nor 一点
    // passes.
    if (point >= 0 && (text.endsWith(QStringLiteral("零")) || point == text.size() - 1)) {
        return QStringLiteral("trailing decimal zero");
    }
    return QString();
}

} // namespace

class TestAnnounce final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatAmount_data()
    {
        // The rows added below use the amount and expected columns that this shared call sets up.
        addAnnouncedAmountRows("expected");
        QTest::newRow("2000000") << 2000000.0 << "2000000";
        QTest::newRow("88") << 88.0 << "88";
        // In double, 0.1 + 0.2 is slightly above 0.3, yet the text must still read 0.3.
        QTest::newRow("tenths sum") << 0.1 + 0.2 << "0.3";
        // 19.999 rounds to 2000 fen and is written 20, with no trailing decimal zeros.
        QTest::newRow("rounds up") << 19.999 << "20";
        QTest::newRow("below a fen") << 0.001 << "0";
        QTest::newRow("0.00001") << 0.00001 << "0";
        QTest::newRow("negative") << -12.5 << "-12.5";
        // Rounded to zero fen, a negative amount loses its minus sign.
        QTest::newRow("negative below a fen") << -0.001 << "0";
        QTest::newRow("1e20") << 1e20 << "100000000000000000000";
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "0";
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << "0";
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << "0";
    }

    void formatAmount()
    {
        QFETCH(double, amount);
        QFETCH(QString, expected);
        QCOMPARE(::formatAmount(amount), expected);
        QVERIFY(!::formatAmount(amount).contains(QLatin1Char('e')));
    }

    void hugeAmount_isWrittenInFull()
    {
        const QString text = ::formatAmount(std::numeric_limits<double>::max());
        // The largest double has 309 integer digits, and its text must begin with that double's
        // significant digits.
        QCOMPARE(text.size(), 309);
        QVERIFY(text.startsWith(QLatin1String("17976931348623157")));
    }

    // QtTest looks for a slot named after the test plus _data, so this one simply reuses the
    // formatAmount rows.
    void bothTexts_carryTheAmount_data() { formatAmount_data(); }

    void bothTexts_carryTheAmount()
    {
        QFETCH(double, amount);
        QFETCH(QString, expected);
        // The popup carries the amount in digits inside the red price font between the two
        // fixed-font parts; the spoken sentence puts the same digits between commas.
        QCOMPARE(
            popupNotice(amount),
            QString::fromUtf8("<font style='font-family:MicrosoftYaHei; font-size:20px;'>Kelo货款到账</font>"
                              "<font style='font-family:MicrosoftYaHei;font-size:16px;color:#F13232;'>￥") +
                expected +
                QString::fromUtf8("</font><font style='font-family:MicrosoftYaHei; font-size:20px;'>"
                                  "元，请注意查收</font>"));
        QCOMPARE(spokenSentence(amount), QString::fromUtf8("您有新的消息,Nuvo货款到账,") + expected +
                                             QString::fromUtf8("元,请注意查收！"));
    }

    // The rush form keeps the amount exactly as the full sentence says it, in either writing.
    void shortSentence_keepsTheAmount_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<int>("numerals");
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("expected");
        QTest::newRow("88 chinese, fixed brand")
            << 88.0 << int(Numerals::Chinese) << QString() << QString::fromUtf8("Nuvo到账八十八元");
        QTest::newRow("123456.78 chinese") << 123456.78 << int(Numerals::Chinese) << QString()
                                           << QString::fromUtf8("Nuvo到账十二万三千四百五十六点七八元");
        QTest::newRow("0.5 digits") << 0.5 << int(Numerals::Digits) << QString()
                                    << QString::fromUtf8("Nuvo到账0.5元");
        QTest::newRow("1234.567 digits, rounded to the fen")
            << 1234.567 << int(Numerals::Digits) << QString() << QString::fromUtf8("Nuvo到账1234.57元");
        QTest::newRow("shop's brand") << 26.5 << int(Numerals::Chinese) << QString::fromUtf8("小林面馆")
                                      << QString::fromUtf8("小林面馆到账二十六点五元");
    }

    void shortSentence_keepsTheAmount()
    {
        QFETCH(double, amount);
        QFETCH(int, numerals);
        QFETCH(QString, brand);
        QFETCH(QString, expected);
        QCOMPARE(shortSentence(amount, Numerals(numerals), brand), expected);
        // Checks that the full spoken sentence contains spokenAmount, so the short and full forms
        // say the amount in the same way.
        QVERIFY(
            spokenSentence(amount, Numerals(numerals)).contains(spokenAmount(amount, Numerals(numerals))));
    }

    void chineseNumerals_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0.01") << 0.01 << "零点零一";
        QTest::newRow("0.1") << 0.1 << "零点一";
        QTest::newRow("0.5") << 0.5 << "零点五";
        QTest::newRow("1") << 1.0 << "一";
        QTest::newRow("2") << 2.0 << "二";
        QTest::newRow("10") << 10.0 << "十";
        QTest::newRow("11") << 11.0 << "十一";
        QTest::newRow("20") << 20.0 << "二十";
        QTest::newRow("100") << 100.0 << "一百";
        QTest::newRow("101") << 101.0 << "一百零一";
        QTest::newRow("110") << 110.0 << "一百一十";
        QTest::newRow("1001") << 1001.0 << "一千零一";
        QTest::newRow("1010") << 1010.0 << "一千零一十";
        QTest::newRow("10000") << 10000.0 << "一万";
        QTest::newRow("10010") << 10010.0 << "一万零一十";
        QTest::newRow("100000") << 100000.0 << "十万";
        QTest::newRow("100000.05") << 100000.05 << "十万点零五";
        QTest::newRow("123456.78") << 123456.78 << "十二万三千四百五十六点七八";
        QTest::newRow("100000000") << 100000000.0 << "一亿";
        QTest::newRow("100000001") << 100000001.0 << "一亿零一";
        QTest::newRow("999999999999.99")
            << 999999999999.99 << "九千九百九十九亿九千九百九十九万九千九百九十九点九九";
        QTest::newRow("largest read in numerals")
            << 9999999999999.99 << "九万九千九百九十九亿九千九百九十九万九千九百九十九点九九";
        QTest::newRow("0") << 0.0 << "零";
        QTest::newRow("0.001 rounds to nothing") << 0.001 << "零";
        QTest::newRow("-0.001 is not negative") << -0.001 << "零";
        QTest::newRow("88") << 88.0 << "八十八";
        QTest::newRow("100.05") << 100.05 << "一百点零五";
        QTest::newRow("0.125 rounds half up") << 0.125 << "零点一三";
        QTest::newRow("19.999 rounds up") << 19.999 << "二十";
        QTest::newRow("200 never 两") << 200.0 << "二百";
        QTest::newRow("2222") << 2222.0 << "二千二百二十二";
        QTest::newRow("inner zero group") << 100010000.0 << "一亿零一万";
        QTest::newRow("zero group and zeros") << 100000010.0 << "一亿零一十";
        QTest::newRow("full groups no 零") << 10001000.0 << "一千万一千";
        QTest::newRow("lower group short") << 10000100.0 << "一千万零一百";
        QTest::newRow("十亿") << 1000000000.0 << "十亿";
        QTest::newRow("一万亿") << 1000000000000.0 << "一万亿";
        QTest::newRow("10 inside") << 110000.0 << "十一万";
        QTest::newRow("negative") << -12.5 << "负十二点五";
    }

    void chineseNumerals()
    {
        QFETCH(double, amount);
        QFETCH(QString, expected);
        // Every row must be within range, because an empty optional would mean the amount is read
        // in digits instead.
        const std::optional<qint64> fen = ::amountInFen(amount);
        QVERIFY(fen.has_value());
        QCOMPARE(::chineseNumerals(*fen), expected);
        // The expected text is read back with the separate reader fenOf, so a wrong table entry
        // and a wrong writer are unlikely to agree.
        QCOMPARE(fenOf(expected), *fen);
        QCOMPARE(ruleBroken(expected), QString());
        QCOMPARE(spokenAmount(amount, Numerals::Chinese), expected);
        // Digits and numerals agree on the rounding.
        QCOMPARE(fenOf(expected), qRound64(::formatAmount(amount).toDouble() * 100));
    }

    // Three sweeps: every seventh fen up to 2000000, the edges around each power of ten, and
    // 200000 random values in range; all failures are collected and the first ten are printed
    // together.
    void chineseNumerals_readBackToTheSameFen()
    {
        QStringList failures;
        const auto check = [&failures](qint64 fen) {
            const QString text = ::chineseNumerals(fen);
            const QString broken = ruleBroken(text);
            if (fenOf(text) != fen || !broken.isEmpty()) {
                failures.append(QString::number(fen) + QLatin1Char(' ') + text + QLatin1Char(' ') + broken);
            }
        };
        for (qint64 fen = 0; fen <= 2000000; fen += 7) {
            check(fen);
        }
        for (qint64 scale = 1; scale <= maxNumeralFen / 10; scale *= 10) {
            // For scale 1000 this checks 1000, 1001, 9999 and 10000 + 100 + 1 = 10101, the first
            // of which exercises a zero gap.
            for (qint64 fen : {scale, scale + 1, scale * 10 - 1, scale * 10 + scale / 10 + 1}) {
                check(fen);
            }
        }
        // The fixed seed makes the random sweep the same on every run.
        QRandomGenerator random(16);
        for (int i = 0; i < 200000; ++i) {
            // The modulo keeps each value between 0 and maxNumeralFen inclusive.
            check(static_cast<qint64>(random.generate64() % (static_cast<quint64>(maxNumeralFen) + 1)));
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.mid(0, 10).join(QLatin1Char('\n'))));
    }

    void amountInFen_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<bool>("read");
        QTest::addColumn<qint64>("fen");
        // The largest amount read in numerals corresponds to maxNumeralFen, and its negative to
        // -maxNumeralFen.
        QTest::newRow("largest") << 9999999999999.99 << true << maxNumeralFen;
        QTest::newRow("largest, negative") << -9999999999999.99 << true << -maxNumeralFen;
        QTest::newRow("one fen below the largest") << 9999999999999.98 << true << maxNumeralFen - 1;
        // 10000000000000.0 is one fen past the limit, so it is not read.
        QTest::newRow("one fen beyond") << 10000000000000.0 << false << qint64(0);
        QTest::newRow("1e20") << 1e20 << false << qint64(0);
        QTest::newRow("beyond qint64") << 1e300 << false << qint64(0);
        QTest::newRow("-1e300") << -1e300 << false << qint64(0);
        QTest::newRow("largest double") << std::numeric_limits<double>::max() << false << qint64(0);
        QTest::newRow("lowest double") << std::numeric_limits<double>::lowest() << false << qint64(0);
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << false << qint64(0);
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << false << qint64(0);
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << false << qint64(0);
        // The smallest denormal is read, and it rounds to 0 fen.
        QTest::newRow("denormal") << std::numeric_limits<double>::denorm_min() << true << qint64(0);
        QTest::newRow("123456.78") << 123456.78 << true << qint64(12345678);
        // 0.29 times 100 is just below 29 in double, so the conversion has to round rather than
        // truncate.
        QTest::newRow("0.29 (28.999… fen)") << 0.29 << true << qint64(29);
    }

    void amountInFen()
    {
        QFETCH(double, amount);
        QFETCH(bool, read);
        QFETCH(qint64, fen);
        const std::optional<qint64> result = ::amountInFen(amount);
        QCOMPARE(result.has_value(), read);
        if (read) {
            QCOMPARE(*result, fen);
        } else {
            // Spoken in digits, exactly as the popup shows it.
            QCOMPARE(spokenAmount(amount, Numerals::Chinese), ::formatAmount(amount));
        }
    }

    void everyFenNearTheLargest_isExact()
    {
        // Amounts written with two decimals, as JSON carries them, come back as the same fen.
        for (qint64 fen = maxNumeralFen; fen > maxNumeralFen - 5000; --fen) {
            // Builds the two-decimal text for each fen: 999999999999999 gives 9999999999999.99,
            // and rightJustified pads 5 fen to 05.
            const QString text = QString::number(fen / 100) + QLatin1Char('.') +
                                 QString::number(fen % 100).rightJustified(2, QLatin1Char('0'));
            const std::optional<qint64> back = ::amountInFen(text.toDouble());
            QVERIFY2(back && *back == fen, qPrintable(text));
        }
    }

    void chineseNumerals_outOfRange_isEmpty()
    {
        // Out of range, including both qint64 extremes, the numeral text is empty.
        QCOMPARE(::chineseNumerals(maxNumeralFen + 1), QString());
        QCOMPARE(::chineseNumerals(-maxNumeralFen - 1), QString());
        QCOMPARE(::chineseNumerals(std::numeric_limits<qint64>::min()), QString());
        QCOMPARE(::chineseNumerals(std::numeric_limits<qint64>::max()), QString());
    }

    void numeralsFor_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("speechd default") << ""
                                         << "speechd" << true;
        QTest::newRow("flite default") << ""
                                       << "flite" << false;
        QTest::newRow("sapi default") << ""
                                      << "sapi" << false;
        QTest::newRow("no engine") << ""
                                   << "" << false;
        QTest::newRow("chinese on flite") << "chinese"
                                          << "flite" << true;
        QTest::newRow("digits on speechd") << "digits"
                                           << "speechd" << false;
        QTest::newRow("any case, blanks") << " Chinese "
                                          << "sapi" << true;
        QTest::newRow("DIGITS") << "DIGITS"
                                << "speechd" << false;
        QTest::newRow("unknown value, speechd") << "roman"
                                                << "speechd" << true;
        QTest::newRow("unknown value, flite") << "roman"
                                              << "flite" << false;
    }

    void numeralsFor()
    {
        QFETCH(QString, configured);
        QFETCH(QString, engine);
        QFETCH(bool, chinese);
        QCOMPARE(::numeralsFor(configured, engine) == Numerals::Chinese, chinese);
    }

    void spokenSentence_inChineseNumerals_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("expected");
        QTest::newRow("88") << 88.0 << "您有新的消息,Nuvo货款到账,八十八元,请注意查收！";
        QTest::newRow("0.5") << 0.5 << "您有新的消息,Nuvo货款到账,零点五元,请注意查收！";
        // NaN falls back to the digit 0, and an amount beyond range keeps its full digits, even
        // with numerals requested.
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN()
                             << "您有新的消息,Nuvo货款到账,0元,请注意查收！";
        QTest::newRow("beyond") << 1e20 << "您有新的消息,Nuvo货款到账,100000000000000000000元,请注意查收！";
    }

    void spokenSentence_inChineseNumerals()
    {
        QFETCH(double, amount);
        QFETCH(QString, expected);
        QCOMPARE(spokenSentence(amount, Numerals::Chinese), expected);
        // The popup keeps digits.
        QVERIFY(popupNotice(amount).contains(QString::fromUtf8("￥") + ::formatAmount(amount) +
                                             QStringLiteral("</font>")));
    }

    // A sample payment as the shop will hear it: no bank card, no billion.
    void testSentence_followsTheNumerals()
    {
        QCOMPARE(testSentence(Numerals::Digits),
                 QStringLiteral("您有新的消息,Nuvo货款到账,88元,请注意查收！"));
        QCOMPARE(testSentence(Numerals::Chinese),
                 QStringLiteral("您有新的消息,Nuvo货款到账,八十八元,请注意查收！"));
        QCOMPARE(testSentence(Numerals::Chinese, QStringLiteral("老王水果店")),
                 QStringLiteral("您有新的消息,老王水果店货款到账,八十八元,请注意查收！"));
    }

    void brand_replacesTheFixedOne_data()
    {
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("popupBrand");

        // Going by these rows, an empty brand, a blank brand or one longer than maxBrandLength
        // falls back to the fixed brands; blanks inside are collapsed and the ends trimmed, and
        // control characters are dropped.
        QTest::newRow("none") << QString() << "您有新的消息,Nuvo货款到账,八十八元,请注意查收！"
                              << "Kelo";
        QTest::newRow("the shop's") << "老王水果店"
                                    << "您有新的消息,老王水果店货款到账,八十八元,请注意查收！"
                                    << "老王水果店";
        QTest::newRow("blanks only") << " \t "
                                     << "您有新的消息,Nuvo货款到账,八十八元,请注意查收！"
                                     << "Kelo";
        QTest::newRow("blanks around and inside") << "  老王  水果店\n"
                                                  << "您有新的消息,老王 水果店货款到账,八十八元,请注意查收！"
                                                  << "老王 水果店";
        QTest::newRow("control characters dropped")
            << QStringLiteral("老王") + QChar(0x07) + QStringLiteral("水果店") + QChar(0x200e)
            << "您有新的消息,老王水果店货款到账,八十八元,请注意查收！"
            << "老王水果店";
        // Rich text in a brand is shown as its characters, never as markup.
        QTest::newRow("markup") << "<b>A&B</b>"
                                << "您有新的消息,<b>A&B</b>货款到账,八十八元,请注意查收！"
                                << "&lt;b&gt;A&amp;B&lt;/b&gt;";
        // A brand of exactly maxBrandLength characters is kept whole, while one more character
        // rejects it entirely instead of cutting it short.
        QTest::newRow("longest") << QString(maxBrandLength, QChar(0x5e97))
                                 << "您有新的消息," + QString(maxBrandLength, QChar(0x5e97)) +
                                        "货款到账,八十八元,请注意查收！"
                                 << QString(maxBrandLength, QChar(0x5e97));
        QTest::newRow("too long") << QString(maxBrandLength + 1, QChar(0x5e97))
                                  << "您有新的消息,Nuvo货款到账,八十八元,请注意查收！"
                                  << "Kelo";
    }

    void brand_replacesTheFixedOne()
    {
        QFETCH(QString, brand);
        QFETCH(QString, spoken);
        QFETCH(QString, popupBrand);
        QCOMPARE(spokenSentence(88, Numerals::Chinese, brand), spoken);
        // The popup puts the brand into the first font run, escaped as plain text, while the
        // amount stays 88 in digits.
        QCOMPARE(popupNotice(88, brand),
                 "<font style='font-family:MicrosoftYaHei; font-size:20px;'>" + popupBrand +
                     QString::fromUtf8(
                         "货款到账</font>"
                         "<font style='font-family:MicrosoftYaHei;font-size:16px;color:#F13232;'>￥88"
                         "</font><font style='font-family:MicrosoftYaHei; font-size:20px;'>"
                         "元，请注意查收</font>"));
    }

    void closedHoursSentence_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("total");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("expected");

        // Unlike amounts, which never use 两 according to ruleBroken, a count of two is said 两笔
        // when numerals are used.
        QTest::newRow("one, digits") << 1 << 88.0 << false << "休息期间收款1笔,合计88元";
        QTest::newRow("one, numerals") << 1 << 88.0 << true << "休息期间收款一笔,合计八十八元";
        QTest::newRow("two: 两笔") << 2 << 100.5 << true << "休息期间收款两笔,合计一百点五元";
        QTest::newRow("two, digits") << 2 << 100.5 << false << "休息期间收款2笔,合计100.5元";
        QTest::newRow("twelve") << 12 << 1234.56 << true << "休息期间收款十二笔,合计一千二百三十四点五六元";
        QTest::newRow("twenty two") << 22 << 0.3 << true << "休息期间收款二十二笔,合计零点三元";
    }

    void closedHoursSentence()
    {
        QFETCH(int, count);
        QFETCH(double, total);
        QFETCH(bool, chinese);
        QFETCH(QString, expected);
        QCOMPARE(::closedHoursSentence(count, total, chinese ? Numerals::Chinese : Numerals::Digits),
                 expected);
    }

    void texts_areExact()
    {
        // Written out whole, so a slip in either template shows.
        QCOMPARE(
            spokenSentence(88),
            QString::fromUtf8("\xe6\x82\xa8\xe6\x9c\x89\xe6\x96\xb0\xe7\x9a\x84\xe6\xb6\x88\xe6\x81\xaf,"
                              "Nuvo\xe8\xb4\xa7\xe6\xac\xbe\xe5\x88\xb0\xe8\xb4\xa6,88\xe5\x85\x83,"
                              "\xe8\xaf\xb7\xe6\xb3\xa8\xe6\x84\x8f\xe6\x9f\xa5\xe6\x94\xb6\xef\xbc\x81"));
        // The popup uses the spaced font style twice and the unspaced red price style once.
        QCOMPARE(popupNotice(88).count(QStringLiteral("MicrosoftYaHei; ")), 2);
        QCOMPARE(popupNotice(88).count(QStringLiteral("MicrosoftYaHei;font-size:16px;color:#F13232;")), 1);
        QVERIFY(popupNotice(88).contains(QString::fromUtf8("\xef\xbf\xa5"
                                                           "88</font>")));
        // The spoken sentence holds exactly three ASCII commas, so a full-width comma in its place
        // would fail.
        QCOMPARE(spokenSentence(88).count(QLatin1Char(',')), 3);
    }
};

// QTEST_GUILESS_MAIN runs without a widget application, since only strings are checked.
QTEST_GUILESS_MAIN(TestAnnounce)
#include "tst_announce.moc"
