// Which voice speaks: the list speech-dispatcher really offers with espeak-ng (recorded with
// `spd-say -o espeak-ng -L`, trimmed to the base voices and the Chinese ones), lists as Qt hands
// them over, and conf.ini base/voice.
#include "voice/voicechoice.h"

#include <QFile>
#include <QtTest>

#include <functional>

namespace {

// One line of `spd-say -L`: NAME LANGUAGE VARIANT, each right-aligned in 25 columns. Names hold
// blanks; a field of 25 characters or more runs into the one before it, so a long variant can
// be glued to the language ("cmnHalf-LifeAnnouncementSystem"). A variant also ends the name
// after a '+', which tells where the language stops.
bool parseLine(const QString& line, VoiceEntry& entry)
{
    // Splits on runs of whitespace, so the column padding disappears but blanks inside names split
    // them too; blank lines and the "NAME LANGUAGE VARIANT" header are rejected here.
    QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (fields.size() < 2 || fields.first() == QLatin1String("NAME")) {
        return false;
    }
    // The last field is the variant, or a language with a long variant glued to its end. Example:
    // "German+Annie de Annie" leaves fields German+Annie and de, with last Annie.
    const QString last = fields.takeLast();
    // Ordinary case: the field before the variant is the language. It is accepted only for a base
    // voice (variant "none") or when the name ends in "+" plus that variant, so "German de none"
    // gives {German, de}.
    if (fields.size() >= 2) {
        const QString name = fields.mid(0, fields.size() - 1).join(QLatin1Char(' '));
        if (last == QLatin1String("none") || name.endsWith(QLatin1Char('+') + last)) {
            entry = {name, fields.last()};
            return true;
        }
    }
    // Glued case: every remaining field belongs to the name. Example: "X+LongVar deLongVar" gives
    // variant LongVar taken from the name, and the language is what is left of the last field,
    // "de". The line is rejected if the name has no '+', the last field does not end with the
    // variant, or nothing would be left for the language.
    const QString name = fields.join(QLatin1Char(' '));
    const int plus = name.lastIndexOf(QLatin1Char('+'));
    const QString variant = plus < 0 ? QString() : name.mid(plus + 1);
    if (variant.isEmpty() || !last.endsWith(variant) || last.size() == variant.size()) {
        return false;
    }
    entry = {name, last.left(last.size() - variant.size())};
    return true;
}

QVector<VoiceEntry> recordedList()
{
    // QFINDTESTDATA looks for the file beside the test source and the binary. An unreadable file
    // gives an empty list, which the count check in recordedList_isParsedWhole then reports.
    QFile file(QFINDTESTDATA("data/spd-say-espeak-ng-voices.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    QVector<VoiceEntry> voices;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        VoiceEntry entry;
        if (parseLine(line, entry)) {
            voices.append(entry);
        }
    }
    return voices;
}

// Returns a copy of voices without those for which drop is true, in the same order. The choose
// rows use it to remove whole groups from the recorded list.
QVector<VoiceEntry> without(const QVector<VoiceEntry>& voices,
                            const std::function<bool(const VoiceEntry&)>& drop)
{
    QVector<VoiceEntry> kept;
    for (const VoiceEntry& voice : voices) {
        if (!drop(voice)) {
            kept.append(voice);
        }
    }
    return kept;
}

bool isPinyin(const VoiceEntry& voice)
{
    // Compared exactly, so only the exact "cmn-LATN-PINYIN" spelling matches; it is the language
    // parseLine yields for Pinyin voices.
    return voice.language == QLatin1String("cmn-LATN-PINYIN");
}

bool isMandarin(const VoiceEntry& voice)
{
    // Prefix match, so both Pinyin and English-latin Mandarin voices count.
    return voice.language.startsWith(QLatin1String("cmn"));
}

} // namespace

// QTest::addColumn and QFETCH need these custom types registered as metatypes.
Q_DECLARE_METATYPE(QVector<VoiceEntry>)
Q_DECLARE_METATYPE(VoiceRank)

class TestVoiceChoice final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordedList_isParsedWhole()
    {
        const QVector<VoiceEntry> voices = recordedList();
        // 636 voice lines under the header; none may be lost or misread.
        QCOMPARE(voices.size(), 636);
        int pinyin = 0;
        for (const VoiceEntry& voice : voices) {
            // A language that is empty or holds a blank means part of the name landed in the
            // language column, so the failure message names the voice.
            QVERIFY2(!voice.language.isEmpty() && !voice.language.contains(QLatin1Char(' ')),
                     qPrintable(voice.name));
            pinyin += isPinyin(voice) ? 1 : 0;
        }
        QCOMPARE(pinyin, 102);
        // This name is the one whose variant is glued to its language, so it checks parseLine's
        // second path end to end.
        const auto glued = std::find_if(voices.cbegin(), voices.cend(), [](const VoiceEntry& voice) {
            return voice.name ==
                   QLatin1String("Chinese (Mandarin, latin as Pinyin)+Half-LifeAnnouncementSystem");
        });
        QVERIFY(glued != voices.cend());
        QCOMPARE(glued->language, QStringLiteral("cmn-LATN-PINYIN"));
    }

    void choose_data()
    {
        QTest::addColumn<QVector<VoiceEntry>>("voices");
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<VoiceRank>("rank");

        const QVector<VoiceEntry> recorded = recordedList();
        const QString pinyin = QStringLiteral("Chinese (Mandarin, latin as Pinyin)");
        const QString english = QStringLiteral("Chinese (Mandarin, latin as English)");
        // Unconfigured, the recorded list yields the Pinyin base voice rather than one of its
        // variants.
        QTest::newRow("recorded") << recorded << "" << pinyin << VoiceRank::Pinyin;
        QTest::newRow("recorded, named variant")
            << recorded << "Chinese (Mandarin, latin as Pinyin)+Annie"
            << "Chinese (Mandarin, latin as Pinyin)+Annie" << VoiceRank::Named;
        // The configured name is matched after trimming and ignoring case, and the row expects the
        // list's own spelling back.
        QTest::newRow("recorded, named in other case and blanks")
            << recorded << "  chinese (mandarin, latin as english) " << english << VoiceRank::Named;
        QTest::newRow("recorded, named non-Chinese") << recorded << "German"
                                                     << "German" << VoiceRank::Named;
        // A configured name that is not in the list is ignored, and the automatic ranking applies
        // as if nothing were configured.
        QTest::newRow("recorded, named voice missing")
            << recorded << "Ting-Ting" << pinyin << VoiceRank::Pinyin;
        QTest::newRow("recorded without pinyin")
            << without(recorded, isPinyin) << "" << english << VoiceRank::Mandarin;
        QTest::newRow("recorded without Mandarin") << without(recorded, isMandarin) << ""
                                                   << "" << VoiceRank::None;
        QTest::newRow("empty list") << QVector<VoiceEntry>() << ""
                                    << "" << VoiceRank::None;
        // A named voice cannot be chosen from an empty list either, so the rank is None and no
        // index is given.
        QTest::newRow("empty list, named") << QVector<VoiceEntry>() << "German"
                                           << "" << VoiceRank::None;

        // As Qt's speech-dispatcher engine hands them over: cmn filed under the C locale.
        const QVector<VoiceEntry> qtSpeechd{{english, "C"},
                                            {english + "+Annie", "C"},
                                            {pinyin + "+Annie", "C"},
                                            {pinyin, "C"},
                                            {"Hakka Chinese", "C"},
                                            {"Chinese (Cantonese)", "yue_HK"},
                                            {"English (America)", "en_US"}};
        // Pinyin is recognised by name here, since every Chinese entry carries the language "C".
        // The base voice wins although its +Annie variant comes first.
        QTest::newRow("Qt, pinyin under C, base before variant")
            << qtSpeechd << "" << pinyin << VoiceRank::Pinyin;
        QTest::newRow("Qt, espeak-ng file name")
            << QVector<VoiceEntry>{{english, "C"}, {"cmn-latn-pinyin", "C"}} << ""
            << "cmn-latn-pinyin" << VoiceRank::Pinyin;
        // With no Pinyin base voice, the first listed Pinyin variant is expected.
        QTest::newRow("Qt, only variants of pinyin")
            << QVector<VoiceEntry>{{english, "C"}, {pinyin + "+Annie", "C"}, {pinyin + "+Adam", "C"}} << ""
            << pinyin + "+Annie" << VoiceRank::Pinyin;

        // Other engines: zh_CN before other Chinese before cmn; Cantonese and Hakka are not Mandarin.
        const QVector<VoiceEntry> chinese{
            {"Sin-ji", "zh_HK"}, {"Mei-Jia", "zh_TW"}, {"Ting-Ting", "zh_CN"}, {english, "cmn"}};
        QTest::newRow("zh_CN first") << chinese << ""
                                     << "Ting-Ting" << VoiceRank::ChinaChinese;
        QTest::newRow("zh_CN as a tag")
            << QVector<VoiceEntry>{{"Mei-Jia", "zh-TW"}, {"Huihui", "zh-CN"}} << ""
            << "Huihui" << VoiceRank::ChinaChinese;
        QTest::newRow("then any zh") << chinese.mid(0, 2) + chinese.mid(3) << ""
                                     << "Sin-ji" << VoiceRank::Chinese;
        QTest::newRow("then cmn") << chinese.mid(3) << "" << english << VoiceRank::Mandarin;
        // Pinyin ranks above every zh entry, even zh_CN.
        QTest::newRow("pinyin beats zh_CN") << chinese + QVector<VoiceEntry>{{pinyin, "cmn-LATN-PINYIN"}}
                                            << "" << pinyin << VoiceRank::Pinyin;
        QTest::newRow("not Mandarin")
            << QVector<VoiceEntry>{{"Chinese (Cantonese)", "yue"}, {"Hakka Chinese", "hak"}} << ""
            << "" << VoiceRank::None;
    }

    void choose()
    {
        QFETCH(QVector<VoiceEntry>, voices);
        QFETCH(QString, configured);
        QFETCH(QString, expected);
        QFETCH(VoiceRank, rank);
        // The choice refers to the voice by index into the list passed in, so the expected name is
        // read back through that index.
        const VoiceChoice choice = chooseVoice(voices, configured);
        QCOMPARE(choice.rank, rank);
        QCOMPARE(choice.index < 0 ? QString() : voices.at(choice.index).name, expected);
        // A negative index must go with rank None, and only with it.
        QCOMPARE(choice.index < 0, rank == VoiceRank::None);
    }

    void describe_namesEveryRank()
    {
        QStringList seen;
        // Each of the six ranks must get its own description; two ranks with the same text would
        // fail here.
        for (VoiceRank rank : {VoiceRank::Named, VoiceRank::Pinyin, VoiceRank::ChinaChinese,
                               VoiceRank::Chinese, VoiceRank::Mandarin, VoiceRank::None}) {
            QVERIFY(!seen.contains(describe(rank)));
            seen.append(describe(rank));
        }
    }
};

// Runs the tests under a QCoreApplication, with no GUI. The moc include that follows is needed
// because this Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestVoiceChoice)
#include "tst_voicechoice.moc"
