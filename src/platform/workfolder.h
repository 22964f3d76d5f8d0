#pragma once

#include <QString>

// Where the program keeps conf.ini and log/. A conf.ini in the current folder wins (a checkout, the
// tests and the demo run that way); otherwise, as when started from the desktop menu, each user
// gets a folder of their own under the configuration home ($XDG_CONFIG_HOME on Unix), filled on
// first start from the delivered template.
namespace WorkFolder {

// The per-user folder under the given configuration home: "<configHome>/pim-collect".
QString userFolder(const QString& configHome);

// The folder to work in: currentDir when it holds a conf.ini, else the per-user folder.
QString choose(const QString& currentDir, const QString& configHome);

// Makes sure `folder` exists (private to the user) with a log/ folder, and copies templatePath to
// <folder>/conf.ini when there is none yet. An existing conf.ini is never touched. False with a
// reason when the folder cannot be made ready; a missing template is not an error (the program
// then shows its login window without a server address, as with an empty conf.ini).
bool prepare(const QString& folder, const QString& templatePath, QString* error);

// The delivered conf.ini: <applicationDir>/../share/pim-collect/conf.ini (any install prefix),
// else the first pim-collect/conf.ini in the XDG data folders. Empty when none exists.
QString findTemplate(const QString& applicationDir);

// The configuration home. Unix: $XDG_CONFIG_HOME, or ~/.config when unset or relative
// (workfolder_unix.cpp); portable: Qt's generic configuration folder (workfolder_portable.cpp).
QString configHome();

// Chooses, prepares and enters the working folder for the running program. Returns the folder now
// current; on failure it stays in the current folder, says why in `error` and returns it.
QString enter(const QString& applicationDir, QString* error);

} // namespace WorkFolder
