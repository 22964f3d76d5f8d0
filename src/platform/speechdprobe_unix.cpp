/*
 * Unix side of the speech-dispatcher probe and mend. probe() tries a non-blocking connect on the
 * socket and maps errno to a Daemon state. mendDaemon() reads the pid file, confirms through /proc
 * that the pid is this user's running speech-dispatcher, and counts the sd_ modules whose standard
 * input is one of the daemon's pipes. A daemon with none is ended through a pidfd. The /proc
 * helpers return empty or 0 for missing files, so a vanished process just fails each check.
 */
#include "platform/speechdprobe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace Speechd {

namespace {

QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
}

// The state letter of /proc/<pid>/stat, after the command name in parentheses; 0 when unknown.
char processState(const QString& procRoot, qint64 pid)
{
    const QByteArray stat = readSmallFile(QStringLiteral("%1/%2/stat").arg(procRoot).arg(pid));
    // The last ')' is used because the command name may itself hold parentheses or spaces. In "42
    // (a) b) S 1", the letter two characters after the last ')' is S.
    const int nameEnd = stat.lastIndexOf(')');
    return nameEnd >= 0 && nameEnd + 2 < stat.size() ? stat.at(nameEnd + 2) : '\0';
}

bool running(const QString& procRoot, qint64 pid)
{
    const char state = processState(procRoot, pid);
    // A zombie has ended; where nobody reaps it (a container's first process) it stays listed.
    return state != '\0' && state != 'Z' && state != 'X';
}

bool ownedBy(const QString& procRoot, qint64 pid, uint uid)
{
    const QByteArray status = readSmallFile(QStringLiteral("%1/%2/status").arg(procRoot).arg(pid));
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith("Uid:")) {
            // The Uid line holds the real, effective, saved and filesystem ids separated by
            // whitespace. simplified() makes them single spaces, and only the first, the real id,
            // is compared.
            const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
            bool ok = false;
            const uint real = ids.value(0).toUInt(&ok);
            return ok && real == uid;
        }
    }
    return false;
}

QString programName(const QString& procRoot, qint64 pid)
{
    const QByteArray commandLine = readSmallFile(QStringLiteral("%1/%2/cmdline").arg(procRoot).arg(pid));
    // cmdline holds the arguments separated by NUL bytes. Only argv[0] is kept, by its file name,
    // so "/usr/bin/speech-dispatcher" compares as "speech-dispatcher".
    const QByteArray first =
        commandLine.left(commandLine.indexOf('\0') < 0 ? commandLine.size() : commandLine.indexOf('\0'));
    return QFileInfo(QFile::decodeName(first)).fileName();
}

// "pipe:[inode]" of a descriptor of a process; empty for anything else.
QString pipeOf(const QString& fdPath)
{
    // Only the last component of the link target is compared, and that component holds the
    // "pipe:[inode]" text whatever directory the target is reported under.
    const QString target = QFile::symLinkTarget(fdPath);
    const QString name = target.isEmpty() ? QString() : QFileInfo(target).fileName();
    return name.startsWith(QLatin1String("pipe:[")) ? name : QString();
}

QSet<QString> pipesOf(const QString& procRoot, qint64 pid)
{
    QSet<QString> pipes;
    const QDir fds(QStringLiteral("%1/%2/fd").arg(procRoot).arg(pid));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString pipe = pipeOf(fds.filePath(fd));
        if (!pipe.isEmpty()) {
            pipes.insert(pipe);
        }
    }
    return pipes;
}

// Signals the daemon through a descriptor of the process itself, taken before its identity is
// checked once more: a pid reused meanwhile by another process is never signalled.
bool signalDaemon(const QString& pidFile, qint64 pid, int signalNumber)
{
    // The pidfd is opened before the identity check, and the signal goes through that handle. If
    // the process ends and its pid is reused, the handle still names the old process, so the
    // newcomer is never signalled. A failed open sends nothing.
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (handle < 0) {
        return false;
    }
    const bool same = daemonPid(pidFile, ::getuid()) == pid;
    const bool sent = same && ::syscall(SYS_pidfd_send_signal, handle, signalNumber, nullptr, 0) == 0;
    ::close(handle);
    return sent;
}

// Waits for `pid` to end, up to `waitMs`; true when it has.
bool awaitEnd(qint64 pid, int waitMs)
{
    QElapsedTimer clock;
    clock.start();
    // Polls /proc every 20 ms, so the wait can exceed waitMs by about one poll. A zombie counts as
    // ended.
    while (running(QStringLiteral("/proc"), pid)) {
        if (clock.elapsed() >= waitMs) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

} // namespace

qint64 daemonPid(const QString& pidFile, uint uid, const QString& procRoot)
{
    bool ok = false;
    // Unparsable content and pids 0 and 1 are refused, so a garbled pid file never leads to
    // signalling init.
    const qint64 pid = readSmallFile(pidFile).trimmed().toLongLong(&ok);
    if (!ok || pid <= 1) {
        return 0;
    }
    if (!running(procRoot, pid) || !ownedBy(procRoot, pid, uid) ||
        programName(procRoot, pid) != QLatin1String("speech-dispatcher")) {
        return 0;
    }
    return pid;
}

int liveModules(qint64 pid, uint uid, const QString& procRoot)
{
    const QSet<QString> daemonPipes = pipesOf(procRoot, pid);
    int modules = 0;
    const QDir proc(procRoot);
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 other = entry.toLongLong(&isPid);
        // The cheap name test runs before the state and owner reads. The daemon's own pid is
        // skipped, since its pipes are the ones compared against.
        if (!isPid || other == pid || !programName(procRoot, other).startsWith(QLatin1String("sd_")) ||
            !running(procRoot, other) || !ownedBy(procRoot, other, uid)) {
            continue;
        }
        const QString input = pipeOf(QStringLiteral("%1/%2/fd/0").arg(procRoot).arg(other));
        if (!input.isEmpty() && daemonPipes.contains(input)) {
            ++modules;
        }
    }
    return modules;
}

Mend mendDaemon(const QProcessEnvironment& environment, int waitMs)
{
    Mend mend;
    const uint uid = ::getuid();
    const qint64 pid = daemonPid(pidFilePath(environment), uid);
    if (pid == 0) {
        return mend;
    }
    const int modules = liveModules(pid, uid);
    if (modules > 0) {
        mend.report =
            QStringLiteral("speech-dispatcher (pid %1) runs with %2 voice module(s)").arg(pid).arg(modules);
        return mend;
    }
    mend.stranded = true;
    const QString pidFile = pidFilePath(environment);
    // SIGTERM goes first. SIGKILL is tried only when SIGTERM could not be sent or the daemon
    // outlived waitMs, and it gets a second wait of the same length, so a mend can take about
    // twice waitMs.
    bool gone = signalDaemon(pidFile, pid, SIGTERM) && awaitEnd(pid, waitMs);
    if (!gone && signalDaemon(pidFile, pid, SIGKILL)) {
        gone = awaitEnd(pid, waitMs);
    }
    mend.ended = gone;
    mend.report =
        gone
            ? QStringLiteral("speech-dispatcher (pid %1) had no voice modules left (ended with the "
                             "terminal that started them?): ended it, the next connection starts a "
                             "fresh one")
                  .arg(pid)
            : QStringLiteral("speech-dispatcher (pid %1) has no voice modules left and did not end").arg(pid);
    return mend;
}

Daemon probe(const QString& socketPath)
{
    if (socketPath.isEmpty()) {
        return Daemon::Unknown;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    // sun_path needs room for the terminating NUL, which the zeroed address supplies. A path that
    // long cannot be probed, so the state is Unknown.
    if (path.size() >= static_cast<int>(sizeof(address.sun_path))) {
        return Daemon::Unknown;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    // The socket is non-blocking, so a daemon that stopped accepting cannot stall the caller:
    // connect fails with EAGAIN on a full backlog instead of waiting.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return Daemon::Unknown;
    }
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const int error = result == 0 ? 0 : errno;
    ::close(fd);
    switch (error) {
    case 0:
    case EAGAIN: // the daemon no longer takes connections off its queue: hung, not gone
        return Daemon::Listening;
    case ENOENT:
    case ECONNREFUSED:
        return Daemon::Gone;
    default:
        return Daemon::Unknown;
    }
}

} // namespace Speechd
