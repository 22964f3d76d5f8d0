#pragma once

#include "core/confdefaults.h"

#include <QString>
#include <QVariant>

// The configuration store: one key of conf.ini (in the working directory) per call, read afresh
// every time so that a change is seen by the next read and survives a restart.
namespace Config {

QString get(const QString& key);
QString get(const QString& key, const QString& fallback);
void set(const QString& key, const QVariant& value);

// The numbers of conf.ini, one accessor each, read afresh at every call so that an edit of the
// file is seen at once. Each reads its entry of the defaults table (core/confdefaults.h) the one way
// that key is read anywhere: a hand-edited value that is missing, damaged or out of range gives the
// table's fallback or its nearest bound, never a number the engine or a timer cannot take.

// base/volume, base/rate, base/pitch: slider positions 0 to 99; anything else gives the fallback
// (missing, blank, "loud", 1.5, 150), with a debug line when something was written there.
int volume();
int rate();
int pitch();

// base/open, base/close: whole hours 0 to 23, the same way.
int openHour();
int closeHour();

// base/fetch, base/broad in milliseconds: whole seconds above 0, else the fallback; more than a
// 32-bit millisecond count holds reads as the longest, so a timer never runs at 0 ms or overflows.
int fetchMs();
int broadMs();

// base/alarm in whole seconds (fractions round, at least 1, at most a day); a missing, non-numeric
// or non-positive value gives 30.
int alarmSeconds();

// api/timeout in milliseconds (fractions of a second count, rounded up); a missing, non-numeric or
// non-positive value gives 15 s.
int timeoutMs();

// user/remember and user/autologin: on for a whole number above 0.
bool remembersPassword();
// user/remember as written (unreadable text gives 0): the login dialog's box shows any number but 0
// as ticked (a hand-written -1 too; the box then writes 1 back), while only a number above 0 fills
// in or stores the password.
int rememberNumber();
bool autoLogin();

// Stores a whole-number entry (the settings dialog's sliders and hours).
void setNumber(const ConfDefaults::Number& entry, int value);

// The file name the store opens, relative to the working directory.
QString fileName();

} // namespace Config

// The passphrase of the credential cipher: conf.ini key api/passphrase when present and
// non-empty, else the built-in one that the merchant service shares (core/merchantapi.h).
QString keyPassphrase();
