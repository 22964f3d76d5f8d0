#pragma once

// The server as the cashier names it in the program: the address checked before it is stored,
// a transport failure put into words, and a connection test that needs no account.

#include <QByteArray>
#include <QString>

#include <functional>

namespace Protocol {

// api/domain as typed: scheme http or https, a host, an optional port, nothing else (the request
// paths are appended to it directly). `domain` is the text to store (trimmed, without a trailing
// slash); `error` says what is wrong, empty when the address is fit.
struct DomainCheck
{
    QString domain;
    QString error;
    bool ok() const { return error.isEmpty(); }
};
DomainCheck checkDomain(const QString& text);

// api/cafile as typed: empty (the system's CAs alone) or a file holding a PEM certificate.
// Returns what is wrong, empty when the file is fit.
QString checkCaFile(const QString& path);

// Why a request did not reach the service, in the cashier's words, from the request layer's error
// code (QNetworkReply::NetworkError) and, without one, an HTTP status other than 200.
QString failureReason(int err, int status);

// "地址 <domain>: <reason>", the line under a failed login's text.
QString failureLine(const QString& domain, int err, int status);

// The outcome of a connection test.
struct Reachability
{
    bool reachable = false; // a merchant service answered
    QString text;           // what the panel shows
};
// Any merchant service answers a login request without parameters with its reply envelope (a
// "code" and a "msg"), and that asks no account of anyone: such an answer proves address, port,
// certificate and login path right.
Reachability evaluateReachability(int err, int status, const QByteArray& body);

// Sends that request to `domain` + api/login, trusting `caFile` (PEM, may be empty) for https;
// `done` runs once, from the event loop. Nothing is stored.
void testConnection(const QString& domain, const QString& caFile,
                    std::function<void(const Reachability&)> done);

} // namespace Protocol
