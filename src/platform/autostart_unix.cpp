/*
 * Keeps the autostart entry on Unix, where its presence alone means enabled.
 */
#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace Autostart {

bool isEnabled(const QString& configHome)
{
    return QFileInfo(entryPath(configHome)).isFile();
}

bool setEnabled(const QString& configHome, bool on, const QString& program, const QString& folder,
                QString* error)
{
    const QString path = entryPath(configHome);
    if (!on) {
        // Turning off an entry that is already absent counts as success.
        if (!QFileInfo::exists(path) || QFile::remove(path)) {
            return true;
        }
        if (error) {
            *error = QStringLiteral("cannot remove %1").arg(path);
        }
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves any existing entry intact.
    QSaveFile file(path);
    const QByteArray text = entryText(program, folder);
    if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly) ||
        file.write(text) != text.size() || !file.commit()) {
        if (error) {
            *error = QStringLiteral("cannot write %1").arg(path);
        }
        return false;
    }
    return true;
}

} // namespace Autostart
