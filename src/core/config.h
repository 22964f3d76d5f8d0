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

// An interval key (base/fetch, base/broad) in milliseconds. A missing, non-numeric or
// non-positive value gives fallbackSeconds; a value too large for a 32-bit millisecond count is
// clamped, so a timer never runs at 0 ms or overflows.
int intervalMs(const QString& key, int fallbackSeconds);
int intervalMs(const ConfDefaults::Number& entry);

// A whole-number entry of the defaults table (core/confdefaults.h): the stored value when it is a
// whole number within the entry's range, the table's fallback otherwise (missing, blank, "loud",
// 1.5, 150), so that a hand-edited file never reaches the engine or the clock out of range.
int number(const ConfDefaults::Number& entry);
void setNumber(const ConfDefaults::Number& entry, int value);

// The file name the store opens, relative to the working directory.
QString fileName();

} // namespace Config

// The passphrase of the credential cipher: conf.ini key api/passphrase when present and
// non-empty, else the built-in one that the merchant service shares (core/merchantapi.h).
QString keyPassphrase();
