#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// How the spoken sentence writes the amount: in digits ("123456.78", what the popup shows) or in
// Chinese numerals ("十二万三千四百五十六点七八"), which a Mandarin voice that misreads digit
// groups (espeak-ng's) reads right.
enum class Numerals
{
    Digits,
    Chinese,
};

// The largest amount read in Chinese numerals: 9999999999999.99 yuan. Below 2^44 yuan every fen
// is still a distinct double, so the conversion from yuan is exact with a margin; larger amounts
// (none a shop takes) are spoken in digits.
constexpr qint64 maxNumeralFen = 999999999999999;

// An amount in yuan as a whole number of fen, rounded to the nearest; nothing for NaN, infinity
// or an amount beyond ±maxNumeralFen fen.
std::optional<qint64> amountInFen(double yuan);

// An amount of fen in Chinese numerals as a Mandarin reader says it: 万/亿 grouping, one 零 for
// each run of inner zeros, 十 (not 一十) at the start, 二 (never 两), 点 then each decimal digit
// without trailing zeros, 负 before a negative amount; no unit (the sentence says 元). Empty
// beyond ±maxNumeralFen.
QString chineseNumerals(qint64 fen);

// "chinese" or "digits" (conf.ini base/numerals, any case and blanks) wins; otherwise Chinese
// numerals for speech-dispatcher, whose Mandarin voices misread digits, and digits for every
// other engine.
Numerals numeralsFor(const QString& configured, const QString& engine);

// An amount in yuan for the announcement texts: rounded to the fen, trailing zeros and a trailing
// point dropped, never in exponent form (12.5, 100, 0.01, 1234.57, 1500000).
QString formatAmount(double amount);

// The amount as the spoken sentence carries it: Chinese numerals when asked for and the amount
// can be read so, otherwise formatAmount's digits.
QString spokenAmount(double amount, Numerals numerals);

// The merchant's brand as the texts carry it: blanks collapsed, control characters dropped; empty
// when nothing is left or when it is longer than maxBrandLength characters (no shop's name, and a
// sentence the cashier would have to sit through).
constexpr int maxBrandLength = 32;
QString shopBrand(const QString& brand);

// The popup notice (rich text) and the spoken sentence for one payment, with the shop's own brand
// ("老王水果店货款到账"); without one (empty, or nothing left by shopBrand) the fixed texts stand.
// The popup always shows digits.
QString popupNotice(double amount, const QString& brand = {});
QString spokenSentence(double amount, Numerals numerals = Numerals::Digits, const QString& brand = {});
// The short form said while other payments wait: "<brand>到账<amount>元", the amount as in the
// spoken sentence; without a brand the fixed one of the spoken sentence.
QString shortSentence(double amount, Numerals numerals = Numerals::Digits, const QString& brand = {});

// The settings dialog's test: a sample payment of 88 yuan as an announcement says it.
constexpr double testAmount = 88;
QString testSentence(Numerals numerals = Numerals::Digits, const QString& brand = {});

// The one sentence for the payments that came in while the shop was closed: "休息期间收款N笔,
// 合计X元", the count and the sum read as amounts are.
QString closedHoursSentence(int count, double total, Numerals numerals = Numerals::Digits);
