/*
 * Picks the voice an engine speaks with. A voice whose trimmed name matches the configured name,
 * ignoring case, wins outright. Otherwise the voice with the lowest rank wins, and at equal rank a
 * plain voice beats a '+' variant. describe() turns a rank into words for the log.
 */
#include "voicechoice.h"

#include <QLocale>

namespace {

const QString pinyinLanguage = QStringLiteral("cmn-latn-pinyin");
const QString pinyinName = QStringLiteral("chinese (mandarin, latin as pinyin)");
const QString mandarinName = QStringLiteral("chinese (mandarin");

VoiceRank rankOf(const VoiceEntry& voice)
{
    // Lowercased, with '_' turned into '-', so "CMN_Latn_Pinyin" also matches pinyinLanguage.
    const QString language = voice.language.trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    const QString name = voice.name.trimmed().toLower();
    // Checked first, so a voice that also matches a Chinese locale is still ranked Pinyin.
    if (language == pinyinLanguage || name == pinyinLanguage || name.startsWith(pinyinName)) {
        return VoiceRank::Pinyin;
    }
    const QLocale locale(voice.language.trimmed());
    if (locale.language() == QLocale::Chinese) {
        // zh_CN gives ChinaChinese, while zh_TW gives Chinese.
        return locale.country() == QLocale::China ? VoiceRank::ChinaChinese : VoiceRank::Chinese;
    }
    // Reached only when QLocale does not read the language as Chinese, for example language "cmn".
    if (language == QLatin1String("cmn") || language.startsWith(QLatin1String("cmn-")) ||
        name == QLatin1String("cmn") || name.startsWith(mandarinName)) {
        return VoiceRank::Mandarin;
    }
    return VoiceRank::None;
}

bool isVariant(const VoiceEntry& voice)
{
    return voice.name.contains(QLatin1Char('+'));
}

} // namespace

VoiceChoice chooseVoice(const QVector<VoiceEntry>& voices, const QString& configured)
{
    const QString wanted = configured.trimmed();
    if (!wanted.isEmpty()) {
        for (int i = 0; i < voices.size(); ++i) {
            if (voices.at(i).name.trimmed().compare(wanted, Qt::CaseInsensitive) == 0) {
                return {i, VoiceRank::Named};
            }
        }
    }
    VoiceChoice best;
    // True at first, so a plain voice may replace the starting choice even at equal rank.
    bool bestIsVariant = true;
    for (int i = 0; i < voices.size(); ++i) {
        const VoiceRank rank = rankOf(voices.at(i));
        if (rank == VoiceRank::None) {
            continue;
        }
        const bool variant = isVariant(voices.at(i));
        // Example: [a+v (Chinese), a (Chinese)]. Index 0 is taken first, then index 1 replaces it
        // at equal rank because it is plain. A third plain Chinese voice does not replace index 1,
        // so ties keep the first.
        if (rank < best.rank || (rank == best.rank && bestIsVariant && !variant)) {
            best = {i, rank};
            bestIsVariant = variant;
        }
    }
    return best;
}

QString describe(VoiceRank rank)
{
    switch (rank) {
    case VoiceRank::Named:
        return QStringLiteral("named in conf.ini");
    case VoiceRank::Pinyin:
        return QStringLiteral("Mandarin read as pinyin");
    case VoiceRank::ChinaChinese:
        return QStringLiteral("Chinese (China)");
    case VoiceRank::Chinese:
        return QStringLiteral("Chinese");
    case VoiceRank::Mandarin:
        return QStringLiteral("Mandarin, Latin letters read as English");
    case VoiceRank::None:
        break;
    }
    // None, or any value outside the enum, ends here.
    return QStringLiteral("no Chinese voice");
}
