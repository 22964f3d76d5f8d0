#pragma once

#include "platform/speechdprobe.h"
#include "voice/announce.h"
#include "voice/speechengine.h"
#include "voice/speechqueue.h"
#include "voice/stallwatch.h"

#include <QLocale>
#include <QObject>
#include <QStringList>
#include <QTextToSpeech>
#include <QVoice>

#include <functional>

// The one speech object. Every operation checks availability itself, so callers call it
// unconditionally.
//
// It speaks through an engine of its own (SpeechEngine), one sentence at a time: a sentence said
// while the engine is busy waits in a small queue (SpeechQueue) and goes out when the engine
// reports Ready.
//
// An engine can also go silent for good: Qt's speech-dispatcher engine never reconnects once its
// daemon is gone, and then takes every sentence without a word back. A sentence that does not
// start, or does not end within the stall limit (StallWatch), makes the object build the engine
// afresh with the cashier's settings and hand that sentence over again (for speech-dispatcher only
// when its daemon is gone: platform/speechdprobe.h).
class Voice final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Voice)

public:
    static Voice* instance();
    ~Voice() override;

    bool isAvailable() const;
    bool isOpened() const;
    void open();
    void close();
    void say(const QString& text);
    void setVolume(double volume);
    void setRate(double rate);
    void setPitch(double pitch);
    void stop();

    // Speaks `steps` rate steps (hurryStep each) above the cashier's rate, for a backlog; 0 goes
    // back to the cashier's own rate. The settings dialog's rate stays what it set.
    void setHurry(int steps);
    int hurry() const;
    static constexpr double hurryStep = SpeechEngine::hurryStep;

    // Sentences accepted but not yet handed to the engine.
    int pendingCount() const;
    // Whether a sentence said now goes to the engine at once: nothing waits and the engine is
    // not speaking (or there is no speech, or the engine counts as stuck and say() deals with it).
    bool isFree() const;
    // Whether say() would take a sentence now: false only while the queue is full and the
    // engine is still working through it.
    bool hasRoom() const;
    // How long one sentence may keep the engine busy before the engine counts as stuck: then
    // the next sentence said finds the engine built afresh, or, where that is not done, the
    // problem reported and, with the queue full, itself refused at once.
    void setStallLimit(int ms);
    // How long a sentence handed over may go without the engine reporting that it started.
    void setStartLimit(int ms);
    // The state of the engine speaking now (a rebuilt one after the first went silent).
    QTextToSpeech::State state() const;
    // The engine's locale and voice, as chosen from conf.ini base/voice and what it offers.
    QLocale locale() const;
    QVoice voice() const;

    // Why speech does not work right now (no engine, or the engine reported an error), or empty
    // while it works. The cashier is told, since a silent failure looks like "no payments".
    QString problem() const;
    // What the start found wrong with the engine and did about it, for the day's log (the log
    // file is opened only after the speech object is built); empty when nothing was wrong.
    QString startReport() const;

    // The problem of a system with no speech engine at all.
    static QString noEngineProblem();

    // "语音不可用: <reason>", the text the settings dialog and the tray show.
    static QString problemText(const QString& reason);

    // The engine this object speaks through ("speechd", "flite", ...; empty when none).
    QString engineName() const;
    // How announcements write amounts: conf.ini base/numerals, read afresh, else the engine's
    // default (see numeralsFor).
    Numerals numerals() const;

    // The stored integer setting as an engine value: a single-precision quotient, widened.
    static double unit(int stored, int divisor);

    // Sentences that may wait; a sentence said when the queue is full is refused (and logged),
    // so nothing accepted is ever dropped.
    static constexpr int maxPending = 32;
    // No announcement takes this long, even the longest amount at the slowest rate; an engine
    // busy with one sentence for longer has lost it (speech-dispatcher can).
    static constexpr int defaultStallLimitMs = 60000;
    // An engine that has not reported a sentence's start this long after taking it has lost it.
    static constexpr int defaultStartLimitMs = 3000;

    // The engine to build on: `configured` (conf.ini base/engine) when it is available, else the
    // first available of the platform's preference list, else the first available by name, else
    // none. Never Qt's own default, which is picked from a hash and changes from run to run.
    static QString chooseEngine(const QString& configured, const QStringList& available);
    // The platform's native engines first, flite (English only) last.
    static QStringList preferredEngines();
    // Whether `engine`, gone silent, may be built afresh: always, but speech-dispatcher's only
    // when `daemon` finds its daemon gone (see mayRebuild() in voice.cpp).
    static bool rebuildAllowed(const QString& engine, const std::function<Speechd::Daemon()>& daemon);

    // A speech object on the engine chooseEngine picks from conf.ini and the installed plugins.
    // The program uses only instance(); tests build their own to try engines and locales.
    Voice();

Q_SIGNALS:
    void problemChanged(const QString& problem);
    // The engine has finished a sentence and nothing waits: the next one may be said now.
    void becameFree();
    // The engine took a setting (the rate is the one spoken with, hurry included).
    void volumeChanged(double volume);
    void rateChanged(double rate);
    void pitchChanged(double pitch);

private:
    explicit Voice(const QString& engine);
    void setProblem(const QString& reason);

    void onEngineState(QTextToSpeech::State state);
    void onStartMissed();
    bool engineIdle() const;
    bool stalled() const;
    void handOver(const QString& text);
    void handOverNext();
    void recover();
    bool mayRebuild() const;
    void reportSilence();
    // speech-dispatcher's daemon left without voice modules is ended so that a fresh engine starts
    // a fresh daemon; true when that was done. What was found goes to the log.
    bool mendSpeechd() const;
    // At start: an engine with no locales whose daemon was mended is built afresh.
    bool availableAfterMend();

    SpeechEngine engine;
    SpeechQueue queue{maxPending};
    StallWatch watch{defaultStartLimitMs, defaultStallLimitMs};
    // Set when an engine is built afresh and cleared when it has finished a sentence: an engine
    // that fails before that is not rebuilt again, so a broken installation starts no loop.
    bool freshUnproven = false;
    bool opened = false;
    bool available = false;
    QString currentProblem;
    QString startNote;
};
