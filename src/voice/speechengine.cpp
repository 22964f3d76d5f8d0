/*
 * Wraps a QTextToSpeech built from an engine name and keeps the volume, rate and pitch asked for,
 * so that a rebuilt engine gets them again. rebuild is create followed by configure. create
 * replaces the engine and forwards its signals to this object's own. configure chooses a voice
 * from base/voice and reapplies the kept settings. The engine's rate is the cashier's rate plus
 * hurrySteps times hurryStep, clamped to −1..1. While no engine exists, calls are dropped or
 * answered with defaults, and state reports BackendError.
 */
#include "voice/speechengine.h"

#include "core/config.h"
#include "voice/voicechoice.h"

#include <QDebug>

namespace {
bool isChinese(const QLocale& locale)
{
    return locale.language() == QLocale::Chinese;
}
} // namespace

SpeechEngine::SpeechEngine(const QString& name, QObject* parent) : QObject(parent), engineName(name) {}

SpeechEngine::~SpeechEngine() = default;

QString SpeechEngine::name() const
{
    return engineName;
}

void SpeechEngine::create()
{
    // With an empty name no engine is made and any earlier one stays.
    if (engineName.isEmpty()) {
        return;
    }
    // The new engine is built before the old one is released, so speaker is never left null during
    // the swap.
    auto* fresh = new QTextToSpeech(engineName, this);
    if (speaker) {
        // It may be reporting right now (a sentence said from its own signal).
        speaker->disconnect(this);
        speaker->deleteLater();
    }
    speaker = fresh;
    listenTo(speaker);
}

bool SpeechEngine::offersLanguage() const
{
    // An engine that lists no locales counts as offering no language.
    return speaker && !speaker->availableLocales().isEmpty();
}

void SpeechEngine::listenTo(QTextToSpeech* engine)
{
    connect(engine, &QTextToSpeech::stateChanged, this, &SpeechEngine::stateChanged);
    connect(engine, QOverload<double>::of(&QTextToSpeech::volumeChanged), this, &SpeechEngine::volumeChanged);
    connect(engine, &QTextToSpeech::rateChanged, this, &SpeechEngine::rateChanged);
    connect(engine, &QTextToSpeech::pitchChanged, this, &SpeechEngine::pitchChanged);
}

void SpeechEngine::configure()
{
    // create may have left no engine, and voice choice and settings both need one.
    if (!speaker) {
        return;
    }
    chooseVoice();
    applySettings();
}

void SpeechEngine::rebuild()
{
    create();
    configure();
}

void SpeechEngine::applySettings()
{
    // Only settings that were set are pushed; the others keep the engine's defaults.
    if (volumeSetting) {
        speaker->setVolume(*volumeSetting);
    }
    // A hurry alone is reason enough, since it is added to a base rate of 0.
    if (rateSetting || hurrySteps != 0) {
        applyRate();
    }
    if (pitchSetting) {
        speaker->setPitch(*pitchSetting);
    }
}

void SpeechEngine::setVolume(double volume)
{
    volumeSetting = volume;
    if (speaker) {
        speaker->setVolume(volume);
    }
}

void SpeechEngine::setRate(double rate)
{
    // The rate is kept even without an engine, so the next configure applies it.
    rateSetting = rate;
    applyRate();
}

void SpeechEngine::setPitch(double pitch)
{
    pitchSetting = pitch;
    if (speaker) {
        speaker->setPitch(pitch);
    }
}

void SpeechEngine::setHurry(int steps)
{
    // An unchanged step count leaves the engine's rate alone.
    if (steps == hurrySteps) {
        return;
    }
    hurrySteps = steps;
    applyRate();
}

void SpeechEngine::applyRate()
{
    if (speaker) {
        // With no rate set the base is 0, the engine's normal rate. A sum past 1.0 stays at 1.0.
        speaker->setRate(qBound(-1.0, rateSetting.value_or(0.0) + hurrySteps * hurryStep, 1.0));
    }
}

void SpeechEngine::say(const QString& text)
{
    if (speaker) {
        speaker->say(text);
    }
}

void SpeechEngine::stop()
{
    if (speaker) {
        speaker->stop();
    }
}

QTextToSpeech::State SpeechEngine::state() const
{
    return speaker ? speaker->state() : QTextToSpeech::BackendError;
}

QLocale SpeechEngine::locale() const
{
    return speaker ? speaker->locale() : QLocale();
}

QVoice SpeechEngine::voice() const
{
    return speaker ? speaker->voice() : QVoice();
}

// Qt lists an engine's voices one locale at a time, and files languages it does not know (cmn, the
// Mandarin voices of espeak-ng) under the C locale, so every locale and C are visited.
QVector<QPair<QLocale, QVoice>> SpeechEngine::offeredVoices()
{
    // The current locale comes first, so its voices are listed without a setLocale call. The loop
    // leaves the engine on the last locale it accepted.
    QVector<QLocale> locales{speaker->locale()};
    for (const QLocale& candidate : speaker->availableLocales() + QVector<QLocale>{QLocale::c()}) {
        if (!locales.contains(candidate)) {
            locales.append(candidate);
        }
    }
    QVector<QPair<QLocale, QVoice>> offered;
    for (const QLocale& candidate : locales) {
        if (candidate != speaker->locale()) {
            speaker->setLocale(candidate);
            // An engine that refuses a locale keeps the previous one and its voices.
            if (speaker->locale() != candidate) {
                continue;
            }
        }
        for (const QVoice& voice : speaker->availableVoices()) {
            offered.append({candidate, voice});
        }
    }
    return offered;
}

// Logs the choice.
void SpeechEngine::chooseVoice()
{
    const QLocale original = speaker->locale();
    const QVector<QPair<QLocale, QVoice>> offered = offeredVoices();
    QVector<VoiceEntry> entries;
    entries.reserve(offered.size());
    for (const auto& voice : offered) {
        // Entries keep the order of offered, so choice.index indexes both.
        entries.append({voice.second.name(), voice.first.name()});
    }
    const QString configured = Config::get(QStringLiteral("base/voice")).trimmed();
    const VoiceChoice choice = ::chooseVoice(entries, configured);
    // A base/voice that was set but not matched by name is noted in the log line.
    const QString missing = !configured.isEmpty() && choice.rank != VoiceRank::Named
                                ? QStringLiteral("; base/voice \"%1\" is not offered").arg(configured)
                                : QString();
    if (choice.index < 0) {
        // No voice to go by (an engine that lists none): at least a Chinese locale.
        const QLocale target = chineseLocale(original);
        if (speaker->locale() != target) {
            speaker->setLocale(target);
        }
        qDebug().noquote() << QStringLiteral("speech voice: %1 among %2 voices, locale %3%4")
                                  .arg(describe(choice.rank))
                                  .arg(entries.size())
                                  .arg(speaker->locale().name(), missing);
        return;
    }
    const QPair<QLocale, QVoice>& chosen = offered.at(choice.index);
    // offeredVoices left the engine on another locale, so the chosen one is set again before the
    // voice.
    if (speaker->locale() != chosen.first) {
        speaker->setLocale(chosen.first);
    }
    speaker->setVoice(chosen.second);
    qDebug().noquote() << QStringLiteral("speech voice: \"%1\" (%2, locale %3)%4")
                              .arg(chosen.second.name(), describe(choice.rank), chosen.first.name(), missing);
}

QLocale SpeechEngine::chineseLocale(const QLocale& current) const
{
    if (isChinese(current)) {
        return current;
    }
    const QVector<QLocale> locales = speaker->availableLocales();
    const QLocale* pick = nullptr;
    for (const QLocale& candidate : locales) {
        // A Chinese locale for China is taken at once. Otherwise the first Chinese locale is kept.
        // With none, the current locale is returned unchanged.
        if (candidate.language() == QLocale::Chinese && candidate.country() == QLocale::China) {
            pick = &candidate;
            break;
        }
        if (!pick && isChinese(candidate)) {
            pick = &candidate;
        }
    }
    return pick ? *pick : current;
}
