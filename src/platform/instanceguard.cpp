/*
 * Keeps one running program per working folder. claim takes a file lock in the folder and, when it
 * wins, listens on a local socket named after the folder. A later start that finds the lock held
 * calls forward, which sends a "raise" line; the first instance turns that line into
 * raiseRequested. The lock and the server live until the guard is destroyed.
 */
#include "platform/instanceguard.h"

#include "platform/filelock.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {

const QByteArray raiseMessage = QByteArrayLiteral("raise");
// A request is one short line; anything longer is not from a later start.
constexpr qint64 maxRequest = 64;
constexpr unsigned long retryMs = 50;

} // namespace

InstanceGuard::InstanceGuard(QObject* parent) : QObject(parent) {}

InstanceGuard::~InstanceGuard()
{
    // The server goes before the lock: once the lock is free, a new first start may listen under
    // the same name, and closing afterwards would remove its socket file.
    delete server; // closes the socket and removes its file
    server = nullptr;
    lock.reset();
}

QString InstanceGuard::lockPath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("pim-collect.lock"));
}

QString InstanceGuard::socketPath(const QString& folder)
{
    const QDir dir(folder);
    // The canonical path makes symlinked spellings of one folder share a socket; a folder that
    // does not exist has no canonical path, so its absolute path is used.
    const QString canonical = dir.canonicalPath().isEmpty() ? dir.absolutePath() : dir.canonicalPath();
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1);
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) {
        runtime = QDir::tempPath();
    }
    // Sixteen hex digits of the hash keep the name short enough for a local socket path, whatever
    // the folder's length.
    return QDir(runtime).filePath(
        QStringLiteral("pim-collect-%1.sock").arg(QString::fromLatin1(hash.toHex().left(16))));
}

InstanceGuard::Claim InstanceGuard::claim(const QString& folder, QString* error)
{
    Q_ASSERT(!lock);
    auto taken = std::make_unique<FileLock>(lockPath(folder));
    // Held means another instance runs here; Failed leaves the program unguarded, with error
    // filled in.
    switch (taken->tryLock(error)) {
    case FileLock::Result::Held:
        return Claim::Running;
    case FileLock::Result::Failed:
        return Claim::Unguarded;
    case FileLock::Result::Taken:
        break;
    }
    lock = std::move(taken);
    listen(folder);
    return Claim::First;
}

void InstanceGuard::listen(const QString& folder)
{
    const QString name = socketPath(folder);
    server = new QLocalServer(this);
    // UserAccessOption limits connections to the same user.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a predecessor that was killed: nobody listens on it, the lock is ours.
    QLocalServer::removeServer(name);
    // A failed listen keeps the lock, and claim still reports First.
    if (!server->listen(name)) {
        qWarning().noquote() << "later starts cannot reach this program:" << server->errorString();
        return;
    }
    connect(server, &QLocalServer::newConnection, this, &InstanceGuard::acceptConnections);
}

void InstanceGuard::acceptConnections()
{
    // Drains every pending connection, since one newConnection signal can stand for several.
    while (QLocalSocket* peer = server->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            if (peer->canReadLine()) {
                // One line per connection: it is compared with "raise" after trimming, then the
                // peer is dropped either way.
                const bool raise = peer->readLine(maxRequest + 1).trimmed() == raiseMessage;
                peer->abort();
                peer->deleteLater();
                if (raise) {
                    Q_EMIT raiseRequested();
                }
            } else if (peer->bytesAvailable() > maxRequest) {
                peer->abort();
                peer->deleteLater();
            }
        });
    }
}

bool InstanceGuard::forward(const QString& folder, int timeoutMs, QString* error)
{
    // One deadline covers every connection attempt and the write, so timeoutMs bounds the whole
    // call.
    const QDeadlineTimer deadline(timeoutMs);
    const QString name = socketPath(folder);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(name);
        if (socket.waitForConnected(int(deadline.remainingTime()))) {
            break;
        }
        if (deadline.hasExpired()) {
            *error = socket.errorString();
            return false;
        }
        // The running program listens a moment after it has taken the lock.
        QThread::msleep(retryMs);
    }
    socket.write(raiseMessage + '\n');
    if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) {
        *error = socket.errorString();
        return false;
    }
    // Success means the line was written; whether the running program acts on it is not awaited.
    socket.disconnectFromServer();
    return true;
}
