#pragma once

// Reading and steering the recording speech engine from a test.
//
// Link `pim_recording_log` (it also builds the plugin) and make the test's conf.ini name the engine
// before the first speech object is built:
//
//     QTemporaryDir dir; QDir::setCurrent(dir.path());
//     RecordingLog::useRecordingEngine();            // base/engine=recording in ./conf.ini
//     RecordingLog::clear();
//     Voice::instance()->setVolume(Voice::unit(2, 100));
//     QCOMPARE(RecordingLog::values("volume"), QList<double>{double(2.0f / 100.0f)});
//     Voice::instance()->say("x");
//     QCOMPARE(RecordingLog::says(), QStringList{"x"});
//
// Every engine call is one line of calls(): "say <text>", "cut <text>" (a sentence interrupted by
// a new say), "stop", "pause", "resume", "volume <v>", "rate <v>", "pitch <v>" (17 digits),
// "locale <name>", "voice <name>", and "create <locales>" when an engine is built.
//
// A sentence lasts setSpeakMs() milliseconds (0 by default: it ends on the next pass of the event
// loop); with a negative value it lasts until finishSpeaking(). Locales are read from the
// environment when an engine is built: PIM_TTS_LOCALES="none" (no engine available),
// "en_US" or any comma-separated list (the first is the current one); default "en_US,zh_CN".
// PIM_TTS_VOICES="locale=name|locale=name" offers voices, each filed under its locale ("C" for
// the C locale, where Qt files languages it does not know); none by default.
// PIM_TTS_SPEAK_MS sets the default duration; PIM_TTS_ASYNC_START=1 makes the engine report
// Speaking only on the next pass of the event loop (as speech-dispatcher does); PIM_TTS_RECORD=<file> also
// appends each call to that file (for tests that drive the real program from outside).
// PIM_TTS_STAMP=1 begins each line of that file with the wall clock (ms since the epoch) and a tab;
// PIM_TTS_DURATIONS=<file> of "rate<TAB>ms<TAB>sentence" lines gives a listed sentence, said at
// that rate, its own duration (the rush benchmark measures them from espeak-ng).
//
// Failing on purpose: while setFailing(true) (or, from outside, while the file named by
// PIM_TTS_FAIL_FILE exists, or always with PIM_TTS_FAIL=1) every say is logged as "fail <text>"
// instead of "say <text>" and the engine reports the BackendError state, as an engine without a
// sound device does.
//
// Dying on purpose: killEngines() makes every engine built so far deaf, as speech-dispatcher's
// engines are once the daemon is gone: a say is logged as "lost <text>" and changes no state, and
// a sentence being spoken never ends. Engines built afterwards work, unless killEnginesForGood()
// was called: then every engine is deaf, also those built later, until reviveEngines().
//
// liveEngines() counts the engines built and not yet destroyed.
//
// The engine lives in a plugin, so everything here goes through the application object: the log
// is its property "pimTtsCalls", the duration its property "pimTtsSpeakMs", the count of engines
// its property "pimTtsLiveEngines", and the engines listen to its child "pimTtsRecorder". A
// QCoreApplication must exist.

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace RecordingLog {

inline QStringList calls()
{
    return QCoreApplication::instance()->property("pimTtsCalls").toStringList();
}

inline void clear()
{
    QCoreApplication::instance()->setProperty("pimTtsCalls", QStringList());
}

// The arguments of every call of one kind ("say", "locale", ...), in order.
inline QStringList arguments(const QString& kind)
{
    const QString prefix = kind + QLatin1Char(' ');
    QStringList result;
    for (const QString& call : calls()) {
        if (call.startsWith(prefix)) {
            result.append(call.mid(prefix.size()));
        } else if (call == kind) {
            result.append(QString());
        }
    }
    return result;
}

inline QStringList says()
{
    return arguments(QStringLiteral("say"));
}

// Sentences cut off by a later say: an empty list means every sentence was heard to its end.
inline QStringList cuts()
{
    return arguments(QStringLiteral("cut"));
}

inline int count(const QString& kind)
{
    return arguments(kind).size();
}

// The values of "volume", "rate" or "pitch" calls, in order.
inline QList<double> values(const QString& kind)
{
    QList<double> result;
    for (const QString& text : arguments(kind)) {
        result.append(text.toDouble());
    }
    return result;
}

inline QStringList fails()
{
    return arguments(QStringLiteral("fail"));
}

inline void setFailing(bool failing)
{
    QCoreApplication::instance()->setProperty("pimTtsFail", failing);
}

inline void setSpeakMs(int ms)
{
    QCoreApplication::instance()->setProperty("pimTtsSpeakMs", ms);
}

// Calls one of the hub's invokable methods; the engines listen to the hub.
inline void tellHub(const char* method)
{
    QObject* hub = QCoreApplication::instance()->findChild<QObject*>(QStringLiteral("pimTtsRecorder"),
                                                                     Qt::FindDirectChildrenOnly);
    if (hub) {
        QMetaObject::invokeMethod(hub, method);
    }
}

// Ends the sentence every recording engine is speaking (it goes Ready).
inline void finishSpeaking()
{
    tellHub("finishSpeaking");
}

inline QStringList losts()
{
    return arguments(QStringLiteral("lost"));
}

inline int liveEngines()
{
    return QCoreApplication::instance()->property("pimTtsLiveEngines").toInt();
}

inline void killEngines()
{
    tellHub("killEngines");
}

inline void killEnginesForGood()
{
    tellHub("killEnginesForGood");
}

inline void reviveEngines()
{
    tellHub("reviveEngines");
}

// Names the recording engine in ./conf.ini, so the next speech object built uses it.
inline void useRecordingEngine()
{
    QSettings settings(QStringLiteral("conf.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("base/engine"), QStringLiteral("recording"));
}

} // namespace RecordingLog
