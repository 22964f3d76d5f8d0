#pragma once

// A real pim-merchantd service in the test process: a temporary SQLite file, the HTTP server on
// 127.0.0.1 with a free port in a thread of its own, a settable clock, and an HTTP client.

#include "merchantd/credentials.h"
#include "merchantd/demo.h"
#include "merchantd/httpserver.h"
#include "merchantd/secrets.h"
#include "merchantd/service.h"
#include "merchantd/store.h"

#include "crypto/credentialkey.h"

#include <httplib.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace testing {

inline QByteArray testKey()
{
    return credentialKey(QStringLiteral("PimCollect#2026!DemoKey&Voice")).toLatin1();
}

struct HttpReply
{
    int status = 0;
    QByteArray body;
    QJsonObject json;
    QString code() const { return json.value(QStringLiteral("code")).toString(); }
    QJsonObject data() const { return json.value(QStringLiteral("data")).toObject(); }
};

class ServerFixture
{
public:
    explicit ServerFixture(std::int64_t ttlSeconds = 3600,
                           std::function<void(merchantd::HttpOptions&)> tune = nullptr)
        : ttl_(ttlSeconds), tune_(std::move(tune))
    {
        now_ = QDateTime(QDate(2026, 5, 3), QTime(10, 0, 0));
        path_ = dir_.filePath(QStringLiteral("merchant.db")).toStdString();
        start();
    }
    ~ServerFixture() { stop(); }

    void start()
    {
        store_ = std::make_unique<merchantd::Store>();
        std::string error;
        ok_ = store_->open(path_, &error);
        merchantd::ServiceConfig config;
        config.key = testKey();
        config.tokenTtlSeconds = ttl_;
        config.clock = [this] {
            QMutexLocker lock(&clockMutex_);
            return now_;
        };
        config.elapsedMs = [this] {
            QMutexLocker lock(&clockMutex_);
            return elapsedMs_;
        };
        service_ = std::make_unique<merchantd::Service>(*store_, config);
        merchantd::HttpOptions options;
        options.host = "127.0.0.1";
        options.port = 0;
        options.threads = 2;
        options.log = [this](const std::string& line) {
            QMutexLocker lock(&logMutex_);
            log_.append(QString::fromStdString(line));
        };
        if (tune_)
            tune_(options);
        http_ = std::make_unique<merchantd::HttpServer>(*service_, options);
        port_ = http_->bind();
        thread_ = std::thread([this] { http_->run(); });
    }

    void stop()
    {
        if (!thread_.joinable())
            return;
        http_->stop();
        thread_.join();
        http_.reset();
        service_.reset();
        store_.reset();
    }

    bool ok() const { return ok_ && port_ > 0; }
    int port() const { return port_; }
    merchantd::Store& store() { return *store_; }
    const std::string& dbPath() const { return path_; }

    void setNow(const QDateTime& now)
    {
        QMutexLocker lock(&clockMutex_);
        now_ = now;
    }
    // Time passes: the wall clock and the monotonic one move together.
    void advance(qint64 seconds)
    {
        QMutexLocker lock(&clockMutex_);
        now_ = now_.addSecs(seconds);
        elapsedMs_ += seconds * 1000;
    }
    // Someone sets the wall clock back; no time passes.
    void setClockBack(qint64 seconds)
    {
        QMutexLocker lock(&clockMutex_);
        now_ = now_.addSecs(-seconds);
    }
    QDateTime now()
    {
        QMutexLocker lock(&clockMutex_);
        return now_;
    }

    QStringList log()
    {
        QMutexLocker lock(&logMutex_);
        return log_;
    }

    HttpReply get(const std::string& target)
    {
        httplib::Client client("127.0.0.1", port_);
        return toReply(client.Get(target.c_str()));
    }

    static HttpReply toReply(const httplib::Result& result)
    {
        HttpReply reply;
        if (!result)
            return reply;
        reply.status = result->status;
        reply.body = QByteArray::fromStdString(result->body);
        reply.json = QJsonDocument::fromJson(reply.body).object();
        return reply;
    }

    // An account with a cheap hash, so that tests log in quickly; its id.
    std::int64_t addAccount(const std::string& name, const std::string& password,
                            const std::string& brand = "Kelo鞋业", std::int64_t balanceCents = 0)
    {
        std::optional<merchantd::Merchant> merchant;
        merchantd::Account account;
        store_->findMerchant(brand, merchant);
        if (merchant)
            account.merchantId = merchant->id;
        else
            store_->addMerchant(brand, balanceCents, account.merchantId);
        account.username = name;
        account.realname = "收银员" + name;
        account.userType = "clerk";
        account.email = name + "@example.com";
        account.outId = 7;
        account.platform = "pim";
        account.passwordHash = merchantd::hashPassword(password, 1000);
        std::int64_t id = 0;
        store_->addAccount(account, id);
        return id;
    }

    // A payment with a generated bill at `at` (the fixture's clock when invalid); its id.
    std::int64_t pay(std::int64_t accountId, const QDateTime& at = QDateTime())
    {
        const QDateTime when = at.isValid() ? at : now();
        std::int64_t id = 0;
        store_->addPayment(accountId, maker_.random(when), id);
        return id;
    }

    static std::string hex(const QByteArray& plain) { return merchantd::encipherParameter(plain, testKey()); }

    static std::string loginTarget(const std::string& user, const std::string& password,
                                   const std::string& source = "wotu")
    {
        return "/api/login?source=" + hex(QByteArray::fromStdString(source)) +
               "&username=" + hex(QByteArray::fromStdString(user)) +
               "&password=" + hex(QByteArray::fromStdString(password));
    }

    // Logs in and returns the token (empty on failure) and the first cursor.
    std::string login(const std::string& user, const std::string& password, int* serviceId = nullptr)
    {
        const HttpReply reply = get(loginTarget(user, password));
        if (serviceId)
            *serviceId = reply.data().value(QStringLiteral("serviceId")).toInt();
        return reply.data().value(QStringLiteral("token")).toString().toStdString();
    }

private:
    QTemporaryDir dir_;
    std::string path_;
    std::int64_t ttl_;
    std::function<void(merchantd::HttpOptions&)> tune_;
    bool ok_ = false;
    int port_ = -1;
    QMutex clockMutex_;
    QDateTime now_;
    qint64 elapsedMs_ = 1000000000; // like a machine up for some days
    QMutex logMutex_;
    QStringList log_;
    merchantd::BillMaker maker_{7u};
    std::unique_ptr<merchantd::Store> store_;
    std::unique_ptr<merchantd::Service> service_;
    std::unique_ptr<merchantd::HttpServer> http_;
    std::thread thread_;
};

// A TCP connection to the service on 127.0.0.1:port made from the loopback address `from` (so
// that a test can play many clients), sends and receives bounded by 10 s. `connected` says whether
// the connection was made; the caller closes the descriptor either way.
inline int connectFrom(int port, const char* from, bool* connected)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval bound{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    *connected = ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
    return fd;
}

} // namespace testing
