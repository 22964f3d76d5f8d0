#include "platform/autostart.h"

#include <QDir>

namespace {

// Exec takes a command line: an argument with a reserved character goes in double quotes, where
// `"`, `` ` ``, `$` and `\` are escaped with a backslash; then the value, a string, escapes each
// backslash once more. A literal percent sign is written twice.
QString execValue(const QString& program)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString arg = program;
    arg.replace(QLatin1Char('%'), QStringLiteral("%%"));
    bool quote = false;
    for (QChar c : arg) {
        quote = quote || reserved.contains(c);
    }
    if (quote) {
        QString inner;
        for (QChar c : arg) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\')) {
                inner += QLatin1Char('\\');
            }
            inner += c;
        }
        arg = QLatin1Char('"') + inner + QLatin1Char('"');
    }
    arg.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return arg;
}

// A string value escapes backslashes and control characters, and a leading blank, which readers
// would otherwise strip.
QString stringValue(const QString& text)
{
    QString value;
    for (QChar c : text) {
        if (c == QLatin1Char('\\')) {
            value += QStringLiteral("\\\\");
        } else if (c == QLatin1Char('\n')) {
            value += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\t')) {
            value += QStringLiteral("\\t");
        } else if (c == QLatin1Char('\r')) {
            value += QStringLiteral("\\r");
        } else if (c == QLatin1Char(' ') && value.isEmpty()) {
            value += QStringLiteral("\\s");
        } else {
            value += c;
        }
    }
    return value;
}

} // namespace

namespace Autostart {

QString entryPath(const QString& configHome)
{
    return QDir(configHome).filePath(QStringLiteral("autostart/pim-collect.desktop"));
}

QByteArray entryText(const QString& program, const QString& folder)
{
    QString text =
        QStringLiteral("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Pim Payment Collector\n"
                       "Name[zh_CN]=Pim收款小工具\n"
                       "Comment=Announce a shop's arriving payments aloud and browse the day's bills\n"
                       "Comment[zh_CN]=收款到账语音播报，查看当天账单\n"
                       "Icon=pim-collect\n"
                       "Exec=%1\n"
                       "TryExec=%2\n"
                       "Path=%3\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n")
            .arg(execValue(program), stringValue(program), stringValue(folder));
    return text.toUtf8();
}

} // namespace Autostart
