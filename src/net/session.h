#pragma once

#include "core/merchantapi.h"

#include <QByteArray>

namespace Protocol {

// True when a completed request is the service's well-formed refusal of an ended session: no
// transport error, status 200, a JSON object whose "code" text is MerchantApi::sessionEndedCode.
bool endsSession(int err, int status, const QByteArray& body);

} // namespace Protocol
