#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <functional>

class QTcpServer;
class QTcpSocket;

// One scripted answer. `Answer` replies at once; `Hold` keeps the request until releaseHeld();
// `Never` keeps the connection open without a byte of answer (for time-outs).
struct CannedReply
{
    enum class Mode
    {
        Answer,
        Hold,
        Never
    };

    int status = 200;
    QByteArray body;
    Mode mode = Mode::Answer;

    static CannedReply ok(const QByteArray& body) { return {200, body, Mode::Answer}; }
    static CannedReply held(const QByteArray& body) { return {200, body, Mode::Hold}; }
    static CannedReply never() { return {200, {}, Mode::Never}; }
};

// A minimal HTTP/1.1 server for tests: listens on 127.0.0.1 with a port the system picks,
// records the request target (path and query, exactly as sent) of every request in arrival
// order, and answers each with the reply scripted for its path, always with
// "Connection: close" so that the client never reuses a connection the server closed.
// A path without a script gets 404.
class TestHttpServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TestHttpServer)

public:
    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    bool isListening() const;
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>"
    // A port on 127.0.0.1 that nothing listens on: taken from the system, then given back
    // (0 when none could be had).
    static quint16 closedPort();

    // The standing answer for a path (without query), used whenever no queued one is left.
    void setReply(const QString& path, const CannedReply& reply);
    // An answer used once, before the standing one; several are used in the order queued.
    void queueReply(const QString& path, const CannedReply& reply);
    // Answers made when the request arrives (from its whole target), after any queued answer and
    // before the standing one: for a service whose data the test changes as it goes.
    using Responder = std::function<CannedReply(const QString& target)>;
    void setResponder(const QString& path, Responder responder);

    QStringList requests() const;                      // every target, in arrival order
    QStringList requestsTo(const QString& path) const; // the targets of one path
    int heldCount() const;
    void releaseHeld(); // answers every held request now
    void clearRequests();

Q_SIGNALS:
    void requestReceived(const QString& target);

private:
    struct Held
    {
        QTcpSocket* socket;
        CannedReply reply;
    };

    void accept();
    void read(QTcpSocket* socket);
    void handle(QTcpSocket* socket, const QString& target);
    CannedReply replyFor(const QString& target);
    static void answer(QTcpSocket* socket, const CannedReply& reply);

    QTcpServer* server;
    QHash<QTcpSocket*, QByteArray> pending;
    QHash<QString, CannedReply> standing;
    QHash<QString, QQueue<CannedReply>> queued;
    QHash<QString, Responder> responders;
    QList<Held> held;
    QStringList targets;
};
