#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <functional>

// The process's message handler: time-stamps each message and routes it by level (debug and
// warning to standard output when consoleWanted(), info and critical to the daily file
// log/<date>-kvr.log).
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// Whether debug and warning lines go to standard output: PIM_DEBUG=1 says yes, any other value
// no; unset, only when standard output is a terminal. Read at every line.
bool consoleWanted();

// The line the handler writes for one message at the given time; empty for an unknown type.
QString formatLogLine(QtMsgType type, const QMessageLogContext& context, const QString& message,
                      const QTime& time);

// The daily file for a date, relative to the working directory: "log/yyyy-MM-dd-kvr.log".
QString logFilePath(const QDate& date);

// Tests replace the clock the handler reads; an empty function restores the real one.
void setMessageClock(std::function<QDateTime()> clock);
