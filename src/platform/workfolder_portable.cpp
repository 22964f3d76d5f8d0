/*
 * Returns Qt's writable generic configuration folder as the configuration home.
 */
#include "platform/workfolder.h"

#include <QStandardPaths>

namespace WorkFolder {

QString configHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

} // namespace WorkFolder
