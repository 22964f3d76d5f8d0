// The sentence the program hands to the engine, read by the real espeak-ng Mandarin voice that
// speech-dispatcher uses: it must stay Mandarin throughout (espeak-ng marks a switch to English
// with "(en)") and sound exactly like the same sentence written out in characters by hand.
// espeak-ng prints phonemes only (-x -q), so no audio device is needed.
#include "recorder.h"
#include "voice/announce.h"
#include "voice/voice.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString pinyinVoice = QStringLiteral("cmn-latn-pinyin");

// The phonemes, or a null string when espeak-ng cannot be run.
QString phonemes(const QString& text)
{
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"),
                 {QStringLiteral("-v"), pinyinVoice, QStringLiteral("-x"), QStringLiteral("-q"), text});
    if (!espeak.waitForFinished(30000) || espeak.exitStatus() != QProcess::NormalExit ||
        espeak.exitCode() != 0) {
        return QString();
    }
    return QString::fromUtf8(espeak.readAllStandardOutput()).trimmed();
}

} // namespace

class TestMandarinPhonemes final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir::setCurrent(dir.path()));
        RecordingLog::useRecordingEngine();
        QSettings(QStringLiteral("conf.ini"), QSettings::IniFormat)
            .setValue(QStringLiteral("base/numerals"), QStringLiteral("chinese"));
        QVERIFY2(!phonemes(QStringLiteral("一")).isEmpty(),
                 "espeak-ng with its cmn-latn-pinyin voice is needed (scripts/deps.sh test installs it)");
    }

    void announcement_soundsLikeCharacters_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("reference");
        QTest::newRow("88") << 88.0 << "您有新的消息,Nuvo货款到账,八十八元,请注意查收！";
        QTest::newRow("0.5") << 0.5 << "您有新的消息,Nuvo货款到账,零点五元,请注意查收！";
        QTest::newRow("100.05") << 100.05 << "您有新的消息,Nuvo货款到账,一百点零五元,请注意查收！";
        QTest::newRow("123456.78") << 123456.78
                                   << "您有新的消息,Nuvo货款到账,十二万三千四百五十六点七八元,请注意查收！";
    }

    void announcement_soundsLikeCharacters()
    {
        QFETCH(double, amount);
        QFETCH(QString, reference);

        // The text exactly as the engine receives it: through the speech object, with the
        // numerals conf.ini asks for, as the announcement tick hands it over.
        RecordingLog::clear();
        Voice voice;
        QVERIFY(voice.isAvailable());
        voice.say(spokenSentence(amount, voice.numerals()));
        QCOMPARE(RecordingLog::says().size(), 1);
        const QString handed = RecordingLog::says().first();

        const QString heard = phonemes(handed);
        const QString expected = phonemes(reference);
        qInfo().noquote() << heard;
        QVERIFY(!heard.isEmpty());
        QVERIFY2(!heard.contains(QStringLiteral("(en)")), qPrintable(heard));
        QCOMPARE(heard, expected);

        // The same amount in digits is read differently, so the comparison above has teeth.
        QVERIFY(phonemes(spokenSentence(amount, Numerals::Digits)) != expected);
    }
};

QTEST_GUILESS_MAIN(TestMandarinPhonemes)
#include "tst_mandarin_phonemes.moc"
