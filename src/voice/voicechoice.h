#pragma once

#include <QString>
#include <QVector>

// One voice an engine offers: its name and the language it is filed under (a locale name such as
// "zh_CN", or a speech-dispatcher language such as "cmn-LATN-PINYIN"; Qt files languages it does
// not know, cmn among them, under "C").
struct VoiceEntry
{
    QString name;
    QString language;
};

// Why a voice was chosen, best first.
enum class VoiceRank
{
    Named,        // conf.ini base/voice names it
    Pinyin,       // Mandarin that reads the whole sentence as pinyin syllables (espeak-ng cmn-latn-pinyin)
    ChinaChinese, // Chinese of mainland China (zh_CN)
    Chinese,      // any other Chinese (zh_TW, zh_HK, ...)
    Mandarin,     // cmn voices that read Latin letters as English
    None,
};

struct VoiceChoice
{
    int index = -1; // into the list; -1 when nothing fits
    VoiceRank rank = VoiceRank::None;
};

// The voice to speak with: the one `configured` names (exact name, any case) when offered, else
// the best-ranked Chinese voice; within a rank a base voice before its variants ("Name+Annie"),
// then the list's order.
VoiceChoice chooseVoice(const QVector<VoiceEntry>& voices, const QString& configured);

// A few words for the log line.
QString describe(VoiceRank rank);
