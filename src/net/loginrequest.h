#pragma once

#include "net/protocol.h"

#include <QString>

#include <functional>

namespace Protocol {

using LoginDone = std::function<void(const LoginResult& result)>;

// The whole login conversation except the widgets: builds the request from conf.ini (api/domain,
// api/login) and what the cashier typed, logs its redacted URL, sends it, logs a transport or
// status failure, and on success stores the remembered credentials (user/username, and
// user/password as the hex cipher text when user/remember is above 0, else empty) before calling
// `done`. `done` runs exactly once, from the event loop, on every outcome; on failure it gets the
// text for the dialog and nothing has been stored.
void sendLogin(const QString& username, const QString& password, LoginDone done);

} // namespace Protocol
