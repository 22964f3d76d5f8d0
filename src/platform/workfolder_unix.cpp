#include "platform/workfolder.h"

#include <QDir>

namespace WorkFolder {

// By hand rather than through QStandardPaths, which in Qt 5 also takes a relative value: the
// base directory rules ask for it to be ignored.
QString configHome()
{
    const QString fromEnv = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!fromEnv.isEmpty() && QDir::isAbsolutePath(fromEnv)) {
        return fromEnv;
    }
    return QDir::home().filePath(QStringLiteral(".config"));
}

} // namespace WorkFolder
