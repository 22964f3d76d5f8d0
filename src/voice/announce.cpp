/*
 * Turns payment amounts in yuan into the announcement texts: the popup's rich text, the full and
 * short spoken sentences, the settings test and the closed-hours summary. Amounts pass through
 * amountInFen to whole fen, so the digit form (formatAmount) and the Chinese numeral form
 * (chineseNumerals, built from wholeNumber and smallGroup) round alike. When that conversion
 * fails, speech falls back to digits. Every text passes the brand through shopBrand first, and an
 * empty result puts a fixed brand in its place. numeralsFor picks the numeral form from the
 * configuration and the engine's name.
 */
#include "announce.h"

#include <QDebug>

#include <cmath>

namespace {

constexpr qint64 fenPerYuan = 100;
constexpr qint64 tenThousand = 10000;
constexpr qint64 hundredMillion = 100000000;

const QString digitsChinese = QStringLiteral("零一二三四五六七八九");

// Callers pass only value % 10 or a tenth digit of fen, so the index stays within 0..9.
QChar chineseDigit(qint64 digit)
{
    return digitsChinese.at(static_cast<int>(digit));
}

// 1 to 9999. `whole` says this group begins the whole number, where 10 to 19 are read 十, 十一…
// rather than 一十, 一十一… Zeros before the first digit are the caller's business.
QString smallGroup(qint64 value, bool whole)
{
    // The units pair with the places 1000, 100, 10 and 1; the ones place has no unit.
    static const QString units[] = {QStringLiteral("千"), QStringLiteral("百"), QStringLiteral("十"),
                                    QString()};
    QString text;
    bool zeroPending = false;
    qint64 place = 1000;
    for (const QString& unit : units) {
        // Example 1005: the digits 1, 0, 0, 5 give 一千, then the zeros at 百 and 十 leave one pending
        // 零, then 五, so the result is 一千零五.
        const qint64 digit = value / place % 10;
        place /= 10;
        if (digit == 0) {
            // Only a zero after a written digit is pending, so leading zeros stay silent (50 gives
            // 五十). A trailing zero is never written because no digit follows it (1200 gives 一千二百).
            zeroPending = !text.isEmpty();
            continue;
        }
        if (zeroPending) {
            text += QStringLiteral("零");
            zeroPending = false;
        }
        // With whole set, 15 reads 十五. As a lower group (whole false) it keeps 一: 10015 reads
        // 一万零一十五.
        const bool bareTen = whole && text.isEmpty() && digit == 1 && unit == QStringLiteral("十");
        if (!bareTen) {
            text += chineseDigit(digit);
        }
        text += unit;
    }
    return text;
}

// 1 and up, in groups of 万 (10^4) and 亿 (10^8). A lower part that does not fill its group's
// highest place is preceded by one 零 (一亿零一, 一万零一十); trailing zero groups are silent.
QString wholeNumber(qint64 value, bool whole)
{
    if (value < tenThousand) {
        return smallGroup(value, whole);
    }
    // 亿 is used from 10^8 up, otherwise 万. The quotient recurses, so 10^12 yuan reads 一万 then 亿,
    // giving 一万亿.
    const qint64 groupSize = value >= hundredMillion ? hundredMillion : tenThousand;
    const QString unit = groupSize == hundredMillion ? QStringLiteral("亿") : QStringLiteral("万");
    QString text = wholeNumber(value / groupSize, whole) + unit;
    const qint64 rest = value % groupSize;
    if (rest == 0) {
        return text;
    }
    // A rest below a tenth of its group leaves the group's top place empty. For 100000001 the rest
    // is 1, below 10^7, so it reads 一亿零一. For 11000 the rest is 1000, which fills 千, so it reads
    // 一万一千 with no 零.
    if (rest < groupSize / 10) {
        text += QStringLiteral("零");
    }
    return text + wholeNumber(rest, false);
}

} // namespace

std::optional<qint64> amountInFen(double yuan)
{
    if (!std::isfinite(yuan)) {
        return std::nullopt;
    }
    // Checked as a double before any conversion: a double beyond qint64 converts undefined.
    const double fen = std::round(yuan * static_cast<double>(fenPerYuan));
    // Rounding is half away from zero: 12.3456 yuan gives about 1234.56 fen, which becomes 1235.
    if (std::fabs(fen) > static_cast<double>(maxNumeralFen)) {
        return std::nullopt;
    }
    return static_cast<qint64>(fen);
}

QString chineseNumerals(qint64 fen)
{
    // This is the same bound as amountInFen's, so negating a value inside it cannot overflow.
    if (fen < -maxNumeralFen || fen > maxNumeralFen) {
        return QString();
    }
    QString text;
    if (fen < 0) {
        text = QStringLiteral("负");
        fen = -fen;
    }
    // Example 12305 fen: yuan 123 reads 一百二十三, jiao 0 and cents 5 read 点零五.
    const qint64 yuan = fen / fenPerYuan;
    // Below one yuan the whole part still reads 零: 5 fen reads 零点零五.
    text += yuan == 0 ? QStringLiteral("零") : wholeNumber(yuan, true);
    const qint64 jiao = fen / 10 % 10;
    const qint64 cents = fen % 10;
    if (jiao != 0 || cents != 0) {
        text += QStringLiteral("点");
        // The jiao digit is written whenever there is a fraction, even when it is zero. The cents
        // digit is written only when it is nonzero: 120 fen reads 一点二.
        text += chineseDigit(jiao);
        if (cents != 0) {
            text += chineseDigit(cents);
        }
    }
    return text;
}

Numerals numeralsFor(const QString& configured, const QString& engine)
{
    const QString wanted = configured.trimmed().toLower();
    if (wanted == QLatin1String("chinese")) {
        return Numerals::Chinese;
    }
    if (wanted == QLatin1String("digits")) {
        return Numerals::Digits;
    }
    // Any other configured value, empty included, leaves the choice to the engine's name.
    return engine == QLatin1String("speechd") ? Numerals::Chinese : Numerals::Digits;
}

QString formatAmount(double amount)
{
    // JSON carries no NaN or infinity; should one arrive anyway, no figure is invented for it.
    if (!std::isfinite(amount)) {
        qDebug() << "amount is not a number:" << amount;
        return QStringLiteral("0");
    }
    // Through whole fen where possible, so that digits and numerals round alike.
    if (const std::optional<qint64> fen = amountInFen(amount)) {
        // The work is done on the magnitude and the sign is put back at the end. For -1234.5,
        // 123450 fen gives 1234, then .50, chopped to 1234.5, then -1234.5.
        const qint64 magnitude = *fen < 0 ? -*fen : *fen;
        QString text = QString::number(magnitude / fenPerYuan);
        const qint64 fraction = magnitude % fenPerYuan;
        if (fraction != 0) {
            // Padding makes 5 fen read .05, not .5. Only one zero is chopped, because a nonzero
            // fraction of two digits cannot end in two zeros.
            text += QLatin1Char('.') + QString::number(fraction).rightJustified(2, QLatin1Char('0'));
            if (text.endsWith(QLatin1Char('0'))) {
                text.chop(1);
            }
        }
        return *fen < 0 ? QLatin1Char('-') + text : text;
    }
    // This path is reached only beyond ±maxNumeralFen fen. Fixed notation avoids exponents, and
    // the loop stops at the point, so the whole part keeps its zeros: 1e15 gives 1000000000000000.
    QString text = QString::number(amount, 'f', 2);
    while (text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
    }
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    return text;
}

QString spokenAmount(double amount, Numerals numerals)
{
    if (numerals == Numerals::Chinese) {
        // Beyond the numeral range amountInFen returns nothing, and the digits are used instead.
        if (const std::optional<qint64> fen = amountInFen(amount)) {
            return chineseNumerals(*fen);
        }
    }
    return formatAmount(amount);
}

QString shopBrand(const QString& brand)
{
    QString kept;
    for (const QChar c : brand) {
        // Control characters and format characters (such as zero-width marks) are dropped before
        // the length is judged.
        if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format) {
            kept += c;
        }
    }
    // Runs of whitespace shrink to one space and the ends are trimmed.
    kept = kept.simplified();
    // The length is counted in QString units after cleaning. A longer brand gives an empty result,
    // so the caller's fixed brand is used.
    return kept.size() > maxBrandLength ? QString() : kept;
}

QString popupNotice(double amount, const QString& brand)
{
    const QString shop = shopBrand(brand);
    return QStringLiteral("<font style='font-family:MicrosoftYaHei; font-size:20px;'>%1货款到账</font>"
                          "<font style='font-family:MicrosoftYaHei;font-size:16px;color:#F13232;'>￥%2</font>"
                          "<font style='font-family:MicrosoftYaHei; font-size:20px;'>元，请注意查收</font>")
        .arg(shop.isEmpty() ? QStringLiteral("Kelo") : shop.toHtmlEscaped(), formatAmount(amount));
}

QString spokenSentence(double amount, Numerals numerals, const QString& brand)
{
    const QString shop = shopBrand(brand);
    // Unlike the popup, the brand is not escaped here, since speech takes plain text.
    return QStringLiteral("您有新的消息,%1货款到账,%2元,请注意查收！")
        .arg(shop.isEmpty() ? QStringLiteral("Nuvo") : shop, spokenAmount(amount, numerals));
}

QString shortSentence(double amount, Numerals numerals, const QString& brand)
{
    const QString shop = shopBrand(brand);
    return QStringLiteral("%1到账%2元")
        .arg(shop.isEmpty() ? QStringLiteral("Nuvo") : shop, spokenAmount(amount, numerals));
}

QString testSentence(Numerals numerals, const QString& brand)
{
    return spokenSentence(testAmount, numerals, brand);
}

QString closedHoursSentence(int count, double total, Numerals numerals)
{
    // A count is said as a Mandarin speaker counts bills: 两笔, not 二笔.
    QString bills = spokenAmount(count, numerals);
    // Only exactly 2 becomes 两: 12 still reads 十二, and 20 reads 二十.
    if (numerals == Numerals::Chinese && count == 2) {
        bills = QStringLiteral("两");
    }
    return QStringLiteral("休息期间收款%1笔,合计%2元").arg(bills, spokenAmount(total, numerals));
}
