/*
 * Times two limits for a held sentence. A single-shot QTimer runs the start limit and fires
 * startMissed. An elapsed timer, restarted on each hand-over and report, is checked against the
 * stall limit only when overdue() is asked.
 */
#include "voice/stallwatch.h"

#include <QTimer>

StallWatch::StallWatch(int startLimitMs, int stallLimitMs, QObject* parent)
    : QObject(parent), startTimer(new QTimer(this)), stallLimitMs(stallLimitMs)
{
    startTimer->setSingleShot(true);
    startTimer->setInterval(startLimitMs);
    connect(startTimer, &QTimer::timeout, this, &StallWatch::onStartLimit);
}

StallWatch::~StallWatch() = default;

void StallWatch::setStartLimit(int ms)
{
    startTimer->setInterval(ms);
}

void StallWatch::setStallLimit(int ms)
{
    stallLimitMs = ms;
}

void StallWatch::handingOver()
{
    stateReported = false;
    progress.start();
}

void StallWatch::handedOver(bool stillReady)
{
    // A report that already came during engine.say() proves the engine alive, so no start wait
    // begins.
    waitingForStart = !stateReported && stillReady;
    if (waitingForStart) {
        startTimer->start();
    }
}

void StallWatch::reported()
{
    stateReported = true;
    progress.start();
    cancel();
}

void StallWatch::cancel()
{
    waitingForStart = false;
    startTimer->stop();
}

bool StallWatch::overdue() const
{
    // False before the first hand-over, because the elapsed timer is still invalid then.
    return progress.isValid() && progress.elapsed() >= stallLimitMs;
}

void StallWatch::onStartLimit()
{
    waitingForStart = false;
    Q_EMIT startMissed();
}
