#pragma once

// The admin subcommands, as functions over an open store so that tests call them directly.

#include "merchantd/options.h"
#include "merchantd/store.h"

#include <QDateTime>

#include <string>

namespace merchantd {

// add-account: under the merchant of --brand (created when missing), else the first merchant.
bool addAccount(Store& store, const Options& options, std::string& message);
// pay: a payment of --amount with a one-line bill, stamped `now`.
bool addPayment(Store& store, const Options& options, const QDateTime& now, std::string& message);

// Passwords are checked as the bytes the desktop program enciphers: Latin-1, with "?" for any
// character outside it.
std::string clientPasswordBytes(const std::string& utf8);
// False when `utf8` holds a character outside Latin-1 (or is not UTF-8): the desktop program
// refuses to send such a password, and it would collapse to "?" on the way.
bool isLatin1Password(const std::string& utf8);
extern const char kPasswordCharsetMessage[];

// A clerk account with its password hashed (iterations 0: the default count); the caller sets the
// merchant. An empty passwordHash means hashing failed.
Account newClerkAccount(const std::string& user, const std::string& realname, const std::string& password,
                        int iterations);

} // namespace merchantd
