/*
 * Builds, from a given environment rather than the process's own, the two paths that the daemon
 * probe and the mend look at. Both fall back to the same runtime folder.
 */
#include "platform/speechdprobe.h"

#include <QDir>

namespace Speechd {

namespace {

// XDG_RUNTIME_DIR, else GLib's fallback, the user's cache folder; empty when neither is known.
QString runtimeFolder(const QProcessEnvironment& environment)
{
    QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (runtime.isEmpty()) {
        runtime = environment.value(QStringLiteral("XDG_CACHE_HOME"));
    }
    if (runtime.isEmpty()) {
        const QString home = environment.value(QStringLiteral("HOME"));
        if (!home.isEmpty()) {
            runtime = home + QStringLiteral("/.cache");
        }
    }
    return runtime;
}

} // namespace

QString socketPath(const QProcessEnvironment& environment)
{
    const QString address = environment.value(QStringLiteral("SPEECHD_ADDRESS"));
    if (!address.isEmpty()) {
        // Splits at the colon: "unix_socket:/tmp/s" gives method "unix_socket" and path "/tmp/s".
        // Any other method means there is no Unix socket to find, so the result is empty.
        const QString method = address.section(QLatin1Char(':'), 0, 0);
        const QString path = address.section(QLatin1Char(':'), 1, 1);
        if (method != QLatin1String("unix_socket")) {
            return QString();
        }
        if (!path.isEmpty()) {
            return path;
        }
    }
    // An address with an empty path, or no address at all, falls back to the default place under
    // the runtime folder.
    const QString runtime = runtimeFolder(environment);
    return runtime.isEmpty() ? QString()
                             : QDir(runtime).filePath(QStringLiteral("speech-dispatcher/speechd.sock"));
}

QString pidFilePath(const QProcessEnvironment& environment)
{
    const QString runtime = runtimeFolder(environment);
    return runtime.isEmpty()
               ? QString()
               : QDir(runtime).filePath(QStringLiteral("speech-dispatcher/pid/speech-dispatcher.pid"));
}

} // namespace Speechd
