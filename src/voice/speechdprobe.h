#pragma once

#include <QProcessEnvironment>
#include <QString>

// Whether the speech-dispatcher daemon behind Qt's "speechd" engine is still there. Once the
// daemon is gone the engine has to be built afresh (a fresh one starts a new daemon); while a
// daemon still holds its socket, a fresh engine would connect to that same daemon and, if it
// hangs (as it does with no sound output), block the program for good in its first request.
namespace Speechd {

// The socket libspeechd connects to: SPEECHD_ADDRESS "unix_socket:<path>", else
// <runtime folder>/speech-dispatcher/speechd.sock, the runtime folder being XDG_RUNTIME_DIR,
// else GLib's fallback, the user's cache folder. Empty for an address of another kind.
QString socketPath(const QProcessEnvironment& environment);

enum class Daemon
{
    Gone,      // nothing accepts connections there: no socket, or a stale one
    Listening, // a process accepts (or queues) connections
    Unknown,   // no Unix socket address, or the probe itself failed
};

// Connects without blocking and hangs up at once.
Daemon probe(const QString& socketPath);

} // namespace Speechd
