#pragma once

#include <QByteArray>

namespace Protocol {

// The reply code with which the merchant service says that the token's session has ended: it
// expired, was logged out, or was never issued. The client cannot tell these apart and need not.
constexpr int sessionEndedCode = 1007;

// True when a completed request is the service's well-formed refusal of an ended session: no
// transport error, status 200, a JSON object whose "code" text is the session-ended code.
bool endsSession(int err, int status, const QByteArray& body);

} // namespace Protocol
