#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QString>

#include <functional>

// err: QNetworkReply::NetworkError (0 for none); status: HTTP status; body: the reply body.
using RequestCallback = std::function<void(int err, int status, QByteArray body)>;

// The one HTTP client of the process. Every request ends in exactly one call of its callback,
// on the GUI thread, from the event loop.
class Network final : private QNetworkAccessManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Network)

public:
    static Network* instance();
    ~Network() override;

    void get(QString url, RequestCallback callback);
    // The same trusting `caFile` instead of api/cafile: a server address being tried out before
    // it is stored.
    void get(QString url, RequestCallback callback, const QString& caFile);

    // Requests whose callback has not yet returned; lets a caller (or a test) see whether a
    // request went out without waiting on the server.
    int inFlight() const;
    // Reply objects not yet deleted: each is released once its callback has run.
    int liveReplies() const;

    // The largest reply body taken in (a page of bills is a few kilobytes). A longer one ends the
    // request with OperationCanceledError before it is read: no memory for a download that a wrong
    // api/domain serves, or for a peer that never stops sending.
    static constexpr qint64 maxReplyBytes = 8 * 1024 * 1024;

    // What an https:// request trusts: TLS 1.2 or later, the peer's certificate and host name always
    // verified, against the system's CAs plus those of `caFile` (PEM; api/cafile, for a shop's own
    // CA) when given. Nothing ever turns the verification off.
    static QSslConfiguration tlsConfiguration(const QString& caFile);

private:
    Network();

    int pending = 0;
};
