#include "platform/stopsignals.h"

// Qt has no portable way to hear the system's requests to stop: the program ends through its own
// windows only, and isActive() says so.
StopSignals::StopSignals(QObject* parent) : QObject(parent) {}

StopSignals::~StopSignals() = default;

void StopSignals::readPending() {}

void StopSignals::restorePrevious() {}
