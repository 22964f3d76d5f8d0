#pragma once

#include "net/protocol.h"

#include <QString>

#include <functional>

namespace Protocol {

using LoginDone = std::function<void(const LoginResult& result)>;

// Whether a successful login writes its account to conf.ini.
enum class Credentials
{
    Store, // the cashier typed them: they become the remembered account
    Keep,  // read from conf.ini (a renewal): written by no one, so that a late answer never
           // overwrites an account the cashier has logged in with since
};

// The account conf.ini remembers (user/remember above 0: user/username and user/password's
// cipher text, deciphered); both empty when none is remembered. One reader for the renewal and the
// automatic login, so that they can never disagree about which account is remembered.
struct RememberedAccount
{
    QString username;
    QString password;

    static RememberedAccount read();
};

// The whole login conversation except the widgets: builds the request from conf.ini (api/domain,
// api/login) and the given account, logs its redacted URL, sends it, logs a transport or status
// failure, and on success with Credentials::Store stores the remembered credentials
// (user/username, and user/password as the hex cipher text when user/remember is above 0, else
// empty) before calling `done`. `done` runs exactly once, from the event loop, on every outcome;
// on failure it gets the text for the dialog and nothing has been stored.
void sendLogin(const QString& username, const QString& password, Credentials credentials, LoginDone done);

} // namespace Protocol
