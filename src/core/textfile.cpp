/*
 * Reads a whole file through QFile, so Qt resource paths open as well.
 */
#include "textfile.h"

#include <QFile>
#include <QString>

QByteArray loadTextFile(const QByteArray& path)
{
    QByteArray result;
    QFile file(QString::fromUtf8(path));
    if (file.open(QIODevice::ReadOnly)) {
        result = file.readAll();
        file.close();
    }
    return result;
}
