// The announcement tick: one queued payment per broadTimer tick, popup first, then speech.
#include "manager.h"

#include "voice/announce.h"
#include "voice/voice.h"

#include <QDebug>
#include <QTimer>

void Manager::broad()
{
    if (broads.empty()) {
        // The day's summary comes after every waiting payment.
        if (saySummaryIfDue()) {
            return;
        }
        if (broadTimer) {
            broadTimer->stop();
            // The tick runs inside this timer's own timeout: delete it once that has returned.
            broadTimer.release()->deleteLater();
        }
        return;
    }
    // When sentences come faster than the engine speaks them, the speech queue fills up; a
    // payment taken now would go unspoken. It waits for a later tick instead, popup included,
    // so that what shows and what is said stay together.
    Voice* voice = Voice::instance();
    if (!voice->hasRoom()) {
        qDebug() << "speech queue full: payment" << broads.back().id << "waits for the next tick";
        return;
    }
    // Each batch is put at the front of the queue, so the back holds the earliest payment.
    const BroadInfo payment = broads.back();
    broads.pop_back();
    Q_EMIT onMessage(payment.id, popupNotice(payment.amount, brand),
                     QString::fromStdString(payment.createdTime));
    voice->say(spokenSentence(payment.amount, voice->numerals(), brand));
}
