// The announcement tick: one queued payment per broadTimer tick, popup first, then speech.
#include "manager.h"

#include "voice/announce.h"
#include "voice/voice.h"

#include <QTimer>

void Manager::broad()
{
    if (broads.empty()) {
        if (broadTimer) {
            broadTimer->stop();
            // The tick runs inside this timer's own timeout: delete it once that has returned.
            broadTimer.release()->deleteLater();
        }
        return;
    }
    // Each batch is put at the front of the queue, so the back holds the earliest payment.
    const BroadInfo payment = broads.back();
    broads.pop_back();
    Q_EMIT onMessage(payment.id, popupNotice(payment.amount), QString::fromStdString(payment.createdTime));
    Voice* voice = Voice::instance();
    voice->say(spokenSentence(payment.amount, voice->numerals()));
}
