#pragma once

// The HTTP face of the service: Boost.Beast on asio routes the four GET paths (and a ping for load
// measurements) to Service, answers everything else with an envelope, and logs one line per
// request without query values. Every connection is asynchronous, so a slow or idle client holds
// no thread, and every request is bounded in size and time; a shop can put it on its network.

#include "merchantd/service.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace merchantd {

// What one client may cost at most. The defaults are far above what the desktop program sends
// (one small GET every few seconds on one keep-alive connection).
struct HttpLimits
{
    size_t maxTarget = 8192;           // longer targets get the "request too long" envelope
    size_t maxHeaderBytes = 32 * 1024; // request line and all header fields together
    size_t maxHeaderFields = 64;
    std::chrono::milliseconds requestDeadline{10000}; // first byte to the whole request, TLS handshake too
    // A new connection: accepted to its first whole request, TLS handshake included. Short, so that
    // connections that only hold a place cannot hold it long.
    std::chrono::milliseconds firstRequestDeadline{5000};
    std::chrono::milliseconds idleTimeout{30000}; // a keep-alive connection waiting for its next request
    std::chrono::milliseconds writeDeadline{10000};
    // At the cap a new connection takes the place of the oldest one that has not yet sent a whole
    // request; connections that have are never dropped for a newcomer.
    int maxConnections = 2048;
    int maxConnectionsPerAddress = 64;
    int maxRequestsPerConnection = 10000;
    // Logins hash a password: beyond this many waiting, refuse at once. Each address has a few
    // places of its own in the queue, served in turn, so that no address can fill it.
    int maxPendingLogins = 64;
    int maxPendingLoginsPerAddress = 4;
    int logLinesPerAddressPerSecond = 20; // request log lines of one address; the rest are counted
};

struct HttpOptions
{
    std::string host = "127.0.0.1";
    int port = 8765; // 0 picks a free port
    int threads = 0; // I/O threads; 0: one per core
    int loginThreads = 1;
    HttpLimits limits;
    // PEM files; both set: HTTPS only (TLS 1.2 at least), both empty: plain HTTP.
    std::string certFile;
    std::string keyFile;
    // Receives each finished log line (without a newline); nothing is logged when empty.
    std::function<void(const std::string&)> log;
};

class HttpServer final
{
public:
    HttpServer(Service& service, HttpOptions options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Loads the certificate and binds the socket; the chosen port, or -1 with error() set.
    int bind();
    const std::string& error() const;
    // Serves until stop(); false when it could not start.
    bool run();
    // Safe from any thread, also before run() has started.
    void stop();

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The query of a request target as sent, every pair kept and percent-decoded ("+" is a blank):
// a repetition or a stray "=" must reach the service to be refused, not be smoothed over.
Params queryParams(const std::string& target);

// A request-log field with control bytes, blanks, backslashes and non-ASCII bytes as \xHH, cut to
// `max` bytes, so that no client text can forge a line or reach a terminal as an escape.
std::string logField(const std::string& text, size_t max);

} // namespace merchantd
