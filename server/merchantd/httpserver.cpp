#include "merchantd/httpserver.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <openssl/ssl.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace merchantd {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kListenBacklog = 1024;
constexpr auto kAcceptPause = std::chrono::milliseconds(50);
constexpr size_t kFirstRead = 1024;
constexpr int kSlowNice = 10;
constexpr unsigned kThreadsPerCore = 1;
constexpr auto kTrimInterval = std::chrono::seconds(5);
constexpr auto kBusyPause = std::chrono::seconds(1);
constexpr int kSocketStateSpare = 64; // sockets accepted beyond the caps, to be closed at once
constexpr char kTls12Ciphers[] = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                 "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                 "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Form decoding of one query name or value; a "%" without two hex digits stays as it is.
std::string decode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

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
            params.emplace(decode(name), decode(value));
        }
        begin = end + 1;
    }
    return params;
}

std::string logField(const std::string& text, size_t max)
{
    if (text.empty())
        return "-";
    std::string out;
    const size_t n = std::min(text.size(), max);
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c >= 0x7f || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    if (text.size() > max)
        out += "...";
    return out;
}

class HttpServer::Impl final
{
public:
    Impl(Service& service, HttpOptions options) : service(service), options(std::move(options))
    {
        for (int i = 0; i < std::max(1, this->options.loginThreads); ++i) {
            slowThreads.emplace_back([this] {
                // Below the I/O threads: a flood of logins (each a deliberately slow hash) must not
                // take the CPU from the polls of logged-in cashiers.
                ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kSlowNice);
                slow.run();
            });
        }
    }
    ~Impl()
    {
        slowWork.reset();
        slow.stop();
        for (std::thread& t : slowThreads)
            t.join();
        slowWaiting.clear(); // their connections go while the counts still exist
    }

    int bind();
    bool run();
    void stop();

    // Counts a new connection of `address`: its ticket number, or 0 when it would exceed a cap. At
    // the service-wide cap the oldest connection without a whole request yet makes room.
    std::uint64_t admit(const std::string& address)
    {
        std::function<void()> evict;
        std::uint64_t id = 0;
        {
            std::lock_guard<std::mutex> lock(countsMutex);
            const auto known = perAddress.find(address);
            if (known != perAddress.end() && known->second >= options.limits.maxConnectionsPerAddress)
                return 0;
            if (total >= options.limits.maxConnections) {
                if (fresh.empty())
                    return 0;
                Fresh victim = std::move(fresh.front());
                fresh.pop_front();
                freshIndex.erase(victim.id);
                evicted.insert(victim.id);
                releaseLocked(victim.address);
                evict = std::move(victim.cancel);
            }
            ++perAddress[address];
            ++total;
            id = ++lastTicket;
            fresh.push_back(Fresh{id, address, nullptr});
            freshIndex.emplace(id, std::prev(fresh.end()));
        }
        if (evict)
            evict();
        return id;
    }
    // How a connection that has not sent a whole request yet is dropped to make room.
    void watchFresh(std::uint64_t id, std::function<void()> cancel)
    {
        std::lock_guard<std::mutex> lock(countsMutex);
        const auto it = freshIndex.find(id);
        if (it != freshIndex.end())
            it->second->cancel = std::move(cancel);
    }
    // The connection's first whole request is in: it is kept from now on.
    void settle(std::uint64_t id)
    {
        std::lock_guard<std::mutex> lock(countsMutex);
        forgetFresh(id);
    }
    void release(const std::string& address, std::uint64_t id)
    {
        std::lock_guard<std::mutex> lock(countsMutex);
        forgetFresh(id);
        if (evicted.erase(id) == 0)
            releaseLocked(address);
    }

    // Queues a login or logout of `address`; false when the queue or the address's share is full.
    bool queueSlow(const std::string& address, std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(slowMutex);
            int& mine = slowOf[address];
            if (slowTotal >= options.limits.maxPendingLogins ||
                mine >= options.limits.maxPendingLoginsPerAddress) {
                if (mine == 0)
                    slowOf.erase(address);
                return false;
            }
            ++mine;
            ++slowTotal;
            std::deque<std::function<void()>>& queue = slowWaiting[address];
            if (queue.empty())
                slowTurn.push_back(address);
            queue.push_back(std::move(job));
        }
        net::post(slow, [this] { runSlow(); });
        return true;
    }

    // A log line about one client address; beyond the per-second allowance it is only counted,
    // and the count is logged in the next second.
    void logFrom(const std::string& address, const std::string& line)
    {
        if (!options.log)
            return;
        const std::int64_t second =
            std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
        std::vector<std::string> leftOut;
        bool allowed = false;
        {
            std::lock_guard<std::mutex> lock(logMutex);
            if (second != logSecond) {
                for (const auto& [from, count] : logCounts) {
                    if (count > options.limits.logLinesPerAddressPerSecond)
                        leftOut.push_back("- - - " + logField(from, 64) + ": " +
                                          std::to_string(count - options.limits.logLinesPerAddressPerSecond) +
                                          " log lines left out");
                }
                logCounts.clear();
                logSecond = second;
            }
            allowed = ++logCounts[address] <= options.limits.logLinesPerAddressPerSecond;
        }
        for (const std::string& l : leftOut)
            log(l);
        if (allowed)
            log(line);
    }

    void log(const std::string& line)
    {
        if (options.log)
            options.log(line);
    }

    Service& service;
    HttpOptions options;
    std::string error;
    // Declared before the I/O context: connections still queued in it give their counts back when
    // it goes.
    std::mutex countsMutex;
    std::unordered_map<std::string, int> perAddress;
    int total = 0;
    struct Fresh
    {
        std::uint64_t id;
        std::string address;
        std::function<void()> cancel;
    };
    std::list<Fresh> fresh; // admitted without a whole request yet, oldest first
    std::unordered_map<std::uint64_t, std::list<Fresh>::iterator> freshIndex;
    std::unordered_set<std::uint64_t> evicted; // dropped for a newcomer, their places given back
    std::uint64_t lastTicket = 0;
    std::mutex logMutex;
    std::unordered_map<std::string, int> logCounts;
    std::int64_t logSecond = 0;
    std::optional<net::ssl::context> tls;
    net::io_context ioc;
    tcp::acceptor acceptor{ioc};
    net::steady_timer acceptPause{ioc};
    net::steady_timer trimTimer{ioc};
    // Logins hash a password and logouts write: off the I/O threads, so that polls never wait on them.
    net::io_context slow;
    net::executor_work_guard<net::io_context::executor_type> slowWork{slow.get_executor()};
    std::vector<std::thread> slowThreads;
    // Logins and logouts waiting, per address, and the addresses in the order they are served:
    // one of each address in turn. Declared after the I/O context: a queued job holds its
    // connection, which needs the context and the counts when it goes.
    std::mutex slowMutex;
    std::map<std::string, std::deque<std::function<void()>>> slowWaiting;
    std::deque<std::string> slowTurn;
    std::unordered_map<std::string, int> slowOf; // waiting or running, per address
    int slowTotal = 0;

private:
    void releaseLocked(const std::string& address)
    {
        const auto it = perAddress.find(address);
        if (it != perAddress.end() && --it->second <= 0)
            perAddress.erase(it);
        --total;
    }
    void forgetFresh(std::uint64_t id)
    {
        const auto it = freshIndex.find(id);
        if (it == freshIndex.end())
            return;
        fresh.erase(it->second);
        freshIndex.erase(it);
    }
    void runSlow()
    {
        std::function<void()> job;
        std::string address;
        {
            std::lock_guard<std::mutex> lock(slowMutex);
            if (slowTurn.empty())
                return;
            address = std::move(slowTurn.front());
            slowTurn.pop_front();
            auto queue = slowWaiting.find(address);
            job = std::move(queue->second.front());
            queue->second.pop_front();
            if (queue->second.empty())
                slowWaiting.erase(queue);
            else
                slowTurn.push_back(address);
        }
        job();
        job = nullptr; // the connection it held goes before the counts change
        std::lock_guard<std::mutex> lock(slowMutex);
        if (--slowOf[address] <= 0)
            slowOf.erase(address);
        --slowTotal;
    }

    void accept();
    void trimLater();
    void reserveSocketStates();
    void onAccept(const beast::error_code& ec, tcp::socket socket);
};

namespace {

// Gives a connection's place back when the connection goes, whatever path it took.
class Ticket final
{
public:
    Ticket(HttpServer::Impl& server, std::string address, std::uint64_t id)
        : server_(server), address_(std::move(address)), id_(id)
    {}
    ~Ticket() { server_.release(address_, id_); }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    const std::string& address() const { return address_; }
    std::uint64_t id() const { return id_; }

private:
    HttpServer::Impl& server_;
    std::string address_;
    std::uint64_t id_;
};

Reply refusal(int status, int code, const QString& message)
{
    return Service::failure(code, message, status);
}

template<class Stream>
class HttpConnection final : public std::enable_shared_from_this<HttpConnection<Stream>>
{
public:
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

    HttpConnection(HttpServer::Impl& server, const std::string& address, std::uint64_t ticket, Stream stream)
        : server_(server), ticket_(server, address, ticket), stream_(std::move(stream)),
          buffer_(server.options.limits.maxHeaderBytes + kFirstRead),
          firstDeadline_(Clock::now() + server.options.limits.firstRequestDeadline)
    {}

    void start()
    {
        server_.watchFresh(ticket_.id(), [weak = this->weak_from_this()] {
            if (const auto self = weak.lock())
                net::post(self->stream_.get_executor(), [self] { self->evict(); });
        });
        if constexpr (kTls) {
            lowest().expires_at(firstDeadline_);
            stream_.async_handshake(net::ssl::stream_base::server,
                                    [self = this->shared_from_this()](const beast::error_code& ec) {
                                        if (ec)
                                            return self->dropped("TLS handshake: " + ec.message());
                                        self->waitRequest();
                                    });
        } else {
            waitRequest();
        }
    }

private:
    beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }
    const HttpLimits& limits() const { return server_.options.limits; }

    // A keep-alive connection may idle for a while; once the first byte of a request is in, the
    // whole request has to follow within the request deadline.
    void waitRequest()
    {
        if (buffer_.size() > 0)
            return readRequest();
        expireWithin(limits().idleTimeout);
        stream_.async_read_some(buffer_.prepare(kFirstRead),
                                [self = this->shared_from_this()](const beast::error_code& ec, size_t n) {
                                    self->buffer_.commit(n);
                                    if (ec == beast::error::timeout && !self->settled_)
                                        return self->dropped("no request within the deadline");
                                    if (ec)
                                        return self->close();
                                    self->readRequest();
                                });
    }

    void readRequest()
    {
        started_ = Clock::now();
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(limits().maxHeaderBytes));
        parser_->body_limit(0); // the four operations are GETs: no body is ever read
        // A whole request usually arrives in one segment: parse what is here before asking for more.
        beast::error_code ec;
        buffer_.consume(parser_->put(buffer_.data(), ec));
        if (ec != http::error::need_more) {
            if (!ec && !parser_->is_done())
                ec = http::error::unexpected_body;
            return onRead(ec);
        }
        expireWithin(limits().requestDeadline);
        http::async_read(
            stream_, buffer_, *parser_,
            [self = this->shared_from_this()](const beast::error_code& ec, size_t) { self->onRead(ec); });
    }

    void onRead(const beast::error_code& ec)
    {
        if (ec == beast::error::timeout)
            return dropped("request not complete within the deadline");
        if (ec == http::error::end_of_stream || ec == net::error::eof || ec == net::error::connection_reset ||
            ec == net::error::operation_aborted)
            return close();
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
            return send(refusal(431, Code::kTooLong, QStringLiteral("请求过长")), false);
        if (ec == http::error::body_limit || ec == http::error::unexpected_body)
            return send(refusal(413, 413, QStringLiteral("请求不应带内容")), false);
        if (ec)
            return send(refusal(400, 400, QStringLiteral("请求无效")), false);
        handle();
    }

    // A new connection's first request also has to be in by its first deadline.
    void expireWithin(std::chrono::milliseconds limit)
    {
        const Clock::time_point at = Clock::now() + limit;
        lowest().expires_at(settled_ ? at : std::min(at, firstDeadline_));
    }

    // Made room for a newcomer while it had not yet sent a whole request.
    void evict()
    {
        beast::error_code ignored;
        lowest().socket().close(ignored);
    }

    void handle()
    {
        if (!settled_) {
            settled_ = true;
            server_.settle(ticket_.id());
        }
        const auto& req = parser_->get();
        method_ = std::string(req.method_string());
        const std::string target(req.target());
        path_ = target.substr(0, target.find('?'));
        version_ = req.version();
        const bool keep = req.keep_alive() && ++served_ < limits().maxRequestsPerConnection;
        if (static_cast<size_t>(std::distance(req.begin(), req.end())) > limits().maxHeaderFields)
            return send(refusal(431, Code::kTooLong, QStringLiteral("请求过长")), false);
        if (req.method() != http::verb::get)
            return send(refusal(405, 405, QStringLiteral("请求方法无效")), false);
        // An over-long query string is a client fault like any other bad parameter.
        if (target.size() > limits().maxTarget)
            return send(Service::failure(Code::kTooLong, QStringLiteral("请求过长")), keep);
        Service& service = server_.service;
        const std::string address = ticket_.address();
        std::function<Reply(const Params&)> operation;
        bool slow = false;
        if (path_ == "/api/login")
            operation = [&service, address](const Params& p) { return service.login(p, address); },
            slow = true;
        else if (path_ == "/api/out")
            operation = [&service](const Params& p) { return service.logout(p); }, slow = true;
        else if (path_ == "/api/broad")
            operation = [&service](const Params& p) { return service.feed(p); };
        else if (path_ == "/api/query")
            operation = [&service](const Params& p) { return service.query(p); };
        else if (path_ == "/api/ping")
            return send(service.ping(), keep);
        else
            return send(Service::failure(Code::kNotFound, QStringLiteral("接口不存在"), 404), keep);
        if (!slow)
            return send(call(operation, queryParams(target)), keep);
        auto job = [self = this->shared_from_this(), operation = std::move(operation),
                    params = queryParams(target), keep] {
            Reply reply = call(operation, params);
            net::post(self->stream_.get_executor(), [self, reply = std::move(reply), keep]() mutable {
                self->send(std::move(reply), keep);
            });
        };
        if (!server_.queueSlow(address, std::move(job)))
            refuseBusy();
    }

    // A client beyond its share of the login queue waits for its refusal, so that a loop of
    // refused logins cannot keep the I/O threads (and the cores) busy; its connections are capped.
    void refuseBusy()
    {
        pause_.expires_after(kBusyPause);
        pause_.async_wait([self = this->shared_from_this()](const beast::error_code&) {
            self->send(refusal(503, Code::kInternal, QStringLiteral("服务繁忙，请稍后再试")), false);
        });
    }

    static Reply call(const std::function<Reply(const Params&)>& operation, const Params& params)
    {
        try {
            return operation(params);
        } catch (const std::exception&) {
            return refusal(500, Code::kInternal, QStringLiteral("服务暂时不可用，请稍后再试"));
        }
    }

    void send(Reply reply, bool keep)
    {
        response_ = {};
        response_.version(version_ ? version_ : 11);
        response_.result(static_cast<unsigned>(reply.status));
        response_.set(http::field::content_type, "application/json; charset=utf-8");
        response_.body() = std::move(reply.body);
        response_.keep_alive(keep);
        response_.prepare_payload();
        status_ = reply.status;
        code_ = reply.code;
        // Logged when the reply is ready, not when it has been written: a client that has its answer
        // must find the line in the log, even when the service is stopped right after.
        logRequest();
        lowest().expires_after(limits().writeDeadline);
        http::async_write(stream_, response_,
                          [self = this->shared_from_this(), keep](const beast::error_code& ec, size_t) {
                              if (ec || !keep)
                                  return self->close();
                              self->waitRequest();
                          });
    }

    void logRequest()
    {
        if (!server_.options.log)
            return;
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.2fms",
                      std::chrono::duration<double, std::milli>(Clock::now() - started_).count());
        // The path only: the query carries tokens and cipher texts.
        server_.logFrom(ticket_.address(), logField(method_, 16) + " " + logField(path_, 64) + " " +
                                               std::to_string(status_) +
                                               " code=" + (code_.empty() ? "-" : code_) + " " + ms);
        method_.clear();
        path_.clear();
        version_ = 0;
    }

    // A connection closed for what its client did not send; one log line says why.
    void dropped(const std::string& why)
    {
        server_.logFrom(ticket_.address(), "- - - dropped " + logField(ticket_.address(), 64) + ": " + why);
        close();
    }

    void close()
    {
        beast::error_code ignored;
        if constexpr (kTls) {
            if (lowest().socket().is_open()) {
                lowest().expires_after(limits().writeDeadline);
                stream_.async_shutdown([self = this->shared_from_this()](const beast::error_code&) {
                    beast::error_code ignored;
                    self->lowest().socket().close(ignored);
                });
                return;
            }
        }
        lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
        lowest().socket().close(ignored);
    }

    HttpServer::Impl& server_;
    Ticket ticket_;
    Stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    http::response<http::string_body> response_;
    net::steady_timer pause_{stream_.get_executor()};
    Clock::time_point firstDeadline_;
    bool settled_ = false; // a whole request has come in
    int served_ = 0;
    unsigned version_ = 0;
    Clock::time_point started_ = Clock::now();
    std::string method_;
    std::string path_;
    int status_ = 0;
    std::string code_;
};

} // namespace

int HttpServer::Impl::bind()
{
    const bool wantTls = !options.certFile.empty() || !options.keyFile.empty();
    if (wantTls) {
        if (options.certFile.empty() || options.keyFile.empty()) {
            error = "HTTPS needs both a certificate and a key";
            return -1;
        }
        tls.emplace(net::ssl::context::tls_server);
        tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                         net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                         net::ssl::context::no_tlsv1_1 | net::ssl::context::single_dh_use);
        SSL_CTX_set_min_proto_version(tls->native_handle(), TLS1_2_VERSION);
        // TLS 1.2 with forward secrecy and AEAD only (no static RSA key exchange, no CBC, no SHA-1
        // MACs); TLS 1.3 keeps OpenSSL's own suites, which are all of that kind.
        SSL_CTX_set_cipher_list(tls->native_handle(), kTls12Ciphers);
        beast::error_code ec;
        tls->use_certificate_chain_file(options.certFile, ec);
        if (ec) {
            error = "cannot load the certificate " + options.certFile + ": " + ec.message();
            return -1;
        }
        tls->use_private_key_file(options.keyFile, net::ssl::context::pem, ec);
        if (ec) {
            error = "cannot load the key " + options.keyFile + ": " + ec.message();
            return -1;
        }
        if (SSL_CTX_check_private_key(tls->native_handle()) != 1) {
            error = "the key " + options.keyFile + " does not belong to the certificate";
            return -1;
        }
    }
    beast::error_code ec;
    tcp::resolver resolver(ioc);
    const auto endpoints = resolver.resolve(options.host, std::to_string(options.port),
                                            tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || endpoints.empty()) {
        error = "cannot resolve " + options.host + ": " + ec.message();
        return -1;
    }
    const tcp::endpoint endpoint = *endpoints.begin();
    acceptor.open(endpoint.protocol(), ec);
    // SO_REUSEADDR only, never SO_REUSEPORT: a second service on the same port must fail to bind
    // rather than silently take part of the traffic.
    if (!ec)
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (ec == net::error::address_in_use) {
        error = "address in use";
        return -1;
    }
    if (!ec)
        acceptor.listen(kListenBacklog, ec);
    if (ec) {
        error = ec.message();
        return -1;
    }
    return acceptor.local_endpoint().port();
}

void HttpServer::Impl::accept()
{
    acceptor.async_accept(net::make_strand(ioc), [this](const beast::error_code& ec, tcp::socket socket) {
        onAccept(ec, std::move(socket));
    });
}

// asio keeps the reactor state of every closed socket for the next one, for the life of the
// process. Made one after another during a burst of connections, these small blocks each pin a
// page of the connections' freed buffers (measured: 4 MB kept after 1,000 slow clients). Made
// here at once, for as many sockets as the service admits, they sit together and are reused.
void HttpServer::Impl::reserveSocketStates()
{
    std::vector<tcp::socket> sockets;
    const int count = options.limits.maxConnections + kSocketStateSpare;
    sockets.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        beast::error_code ec;
        sockets.emplace_back(ioc);
        sockets.back().open(tcp::v4(), ec);
        if (ec)
            break;
    }
}

// Buffers of cut or finished connections go back to malloc's per-thread arenas, which keep them;
// handing the free pages back now and then lets the resident size fall after a burst of clients.
void HttpServer::Impl::trimLater()
{
    trimTimer.expires_after(kTrimInterval);
    trimTimer.async_wait([this](const beast::error_code& ec) {
        if (ec)
            return;
        ::malloc_trim(0);
        trimLater();
    });
}

void HttpServer::Impl::onAccept(const beast::error_code& ec, tcp::socket socket)
{
    if (ec == net::error::operation_aborted || !acceptor.is_open())
        return;
    if (ec) {
        // Out of descriptors or memory: wait a little rather than spin on the failing accept.
        acceptPause.expires_after(kAcceptPause);
        acceptPause.async_wait([this](const beast::error_code&) { accept(); });
        return;
    }
    beast::error_code addressError;
    const auto remote = socket.remote_endpoint(addressError);
    const std::string address = addressError ? std::string("?") : remote.address().to_string();
    const std::uint64_t ticket = admit(address);
    if (ticket == 0) {
        socket.close(addressError);
        return accept();
    }
    // Headers and body leave in one write, but a poll should not wait on the client's delayed ACK.
    socket.set_option(tcp::no_delay(true), addressError);
    if (tls)
        std::make_shared<HttpConnection<beast::ssl_stream<beast::tcp_stream>>>(
            *this, address, ticket,
            beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *tls))
            ->start();
    else
        std::make_shared<HttpConnection<beast::tcp_stream>>(*this, address, ticket,
                                                            beast::tcp_stream(std::move(socket)))
            ->start();
    accept();
}

bool HttpServer::Impl::run()
{
    if (!acceptor.is_open())
        return false;
    reserveSocketStates();
    accept();
    trimLater();
    // Polls read the database on the I/O threads. A poll never waits on the disk (the pages are
    // cached, the log is in shared memory), so one thread per core is enough; more only wake each
    // other and switch (measured on 2 cores: p99 1.6-2.2 ms with two threads, 7-10 ms with eight).
    // One context per thread did no better: a connection then waits for its own thread.
    const unsigned threads = options.threads > 0
                                 ? static_cast<unsigned>(options.threads)
                                 : kThreadsPerCore * std::max(1u, std::thread::hardware_concurrency());
    auto loop = [this] {
        for (;;) {
            try {
                ioc.run();
                return;
            } catch (const std::exception& e) {
                log(std::string("error: ") + e.what());
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i)
        pool.emplace_back(loop);
    loop();
    for (std::thread& t : pool)
        t.join();
    return true;
}

void HttpServer::Impl::stop()
{
    ioc.stop();
}

HttpServer::HttpServer(Service& service, HttpOptions options)
    : impl_(std::make_unique<Impl>(service, std::move(options)))
{}

HttpServer::~HttpServer() = default;

int HttpServer::bind()
{
    return impl_->bind();
}

const std::string& HttpServer::error() const
{
    return impl_->error;
}

bool HttpServer::run()
{
    return impl_->run();
}

void HttpServer::stop()
{
    impl_->stop();
}

} // namespace merchantd
