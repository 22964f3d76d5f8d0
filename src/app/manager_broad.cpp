// The announcements: a payment is said as soon as the engine is free, in full when it is alone and
// in the short form, faster for a growing backlog, while others wait (voice/pacing.h).
#include "manager.h"

#include "voice/announce.h"
#include "voice/pacing.h"
#include "voice/voice.h"

#include <QDebug>
#include <QTimer>

void Manager::broad()
{
    if (broads.empty() && !replayWaiting) {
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
    Voice* voice = Voice::instance();
    // The engine's end of a sentence brings the next at once; the tick stays for popups where
    // nothing is spoken (announcements off, no engine, an engine that fails every sentence).
    connect(voice, &Voice::becameFree, this, &Manager::broad, Qt::UniqueConnection);
    // A sentence handed over while the engine speaks would wait with its form already chosen
    // (and its popup shown too early): it is chosen when the engine is free instead.
    if (!voice->isFree()) {
        return;
    }
    if (broads.empty()) {
        const BroadInfo payment = *replayWaiting;
        replayWaiting.reset();
        announce(payment, true, 0);
        return;
    }
    // Each batch is put at the front of the queue, so the back holds the earliest payment.
    const BroadInfo payment = broads.back();
    broads.pop_back();
    const Pace pace = pacing(static_cast<int>(broads.size()));
    announce(payment, pace.form == Form::Full, pace.hurrySteps);
    setLastAnnounced(payment);
}

void Manager::announce(const BroadInfo& payment, bool full, int hurrySteps)
{
    Voice* voice = Voice::instance();
    Q_EMIT onMessage(payment.id, popupNotice(payment.amount, brand),
                     QString::fromStdString(payment.createdTime));
    voice->setHurry(hurrySteps);
    voice->say(full ? spokenSentence(payment.amount, voice->numerals(), brand)
                    : shortSentence(payment.amount, voice->numerals(), brand));
}

void Manager::replay()
{
    if (!lastAnnounced) {
        return;
    }
    replayWaiting = lastAnnounced;
    // While payments wait or a sentence is being said, the replay goes after them, brought by
    // the engine's end of a sentence or the tick.
    if (!broadTimer || !broadTimer->isActive()) {
        startBroadTimer();
    }
}

void Manager::setLastAnnounced(std::optional<BroadInfo> payment)
{
    const bool had = lastAnnounced.has_value();
    lastAnnounced = std::move(payment);
    if (had != lastAnnounced.has_value()) {
        Q_EMIT onReplayable(lastAnnounced.has_value());
    }
}
