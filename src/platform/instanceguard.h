#pragma once

#include <QObject>
#include <QString>

#include <memory>

class FileLock;
class QLocalServer;

// One running program per working folder. Two copies in one folder (autostart and a click on the
// menu entry, a double click) would each log in and announce every payment: the cashier would hear
// each one twice. The first start holds a lock on a file in the folder for its whole life and
// listens on a local socket; a later start finds the lock held, asks the first through the socket
// to bring its window forward, and ends.
class InstanceGuard final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InstanceGuard)

public:
    enum class Claim
    {
        First,     // this process holds the folder: run
        Running,   // another process holds it: forward() and end
        Unguarded, // the lock cannot be taken at all (unwritable folder): run, said in `error`
    };

    explicit InstanceGuard(QObject* parent = nullptr);
    ~InstanceGuard() override;

    // Takes the lock of `folder` (held until this object is destroyed or the process ends, however
    // it ends) and, when first, listens for later starts.
    Claim claim(const QString& folder, QString* error);

    // From a later start: asks the program running in `folder` to bring its window forward. False,
    // with the reason, when it does not answer within timeoutMs.
    static bool forward(const QString& folder, int timeoutMs, QString* error);

    // The lock file in the working folder, and the local socket the first start listens on (in the
    // user's private runtime folder, named after the working folder).
    static QString lockPath(const QString& folder);
    static QString socketPath(const QString& folder);

Q_SIGNALS:
    // A later start asked for the window.
    void raiseRequested();

private:
    void listen(const QString& folder);
    void acceptConnections();

    std::unique_ptr<FileLock> lock; // the platform's own (platform/filelock.h)
    QLocalServer* server = nullptr;
};
