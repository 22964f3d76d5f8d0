#pragma once

// Collects what the process logs (every message type, text only) from start() to stop(); the
// handler that was installed before comes back at stop(). One capture runs at a time. Messages
// may come from any thread, so the lines are kept under a mutex. A test object's member is made
// before QTest installs its own handler: build it with LogCapture::later and start() it in
// initTestCase.

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

class LogCapture final
{
public:
    struct Later
    {};
    static constexpr Later later{};

    LogCapture() { start(); }
    explicit LogCapture(Later) {}
    ~LogCapture() { stop(); }
    Q_DISABLE_COPY_MOVE(LogCapture)

    void start()
    {
        if (!running) {
            clear();
            previous = qInstallMessageHandler(&LogCapture::handle);
            running = true;
        }
    }

    void stop()
    {
        if (running) {
            // Someone who replaced this handler since (QTest, when its run ends) owns the
            // handler now: leave theirs in place.
            const QtMessageHandler current = qInstallMessageHandler(previous);
            if (current != &LogCapture::handle) {
                qInstallMessageHandler(current);
            }
            running = false;
        }
    }

    QStringList lines() const
    {
        QMutexLocker lock(&mutex());
        return captured();
    }

    // Whether some line contains the text.
    bool contains(const QString& text) const
    {
        const QStringList all = lines();
        for (const QString& line : all) {
            if (line.contains(text)) {
                return true;
            }
        }
        return false;
    }

    void clear()
    {
        QMutexLocker lock(&mutex());
        captured().clear();
    }

private:
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }

    static QStringList& captured()
    {
        static QStringList lines;
        return lines;
    }

    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        QMutexLocker lock(&mutex());
        captured() << message;
    }

    QtMessageHandler previous = nullptr;
    bool running = false;
};
