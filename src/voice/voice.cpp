#include "voice.h"

#include "core/config.h"
#include "core/singleton.h"
#include "platform/speechdprobe.h"
#include "voice/voicechoice.h"

#include <QDebug>
#include <QLocale>
#include <QPair>
#include <QProcessEnvironment>
#include <QTimer>
#include <QVector>
#include <QVoice>

#include <utility>

namespace {
bool isChinese(const QLocale& locale)
{
    return locale.language() == QLocale::Chinese;
}
} // namespace

Voice* Voice::instance()
{
    static LazySingleton<Voice> single;
    return single.get([] { return new Voice(); });
}

QStringList Voice::preferredEngines()
{
#if defined(Q_OS_WIN)
    return {QStringLiteral("sapi"), QStringLiteral("winrt"), QStringLiteral("flite")};
#elif defined(Q_OS_MACOS)
    return {QStringLiteral("macos"), QStringLiteral("flite")};
#else
    return {QStringLiteral("speechd"), QStringLiteral("flite")};
#endif
}

QString Voice::chooseEngine(const QString& configured, const QStringList& available)
{
    const QString wanted = configured.trimmed();
    if (!wanted.isEmpty() && available.contains(wanted)) {
        return wanted;
    }
    for (const QString& engine : preferredEngines()) {
        if (available.contains(engine)) {
            return engine;
        }
    }
    QStringList others = available;
    others.sort();
    return others.isEmpty() ? QString() : others.first();
}

Voice::Voice()
    : Voice(chooseEngine(Config::get(QStringLiteral("base/engine")), QTextToSpeech::availableEngines()))
{}

Voice::Voice(const QString& engine)
    : QTextToSpeech(engine, nullptr), engine(engine), stallLimitMs(defaultStallLimitMs)
{
    qDebug() << "speech engine:" << (engine.isEmpty() ? QStringLiteral("(none)") : engine);
    available = !engine.isEmpty() && (!availableLocales().isEmpty() || availableAfterMend());
    opened = available;
    if (!available) {
        if (currentProblem.isEmpty()) {
            currentProblem = engine.isEmpty() ? noEngineProblem()
                                              : QStringLiteral("语音引擎 %1 没有可用的语言").arg(engine);
        }
        return;
    }
    chooseVoice();

    startWatchdog = new QTimer(this);
    startWatchdog->setSingleShot(true);
    startWatchdog->setInterval(defaultStartLimitMs);
    connect(startWatchdog, &QTimer::timeout, this, &Voice::onStartMissed);
    connect(speaker, &QTextToSpeech::stateChanged, this, &Voice::onEngineState);
}

// No locales from speech-dispatcher usually means a daemon that has lost its voice modules (the
// terminal that started them was stopped): ending it lets a fresh engine start a fresh one.
bool Voice::availableAfterMend()
{
    if (engine != QLatin1String("speechd")) {
        return false;
    }
    const Speechd::Mend mend = Speechd::mendDaemon(QProcessEnvironment::systemEnvironment());
    if (!mend.ended) {
        startNote = mend.report.isEmpty()
                        ? QStringLiteral("speech engine speechd offers no language")
                        : QStringLiteral("speech engine speechd offers no language; %1").arg(mend.report);
        if (mend.stranded) {
            currentProblem = QStringLiteral("语音服务 speech-dispatcher 的声音模块已停止，未能重新启动");
        }
        qInfo().noquote() << startNote;
        return false;
    }
    speaker = new QTextToSpeech(engine, this);
    const bool works = !speaker->availableLocales().isEmpty();
    startNote = QStringLiteral("speech engine speechd offered no language: %1; %2")
                    .arg(mend.report, works ? QStringLiteral("speech works again")
                                            : QStringLiteral("the fresh one offers none either"));
    if (!works) {
        currentProblem =
            QStringLiteral("语音服务 speech-dispatcher 重新启动后仍没有可用的语言，请检查语音引擎安装");
    }
    qInfo().noquote() << startNote;
    return works;
}

QString Voice::noEngineProblem()
{
    return QStringLiteral("没有安装语音引擎");
}

QString Voice::startReport() const
{
    return startNote;
}

Voice::~Voice() = default;

// Qt lists an engine's voices one locale at a time, and files languages it does not know (cmn, the
// Mandarin voices of espeak-ng) under the C locale, so every locale and C are visited. Leaves the
// engine on whichever locale was visited last.
QVector<QPair<QLocale, QVoice>> Voice::offeredVoices()
{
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

void Voice::chooseVoice()
{
    const QLocale original = speaker->locale();
    const QVector<QPair<QLocale, QVoice>> offered = offeredVoices();
    QVector<VoiceEntry> entries;
    entries.reserve(offered.size());
    for (const auto& voice : offered) {
        entries.append({voice.second.name(), voice.first.name()});
    }
    const QString configured = Config::get(QStringLiteral("base/voice")).trimmed();
    const VoiceChoice choice = ::chooseVoice(entries, configured);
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
    if (speaker->locale() != chosen.first) {
        speaker->setLocale(chosen.first);
    }
    speaker->setVoice(chosen.second);
    qDebug().noquote() << QStringLiteral("speech voice: \"%1\" (%2, locale %3)%4")
                              .arg(chosen.second.name(), describe(choice.rank), chosen.first.name(), missing);
}

QLocale Voice::chineseLocale(const QLocale& current) const
{
    if (isChinese(current)) {
        return current;
    }
    const QVector<QLocale> locales = speaker->availableLocales();
    const QLocale* pick = nullptr;
    for (const QLocale& candidate : locales) {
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

bool Voice::isAvailable() const
{
    return available;
}

bool Voice::isOpened() const
{
    return opened;
}

void Voice::open()
{
    opened = true;
}

void Voice::close()
{
    // Quiet within the current sentence: what waits is dropped, the sentence being spoken ends.
    opened = false;
    pending.clear();
}

void Voice::say(const QString& text)
{
    if (!available || !opened) {
        return;
    }
    if (stalled() && !freshUnproven) {
        recover();
        handOverNext();
    }
    if (pending.empty() && engineIdle()) {
        handOver(text);
        return;
    }
    if (static_cast<int>(pending.size()) >= maxPending) {
        qInfo() << "speech queue full, sentence not spoken:" << text;
        if (stalled()) {
            reportSilence();
        }
        return;
    }
    pending.push_back(text);
}

void Voice::setVolume(double volume)
{
    if (available) {
        volumeSetting = volume;
        speaker->setVolume(volume);
    }
}

void Voice::setRate(double rate)
{
    if (available) {
        rateSetting = rate;
        applyRate();
    }
}

void Voice::setHurry(int steps)
{
    if (!available || steps == hurrySteps) {
        return;
    }
    hurrySteps = steps;
    applyRate();
}

void Voice::applyRate()
{
    speaker->setRate(qBound(-1.0, rateSetting.value_or(0.0) + hurrySteps * hurryStep, 1.0));
}

void Voice::setPitch(double pitch)
{
    if (available) {
        pitchSetting = pitch;
        speaker->setPitch(pitch);
    }
}

void Voice::stop()
{
    if (!available) {
        return;
    }
    pending.clear();
    awaitingStart = false;
    startWatchdog->stop();
    current.clear();
    currentStarted = false;
    speaker->stop();
}

int Voice::pendingCount() const
{
    return static_cast<int>(pending.size());
}

bool Voice::isFree() const
{
    return !available || !opened || (pending.empty() && engineIdle()) || stalled();
}

bool Voice::hasRoom() const
{
    return !available || !opened || static_cast<int>(pending.size()) < maxPending || stalled();
}

void Voice::setStallLimit(int ms)
{
    stallLimitMs = ms;
}

void Voice::setStartLimit(int ms)
{
    if (startWatchdog) {
        startWatchdog->setInterval(ms);
    }
}

QTextToSpeech::State Voice::state() const
{
    return speaker->state();
}

bool Voice::stalled() const
{
    return !engineIdle() && progress.isValid() && progress.elapsed() >= stallLimitMs;
}

QString Voice::problem() const
{
    return currentProblem;
}

QString Voice::problemText(const QString& reason)
{
    return QStringLiteral("语音不可用: %1").arg(reason);
}

void Voice::setProblem(const QString& reason)
{
    if (reason == currentProblem) {
        return;
    }
    currentProblem = reason;
    if (reason.isEmpty()) {
        qInfo() << "speech works again";
    } else {
        qInfo().noquote() << problemText(reason);
    }
    Q_EMIT problemChanged(reason);
}

QString Voice::engineName() const
{
    return engine;
}

Numerals Voice::numerals() const
{
    return numeralsFor(Config::get(QStringLiteral("base/numerals")), engine);
}

double Voice::unit(int stored, int divisor)
{
    if (divisor == 0) {
        return 0.0;
    }
    return static_cast<double>(static_cast<float>(stored) / static_cast<float>(divisor));
}

bool Voice::engineIdle() const
{
    const State current = state();
    return !awaitingStart && current != Speaking && current != Paused;
}

void Voice::handOver(const QString& text)
{
    stateReported = false;
    current = text;
    currentStarted = false;
    progress.start();
    speaker->say(text);
    // An engine that reports Speaking only later must not be handed the next sentence meanwhile.
    awaitingStart = !stateReported && state() == Ready;
    if (awaitingStart) {
        startWatchdog->start();
    }
}

void Voice::handOverNext()
{
    if (pending.empty() || !engineIdle()) {
        return;
    }
    const QString next = pending.front();
    pending.pop_front();
    handOver(next);
}

void Voice::onEngineState(QTextToSpeech::State state)
{
    // A replaced engine may still report what it was doing; only the one speaking now counts.
    if (sender() != speaker) {
        return;
    }
    bool finishedOne = false;
    // Qt 5 gives no reason with the error state; the engine's own log line (for example
    // "Failed to start audio output") says more, and usually means no sound device. Only a
    // sentence that starts proves the engine works again: a stop or an idle report does not.
    if (state == BackendError) {
        setProblem(QStringLiteral("语音引擎 %1 出错，请检查声音设备").arg(engine));
        current.clear();
    } else if (state == Speaking) {
        setProblem(QString());
        currentStarted = true;
    } else if (state == Ready && currentStarted) {
        finishedOne = true;
        freshUnproven = false;
        current.clear();
        currentStarted = false;
    }
    stateReported = true;
    progress.start();
    awaitingStart = false;
    startWatchdog->stop();
    if (state != Speaking && state != Paused) {
        handOverNext();
    }
    // Only a sentence heard to its end frees the engine for the next: an engine that fails
    // fails each sentence at once, and the announcement tick paces those instead.
    if (state == Ready && finishedOne && pending.empty() && engineIdle()) {
        Q_EMIT becameFree();
    }
}

// The engine took a sentence and said nothing: either it never reports (then nothing is lost by
// asking a fresh one) or it has lost its daemon.
void Voice::onStartMissed()
{
    awaitingStart = false;
    recover();
    handOverNext();
}

// The engine has gone silent on the sentence it holds. A fresh engine takes that sentence first;
// an engine already built afresh that fails before finishing a sentence is given up on, and the
// cashier is told.
void Voice::recover()
{
    const QString lost = std::exchange(current, QString());
    currentStarted = false;
    if (!freshUnproven && mayRebuild()) {
        qInfo().noquote() << QStringLiteral("speech engine %1 went silent, built afresh").arg(engine);
        replaceEngine();
        freshUnproven = true;
        if (!lost.isEmpty()) {
            pending.push_front(lost);
        }
        return;
    }
    if (!lost.isEmpty()) {
        qInfo() << "speech engine did not say:" << lost;
    }
    reportSilence();
}

void Voice::reportSilence()
{
    setProblem(QStringLiteral("语音引擎 %1 没有响应").arg(engine));
}

// Qt's speech-dispatcher engine talks to its daemon while it is built: that only helps when the
// daemon is gone (a new one is started then). A daemon that is still there but hangs would
// block the program for good, so its silence is only reported.
bool Voice::rebuildAllowed(const QString& engine, const std::function<Speechd::Daemon()>& daemon)
{
    return engine != QLatin1String("speechd") || daemon() == Speechd::Daemon::Gone;
}

bool Voice::mayRebuild() const
{
    const QString socket = Speechd::socketPath(QProcessEnvironment::systemEnvironment());
    if (rebuildAllowed(engine, [&socket] { return Speechd::probe(socket); })) {
        return true;
    }
    if (mendSpeechd()) {
        return true;
    }
    qDebug().noquote() << "speech-dispatcher still holds" << socket
                       << "or cannot be probed: engine not rebuilt";
    return false;
}

bool Voice::mendSpeechd() const
{
    const Speechd::Mend mend = Speechd::mendDaemon(QProcessEnvironment::systemEnvironment());
    if (!mend.report.isEmpty()) {
        qInfo().noquote() << "speech went silent:" << mend.report;
    }
    return mend.ended;
}

void Voice::replaceEngine()
{
    auto* fresh = new QTextToSpeech(engine, this);
    disconnect(speaker, &QTextToSpeech::stateChanged, this, &Voice::onEngineState);
    if (speaker != this) {
        speaker->deleteLater();
    }
    speaker = fresh;
    connect(speaker, &QTextToSpeech::stateChanged, this, &Voice::onEngineState);
    chooseVoice();
    if (volumeSetting) {
        speaker->setVolume(*volumeSetting);
    }
    if (rateSetting || hurrySteps != 0) {
        applyRate();
    }
    if (pitchSetting) {
        speaker->setPitch(*pitchSetting);
    }
}
