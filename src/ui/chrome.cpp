#include "chrome.h"

#include "core/textfile.h"

#include <QCoreApplication>
#include <QFont>
#include <QStringList>
#include <QWidget>

namespace {

// The style sheets name Microsoft YaHei, which Linux lacks; without stand-ins Latin text would
// come out in the default sans and Chinese in whatever font the glyph fallback finds. Name the
// common CJK sans families in the order they look closest, so every window gets one font.
void installFontFallback()
{
    QFont::insertSubstitutions(QStringLiteral("Microsoft YaHei"),
                               {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Source Han Sans SC"),
                                QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei"),
                                QStringLiteral("Droid Sans Fallback")});
}

} // namespace

// Runs when the application object is built, before any window resolves its font.
Q_COREAPP_STARTUP_FUNCTION(installFontFallback)

QString styleSheetText(const char* resourcePath)
{
    return QString::fromUtf8(loadTextFile(QByteArray(resourcePath)).constData());
}

void applyStyleSheet(QWidget* widget, const char* resourcePath)
{
    widget->setStyleSheet(styleSheetText(resourcePath));
}
