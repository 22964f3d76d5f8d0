#include "chrome.h"

#include "app/textfile.h"

#include <QWidget>

QString styleSheetText(const char* resourcePath)
{
    return QString::fromUtf8(loadTextFile(QByteArray(resourcePath)).constData());
}

void applyStyleSheet(QWidget* widget, const char* resourcePath)
{
    widget->setStyleSheet(styleSheetText(resourcePath));
}
