#pragma once

#include <QElapsedTimer>
#include <QObject>

class QTimer;

// Watches an engine that holds a sentence for signs that it went silent: no report that the
// sentence started within the start limit (startMissed), or no report of any kind within the
// stall limit (overdue). Engines that report Speaking only later (speech-dispatcher) count as
// busy until their first report, so that they are not handed the next sentence meanwhile.
class StallWatch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StallWatch)

public:
    StallWatch(int startLimitMs, int stallLimitMs, QObject* parent = nullptr);
    ~StallWatch() override;

    void setStartLimit(int ms);
    void setStallLimit(int ms);

    // A sentence is about to go to the engine.
    void handingOver();
    // The engine took it; `stillReady` when it says it is still Ready. Without a report in
    // between, the engine now counts as about to start, and the start limit runs.
    void handedOver(bool stillReady);
    // The engine reported a state: it is alive, and the stall limit runs from now.
    void reported();
    // Stops waiting for a start (the engine was stopped).
    void cancel();

    // Between handing a sentence over and the engine's first report about it.
    bool awaitingStart() const { return waitingForStart; }
    // Whether the stall limit has passed since the last hand-over or report.
    bool overdue() const;

Q_SIGNALS:
    // The engine took a sentence and reported nothing within the start limit.
    void startMissed();

private:
    void onStartLimit();

    QTimer* startTimer;
    // Since the last sentence handed over or the last state the engine reported.
    QElapsedTimer progress;
    int stallLimitMs;
    bool waitingForStart = false;
    bool stateReported = false;
};
