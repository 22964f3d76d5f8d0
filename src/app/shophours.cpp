/*
 * BusinessHours turns the configured open and close hours into an open test and display text.
 * ShopHours compares the clock with them on each check, arms a single-shot timer for the next hour
 * the state flips, and emits changed only when the notice differs from the last one. Entering
 * closed hours starts a catch-up tally, which the caller feeds through tally() and ends with
 * finishCatchUp or reset.
 */
#include "shophours.h"

#include "core/config.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

BusinessHours::BusinessHours(int openHour, int closeHour) : open(openHour), close(closeHour) {}

BusinessHours BusinessHours::configured()
{
    return BusinessHours(Config::openHour(), Config::closeHour());
}

bool BusinessHours::isOpen(const QTime& time) const
{
    const int hour = time.hour();
    if (open <= close) {
        // Both bounds are whole hours and both included: open=8, close=18 is open from 08:00 to
        // 18:59. With open above close the span wraps past midnight: open=22, close=6 is open at
        // 23 and at 3, closed at 12.
        return open <= hour && hour <= close;
    }
    return hour >= open || hour <= close;
}

QString BusinessHours::hourText(int hour)
{
    return QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0'));
}

QString BusinessHours::text() const
{
    // The end is the hour after the last one polled: close=18 polls until 18:59, so "19:00"; a
    // day that closes at 23:59 ends at "24:00".
    return QStringLiteral("营业时间 %1–%2").arg(hourText(open), hourText(close + 1));
}

QString BusinessHours::closedText() const
{
    return QStringLiteral("休息中 · ") + text();
}

ShopHours::ShopHours(Clock c, QObject* parent) : QObject(parent), clock(std::move(c))
{
    changeTimer = new QTimer(this);
    changeTimer->setSingleShot(true);
    connect(changeTimer, &QTimer::timeout, this, [this] { check(); });
}

ShopHours::~ShopHours() = default;

// Walks forward from the top of the current hour, one hour at a time and up to a day ahead, to the
// first hour whose state differs: close=18 at 17:30 tries 18:00 (still open), then returns 19:00.
QDateTime ShopHours::nextChange(const BusinessHours& hours, const QDateTime& now)
{
    const bool open = hours.isOpen(now.time());
    QDateTime hour(now.date(), QTime(now.time().hour(), 0), now.timeSpec());
    for (int step = 1; step <= 24; ++step) {
        const QDateTime next = hour.addSecs(step * 3600);
        if (hours.isOpen(next.time()) != open) {
            return next;
        }
    }
    return QDateTime(); // open all day
}

void ShopHours::armNextChange(const BusinessHours& hours, const QDateTime& now)
{
    const QDateTime next = nextChange(hours, now);
    if (!next.isValid()) {
        changeTimer->stop();
        return;
    }
    // A second late, so that the look finds the new hour.
    const qint64 ms = now.msecsTo(next) + 1000;
    // QTimer takes an int of milliseconds; the clamp keeps the value in that range.
    changeTimer->start(static_cast<int>(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
}

bool ShopHours::check()
{
    const QDateTime now = clock();
    const BusinessHours hours = BusinessHours::configured();
    const bool open = hours.isOpen(now.time());
    armNextChange(hours, now);
    const QString fresh = open ? QString() : hours.closedText();
    // The first check always emits, because known is false until then. After that, the same notice
    // means no signal and the running tally is kept.
    if (known && fresh == notice) {
        return open;
    }
    known = true;
    notice = fresh;
    // Only a first look or a step into closed hours starts an empty tally. A change of the closed
    // text while a tally runs leaves it as it is.
    if (!open && !catchUp) {
        catchUp = true;
        polls = 0;
        count = 0;
        total = 0;
    }
    qInfo().noquote() << now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                      << (open ? QStringLiteral("open: polling runs,")
                               : QStringLiteral("closed: polling waits,"))
                      << hours.text();
    Q_EMIT changed(open, notice);
    return open;
}

void ShopHours::reset()
{
    changeTimer->stop();
    known = false;
    notice.clear();
    finishCatchUp();
}

bool ShopHours::tally(const std::vector<BroadInfo>& payments)
{
    for (const BroadInfo& payment : payments) {
        ++count;
        total += payment.amount;
    }
    ++polls;
    // True asks for another poll: the reply brought payments and fewer than maxCatchUpPolls
    // replies have been counted. The reply that reaches the limit ends the catch-up even if it
    // brought payments.
    return !payments.empty() && polls < maxCatchUpPolls;
}

void ShopHours::finishCatchUp()
{
    catchUp = false;
    polls = 0;
    count = 0;
    total = 0;
}
