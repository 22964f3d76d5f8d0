#include "network.h"

#include "core/config.h"
#include "core/singleton.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslError>
#include <QUrl>

#include <utility>

namespace {

// Outcome of a finished reply, reduced to the three values the callers interpret.
struct Outcome
{
    int err = 0;
    int status = 0;
    QByteArray body;
};

void sayRefusedAsTooLong(const QNetworkReply* reply)
{
    // The path only: the query carries the session's token.
    qDebug() << "reply refused, longer than" << Network::maxReplyBytes << "bytes:" << reply->url().path();
}

Outcome outcomeOf(QNetworkReply* reply)
{
    Outcome outcome;
    outcome.err = static_cast<int>(reply->error());
    if (outcome.err == 0 && reply->bytesAvailable() > Network::maxReplyBytes) {
        // Arrived whole before the progress report could stop it: refused all the same.
        sayRefusedAsTooLong(reply);
        outcome.err = static_cast<int>(QNetworkReply::OperationCanceledError);
    }
    if (outcome.err != 0) {
        return outcome;
    }
    outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (outcome.status == 200) {
        outcome.body = reply->readAll();
    }
    return outcome;
}

LazySingleton<Network>& holder()
{
    static LazySingleton<Network> single;
    return single;
}

} // namespace

Network* Network::instance()
{
    return holder().get([] {
        // The client goes with the application object. Qt runs HTTP on a worker thread that the
        // manager owns; left running into the exit handlers, it now and then crashed the process
        // as it ended.
        qAddPostRoutine([] { holder().destroy(); });
        return new Network();
    });
}

Network::Network() : QNetworkAccessManager(nullptr) {}

Network::~Network() = default;

int Network::inFlight() const
{
    return pending;
}

int Network::liveReplies() const
{
    return findChildren<QNetworkReply*>(QString(), Qt::FindDirectChildrenOnly).size();
}

QSslConfiguration Network::tlsConfiguration(const QString& caFile)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!caFile.isEmpty()) {
        const QList<QSslCertificate> own = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (own.isEmpty()) {
            qDebug() << "api/cafile: no PEM certificate in" << caFile;
        }
        tls.addCaCertificates(own);
    }
    return tls;
}

void Network::get(QString url, RequestCallback callback)
{
    get(std::move(url), std::move(callback), Config::get(QStringLiteral("api/cafile")));
}

void Network::get(QString url, RequestCallback callback, const QString& caFile)
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    if (request.url().scheme() == QLatin1String("https")) {
        request.setSslConfiguration(tlsConfiguration(caFile));
    }
    // Redirects are reported, never followed: a 302 reaches the caller as its status.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Without a time-out a server that never answers would keep quit waiting forever.
    request.setTransferTimeout(Config::timeoutMs());

    QNetworkReply* reply = QNetworkAccessManager::get(request);
    ++pending;
    // The reasons of a refused certificate; the reply then ends with SslHandshakeFailedError and
    // nothing of the request has been sent.
    connect(reply, &QNetworkReply::sslErrors, reply, [](const QList<QSslError>& errors) {
        for (const QSslError& e : errors) {
            qDebug() << "TLS refused:" << e.errorString()
                     << (e.certificate().isNull() ? QString() : e.certificate().subjectDisplayName());
        }
    });
    // Stops a long reply while it arrives, before it has filled the memory (what comes in while the
    // report travels to this thread is tens of megabytes at loopback speed, far less on a network).
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if ((received > maxReplyBytes || total > maxReplyBytes) && reply->isRunning()) {
            sayRefusedAsTooLong(reply);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, reply, [this, reply, callback = std::move(callback)] {
        const Outcome outcome = outcomeOf(reply);
        callback(outcome.err, outcome.status, outcome.body);
        --pending;
        reply->deleteLater();
    });
}
