#include "feedwatch.h"

#include "core/config.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

namespace {
constexpr int defaultAlarmSeconds = 30;
const char* const timeFormat = "yyyy-MM-dd hh:mm:ss";
} // namespace

FeedWatch::FeedWatch(Clock c, QObject* parent) : QObject(parent), clock(std::move(c))
{
    deadlineTimer = new QTimer(this);
    deadlineTimer->setSingleShot(true);
    connect(deadlineTimer, &QTimer::timeout, this, &FeedWatch::check);
}

FeedWatch::~FeedWatch() = default;

int FeedWatch::alarmSeconds()
{
    bool ok = false;
    const double seconds = Config::get(QStringLiteral("base/alarm")).trimmed().toDouble(&ok);
    if (!ok || !(seconds > 0)) {
        return defaultAlarmSeconds;
    }
    // A day is plenty; the cap keeps the millisecond count of the deadline timer in range.
    constexpr double longest = 86400.0;
    return std::max(1, static_cast<int>(std::min(seconds, longest) + 0.5));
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

QDateTime FeedWatch::deadline() const
{
    return since.isValid() ? since.addSecs(alarmAfterSeconds) : QDateTime();
}

void FeedWatch::failed(const QString& lastError, int seconds)
{
    error = lastError;
    alarmAfterSeconds = std::max(seconds, 0);
    if (!since.isValid()) {
        since = clock();
        qInfo().noquote() << "feed failing since" << since.toString(QLatin1String(timeFormat)) << "-"
                          << error;
    }
    check();
    if (!alarm) {
        armDeadline();
    }
}

// The deadline timer raises the alarm on time even when the failing polls come further apart
// than the alarm time, or a request hangs until its time-out.
void FeedWatch::armDeadline()
{
    const qint64 left = clock().msecsTo(deadline());
    deadlineTimer->start(static_cast<int>(std::clamp<qint64>(left, 0, std::numeric_limits<int>::max())));
}

void FeedWatch::check()
{
    if (alarm || !since.isValid() || clock() < deadline()) {
        return;
    }
    alarm = true;
    deadlineTimer->stop();
    qInfo().noquote() << "feed outage alarm at" << clock().toString(QLatin1String(timeFormat))
                      << "failing since" << since.toString(QLatin1String(timeFormat))
                      << "- last error:" << error;
    Q_EMIT alarmRaised(since, error);
}

void FeedWatch::succeeded()
{
    endRun(nullptr);
}

void FeedWatch::reset()
{
    endRun("feed watch ended with the session at");
}

void FeedWatch::endRun(const char* how)
{
    if (!since.isValid()) {
        return;
    }
    const QDateTime from = std::exchange(since, QDateTime());
    const QString last = std::exchange(error, QString());
    const bool wasAlarmed = std::exchange(alarm, false);
    deadlineTimer->stop();
    if (!how) {
        how = wasAlarmed ? "feed outage over at" : "feed back at";
    }
    qInfo().noquote() << how << clock().toString(QLatin1String(timeFormat)) << "failing since"
                      << from.toString(QLatin1String(timeFormat)) << "- last error:" << last;
    if (wasAlarmed) {
        Q_EMIT alarmCleared(from, last);
    }
}
