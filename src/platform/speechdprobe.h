#pragma once

#include <QProcessEnvironment>
#include <QString>

// Whether the speech-dispatcher daemon behind Qt's "speechd" engine is still there. Once the
// daemon is gone the engine has to be built afresh (a fresh one starts a new daemon); while a
// daemon still holds its socket, a fresh engine would connect to that same daemon and, if it
// hangs (as it does with no sound output), block the program for good in its first request.
// The paths are shared; the probe and the mend are Unix (speechdprobe_unix.cpp). The portable
// build (speechdprobe_portable.cpp) has nothing to probe or mend: the daemon is Unknown, no pid or
// module is found and mendDaemon does nothing.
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

// A daemon can also outlive its voice modules: they run in the process group of the program that
// first connected, so Ctrl+C in that program's terminal ends them while the daemon stays, answers
// and says nothing. Such a daemon is ended, so that the next connection starts a fresh one. Only
// the current user's daemon is touched, found through its pid file and checked in /proc.

// <runtime folder>/speech-dispatcher/pid/speech-dispatcher.pid (runtime folder as for the socket).
QString pidFilePath(const QProcessEnvironment& environment);

// The pid the file names when that process runs now, is speech-dispatcher and belongs to `uid`;
// else 0. `procRoot` is /proc (tests give a tree of their own).
qint64 daemonPid(const QString& pidFile, uint uid, const QString& procRoot = QStringLiteral("/proc"));

// Voice modules (sd_*) of `uid` still running that talk to daemon `pid`: a module reads the
// daemon's requests on its standard input, a pipe whose other end the daemon holds.
int liveModules(qint64 pid, uint uid, const QString& procRoot = QStringLiteral("/proc"));

// What one look at the daemon found and did, for the day's log.
struct Mend
{
    bool ended = false;    // a daemon without modules was ended: the next connection starts afresh
    bool stranded = false; // a daemon without modules was found (ended or not)
    QString report;        // empty when there was nothing to see (no daemon of this user)
};

// Looks for this user's daemon; one left without modules is ended (SIGTERM, waited for up to
// `waitMs`, then SIGKILL). A daemon with its modules is left alone.
Mend mendDaemon(const QProcessEnvironment& environment, int waitMs = 3000);

} // namespace Speechd
