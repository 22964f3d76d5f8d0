#pragma once

// The HTTP face of the service: cpp-httplib routes the four GET paths (and a ping for load
// measurements) to Service, answers everything else with an envelope, and logs one line per
// request without query values.

#include "merchantd/service.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace merchantd {

struct HttpOptions
{
    std::string host = "127.0.0.1";
    int port = 8765; // 0 picks a free port
    int threads = 64;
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

    // Binds the socket; the chosen port, or -1 when the address cannot be bound.
    int bind();
    // Serves until stop(); false when it could not start.
    bool run();
    // Safe from any thread, also before run() has started.
    void stop();

private:
    void route();

    Service& service_;
    HttpOptions options_;
    std::unique_ptr<httplib::Server> server_;
    // The library ignores a stop that comes before it listens; these close that gap.
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> runActive_{false};
    std::atomic<bool> runFinished_{false};
};

} // namespace merchantd
