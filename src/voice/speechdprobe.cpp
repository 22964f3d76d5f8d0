/*
 * Finds the speech-dispatcher socket from the environment and checks with one non-blocking connect
 * whether a daemon answers there.
 */
#include "speechdprobe.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace Speechd {

QString socketPath(const QProcessEnvironment& environment)
{
    const QString address = environment.value(QStringLiteral("SPEECHD_ADDRESS"));
    if (!address.isEmpty()) {
        // An address without a colon yields itself as the method and an empty path.
        const QString method = address.section(QLatin1Char(':'), 0, 0);
        const QString path = address.section(QLatin1Char(':'), 1, 1);
        if (method != QLatin1String("unix_socket")) {
            return QString();
        }
        // The address exactly "unix_socket:" with no path falls through to the default location.
        if (!path.isEmpty()) {
            return path;
        }
    }
    QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (runtime.isEmpty()) {
        runtime = environment.value(QStringLiteral("XDG_CACHE_HOME"));
    }
    if (runtime.isEmpty()) {
        const QString home = environment.value(QStringLiteral("HOME"));
        if (home.isEmpty()) {
            return QString();
        }
        runtime = home + QStringLiteral("/.cache");
    }
    // With XDG_RUNTIME_DIR=/run/user/1000 this gives
    // /run/user/1000/speech-dispatcher/speechd.sock.
    return QDir(runtime).filePath(QStringLiteral("speech-dispatcher/speechd.sock"));
}

Daemon probe(const QString& socketPath)
{
#ifdef Q_OS_UNIX
    if (socketPath.isEmpty()) {
        return Daemon::Unknown;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    // The path must leave room for a terminating NUL, which the zeroed address supplies.
    if (path.size() >= static_cast<int>(sizeof(address.sun_path))) {
        return Daemon::Unknown;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    // Non-blocking, so a daemon that stops accepting cannot stall the caller. CLOEXEC keeps the
    // descriptor out of child processes.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return Daemon::Unknown;
    }
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    // errno is read before close, which may change it.
    const int error = result == 0 ? 0 : errno;
    ::close(fd);
    switch (error) {
    case 0:
    case EAGAIN: // the daemon no longer takes connections off its queue: hung, not gone
        return Daemon::Listening;
    // ENOENT means there is no socket file. ECONNREFUSED means a file is there but nothing listens
    // on it.
    case ENOENT:
    case ECONNREFUSED:
        return Daemon::Gone;
    default:
        return Daemon::Unknown;
    }
#else
    Q_UNUSED(socketPath)
    return Daemon::Unknown;
#endif
}

} // namespace Speechd
