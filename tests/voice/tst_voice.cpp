// The speech object on the recording engine: availability, the on/off switch, the unit rule, the
// queue that keeps sentences from cutting each other off, and the choice of engine and locale.
#include "recorder.h"
#include "voice/voice.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// Applies one named operation, so that tables can list operations.
void apply(Voice& voice, const QString& op)
{
    // Each operation passes a value that shows up as written in the recording log ("volume 0.5",
    // "rate 0.25", "pitch 2.5"), so the rows of closed_silencesSayButNotSettersOrStop_data can
    // compare the log text directly.
    if (op == QLatin1String("say")) {
        voice.say(QStringLiteral("sentence"));
    } else if (op == QLatin1String("volume")) {
        voice.setVolume(0.5);
    } else if (op == QLatin1String("rate")) {
        voice.setRate(0.25);
    } else if (op == QLatin1String("pitch")) {
        voice.setPitch(2.5);
    } else if (op == QLatin1String("stop")) {
        voice.stop();
    } else {
        // QFAIL returns only from this helper, not from the calling test, but it still marks that
        // test as failed, so a misspelled operation in a table cannot pass silently.
        QFAIL(qPrintable(QStringLiteral("unknown operation ") + op));
    }
}

} // namespace

// Every test builds its own Voice through build(). init() and cleanup() reset the recording
// engine, the environment and conf.ini around each test, so a killed engine, a set voice or a
// numerals choice never carries over into the next one.
class TestVoice final : public QObject
{
    Q_OBJECT

private:
    // Becomes the current directory in initTestCase, so the relative conf.ini written by the tests
    // lives and dies with this folder.
    QTemporaryDir dir;

    // The default offers an English and a Chinese locale; the tests pass "none" to get a Voice
    // whose engine is unavailable.
    std::unique_ptr<Voice> build(const QString& locales = QStringLiteral("en_US,zh_CN"))
    {
        // Set before the Voice is built, because the locale is chosen while the object is
        // constructed (see chineseLocale).
        qputenv("PIM_TTS_LOCALES", locales.toUtf8());
        // Cleared once to drop calls left by earlier objects and again after construction, so that
        // each test's expected lists hold only its own operations and not the create, locale or
        // voice calls made while building.
        RecordingLog::clear();
        auto voice = std::make_unique<Voice>();
        // Only the operations under test are of interest, not the locale set-up.
        RecordingLog::clear();
        return voice;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // conf.ini is opened by relative path in cleanup and in the settings tests, so it resolves
        // inside the temporary folder and not in the working tree.
        QVERIFY(QDir::setCurrent(dir.path()));
        // Must come before the availableEngines check and before any Voice is built, or the engine
        // chosen would not be the one that logs.
        RecordingLog::useRecordingEngine();
        QVERIFY2(QTextToSpeech::availableEngines().contains(QStringLiteral("recording")),
                 "the recording engine plugin is not on QT_PLUGIN_PATH");
    }

    // Each test starts with an engine that succeeds, speaks with a zero setting and has an empty
    // log; tests that set -1 hold each sentence until RecordingLog::finishSpeaking is called.
    void init()
    {
        RecordingLog::setFailing(false);
        RecordingLog::setSpeakMs(0);
        RecordingLog::clear();
    }

    // reviveEngines undoes killEngines and killEnginesForGood. The voice list and the two conf.ini
    // keys are removed so that later Voice objects see no choice left by voiceChoice or
    // numerals_followConfAndEngine.
    void cleanup()
    {
        RecordingLog::reviveEngines();
        qunsetenv("PIM_TTS_VOICES");
        QSettings settings(QStringLiteral("conf.ini"), QSettings::IniFormat);
        settings.remove(QStringLiteral("base/voice"));
        settings.remove(QStringLiteral("base/numerals"));
    }

    // One row per operation name that apply() understands, in the same spelling.
    void unavailableEngine_everyOperationIsNoop_data()
    {
        QTest::addColumn<QString>("op");
        for (const char* op : {"say", "volume", "rate", "pitch", "stop"}) {
            QTest::newRow(op) << QString::fromLatin1(op);
        }
    }

    // With no engine, even an explicit open() leaves every operation unrecorded and nothing
    // queued: a say is neither passed on nor kept for later.
    void unavailableEngine_everyOperationIsNoop()
    {
        QFETCH(QString, op);
        auto voice = build(QStringLiteral("none"));
        QVERIFY(!voice->isAvailable());
        QVERIFY(!voice->isOpened());
        voice->open();
        apply(*voice, op);
        QCOMPARE(RecordingLog::calls(), QStringList());
        QCOMPARE(voice->pendingCount(), 0);
    }

    // Switched off, only say is silenced; setters and stop still reach the engine with their exact
    // values, so a setting changed while off is not lost.
    void closed_silencesSayButNotSettersOrStop_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("say") << "say" << QStringList();
        QTest::newRow("volume") << "volume" << QStringList{"volume 0.5"};
        QTest::newRow("rate") << "rate" << QStringList{"rate 0.25"};
        QTest::newRow("pitch") << "pitch" << QStringList{"pitch 2.5"};
        QTest::newRow("stop") << "stop" << QStringList{"stop"};
    }

    void closed_silencesSayButNotSettersOrStop()
    {
        QFETCH(QString, op);
        QFETCH(QStringList, expected);
        auto voice = build();
        QVERIFY(voice->isAvailable());
        voice->close();
        QVERIFY(!voice->isOpened());
        apply(*voice, op);
        QCOMPARE(RecordingLog::calls(), expected);
    }

    // A sentence said while switched off is dropped, not kept for the reopening: only "heard"
    // reaches the engine.
    void reopened_speaksAgain()
    {
        auto voice = build();
        voice->close();
        voice->say(QStringLiteral("silent"));
        voice->open();
        voice->say(QStringLiteral("heard"));
        QCOMPARE(RecordingLog::says(), QStringList{"heard"});
    }

    // Switched off, the program is quiet within the current sentence: that one ends (it is not
    // cut off), and what was waiting behind it is dropped.
    void close_letsTheCurrentSentenceFinishAndDropsWaiting()
    {
        auto voice = build();
        // -1 keeps "A" in progress, so "B" has to wait, which is why pendingCount is 1.
        RecordingLog::setSpeakMs(-1);
        voice->say(QStringLiteral("A"));
        voice->say(QStringLiteral("B"));
        QCOMPARE(voice->pendingCount(), 1);
        // close drops the waiting "B" without calling stop on the engine; the stop count of 0 and
        // the empty cuts list below check that "A" was not interrupted.
        voice->close();
        QCOMPARE(voice->pendingCount(), 0);
        voice->say(QStringLiteral("C"));
        QCOMPARE(RecordingLog::says(), QStringList{"A"});
        // Ending "A" while closed starts neither the dropped "B" nor the refused "C".
        RecordingLog::finishSpeaking();
        QCOMPARE(RecordingLog::says(), QStringList{"A"});
        voice->open();
        voice->say(QStringLiteral("D"));
        QCOMPARE(RecordingLog::says(), (QStringList{"A", "D"}));
        QCOMPARE(RecordingLog::cuts(), QStringList());
        QCOMPARE(RecordingLog::count(QStringLiteral("stop")), 0);
    }

    // An engine that fails (no sound device) is reported with a reason, at once and once; the
    // first sentence that starts again ends the report. The queue is not held up by the failures.
    void engineError_reportedUntilASentenceStarts()
    {
        auto voice = build();
        QVERIFY(voice->problem().isEmpty());
        QSignalSpy changes(voice.get(), &Voice::problemChanged);
        // Both "A" and "B" are handed to the failing engine, which shows that the queue moves past
        // a failure instead of waiting on it.
        RecordingLog::setFailing(true);
        voice->say(QStringLiteral("A"));
        voice->say(QStringLiteral("B"));
        QCOMPARE(RecordingLog::fails(), (QStringList{"A", "B"}));
        // Two failures but a single signal: the problem is reported when it first appears, not
        // again while it lasts.
        QCOMPARE(changes.count(), 1);
        QVERIFY(voice->problem().contains(QStringLiteral("recording")));
        // problemText puts a fixed label in front of the reason, so the reason can be stored bare
        // and shown with its label.
        QCOMPARE(Voice::problemText(voice->problem()), QStringLiteral("语音不可用: ") + voice->problem());
        voice->stop(); // a stop proves nothing about the device
        QVERIFY(!voice->problem().isEmpty());
        // Once the engine works again, "C" is said, the problem clears, and the second signal
        // carries an empty string.
        RecordingLog::setFailing(false);
        voice->say(QStringLiteral("C"));
        QCOMPARE(RecordingLog::says(), QStringList{"C"});
        QCOMPARE(changes.count(), 2);
        QVERIFY(voice->problem().isEmpty());
        QVERIFY(changes.last().at(0).toString().isEmpty());
    }

    // The problem is set at construction, before any sentence, when no engine could be chosen.
    void noEngine_isAProblemFromTheStart()
    {
        auto voice = build(QStringLiteral("none"));
        QVERIFY(!voice->isAvailable());
        QVERIFY(!voice->problem().isEmpty());
    }

    // Volume and rate are stored over a divisor of 100 and pitch over 10. Each expected value is a
    // float quotient widened to double; for example 99/100 in float, widened, is not the double
    // 0.99. A zero divisor gives 0.0 rather than an infinity.
    void unit_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("divisor");
        QTest::addColumn<double>("expected");
        QTest::newRow("pitch 25") << 25 << 10 << 2.5;
        QTest::newRow("volume 0") << 0 << 100 << 0.0;
        QTest::newRow("volume 99") << 99 << 100 << double(99.0f / 100.0f);
        QTest::newRow("fresh volume 2") << 2 << 100 << double(2.0f / 100.0f);
        QTest::newRow("fresh pitch 2") << 2 << 10 << double(2.0f / 10.0f);
        QTest::newRow("divisor 0") << 5 << 0 << 0.0;
    }

    void unit()
    {
        QFETCH(int, stored);
        QFETCH(int, divisor);
        QFETCH(double, expected);
        // Compared with == and not a fuzzy compare, so a double division in Voice::unit would fail
        // on rows such as "volume 99".
        const double value = Voice::unit(stored, divisor);
        // Exact: the single-precision quotient widened, not the double one.
        QVERIFY2(value == expected, qPrintable(QString::number(value, 'g', 17)));

        // The converted value passes through setPitch unchanged: the engine receives exactly the
        // widened float.
        auto voice = build();
        voice->setPitch(value);
        QCOMPARE(RecordingLog::values(QStringLiteral("pitch")), QList<double>{expected});
    }

    // 2/100 done in float and widened differs from the double 0.02 (and likewise 2/10 from 0.2),
    // so these inequalities hold only while the division is single precision.
    void unit_isSinglePrecision()
    {
        QVERIFY(Voice::unit(2, 100) != 0.02);
        QVERIFY(Voice::unit(2, 10) != 0.2);
    }

    // With the fallback of 2, a fresh install gets volume and rate 0.02f and pitch 0.2f, not 2.
    void freshSettings_giveSmallVoiceValues()
    {
        // The stored values' fallback is "2" for each of volume, rate and pitch.
        auto voice = build();
        voice->setVolume(Voice::unit(QStringLiteral("2").toInt(), 100));
        voice->setRate(Voice::unit(QStringLiteral("2").toInt(), 100));
        voice->setPitch(Voice::unit(QStringLiteral("2").toInt(), 10));
        QCOMPARE(RecordingLog::values(QStringLiteral("volume")), QList<double>{double(0.02f)});
        QCOMPARE(RecordingLog::values(QStringLiteral("rate")), QList<double>{double(0.02f)});
        QCOMPARE(RecordingLog::values(QStringLiteral("pitch")), QList<double>{double(0.2f)});
    }

    // "one" is held in progress while "two" and "three" wait; each finishSpeaking starts exactly
    // the next one, in order. The empty cuts list shows no sentence was interrupted.
    void sentencesWhileSpeaking_waitAndFollowInOrder()
    {
        auto voice = build();
        RecordingLog::setSpeakMs(-1);
        voice->say(QStringLiteral("one"));
        voice->say(QStringLiteral("two"));
        voice->say(QStringLiteral("three"));
        QCOMPARE(RecordingLog::says(), QStringList{"one"});
        QCOMPARE(voice->pendingCount(), 2);
        RecordingLog::finishSpeaking();
        QCOMPARE(RecordingLog::says(), (QStringList{"one", "two"}));
        RecordingLog::finishSpeaking();
        QCOMPARE(RecordingLog::says(), (QStringList{"one", "two", "three"}));
        QCOMPARE(voice->pendingCount(), 0);
        QCOMPARE(RecordingLog::cuts(), QStringList());
    }

    // The controller hands the next payment over when the engine is free: told once per
    // sentence heard to its end with nothing waiting, never for a sentence that failed.
    void becameFree_afterEachFinishedSentenceWithNothingWaiting()
    {
        auto voice = build();
        QSignalSpy free(voice.get(), &Voice::becameFree);
        // Held sentences let the test decide when each one ends.
        RecordingLog::setSpeakMs(-1);
        QVERIFY(voice->isFree());
        voice->say(QStringLiteral("one"));
        voice->say(QStringLiteral("two"));
        QVERIFY(!voice->isFree());
        RecordingLog::finishSpeaking();
        QCOMPARE(free.count(), 0); // "two" followed at once
        QVERIFY(!voice->isFree());
        RecordingLog::finishSpeaking();
        QCOMPARE(free.count(), 1);
        QVERIFY(voice->isFree());
        // The failing sentence must not produce a becameFree signal; QTRY runs the event loop
        // until the failure is logged, then the count is still 1 while the voice is free again.
        RecordingLog::setFailing(true);
        voice->say(QStringLiteral("three"));
        QTRY_COMPARE(RecordingLog::fails(), QStringList{"three"});
        QCOMPARE(free.count(), 1);
        QVERIFY(voice->isFree());
    }

    // A backlog is said a step faster than the cashier's rate and goes back to it; the step is
    // kept when the engine is built afresh, and the cashier's rate stays what was set.
    void hurry_stepsAboveTheCashiersRateAndBack()
    {
        // Rate log: 0.25, then 0.25 + hurryStep, then 0.25 again. The second setHurry(1) adds
        // nothing, so a repeated step is not sent to the engine again.
        auto voice = build();
        voice->setStartLimit(20);
        voice->setRate(0.25);
        voice->setHurry(1);
        voice->setHurry(1);
        voice->setHurry(0);
        QCOMPARE(RecordingLog::values(QStringLiteral("rate")),
                 (QList<double>{0.25, 0.25 + Voice::hurryStep, 0.25}));
        // 0.9 plus the step would pass the top of the scale, so the rate sent is capped at 1.0.
        voice->setRate(0.9);
        voice->setHurry(1);
        QCOMPARE(RecordingLog::values(QStringLiteral("rate")).last(), 1.0); // Qt's scale ends at 1
        voice->say(QStringLiteral("one"));
        QTRY_COMPARE(voice->state(), QTextToSpeech::Ready);
        // The fresh engine gets only the hurried rate, 1.0, and hurry() is still 1: the step
        // outlives the rebuild and is not folded into the cashier's 0.9.
        RecordingLog::killEngines();
        RecordingLog::clear();
        voice->say(QStringLiteral("two"));
        QTRY_COMPARE(RecordingLog::says(), QStringList{"two"});
        QCOMPARE(RecordingLog::values(QStringLiteral("rate")), QList<double>{1.0});
        QCOMPARE(voice->hurry(), 1);
    }

    // With a timed engine, sentences end by themselves; QTRY waits for all four, and none is cut
    // off by the one after it.
    void sentencesWithTimedEngine_allHeardToTheEnd()
    {
        auto voice = build();
        RecordingLog::setSpeakMs(5);
        const QStringList sentences{"a", "b", "c", "d"};
        for (const QString& sentence : sentences) {
            voice->say(sentence);
        }
        QTRY_COMPARE(RecordingLog::says(), sentences);
        QTRY_COMPARE(voice->state(), QTextToSpeech::Ready);
        QCOMPARE(RecordingLog::cuts(), QStringList());
    }

    void engineReportingLate_isNotHandedTheNextSentenceMeanwhile()
    {
        // Set only while this Voice is built and unset right away, so only this engine reports its
        // start late and later builds are not affected.
        qputenv("PIM_TTS_ASYNC_START", "1");
        auto voice = build();
        qunsetenv("PIM_TTS_ASYNC_START");
        const QStringList sentences{"a", "b", "c"};
        for (const QString& sentence : sentences) {
            voice->say(sentence);
        }
        // Right after the loop only "a" has reached the engine; "b" and "c" wait until it reports,
        // and then all three are heard uncut.
        QCOMPARE(RecordingLog::says(), QStringList{"a"});
        QTRY_COMPARE(RecordingLog::says(), sentences);
        QTRY_COMPARE(voice->state(), QTextToSpeech::Ready);
        QCOMPARE(RecordingLog::cuts(), QStringList());
    }

    // stop empties the queue and returns to Ready at once. The log shows that "two" never reached
    // the engine, and a later say is spoken straight away.
    void stop_emptiesTheQueueAndStopsTheEngine()
    {
        auto voice = build();
        RecordingLog::setSpeakMs(-1);
        voice->say(QStringLiteral("one"));
        voice->say(QStringLiteral("two"));
        voice->stop();
        QCOMPARE(voice->pendingCount(), 0);
        QCOMPARE(voice->state(), QTextToSpeech::Ready);
        QCOMPARE(RecordingLog::calls(), (QStringList{"say one", "stop"}));
        voice->say(QStringLiteral("three"));
        QCOMPARE(RecordingLog::says(), (QStringList{"one", "three"}));
    }

    // One sentence is speaking and maxPending wait, so sentences 0 to maxPending are accepted and
    // the rest refused; with a maxPending of 3, "0" to "3" would be heard and "4" to "8" dropped.
    // The first starts at once, and each finishSpeaking starts the next.
    void fullQueue_refusesNewSentencesAndKeepsAccepted()
    {
        auto voice = build();
        RecordingLog::setSpeakMs(-1);
        QStringList accepted;
        for (int i = 0; i < Voice::maxPending + 6; ++i) {
            const QString sentence = QString::number(i);
            voice->say(sentence);
            if (i <= Voice::maxPending) {
                accepted.append(sentence);
            }
        }
        QCOMPARE(voice->pendingCount(), Voice::maxPending);
        for (int i = 0; i < Voice::maxPending; ++i) {
            RecordingLog::finishSpeaking();
        }
        QCOMPARE(RecordingLog::says(), accepted);
    }

    // The speech daemon dies between two payments: the engine takes the next sentence and never
    // says a word. A fresh engine is built with the cashier's settings and says it after all.
    void deadEngine_builtAfreshAndTheLostSentenceSaid()
    {
        auto voice = build();
        voice->setStartLimit(20);
        voice->setVolume(0.5);
        voice->setRate(0.25);
        voice->say(QStringLiteral("one"));
        // Waiting for Ready makes "one" finish before the kill, so the loss falls on "two" and not
        // on a sentence already under way.
        QTRY_COMPARE(voice->state(), QTextToSpeech::Ready);
        RecordingLog::killEngines();
        RecordingLog::clear();
        voice->say(QStringLiteral("two"));
        // The dead engine takes "two" at once without saying it; the fresh engine then says it,
        // with volume 0.5 and rate 0.25 applied again.
        QCOMPARE(RecordingLog::losts(), QStringList{"two"});
        QTRY_COMPARE(RecordingLog::says(), QStringList{"two"});
        QCOMPARE(RecordingLog::count(QStringLiteral("create")), 1);
        QCOMPARE(RecordingLog::values(QStringLiteral("volume")), QList<double>{0.5});
        QCOMPARE(RecordingLog::values(QStringLiteral("rate")), QList<double>{0.25});
        QTRY_COMPARE(voice->state(), QTextToSpeech::Ready);
        voice->say(QStringLiteral("three"));
        QTRY_COMPARE(RecordingLog::says(), (QStringList{"two", "three"}));
        // "three" goes to the same fresh engine: a working engine is not rebuilt.
        QCOMPARE(RecordingLog::count(QStringLiteral("create")), 1);
        QCOMPARE(voice->problem(), QString());
        // The fresh engine has proved itself: when its daemon dies in turn, it is rebuilt too.
        QTRY_COMPARE(voice->state(), QTextToSpeech::Ready);
        // A second death leads to a second rebuild (create count 2), because the fresh engine had
        // spoken before it died.
        RecordingLog::killEngines();
        voice->say(QStringLiteral("four"));
        QTRY_COMPARE(RecordingLog::says(), (QStringList{"two", "three", "four"}));
        QCOMPARE(RecordingLog::count(QStringLiteral("create")), 2);
        QCOMPARE(voice->problem(), QString());
    }

    // The speech object speaks through one engine: one built afresh replaces the one that went
    // silent, which is gone once it has returned from its last report, not kept idle beside it.
    void deadEngine_replacedNotKeptBeside()
    {
        // Counted relative to the engines already alive, so the check does not depend on what
        // earlier tests left behind.
        const int before = RecordingLog::liveEngines();
        auto voice = build();
        QCOMPARE(RecordingLog::liveEngines(), before + 1);
        voice->setStartLimit(20);
        RecordingLog::killEngines();
        voice->say(QStringLiteral("one"));
        QTRY_COMPARE(RecordingLog::says(), QStringList{"one"});
        QCOMPARE(RecordingLog::count(QStringLiteral("create")), 1);
        // QTRY because the silent engine is removed only after it returns from its last report,
        // not within the say that replaced it.
        QTRY_COMPARE(RecordingLog::liveEngines(), before + 1);
        // Destroying the Voice takes its one engine with it.
        voice.reset();
        QCOMPARE(RecordingLog::liveEngines(), before);
    }

    // The daemon dies in the middle of a sentence: that sentence never ends, and everything said
    // after it waits. Past the stall limit the next sentence finds a fresh engine, which says the
    // broken-off sentence again and then the waiting ones in order.
    void deadEngineMidSentence_sentenceSaidAgainThenTheQueue()
    {
        auto voice = build();
        RecordingLog::setSpeakMs(-1);
        voice->say(QStringLiteral("one"));
        voice->say(QStringLiteral("two"));
        // Killing before finishSpeaking means "one" never reports its end: the state stays
        // Speaking and no rebuild happens while still under the stall limit.
        RecordingLog::killEngines();
        RecordingLog::finishSpeaking();
        QCOMPARE(voice->state(), QTextToSpeech::Speaking);
        QCOMPARE(RecordingLog::count(QStringLiteral("create")), 0);
        // A limit of 0 makes the next say find the stall already past the limit, so the rebuild
        // happens inside this call (create count 1 with no QTRY).
        voice->setStallLimit(0);
        voice->say(QStringLiteral("three"));
        QCOMPARE(RecordingLog::count(QStringLiteral("create")), 1);
        // Restored so the fresh engine is not rebuilt again while its three sentences are held.
        voice->setStallLimit(Voice::defaultStallLimitMs);
        // Three endings: "one" again, then "two", then "three", giving one, one, two, three.
        for (int i = 0; i < 3; ++i) {
            RecordingLog::finishSpeaking();
        }
        QCOMPARE(RecordingLog::says(), (QStringList{"one", "one", "two", "three"}));
        QCOMPARE(voice->pendingCount(), 0);
        QCOMPARE(voice->problem(), QString());
    }

    // No daemon comes back: the engine built afresh is as deaf as the first. It is given up on
    // instead of being rebuilt for every sentence, and the cashier is told.
    void freshEngineDeadToo_givenUpAndReported()
    {
        auto voice = build();
        voice->setStartLimit(20);
        QSignalSpy changes(voice.get(), &Voice::problemChanged);
        // Unlike killEngines, the fresh engine is dead as well.
        RecordingLog::killEnginesForGood();
        voice->say(QStringLiteral("a"));
        QTRY_COMPARE(voice->problem(), QStringLiteral("语音引擎 recording 没有响应"));
        voice->say(QStringLiteral("b"));
        voice->say(QStringLiteral("c"));
        // "a" is lost on the first engine and again on the fresh one; "b" and "c" are then lost
        // without further rebuilds (create stays 1), and the queue drains rather than filling.
        QTRY_COMPARE(RecordingLog::losts(), (QStringList{"a", "a", "b", "c"}));
        QTRY_COMPARE(voice->pendingCount(), 0);
        QCOMPARE(RecordingLog::count(QStringLiteral("create")), 1);
        // The give-up, with a fixed message that names the engine, is reported once.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(RecordingLog::says(), QStringList());
    }

    // The cashier's pitch, like volume and rate, holds for the engine built afresh.
    void deadEngine_freshEngineGetsThePitch()
    {
        auto voice = build();
        voice->setStartLimit(20);
        // A negative pitch is still reapplied as given to the fresh engine.
        voice->setPitch(-0.5);
        voice->say(QStringLiteral("one"));
        QTRY_COMPARE(voice->state(), QTextToSpeech::Ready);
        RecordingLog::killEngines();
        RecordingLog::clear();
        voice->say(QStringLiteral("two"));
        QTRY_COMPARE(RecordingLog::says(), QStringList{"two"});
        QCOMPARE(RecordingLog::count(QStringLiteral("create")), 1);
        QCOMPARE(RecordingLog::values(QStringLiteral("pitch")), QList<double>{-0.5});
    }

    // speech-dispatcher's engine is built afresh only once its daemon is gone: a fresh engine
    // would connect to a daemon still there and hang with it. Other engines are always rebuilt,
    // without asking about a daemon they do not have.
    void rebuildPolicy_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("daemon");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<int>("probes");
        QTest::newRow("speechd, daemon gone") << "speechd" << int(Speechd::Daemon::Gone) << true << 1;
        QTest::newRow("speechd, daemon listening")
            << "speechd" << int(Speechd::Daemon::Listening) << false << 1;
        QTest::newRow("speechd, cannot tell") << "speechd" << int(Speechd::Daemon::Unknown) << false << 1;
        QTest::newRow("flite") << "flite" << int(Speechd::Daemon::Listening) << true << 0;
        QTest::newRow("recording") << "recording" << int(Speechd::Daemon::Unknown) << true << 0;
    }

    void rebuildPolicy()
    {
        QFETCH(QString, engine);
        QFETCH(int, daemon);
        QFETCH(bool, allowed);
        QFETCH(int, probes);
        int asked = 0;
        // Counts calls so the table can check that speechd asks once and the other engines never
        // ask. Unknown is treated like Listening: no rebuild.
        const auto probe = [&asked, daemon] {
            ++asked;
            return static_cast<Speechd::Daemon>(daemon);
        };
        QCOMPARE(Voice::rebuildAllowed(engine, probe), allowed);
        QCOMPARE(asked, probes);
    }

    // Rows: a configured name is trimmed and wins if installed; a missing one falls back to the
    // preference order (speechd before flite); with nothing preferred, "alpha" is chosen over
    // "zeta" although "zeta" is listed first; nothing installed gives an empty name even when one
    // is configured.
    void chooseEngine_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QStringList>("available");
        QTest::addColumn<QString>("expected");
        const QStringList debian{"flite", "speechd", "recording"};
        QTest::newRow("configured") << "recording" << debian << "recording";
        QTest::newRow("configured, blanks") << " recording " << debian << "recording";
        QTest::newRow("configured flite") << "flite" << debian << "flite";
        QTest::newRow("native before flite") << "" << debian << "speechd";
        QTest::newRow("configured missing") << "sapi" << debian << "speechd";
        QTest::newRow("only flite") << "" << QStringList{"recording", "flite"} << "flite";
        QTest::newRow("none preferred") << "" << QStringList{"zeta", "alpha"} << "alpha";
        QTest::newRow("nothing installed") << "recording" << QStringList() << "";
    }

    void chooseEngine()
    {
        QFETCH(QString, configured);
        QFETCH(QStringList, available);
        QFETCH(QString, expected);
        QCOMPARE(Voice::chooseEngine(configured, available), expected);
    }

    // Only the ends of the list are fixed: flite is always last, and on Linux speechd is first.
    void preferenceList_putsNativeFirstAndFliteLast()
    {
        const QStringList preferred = Voice::preferredEngines();
        QVERIFY(preferred.size() >= 2);
        QCOMPARE(preferred.last(), QStringLiteral("flite"));
#if defined(Q_OS_LINUX)
        QCOMPARE(preferred.first(), QStringLiteral("speechd"));
#endif
    }

    // A second Voice built while the first exists gets its own engine, created with the locale
    // list from the environment, and is available and switched on.
    void configuredEngine_isBuilt()
    {
        auto voice = build();
        Q_UNUSED(voice)
        qputenv("PIM_TTS_LOCALES", "en_US");
        RecordingLog::clear();
        Voice other;
        QCOMPARE(RecordingLog::arguments(QStringLiteral("create")), QStringList{"en_US"});
        QVERIFY(other.isAvailable());
        QVERIFY(other.isOpened());
    }

    // Rows: zh_CN wins over other Chinese locales unless the first locale listed is already
    // Chinese (zh_TW kept before zh_CN); with no Chinese locale, en_US stays.
    void chineseLocale_data()
    {
        QTest::addColumn<QString>("locales");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zh_CN offered") << "en_US,zh_CN"
                                       << "zh_CN";
        QTest::newRow("other zh") << "en_US,zh_TW"
                                  << "zh_TW";
        QTest::newRow("zh_CN preferred") << "en_US,zh_TW,zh_CN"
                                         << "zh_CN";
        QTest::newRow("no zh") << "en_US,de_DE"
                               << "en_US";
        QTest::newRow("already zh") << "zh_TW,zh_CN"
                                    << "zh_TW";
    }

    // An engine that lists no voices: a Chinese locale is the best there is.
    void chineseLocale()
    {
        QFETCH(QString, locales);
        QFETCH(QString, expected);
        qputenv("PIM_TTS_LOCALES", locales.toUtf8());
        RecordingLog::clear();
        // The engine lists no voices, so only the locale is set and no voice call is logged.
        Voice voice;
        QCOMPARE(voice.locale().name(), expected);
        QCOMPARE(RecordingLog::count(QStringLiteral("voice")), 0);
    }

    // Voices are given as locale=name, separated by |. Pinyin Mandarin under C is chosen over the
    // English-reading one and over the "+Annie" variant; a configured name matches regardless of
    // case and brings its own locale; a missing name falls back; zh_CN comes before C; with no
    // Chinese voice, only the locale is set.
    void voiceChoice_data()
    {
        QTest::addColumn<QString>("voices");
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("expectedVoice");
        QTest::addColumn<QString>("expectedLocale");
        // As Qt's speech-dispatcher engine offers espeak-ng: cmn filed under C, outside the locale list.
        const QString speechd =
            QStringLiteral("en_US=English (America)|C=Chinese (Mandarin, latin as English)|"
                           "C=Chinese (Mandarin, latin as Pinyin)+Annie|"
                           "C=Chinese (Mandarin, latin as Pinyin)|yue_HK=Chinese (Cantonese)");
        QTest::newRow("pinyin under C") << speechd << ""
                                        << "Chinese (Mandarin, latin as Pinyin)"
                                        << "C";
        QTest::newRow("named") << speechd << "Chinese (Mandarin, latin as Pinyin)+Annie"
                               << "Chinese (Mandarin, latin as Pinyin)+Annie"
                               << "C";
        QTest::newRow("named in another locale") << speechd << "english (america)"
                                                 << "English (America)"
                                                 << "en_US";
        QTest::newRow("named missing") << speechd << "Ting-Ting"
                                       << "Chinese (Mandarin, latin as Pinyin)"
                                       << "C";
        QTest::newRow("zh_CN before cmn")
            << "C=Chinese (Mandarin, latin as English)|zh_TW=Mei-Jia|zh_CN=Ting-Ting"
            << ""
            << "Ting-Ting"
            << "zh_CN";
        QTest::newRow("no Chinese voice") << "en_US=English (America)"
                                          << ""
                                          << ""
                                          << "zh_CN";
    }

    void voiceChoice()
    {
        QFETCH(QString, voices);
        QFETCH(QString, configured);
        QFETCH(QString, expectedVoice);
        QFETCH(QString, expectedLocale);
        // Written before the Voice is built, since the voice is chosen at construction; cleanup
        // removes the key.
        QSettings(QStringLiteral("conf.ini"), QSettings::IniFormat)
            .setValue(QStringLiteral("base/voice"), configured);
        // yue_HK is offered, but its Cantonese voice is never the one chosen in these rows.
        qputenv("PIM_TTS_LOCALES", "en_US,zh_CN,zh_TW,yue_HK");
        qputenv("PIM_TTS_VOICES", voices.toUtf8());
        RecordingLog::clear();
        Voice voice;
        QCOMPARE(voice.locale().name(), expectedLocale);
        // Set once, after the search, and never when there is nothing to set.
        QCOMPARE(RecordingLog::arguments(QStringLiteral("voice")),
                 expectedVoice.isEmpty() ? QStringList() : QStringList{expectedVoice});
        if (!expectedVoice.isEmpty()) {
            QCOMPARE(voice.voice().name(), expectedVoice);
        }
    }

    void numerals_followConfAndEngine_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("default on a non-speechd engine") << "" << false;
        QTest::newRow("chinese") << "chinese" << true;
        QTest::newRow("digits") << "digits" << false;
    }

    void numerals_followConfAndEngine()
    {
        QFETCH(QString, configured);
        QFETCH(bool, chinese);
        auto voice = build();
        // The default depends on the engine, so the "default" row holds only for the recording
        // engine, not for speechd.
        QCOMPARE(voice->engineName(), QStringLiteral("recording"));
        // Read afresh at each use: a change needs no restart.
        QSettings(QStringLiteral("conf.ini"), QSettings::IniFormat)
            .setValue(QStringLiteral("base/numerals"), configured);
        QCOMPARE(voice->numerals() == Numerals::Chinese, chinese);
    }

    void recordFile_getsOneLinePerCall()
    {
        const QString path = dir.filePath(QStringLiteral("calls.txt"));
        auto voice = build();
        // Set after the Voice is built and still taken up by the later calls; the file gets one
        // line per call, in call order, with the UTF-8 text intact.
        qputenv("PIM_TTS_RECORD", path.toUtf8());
        voice->setVolume(0.5);
        voice->say(QString::fromUtf8("到账"));
        voice->stop();
        // Unset before reading, so no later Voice appends to this file.
        qunsetenv("PIM_TTS_RECORD");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), QString::fromUtf8("volume 0.5\nsay 到账\nstop\n"));
    }

    void instance_isOneObjectWithAnnouncementsOn()
    {
        // Set first, since the shared object may be created by this call and needs a locale to
        // build its engine.
        qputenv("PIM_TTS_LOCALES", "en_US,zh_CN");
        Voice* first = Voice::instance();
        QCOMPARE(Voice::instance(), first);
        QVERIFY(first->isAvailable());
        QVERIFY(first->isOpened());
        // The shared object has no parent, so it is not destroyed with any other QObject.
        QVERIFY(!first->parent());
    }
};

// Runs the tests with a non-GUI application, whose event loop drives the QTRY waits and the
// signals.
QTEST_GUILESS_MAIN(TestVoice)
#include "tst_voice.moc"
