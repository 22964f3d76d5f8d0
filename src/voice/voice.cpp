#include "voice.h"

#include "core/config.h"
#include "core/singleton.h"
#include "platform/speechdprobe.h"

#include <QDebug>
#include <QProcessEnvironment>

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

Voice::Voice(const QString& name) : engine(name)
{
    connect(&engine, &SpeechEngine::stateChanged, this, &Voice::onEngineState);
    connect(&engine, &SpeechEngine::volumeChanged, this, &Voice::volumeChanged);
    connect(&engine, &SpeechEngine::rateChanged, this, &Voice::rateChanged);
    connect(&engine, &SpeechEngine::pitchChanged, this, &Voice::pitchChanged);
    connect(&watch, &StallWatch::startMissed, this, &Voice::onStartMissed);
    engine.create();
    qDebug() << "speech engine:" << (name.isEmpty() ? QStringLiteral("(none)") : name);
    available = engine.offersLanguage() || availableAfterMend();
    opened = available;
    if (!available) {
        if (currentProblem.isEmpty()) {
            currentProblem =
                name.isEmpty() ? noEngineProblem() : QStringLiteral("语音引擎 %1 没有可用的语言").arg(name);
        }
        return;
    }
    engine.configure();
}

// No locales from speech-dispatcher usually means a daemon that has lost its voice modules (the
// terminal that started them was stopped): ending it lets a fresh engine start a fresh one.
bool Voice::availableAfterMend()
{
    if (engine.name() != QLatin1String("speechd")) {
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
    engine.create();
    const bool works = engine.offersLanguage();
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
    queue.clearWaiting();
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
    if (queue.empty() && engineIdle()) {
        handOver(text);
        return;
    }
    if (queue.full()) {
        qInfo() << "speech queue full, sentence not spoken:" << text;
        if (stalled()) {
            reportSilence();
        }
        return;
    }
    queue.append(text);
}

void Voice::setVolume(double volume)
{
    if (available) {
        engine.setVolume(volume);
    }
}

void Voice::setRate(double rate)
{
    if (available) {
        engine.setRate(rate);
    }
}

void Voice::setPitch(double pitch)
{
    if (available) {
        engine.setPitch(pitch);
    }
}

void Voice::setHurry(int steps)
{
    if (available) {
        engine.setHurry(steps);
    }
}

int Voice::hurry() const
{
    return engine.hurry();
}

void Voice::stop()
{
    if (!available) {
        return;
    }
    queue.clearWaiting();
    watch.cancel();
    queue.dropHeld();
    engine.stop();
}

int Voice::pendingCount() const
{
    return queue.waiting();
}

bool Voice::isFree() const
{
    return !available || !opened || (queue.empty() && engineIdle()) || stalled();
}

bool Voice::hasRoom() const
{
    return !available || !opened || !queue.full() || stalled();
}

void Voice::setStallLimit(int ms)
{
    watch.setStallLimit(ms);
}

void Voice::setStartLimit(int ms)
{
    watch.setStartLimit(ms);
}

QTextToSpeech::State Voice::state() const
{
    return engine.state();
}

QLocale Voice::locale() const
{
    return engine.locale();
}

QVoice Voice::voice() const
{
    return engine.voice();
}

bool Voice::stalled() const
{
    return !engineIdle() && watch.overdue();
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
    return engine.name();
}

Numerals Voice::numerals() const
{
    return numeralsFor(Config::get(QStringLiteral("base/numerals")), engine.name());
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
    const QTextToSpeech::State current = state();
    return !watch.awaitingStart() && current != QTextToSpeech::Speaking && current != QTextToSpeech::Paused;
}

void Voice::handOver(const QString& text)
{
    watch.handingOver();
    queue.hold(text);
    engine.say(text);
    // An engine that reports Speaking only later must not be handed the next sentence meanwhile.
    watch.handedOver(state() == QTextToSpeech::Ready);
}

void Voice::handOverNext()
{
    if (queue.empty() || !engineIdle()) {
        return;
    }
    handOver(queue.takeNext());
}

void Voice::onEngineState(QTextToSpeech::State state)
{
    bool finishedOne = false;
    // Qt 5 gives no reason with the error state; the engine's own log line (for example
    // "Failed to start audio output") says more, and usually means no sound device. Only a
    // sentence that starts proves the engine works again: a stop or an idle report does not.
    if (state == QTextToSpeech::BackendError) {
        setProblem(QStringLiteral("语音引擎 %1 出错，请检查声音设备").arg(engine.name()));
        queue.failHeld();
    } else if (state == QTextToSpeech::Speaking) {
        setProblem(QString());
        queue.markStarted();
    } else if (state == QTextToSpeech::Ready && queue.finishHeld()) {
        finishedOne = true;
        freshUnproven = false;
    }
    watch.reported();
    if (state != QTextToSpeech::Speaking && state != QTextToSpeech::Paused) {
        handOverNext();
    }
    // Only a sentence heard to its end frees the engine for the next: an engine that fails
    // fails each sentence at once, and the announcement tick paces those instead.
    if (state == QTextToSpeech::Ready && finishedOne && queue.empty() && engineIdle()) {
        Q_EMIT becameFree();
    }
}

// The engine took a sentence and said nothing: either it never reports (then nothing is lost by
// asking a fresh one) or it has lost its daemon.
void Voice::onStartMissed()
{
    recover();
    handOverNext();
}

// The engine has gone silent on the sentence it holds. A fresh engine takes that sentence first;
// an engine already built afresh that fails before finishing a sentence is given up on, and the
// cashier is told.
void Voice::recover()
{
    const QString lost = queue.takeHeld();
    if (!freshUnproven && mayRebuild()) {
        qInfo().noquote() << QStringLiteral("speech engine %1 went silent, built afresh").arg(engine.name());
        engine.rebuild();
        freshUnproven = true;
        if (!lost.isEmpty()) {
            queue.putFirst(lost);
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
    setProblem(QStringLiteral("语音引擎 %1 没有响应").arg(engine.name()));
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
    if (rebuildAllowed(engine.name(), [&socket] { return Speechd::probe(socket); })) {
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
