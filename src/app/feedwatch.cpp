/*
 * Keeps one failure run of the payment feed on the monotonic clock and raises the alarm once it
 * has lasted alarmAfterMs. sent() notes an unanswered poll, failed() opens the run backdated to
 * that poll, and succeeded() or reset() close it through endRun(). After every change
 * armDeadline() sets the single-shot timer from msUntilAlarm(). check() raises the alarm once that
 * reaches zero, opening the run itself when only an unanswered poll is overdue.
 */
#include "feedwatch.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

namespace {
const char* const timeFormat = "yyyy-MM-dd hh:mm:ss";
} // namespace

FeedWatch::FeedWatch(Clock c, QObject* parent) : QObject(parent), clock(std::move(c))
{
    monotonic.start();
    deadlineTimer = new QTimer(this);
    deadlineTimer->setSingleShot(true);
    // A coarse timer may fire a little early; check() then waits for the rest.
    deadlineTimer->setTimerType(Qt::PreciseTimer);
    connect(deadlineTimer, &QTimer::timeout, this, &FeedWatch::check);
}

FeedWatch::~FeedWatch() = default;

void FeedWatch::setElapsedClock(Elapsed e)
{
    elapsed = std::move(e);
}

qint64 FeedWatch::elapsedMs() const
{
    return elapsed ? elapsed() : monotonic.elapsed();
}

QString FeedWatch::alarmText(const QDateTime& from)
{
    return QStringLiteral("收款连接中断 (自 %1)").arg(from.toString(QStringLiteral("hh:mm")));
}

QString FeedWatch::alarmSentence()
{
    return QStringLiteral("收款连接已中断,请检查网络");
}

QString FeedWatch::recoverySentence()
{
    return QStringLiteral("收款连接已恢复");
}

qint64 FeedWatch::msUntilAlarm() const
{
    // A running failure run takes precedence over an unanswered poll; once the alarm is up there
    // is nothing left to wait for.
    const qint64 start = runStart >= 0 ? runStart : pendingStart;
    if (alarm || start < 0) {
        return -1;
    }
    // Run started at 5000 ms, alarm after 30000 ms, now at 20000 ms: 15000 ms are left; an overdue
    // start gives 0, never a negative wait.
    return std::max<qint64>(0, start + alarmAfterMs - elapsedMs());
}

void FeedWatch::sent(int seconds)
{
    // A second send while one poll is still unanswered keeps the older start and alarm time.
    if (pendingStart >= 0) {
        return;
    }
    // Negative seconds count as zero, so the alarm falls due at once.
    alarmAfterMs = 1000LL * std::max(seconds, 0);
    pendingStart = elapsedMs();
    pendingSince = clock();
    armDeadline();
}

void FeedWatch::answered()
{
    pendingStart = -1;
    armDeadline();
}

void FeedWatch::failed(const QString& lastError, int seconds)
{
    error = lastError;
    alarmAfterMs = 1000LL * std::max(seconds, 0);
    if (runStart < 0) {
        // The failing poll went out when it was sent: its wait counts too.
        if (pendingStart >= 0) {
            startRun(pendingStart, pendingSince);
        } else {
            startRun(elapsedMs(), clock());
        }
    }
    pendingStart = -1;
    check();
}

void FeedWatch::startRun(qint64 at, const QDateTime& wall)
{
    runStart = at;
    since = wall;
    qInfo().noquote() << "feed failing since" << since.toString(QLatin1String(timeFormat)) << "-" << error;
}

// The deadline timer raises the alarm on time even when the failing polls come further apart
// than the alarm time, or a request hangs until its time-out.
void FeedWatch::armDeadline()
{
    const qint64 left = msUntilAlarm();
    if (left < 0) {
        deadlineTimer->stop();
        return;
    }
    // QTimer takes an int, so a longer wait is capped and check() re-arms for the rest.
    deadlineTimer->start(static_cast<int>(std::min<qint64>(left, std::numeric_limits<int>::max())));
}

void FeedWatch::check()
{
    const qint64 left = msUntilAlarm();
    // A timer firing early or a failure not yet due only re-arms; -1 stops the timer there.
    if (left != 0) {
        armDeadline();
        return;
    }
    if (runStart < 0) {
        // A poll that has not answered by the alarm time counts as failing from when it went out.
        error = QStringLiteral("no answer for %1 s").arg(alarmAfterMs / 1000);
        startRun(pendingStart, pendingSince);
    }
    alarm = true;
    deadlineTimer->stop();
    qInfo().noquote() << "feed outage alarm at" << clock().toString(QLatin1String(timeFormat))
                      << "failing since" << since.toString(QLatin1String(timeFormat)) << "-"
                      << (elapsedMs() - runStart) / 1000 << "s - last error:" << error;
    Q_EMIT alarmRaised(since, error);
}

void FeedWatch::succeeded()
{
    pendingStart = -1;
    endRun(nullptr);
    armDeadline();
}

void FeedWatch::reset()
{
    pendingStart = -1;
    endRun("feed watch ended with the session at");
    armDeadline();
}

void FeedWatch::endRun(const char* how)
{
    if (runStart < 0) {
        return;
    }
    // Each exchange reads and resets a field, so the watch is back to no run, no error and no
    // alarm before anything is logged or emitted.
    const qint64 lasted = elapsedMs() - std::exchange(runStart, -1);
    const QDateTime from = std::exchange(since, QDateTime());
    const QString last = std::exchange(error, QString());
    const bool wasAlarmed = std::exchange(alarm, false);
    if (!how) {
        how = wasAlarmed ? "feed outage over at" : "feed back at";
    }
    qInfo().noquote() << how << clock().toString(QLatin1String(timeFormat)) << "failing since"
                      << from.toString(QLatin1String(timeFormat)) << "-" << lasted / 1000
                      << "s - last error:" << last;
    if (wasAlarmed) {
        Q_EMIT alarmCleared(from, last);
    }
}
