/*
 * Answers HTTP requests on loopback for tests. Each accepted socket's bytes are buffered until the
 * blank line that ends the headers; the target is then taken from the request line and recorded.
 * An answer is chosen from the path's queued replies, then its responder, then its standing reply,
 * with 404 otherwise. Answer replies are written at once with Connection: close and the socket is
 * disconnected, Hold replies wait in `held` until releaseHeld(), and Never replies write nothing.
 * Each connection handles one request, and any request body is never read.
 */
#include "testhttpserver.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <utility>

namespace {

// Statuses outside this list get a generic phrase; only the number matters to the client.
QByteArray reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// "/api/x?a=1" gives "/api/x"; a target without '?' is returned whole.
QString pathOf(const QString& target)
{
    const int query = target.indexOf(QLatin1Char('?'));
    return query < 0 ? target : target.left(query);
}

} // namespace

TestHttpServer::TestHttpServer(QObject* parent) : QObject(parent), server(new QTcpServer(this))
{
    connect(server, &QTcpServer::newConnection, this, &TestHttpServer::accept);
    // Port 0 lets the system pick a port; whether listen() succeeded is reported by isListening().
    server->listen(QHostAddress::LocalHost, 0);
}

TestHttpServer::~TestHttpServer() = default;

bool TestHttpServer::isListening() const
{
    return server->isListening();
}

quint16 TestHttpServer::port() const
{
    return server->serverPort();
}

QString TestHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

quint16 TestHttpServer::closedPort()
{
    // The port is the one the system gave this probe, and it is released when the probe closes.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void TestHttpServer::setReply(const QString& path, const CannedReply& reply)
{
    standing.insert(path, reply);
}

void TestHttpServer::setResponder(const QString& path, Responder responder)
{
    responders.insert(path, std::move(responder));
}

void TestHttpServer::queueReply(const QString& path, const CannedReply& reply)
{
    queued[path].enqueue(reply);
}

QStringList TestHttpServer::requests() const
{
    return targets;
}

QStringList TestHttpServer::requestsTo(const QString& path) const
{
    QStringList matching;
    for (const QString& target : targets) {
        if (pathOf(target) == path) {
            matching << target;
        }
    }
    return matching;
}

int TestHttpServer::heldCount() const
{
    return held.size();
}

void TestHttpServer::releaseHeld()
{
    // held is emptied before any answer goes out, so the loop walks a copy that the disconnected
    // handler's removals cannot change.
    const QList<Held> waiting = std::exchange(held, {});
    for (const Held& request : waiting) {
        answer(request.socket, request.reply);
    }
}

void TestHttpServer::clearRequests()
{
    targets.clear();
}

void TestHttpServer::accept()
{
    // Takes every waiting connection, since one signal can cover several.
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        // An empty buffer marks the socket as still waiting for its request; read() ignores
        // sockets without one.
        pending.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            pending.remove(socket);
            // Walks backwards so that removeAt() does not skip the entry after a removed one.
            for (int i = held.size() - 1; i >= 0; --i) {
                if (held.at(i).socket == socket) {
                    held.removeAt(i);
                }
            }
            socket->deleteLater();
        });
        // Bytes that arrived before readyRead was connected would otherwise never trigger read().
        if (socket->bytesAvailable() > 0) {
            read(socket);
        }
    }
}

void TestHttpServer::read(QTcpSocket* socket)
{
    auto buffer = pending.find(socket);
    if (buffer == pending.end()) {
        return; // already handled: a request per connection
    }
    buffer->append(socket->readAll());
    // Waits for the end of the headers.
    if (!buffer->contains("\r\n\r\n")) {
        return;
    }
    // "GET /a?b=1 HTTP/1.1" splits on spaces into three parts; the second, "/a?b=1", is the
    // target.
    const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
    // The entry is removed before handling, so later bytes on this socket are ignored.
    pending.erase(buffer);
    // A request line without a target records an empty target.
    const QString target = requestLine.size() >= 2 ? QString::fromLatin1(requestLine.at(1)) : QString();
    handle(socket, target);
}

void TestHttpServer::handle(QTcpSocket* socket, const QString& target)
{
    targets << target;
    const CannedReply reply = replyFor(target);
    switch (reply.mode) {
    case CannedReply::Mode::Answer:
        answer(socket, reply);
        break;
    case CannedReply::Mode::Hold:
        held.append({socket, reply});
        break;
    // Nothing is written, and the socket stays open until the client closes it.
    case CannedReply::Mode::Never:
        break;
    }
    // Emitted after the target is recorded and the reply chosen, so a listener already sees it in
    // requests().
    Q_EMIT requestReceived(target);
}

CannedReply TestHttpServer::replyFor(const QString& target)
{
    const QString path = pathOf(target);
    auto queue = queued.find(path);
    // Queued replies come first, one per request; once the queue is empty, the path falls through
    // to the responder or the standing reply.
    if (queue != queued.end() && !queue->isEmpty()) {
        return queue->dequeue();
    }
    const auto responder = responders.constFind(path);
    if (responder != responders.constEnd()) {
        return (*responder)(target);
    }
    // No script for the path: 404 with an empty body.
    return standing.value(path, CannedReply{404, {}, CannedReply::Mode::Answer});
}

void TestHttpServer::answer(QTcpSocket* socket, const CannedReply& reply)
{
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonOf(reply.status) +
                          "\r\nContent-Type: application/json\r\nConnection: close\r\n";
    // A 302 always points to the same fixed Location.
    if (reply.status == 302) {
        response += "Location: /moved\r\n";
    }
    // A 204 sends no body, even when one is scripted, and its Content-Length is 0.
    const QByteArray body = reply.status == 204 ? QByteArray() : reply.body;
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket->write(response);
    // Qt writes the buffered response before it closes, and the client then sees the end of the
    // connection.
    socket->disconnectFromHost();
}
