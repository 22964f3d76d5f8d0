/*
 * choose() picks the current folder when it holds conf.ini, else the per-user folder. enter() has
 * prepare() make that folder ready, filling conf.ini from findTemplate(), and then makes it
 * current. Every failure path leaves the process in the folder it started in and reports through
 * the optional error pointer.
 */
#include "platform/workfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString confName = QStringLiteral("conf.ini");
const QString folderName = QStringLiteral("pim-collect");
const QString logName = QStringLiteral("log");

void setError(QString* error, const QString& text)
{
    if (error) {
        *error = text;
    }
}

// conf.ini may hold the remembered (enciphered) password: keep the folder and the file private.
constexpr QFile::Permissions privateDir = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
constexpr QFile::Permissions privateFile =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

bool makeFolder(const QString& path, bool restrict)
{
    QDir dir(path);
    if (!dir.exists()) {
        // Permissions are set only on a folder created here. A folder that already exists keeps
        // its own, and parents made by mkpath keep the default permissions.
        if (!QDir().mkpath(path)) {
            return false;
        }
        if (restrict) {
            QFile::setPermissions(path, privateDir);
        }
    }
    return QFileInfo(path).isDir();
}

} // namespace

namespace WorkFolder {

QString userFolder(const QString& configHome)
{
    return QDir(configHome).filePath(folderName);
}

QString choose(const QString& currentDir, const QString& configHome)
{
    if (QFileInfo(QDir(currentDir).filePath(confName)).isFile()) {
        return currentDir;
    }
    return userFolder(configHome);
}

bool prepare(const QString& folder, const QString& templatePath, QString* error)
{
    if (!makeFolder(folder, true)) {
        setError(error, QStringLiteral("cannot create %1").arg(folder));
        return false;
    }
    const QString logPath = QDir(folder).filePath(logName);
    if (!makeFolder(logPath, false)) {
        setError(error, QStringLiteral("cannot create %1").arg(logPath));
        return false;
    }
    const QString conf = QDir(folder).filePath(confName);
    // An existing conf.ini, even an empty one, is left as it is. With no template, the folder
    // counts as ready without one.
    if (QFileInfo::exists(conf) || templatePath.isEmpty()) {
        return true;
    }
    if (!QFile::copy(templatePath, conf)) {
        setError(error, QStringLiteral("cannot copy %1 to %2").arg(templatePath, conf));
        return false;
    }
    // The template is read-only for users once installed; the copy is the user's own.
    QFile::setPermissions(conf, privateFile);
    return true;
}

QString findTemplate(const QString& applicationDir)
{
    // cleanPath resolves the "..": with the program in /opt/x/bin, the template is
    // /opt/x/share/pim-collect/conf.ini.
    const QString beside =
        QDir::cleanPath(QDir(applicationDir).filePath(QStringLiteral("../share/pim-collect/") + confName));
    if (QFileInfo(beside).isFile()) {
        return beside;
    }
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                  folderName + QLatin1Char('/') + confName);
}

QString enter(const QString& applicationDir, QString* error)
{
    const QString current = QDir::currentPath();
    const QString folder = choose(current, configHome());
    // When the current folder holds conf.ini, nothing is prepared or entered.
    if (folder == current) {
        return current;
    }
    if (!prepare(folder, findTemplate(applicationDir), error)) {
        return current;
    }
    // The folder is entered only after preparation succeeded. The returned path is read back from
    // the process, so the caller sees the folder that is actually current.
    if (!QDir::setCurrent(folder)) {
        setError(error, QStringLiteral("cannot enter %1").arg(folder));
        return current;
    }
    return QDir::currentPath();
}

} // namespace WorkFolder
