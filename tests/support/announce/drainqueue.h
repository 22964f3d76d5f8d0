#pragma once

// Lets the controller say everything it has queued, with the recording engine: each sentence is
// finished and the next announcement run until the tick that finds the queue empty has stopped
// the timer. Bounded, so that a queue that never empties fails the test instead of hanging it.
#include "app/manager.h"
#include "recorder.h"

#include <QCoreApplication>
#include <QTimer>

inline void drainAnnouncements(Manager* manager)
{
    for (int guard = 0; guard < 100 && manager->currentBroadTimer(); ++guard) {
        RecordingLog::finishSpeaking();
        manager->broad();
        QCoreApplication::processEvents();
    }
}
