/*
 * A text-to-speech engine that speaks nothing, logs every call and imitates sentence timing,
 * failures and the death of a speech daemon, plus one hub object that all engines share. The hub
 * is a direct child of the application object, and it keeps the shared state on that object as
 * dynamic properties (the call log, the duration, the failure switch, the live count), so test
 * code outside the plugin can read and set it. Each engine takes a serial from the hub when it is
 * built and listens to the hub's finishRequested signal. A sentence goes Ready, then Speaking,
 * then Ready again through a single-shot timer; a per-sentence measured duration wins over the
 * hub's speakMs. An engine is dead when the hub's serial rules say so, and a dead engine only
 * logs.
 */
#include "recordingengine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QTimer>

#include <algorithm>

namespace {
// recorder.h reads and writes these same strings, so renaming one side alone silently breaks the
// link between tests and plugin.
const char* const logProperty = "pimTtsCalls";
const char* const speakMsProperty = "pimTtsSpeakMs";
const char* const failProperty = "pimTtsFail";
const char* const liveProperty = "pimTtsLiveEngines";

QString number(double value)
{
    // Enough digits to tell a single-precision quotient from a double one.
    return QString::number(value, 'g', 17);
}

QVector<QLocale> localesFromEnvironment()
{
    // Only an unset variable gets the default: a set but empty value splits into nothing and
    // yields no locales, like "none".
    const QString names = qEnvironmentVariableIsSet("PIM_TTS_LOCALES")
                              ? qEnvironmentVariable("PIM_TTS_LOCALES")
                              : QStringLiteral("en_US,zh_CN");
    QVector<QLocale> result;
    if (names.trimmed() == QLatin1String("none")) {
        return result;
    }
    // Names are trimmed, so "en_US, zh_CN" gives the same two locales as "en_US,zh_CN".
    for (const QString& name : names.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        result.append(QLocale(name.trimmed()));
    }
    return result;
}
// PIM_TTS_VOICES="locale=name|locale=name": the voices offered and the locale each is filed
// under ("C" for languages Qt does not know, as Qt's speech-dispatcher engine files cmn).
QVector<QPair<QLocale, QString>> voicesFromEnvironment()
{
    QVector<QPair<QLocale, QString>> result;
    for (const QString& entry :
         qEnvironmentVariable("PIM_TTS_VOICES").split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        // An entry with no '=' or with an empty locale part (split 0) is skipped; the name is
        // everything after the first '=' and is not trimmed.
        const int split = entry.indexOf(QLatin1Char('='));
        if (split > 0) {
            const QString locale = entry.left(split).trimmed();
            result.append(
                {locale == QLatin1String("C") ? QLocale::c() : QLocale(locale), entry.mid(split + 1)});
        }
    }
    return result;
}
// PIM_TTS_DURATIONS names a file of "rate<TAB>milliseconds<TAB>sentence" lines (a benchmark's
// measurement of a real voice): a sentence listed for the engine's rate lasts that long.
QString durationKey(double rate, const QString& text)
{
    // The rate is rounded to hundredths: rate 0.25 gives the key "25\tHello", and rates 0.251 and
    // 0.249 share that entry.
    return QString::number(qRound(rate * 100)) + QLatin1Char('\t') + text;
}

const QHash<QString, int>& measuredDurations()
{
    // Built once, on first use, and kept for the life of the process: later changes to the
    // variable or the file are not seen. An unset variable or an unreadable file gives an empty
    // table, so every sentence falls back to speakMs.
    static const QHash<QString, int> table = [] {
        QHash<QString, int> result;
        QFile file(qEnvironmentVariable("PIM_TTS_DURATIONS"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            return result;
        }
        while (!file.atEnd()) {
            // Trimming drops the line end but also any spaces at the edges of the sentence. A line
            // needs exactly three fields, so a sentence that contains a tab is ignored. For
            // example, "0.5\t1200\tHello" maps the key "50\tHello" to 1200.
            const QStringList fields = QString::fromUtf8(file.readLine()).trimmed().split(QLatin1Char('\t'));
            bool rateOk = false;
            bool msOk = false;
            const double rate = fields.value(0).toDouble(&rateOk);
            const int ms = fields.value(1).toInt(&msOk);
            if (fields.size() == 3 && rateOk && msOk) {
                result.insert(durationKey(rate, fields.at(2)), ms);
            }
        }
        return result;
    }();
    return table;
}
} // namespace

// Without an application object it returns an unparented static hub that recorder.h cannot find.
// Otherwise it returns the direct child named pimTtsRecorder, creating it on the first call, so
// engines and tests reach one and the same hub.
RecordingHub* RecordingHub::instance()
{
    QObject* app = QCoreApplication::instance();
    if (!app) {
        static RecordingHub orphan(nullptr);
        return &orphan;
    }
    if (auto* hub =
            app->findChild<RecordingHub*>(QStringLiteral("pimTtsRecorder"), Qt::FindDirectChildrenOnly)) {
        return hub;
    }
    return new RecordingHub(app);
}

RecordingHub::RecordingHub(QObject* parent) : QObject(parent)
{
    // Lookup is by this name, so without it each call to instance() would create another hub.
    setObjectName(QStringLiteral("pimTtsRecorder"));
}

void RecordingHub::record(const QString& call)
{
    if (QObject* app = QCoreApplication::instance()) {
        // The whole list is copied, extended and stored back, because the property holds a value,
        // not a reference.
        QStringList calls = app->property(logProperty).toStringList();
        calls.append(call);
        app->setProperty(logProperty, calls);
    }
    const QString path = qEnvironmentVariable("PIM_TTS_RECORD");
    if (path.isEmpty()) {
        return;
    }
    QFile file(path);
    if (file.open(QIODevice::Append | QIODevice::Text)) {
        QString line = call;
        // PIM_TTS_STAMP=1: each line begins with the wall clock in ms since the epoch and a tab.
        if (qEnvironmentVariableIntValue("PIM_TTS_STAMP") == 1) {
            line.prepend(QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('\t'));
        }
        // Only the file copy is escaped, so each call stays one line there; the in-memory log
        // keeps the raw text.
        line.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        file.write(line.toUtf8() + '\n');
    }
}

int RecordingHub::speakMs()
{
    if (QObject* app = QCoreApplication::instance()) {
        const QVariant value = app->property(speakMsProperty);
        // A set property wins even when it is 0, over any PIM_TTS_SPEAK_MS; a value that is unset
        // or does not parse gives 0.
        if (value.isValid()) {
            return value.toInt();
        }
    }
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("PIM_TTS_SPEAK_MS", &ok);
    return ok ? fromEnvironment : 0;
}

bool RecordingHub::failing()
{
    if (QObject* app = QCoreApplication::instance()) {
        const QVariant value = app->property(failProperty);
        // A set property wins either way, so setFailing(false) also overrides PIM_TTS_FAIL=1 and
        // the fail file. The file is checked on each call, so another process can switch failure
        // on and off.
        if (value.isValid()) {
            return value.toBool();
        }
    }
    if (qEnvironmentVariableIntValue("PIM_TTS_FAIL") == 1) {
        return true;
    }
    const QString flag = qEnvironmentVariable("PIM_TTS_FAIL_FILE");
    return !flag.isEmpty() && QFile::exists(flag);
}

void RecordingHub::countEngine(int change)
{
    if (QObject* app = QCoreApplication::instance()) {
        // The property starts unset, which reads as 0.
        app->setProperty(liveProperty, app->property(liveProperty).toInt() + change);
    }
}

void RecordingHub::finishSpeaking()
{
    Q_EMIT finishRequested();
}

void RecordingHub::killEngines()
{
    record(QStringLiteral("kill"));
    // Every serial handed out so far becomes dead. With engines 0 to 2 built, nextSerial is 3, so
    // deadBelow becomes 3 and only engines from 3 on still work.
    deadBelow = nextSerial;
}

void RecordingHub::killEnginesForGood()
{
    record(QStringLiteral("kill"));
    deadForGood = true;
}

void RecordingHub::reviveEngines()
{
    deadForGood = false;
    // Raising deadBelow keeps engines built during the for-good period deaf, while new ones work.
    // Unlike the kills, this is not logged.
    deadBelow = nextSerial;
}

int RecordingHub::takeSerial()
{
    return nextSerial++;
}

bool RecordingHub::isDead(int serial) const
{
    return deadForGood || serial < deadBelow;
}

// The serial is taken first, in the initializer list. Locales and voices are read from the
// environment now, so changing them affects only engines built later.
RecordingEngine::RecordingEngine(QObject* parent)
    : QTextToSpeechEngine(parent), serial(RecordingHub::instance()->takeSerial()),
      locales(localesFromEnvironment()), voices(voicesFromEnvironment()),
      asyncStart(qEnvironmentVariableIntValue("PIM_TTS_ASYNC_START") == 1)
{
    setObjectName(QStringLiteral("pimTtsEngine"));
    current = locales.isEmpty() ? QLocale::c() : locales.first();
    speechTimer = new QTimer(this);
    speechTimer->setSingleShot(true);
    connect(speechTimer, &QTimer::timeout, this, &RecordingEngine::finish);
    RecordingHub* hub = RecordingHub::instance();
    connect(hub, &RecordingHub::finishRequested, this, &RecordingEngine::finish);
    QStringList names;
    for (const QLocale& locale : locales) {
        names.append(locale.name());
    }
    hub->record(QStringLiteral("create ") + names.join(QLatin1Char(',')));
    // The destructor subtracts this again, so liveEngines() counts engines that are not yet
    // destroyed.
    RecordingHub::countEngine(1);
}

RecordingEngine::~RecordingEngine()
{
    RecordingHub::countEngine(-1);
}

QVector<QLocale> RecordingEngine::availableLocales() const
{
    return locales;
}

QVector<QVoice> RecordingEngine::availableVoices() const
{
    QVector<QVoice> result;
    for (const auto& voice : voices) {
        // Only voices filed under the current locale are offered, so setLocale decides which names
        // appear.
        if (voice.first == current) {
            result.append(createVoice(voice.second, QVoice::Unknown, QVoice::Other, QVariant()));
        }
    }
    return result;
}

bool RecordingEngine::dead() const
{
    return RecordingHub::instance()->isDead(serial);
}

void RecordingEngine::say(const QString& text)
{
    // A dead engine changes neither state, timer nor text, so a sentence it was speaking stays
    // Speaking (finish ignores dead engines too).
    if (dead()) {
        RecordingHub::instance()->record(QStringLiteral("lost ") + text);
        return;
    }
    // A real Qt 5 engine cuts the current sentence off here; the log says so.
    if (stateValue == QTextToSpeech::Speaking || startPending) {
        // A Paused sentence is not logged as cut.
        RecordingHub::instance()->record(QStringLiteral("cut ") + speaking);
    }
    if (RecordingHub::failing()) {
        // Like an engine without a sound device: nothing is spoken and the state says so.
        RecordingHub::instance()->record(QStringLiteral("fail ") + text);
        // Clearing startPending turns a queued asynchronous start into a no-op.
        startPending = false;
        speechTimer->stop();
        speaking.clear();
        setState(QTextToSpeech::BackendError);
        return;
    }
    RecordingHub::instance()->record(QStringLiteral("say ") + text);
    speaking = text;
    if (!asyncStart) {
        setState(QTextToSpeech::Speaking);
        startSpeaking();
        return;
    }
    startPending = true;
    // A stop or failing say before this runs clears startPending and cancels it. If a second say
    // arrives first, the earlier callback starts that newer text, and the later callback finds
    // nothing pending.
    QTimer::singleShot(0, this, [this] {
        if (!startPending) {
            return;
        }
        startPending = false;
        setState(QTextToSpeech::Speaking);
        startSpeaking();
    });
}

void RecordingEngine::startSpeaking()
{
    // A measured duration for this rate and text wins over speakMs. 0 ends the sentence on the
    // next pass of the event loop; below 0 only finishSpeaking ends it. Resuming restarts the full
    // duration, not the remainder.
    const int ms = measuredDurations().value(durationKey(rateValue, speaking), RecordingHub::speakMs());
    if (ms >= 0) {
        speechTimer->start(ms);
    } else {
        speechTimer->stop();
    }
}

void RecordingEngine::finish()
{
    // This makes finishSpeaking do nothing while Ready, Paused or waiting for an asynchronous
    // start.
    if (stateValue != QTextToSpeech::Speaking || dead()) {
        return;
    }
    speechTimer->stop();
    speaking.clear();
    setState(QTextToSpeech::Ready);
}

void RecordingEngine::stop()
{
    // A dead engine still logs the stop, but keeps its state.
    RecordingHub::instance()->record(QStringLiteral("stop"));
    if (dead()) {
        return;
    }
    startPending = false;
    speechTimer->stop();
    speaking.clear();
    setState(QTextToSpeech::Ready);
}

void RecordingEngine::pause()
{
    RecordingHub::instance()->record(QStringLiteral("pause"));
    // A pause during a pending asynchronous start changes nothing, and the start still happens.
    if (stateValue == QTextToSpeech::Speaking) {
        speechTimer->stop();
        setState(QTextToSpeech::Paused);
    }
}

void RecordingEngine::resume()
{
    RecordingHub::instance()->record(QStringLiteral("resume"));
    if (stateValue == QTextToSpeech::Paused) {
        setState(QTextToSpeech::Speaking);
        startSpeaking();
    }
}

double RecordingEngine::rate() const
{
    return rateValue;
}

bool RecordingEngine::setRate(double rate)
{
    // Always accepted. The rate also picks which measured durations apply to later sentences.
    RecordingHub::instance()->record(QStringLiteral("rate ") + number(rate));
    rateValue = rate;
    return true;
}

double RecordingEngine::pitch() const
{
    return pitchValue;
}

bool RecordingEngine::setPitch(double pitch)
{
    RecordingHub::instance()->record(QStringLiteral("pitch ") + number(pitch));
    pitchValue = pitch;
    return true;
}

QLocale RecordingEngine::locale() const
{
    return current;
}

bool RecordingEngine::setLocale(const QLocale& locale)
{
    // Logged before the check, so rejected locales appear in the log as well.
    RecordingHub::instance()->record(QStringLiteral("locale ") + locale.name());
    const bool filesVoices = std::any_of(voices.cbegin(), voices.cend(),
                                         [&locale](const auto& voice) { return voice.first == locale; });
    // For example, with locales en_US and zh_CN and PIM_TTS_VOICES="C=cmn", setting QLocale::c()
    // succeeds and makes cmn available; an unknown locale returns false and keeps the current one.
    if (!locales.contains(locale) && !filesVoices) {
        return false;
    }
    current = locale;
    return true;
}

double RecordingEngine::volume() const
{
    return volumeValue;
}

bool RecordingEngine::setVolume(double volume)
{
    RecordingHub::instance()->record(QStringLiteral("volume ") + number(volume));
    volumeValue = volume;
    return true;
}

QVoice RecordingEngine::voice() const
{
    return currentVoice;
}

bool RecordingEngine::setVoice(const QVoice& voice)
{
    // Any voice is accepted, whether offered or not, and the locale stays as it is.
    RecordingHub::instance()->record(QStringLiteral("voice ") + voice.name());
    currentVoice = voice;
    return true;
}

QTextToSpeech::State RecordingEngine::state() const
{
    return stateValue;
}

void RecordingEngine::setState(QTextToSpeech::State next)
{
    // stateChanged is emitted only on a real change, so a stop while already Ready emits nothing.
    if (stateValue == next) {
        return;
    }
    stateValue = next;
    Q_EMIT stateChanged(next);
}
