#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the requests to stop that come from outside the program (SIGTERM from the desktop session
// or systemd, SIGHUP when its terminal goes, SIGINT from Ctrl+C) into a Qt signal on the GUI
// thread, so that the program ends through its own event loop and can close the session at the
// service first. The first request is caught; after it the handlers from before (the defaults) are
// back, so a second one ends the process at once. One object at a time; the handlers from before
// also return when it is destroyed.
class StopSignals final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StopSignals)

public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    // False when the handlers could not be set up; the signals then keep their defaults.
    bool isActive() const { return notifier != nullptr; }

Q_SIGNALS:
    void stopRequested(int signalNumber);

private:
    void readPending();
    void restorePrevious();

    QSocketNotifier* notifier = nullptr;
    bool restored = false;
};
