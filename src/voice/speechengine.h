#pragma once

#include <QLocale>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTextToSpeech>
#include <QVector>
#include <QVoice>

#include <optional>

// The engine a Voice speaks through and everything that goes into one: the plugin, the voice and
// locale, and the cashier's volume, rate and pitch. An engine that went silent is replaced by one
// built the same way, so the cashier's settings and the chosen voice hold across a rebuild.
//
// Only the engine of the moment is heard: its state reports come out as stateChanged, and an
// engine replaced says nothing more.
class SpeechEngine final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpeechEngine)

public:
    // `name` is the plugin ("speechd", "recording", ...); empty for none, and then nothing is built.
    explicit SpeechEngine(const QString& name, QObject* parent = nullptr);
    ~SpeechEngine() override;

    QString name() const;

    // Builds a fresh engine, replacing the one there was, without choosing a voice or applying
    // settings.
    void create();
    // Whether the engine offers any language: one that offers none cannot speak.
    bool offersLanguage() const;
    // Chooses the voice (see ::chooseVoice) and applies the cashier's settings to the engine.
    void configure();
    // create() and configure(): an engine gone silent replaced.
    void rebuild();

    // The cashier's settings: kept for each engine built from now on and applied to this one.
    void setVolume(double volume);
    void setRate(double rate);
    void setPitch(double pitch);
    // Speaks `steps` rate steps (hurryStep each) above the cashier's rate; the rate set stays.
    void setHurry(int steps);
    int hurry() const { return hurrySteps; }
    static constexpr double hurryStep = 0.2;

    void say(const QString& text);
    void stop();
    // BackendError without an engine, as Qt says of a speech object that loaded none.
    QTextToSpeech::State state() const;
    QLocale locale() const;
    QVoice voice() const;

Q_SIGNALS:
    void stateChanged(QTextToSpeech::State state);
    void volumeChanged(double volume);
    void rateChanged(double rate);
    void pitchChanged(double pitch);

private:
    // Leaves the engine on whichever locale was visited last.
    QVector<QPair<QLocale, QVoice>> offeredVoices();
    void chooseVoice();
    // The engine's Chinese locale (zh_CN first) when `current` is not Chinese already.
    QLocale chineseLocale(const QLocale& current) const;
    void applySettings();
    void applyRate();
    void listenTo(QTextToSpeech* engine);

    QString engineName;
    // A child of this object; one replaced is deleted once its own signal has returned.
    QTextToSpeech* speaker = nullptr;
    // What the cashier set; unset ones are left to the engine's own defaults.
    std::optional<double> volumeSetting;
    std::optional<double> rateSetting;
    std::optional<double> pitchSetting;
    int hurrySteps = 0;
};
