#pragma once

#include <QLocale>
#include <QPair>
#include <QString>
#include <QTextToSpeechEngine>
#include <QVector>
#include <QVoice>

class QTimer;

// Lives as a child of the application object under the name "pimTtsRecorder": tests reach it
// through the meta-object (see recorder.h), since its class is inside the plugin.
class RecordingHub final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordingHub)

public:
    static RecordingHub* instance();
    explicit RecordingHub(QObject* parent);

    // Appends one call to the log (a property of the application object) and, when
    // PIM_TTS_RECORD names a file, to that file.
    void record(const QString& call);
    // How long a sentence takes: the application's "pimTtsSpeakMs" property, else
    // PIM_TTS_SPEAK_MS, else 0; below 0 a sentence lasts until finishSpeaking.
    static int speakMs();
    // Whether say() fails: the application's "pimTtsFail" property, else PIM_TTS_FAIL=1, else
    // whether the file PIM_TTS_FAIL_FILE names exists (so a test outside can switch it).
    static bool failing();
    // Keeps the application's "pimTtsLiveEngines" property: engines built and not yet destroyed.
    static void countEngine(int change);

    Q_INVOKABLE void finishSpeaking();
    // Like the death of a speech daemon: every engine built so far goes deaf (see
    // RecordingEngine); engines built afterwards work, as a fresh connection reaches a new daemon.
    Q_INVOKABLE void killEngines();
    // As if no daemon could be started again: engines built later are deaf from the start.
    Q_INVOKABLE void killEnginesForGood();
    // Ends killEnginesForGood: engines built from now on work (those built before stay deaf).
    Q_INVOKABLE void reviveEngines();
    int takeSerial();
    bool isDead(int serial) const;

Q_SIGNALS:
    void finishRequested();

private:
    int nextSerial = 0;
    int deadBelow = 0;
    bool deadForGood = false;
};

// A speech engine that speaks nothing and records every call. Locales come from PIM_TTS_LOCALES
// (comma-separated names, "none" for none; default "en_US,zh_CN"), read when it is built; the
// first is the current locale. Voices come from PIM_TTS_VOICES ("locale=name|locale=name", "C"
// for the C locale); a locale that files voices can be set even when it is not listed. With
// PIM_TTS_ASYNC_START=1 it reports Speaking one pass of the event loop after say(), as speech-dispatcher
// does. After RecordingHub::killEngines an engine takes sentences ("lost <text>") and reports
// nothing more, as Qt's speech-dispatcher engine does once its daemon is gone: a sentence being
// spoken never ends, a new one never starts.
class RecordingEngine final : public QTextToSpeechEngine
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordingEngine)

public:
    explicit RecordingEngine(QObject* parent);
    ~RecordingEngine() override;

    QVector<QLocale> availableLocales() const override;
    QVector<QVoice> availableVoices() const override;
    void say(const QString& text) override;
    void stop() override;
    void pause() override;
    void resume() override;
    double rate() const override;
    bool setRate(double rate) override;
    double pitch() const override;
    bool setPitch(double pitch) override;
    QLocale locale() const override;
    bool setLocale(const QLocale& locale) override;
    double volume() const override;
    bool setVolume(double volume) override;
    QVoice voice() const override;
    bool setVoice(const QVoice& voice) override;
    QTextToSpeech::State state() const override;

private:
    void setState(QTextToSpeech::State next);
    void startSpeaking();
    void finish();
    bool dead() const;

    int serial;
    QVector<QLocale> locales;
    QVector<QPair<QLocale, QString>> voices;
    QLocale current;
    QVoice currentVoice;
    QString speaking;
    double rateValue = 0.0;
    double pitchValue = 0.0;
    double volumeValue = 0.5;
    QTextToSpeech::State stateValue = QTextToSpeech::Ready;
    QTimer* speechTimer = nullptr;
    // Like speech-dispatcher, report Speaking only on the next pass of the event loop.
    bool asyncStart = false;
    bool startPending = false;
};
