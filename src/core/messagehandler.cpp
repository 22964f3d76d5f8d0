#include "messagehandler.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

std::function<QDateTime()>& clockFunction()
{
    static std::function<QDateTime()> clock;
    return clock;
}

QDateTime now()
{
    const auto& clock = clockFunction();
    return clock ? clock() : QDateTime::currentDateTime();
}

} // namespace

// Debug and warning lines are for someone watching: a terminal, or whoever asks with PIM_DEBUG=1.
// Started from the menu or at login, standard output is the desktop session's log or the
// journal, which would take a line for every poll all day long.
bool consoleWanted()
{
    if (qEnvironmentVariableIsSet("PIM_DEBUG")) {
        return qEnvironmentVariable("PIM_DEBUG") == QLatin1String("1");
    }
    return ::isatty(STDOUT_FILENO) == 1;
}

void setMessageClock(std::function<QDateTime()> clock)
{
    clockFunction() = std::move(clock);
}

QString logFilePath(const QDate& date)
{
    return QStringLiteral("log/%1-kvr.log").arg(date.toString(QStringLiteral("yyyy-MM-dd")));
}

QString formatLogLine(QtMsgType type, const QMessageLogContext& context, const QString& message,
                      const QTime& time)
{
    const QString stamp = time.toString(QStringLiteral("hh:mm:ss"));
    const QString shortForm = QStringLiteral("[%1] %2 %3");
    const QString longForm = QStringLiteral("[%1] %2 [%3:%4] %5");
    // Each placeholder is filled on its own and the message last, so a "%1" inside the message
    // is never taken for a placeholder.
    const auto longLine = [&](const char* level) {
        return longForm.arg(stamp)
            .arg(QLatin1String(level))
            .arg(QString::fromLocal8Bit(context.file ? context.file : ""))
            .arg(context.line)
            .arg(message);
    };
    switch (type) {
    case QtDebugMsg:
        return shortForm.arg(stamp).arg(QLatin1String("Debug:")).arg(message);
    case QtWarningMsg:
        return shortForm.arg(stamp).arg(QLatin1String("Warning:")).arg(message);
    case QtCriticalMsg:
        return longLine("Critical:");
    case QtFatalMsg:
        return longLine("Fatal:");
    case QtInfoMsg:
        return longLine("Info:");
    }
    return QString();
}

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    static QMutex mutex;
    QMutexLocker lock(&mutex);

    const QDateTime at = now();
    const QString line = formatLogLine(type, context, message, at.time());
    switch (type) {
    case QtFatalMsg:
        std::abort();
    case QtDebugMsg:
    case QtWarningMsg: {
        if (!consoleWanted()) {
            break;
        }
        QTextStream out(stdout, QIODevice::WriteOnly);
        out << line << Qt::endl;
        out.flush();
        break;
    }
    case QtInfoMsg:
    case QtCriticalMsg: {
        QFile file(logFilePath(at.date()));
        QTextStream stream(&file);
        if (file.open(QIODevice::ReadWrite | QIODevice::Append)) {
            stream << line << Qt::endl;
            stream.flush();
            file.flush();
            file.close();
        }
        break;
    }
    }
}
