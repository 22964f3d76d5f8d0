#pragma once

#include <QString>

// Start with the session: an XDG autostart entry $XDG_CONFIG_HOME/autostart/pim-collect.desktop,
// which every freedesktop session starts at login. A cashier's tool has to come back after a reboot.
// The entry is written on Unix (autostart_unix.cpp); the portable build, with nothing in Qt to do
// it, enables nothing and says so (autostart_portable.cpp).
namespace Autostart {

// Where the entry lives under the given configuration home.
QString entryPath(const QString& configHome);

// The entry's text for the given program (an absolute path), quoted for the Exec key as desktop
// entries require, started in `folder` (Path), the working folder in use: one that holds its own
// conf.ini (a checkout, the demo) must still be the program's after a reboot.
QByteArray entryText(const QString& program, const QString& folder);

// Whether an entry exists under the configuration home.
bool isEnabled(const QString& configHome);

// Writes the entry for `program` in `folder` (on) or removes it (off). False with a reason when the
// file cannot be written or removed; nothing is left half-written.
bool setEnabled(const QString& configHome, bool on, const QString& program, const QString& folder,
                QString* error);

} // namespace Autostart
