#include "merchantd/httpserver.h"

#include <httplib.h>

#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace merchantd {

namespace {

using Clock = std::chrono::steady_clock;

// What the logger needs from the handler of the same request; cpp-httplib runs pre-routing,
// the handler and the logger of one request on one thread.
thread_local Clock::time_point tRequestStart;
thread_local bool tStarted = false;
thread_local std::string tCode;

constexpr int kListenBacklog = 1024;
constexpr size_t kKeepAliveRequests = 10000;

// The query as sent, every pair kept: the library's own parameter map drops a pair that repeats
// word for word and reads "a=b=c" as a=c, and a repetition or stray "=" must be refused, not
// smoothed over. Decoding stays the library's.
Params queryParams(const std::string& target)
{
    Params params;
    const auto mark = target.find('?');
    if (mark == std::string::npos)
        return params;
    size_t begin = mark + 1;
    while (begin <= target.size()) {
        size_t end = target.find('&', begin);
        if (end == std::string::npos)
            end = target.size();
        const std::string pair = target.substr(begin, end - begin);
        if (!pair.empty()) {
            const auto eq = pair.find('=');
            const std::string name = pair.substr(0, eq);
            const std::string value = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
            params.emplace(httplib::detail::decode_url(name, true), httplib::detail::decode_url(value, true));
        }
        begin = end + 1;
    }
    return params;
}

void send(httplib::Response& res, const Reply& reply)
{
    res.status = reply.status;
    res.set_content(reply.body, "application/json; charset=utf-8");
    tCode = reply.code;
}

// The library's own listen backlog is 5, which drops connections under a burst; Linux takes a
// second listen() on the bound socket as a change of the backlog.
class WideServer final : public httplib::Server
{
public:
    void widenBacklog() { ::listen(svr_sock_, kListenBacklog); }
};

} // namespace

HttpServer::HttpServer(Service& service, HttpOptions options)
    : service_(service), options_(std::move(options)), server_(std::make_unique<WideServer>())
{
    const int threads = options_.threads > 0 ? options_.threads : 1;
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    server_->set_keep_alive_max_count(kKeepAliveRequests);
    // Headers and body go out in separate writes; with Nagle on, the body waits for the client's
    // delayed ACK (about 40 ms on Linux) on every keep-alive request.
    server_->set_tcp_nodelay(true);
    route();
}

HttpServer::~HttpServer() = default;

void HttpServer::route()
{
    using Method = Reply (Service::*)(const Params&);
    auto handler = [this](Method method) {
        return [this, method](const httplib::Request& req, httplib::Response& res) {
            send(res, (service_.*method)(queryParams(req.target)));
        };
    };
    server_->Get("/api/login", handler(&Service::login));
    server_->Get("/api/broad", handler(&Service::feed));
    server_->Get("/api/query", handler(&Service::query));
    server_->Get("/api/out", handler(&Service::logout));
    server_->Get("/api/ping",
                 [this](const httplib::Request&, httplib::Response& res) { send(res, service_.ping()); });

    server_->set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        tRequestStart = Clock::now();
        tStarted = true;
        tCode.clear();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Every refusal of the library (unknown path, request line too long, bad request) still gets
    // an envelope; an over-long query string is a client fault like any other bad parameter.
    server_->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (res.status == 404)
                send(res, Service::failure(Code::kNotFound, QStringLiteral("接口不存在"), 404));
            else if (res.status == 414)
                send(res, Service::failure(Code::kTooLong, QStringLiteral("请求过长")));
            else
                send(res, Service::failure(res.status, QStringLiteral("请求无效"), res.status));
            return httplib::Server::HandlerResponse::Handled;
        }));
    server_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        send(res, Service::failure(Code::kInternal, QStringLiteral("服务暂时不可用，请稍后再试"), 500));
    });
    server_->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        if (!options_.log)
            return;
        char ms[32] = "-";
        if (tStarted) {
            const double elapsed =
                std::chrono::duration<double, std::milli>(Clock::now() - tRequestStart).count();
            std::snprintf(ms, sizeof ms, "%.2fms", elapsed);
        }
        // The path only: the query carries tokens and cipher texts. An over-long request has no path.
        std::string path = req.path.size() > 64 ? req.path.substr(0, 64) + "..." : req.path;
        for (char& c : path) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = '?';
        }
        options_.log((req.method.empty() ? std::string("-") : req.method.substr(0, 16)) + " " +
                     (path.empty() ? "-" : path) + " " + std::to_string(res.status) +
                     " code=" + (tCode.empty() ? "-" : tCode) + " " + ms);
        tStarted = false;
        tCode.clear();
    });
}

int HttpServer::bind()
{
    const int port = options_.port == 0
                         ? server_->bind_to_any_port(options_.host)
                         : (server_->bind_to_port(options_.host, options_.port) ? options_.port : -1);
    if (port > 0)
        static_cast<WideServer*>(server_.get())->widenBacklog();
    return port;
}

bool HttpServer::run()
{
    runActive_ = true;
    const bool ok = stopRequested_ || server_->listen_after_bind();
    runFinished_ = true;
    return ok;
}

void HttpServer::stop()
{
    stopRequested_ = true;
    while (runActive_ && !runFinished_ && !server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_->stop();
}

} // namespace merchantd
