#include "merchantd/app.h"

#include "merchantd/admin.h"
#include "merchantd/clientconf.h"
#include "merchantd/dbguard.h"
#include "merchantd/demo.h"
#include "merchantd/httpserver.h"
#include "merchantd/service.h"
#include "merchantd/store.h"

#include "crypto/credentialkey.h"

#include <QDateTime>
#include <QString>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

namespace merchantd {

namespace {

constexpr std::chrono::milliseconds kDatabaseCheckInterval{200};
constexpr rlim_t kSpareDescriptors = 256; // the database, its log, the listener, the process's own

// "yyyy-MM-dd HH:mm:ss " of this second; the local-time conversion takes a process-wide lock, so
// each thread converts once a second at most.
const std::string& secondStamp()
{
    thread_local std::time_t second = -1;
    thread_local std::string stamp;
    const std::time_t now = std::time(nullptr);
    if (now != second) {
        second = now;
        std::tm local{};
        localtime_r(&now, &local);
        char buffer[32];
        std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S ", &local);
        stamp = buffer;
    }
    return stamp;
}

void logLine(const std::string& line)
{
    const std::string stamped = secondStamp() + line + "\n";
    std::fwrite(stamped.data(), 1, stamped.size(), stderr); // one call: lines of threads never interleave
}

// Each admitted connection holds a descriptor, and the usual soft limit of 1,024 would stop the
// accepts well before the connection cap. Raised within the hard limit the administrator set.
void raiseDescriptorLimit(int connections)
{
    const rlim_t wanted = static_cast<rlim_t>(connections) + kSpareDescriptors;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < wanted)
        logLine("warning: the open-file limit (" + std::to_string(limit.rlim_cur) + ") is below what " +
                std::to_string(connections) + " connections need; fewer will be served at once");
}

// The first failure of the storage: from now on no write is acknowledged (Store refuses them) and
// the watchdog stops the service.
void storageFault(const std::string& message)
{
    logLine("error: the database failed: " + message);
}

bool openStore(Store& store, const Options& options, bool create)
{
    Store::setErrorLog(logLine);
    Connection::setFaultHandler(storageFault);
    std::string error;
    if (store.open(options.db, &error, create))
        return true;
    logLine("error: " + error);
    return false;
}

int runAdmin(const Options& options)
{
    if (options.command == Command::AddAccount && !isLatin1Password(options.password)) {
        std::cout << kPasswordCharsetMessage << std::endl; // before the database is touched
        return 1;
    }
    Store store;
    // Only add-account makes a new database: a mistyped --db for pay must not start an empty shop.
    if (!openStore(store, options, options.command == Command::AddAccount))
        return 1;
    std::string message;
    const bool ok = options.command == Command::AddAccount
                        ? addAccount(store, options, message)
                        : addPayment(store, options, QDateTime::currentDateTime(), message);
    std::cout << message << std::endl;
    return ok ? 0 : 1;
}

std::unique_ptr<Simulator> startDemo(Store& store, const Options& options)
{
    DemoOptions demo;
    demo.user = options.demoUser;
    demo.password = options.demoPassword;
    std::string message;
    bool created = false;
    const std::int64_t accountId = seedDemo(store, demo, QDateTime::currentDateTime(), &message, &created);
    if (accountId == 0) {
        logLine("error: cannot seed the demo data");
        return nullptr;
    }
    logLine(message);
    // An account made on an earlier start keeps the password it was made with: the one given
    // now would be wrong, and telling it would show a password to no purpose.
    if (created)
        std::cout << "demo account: user " << demo.user << ", password " << demo.password << std::endl;
    else
        std::cout << "demo account: user " << demo.user << ", password unchanged" << std::endl;
    auto simulator = std::make_unique<Simulator>(store, accountId, options.payEverySeconds, logLine);
    simulator->start();
    return simulator;
}

// Watches the database file while the service runs; on trouble it logs, stops the server and
// makes the process exit non-zero rather than acknowledge writes that would be lost.
class Watchdog final
{
public:
    Watchdog(const DatabaseGuard& guard, HttpServer& server) : guard_(guard), server_(server)
    {
        thread_ = std::thread([this] { watch(); });
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    bool tripped() const { return tripped_; }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, kDatabaseCheckInterval, [this] { return done_; })) {
            const std::string problem =
                Connection::faulted() ? "the database cannot be used" : guard_.problem();
            if (problem.empty())
                continue;
            logLine("error: " + problem + "; stopping");
            tripped_ = true;
            server_.stop();
            return;
        }
    }

    const DatabaseGuard& guard_;
    HttpServer& server_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> tripped_{false};
    std::thread thread_;
};

// SIGINT and SIGTERM, taken by the service's waiter thread. The one-shot commands keep the
// default action, so that Ctrl-C stops them before they write anything.
sigset_t stopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

int serve(const Options& options)
{
    // Blocked before any thread starts (the demo's simulator is the first), so that only the
    // waiter receives them.
    const sigset_t stop = stopSignals();
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    if (options.demo && !isLatin1Password(options.demoPassword)) {
        logLine(std::string("error: --demo-password: ") + kPasswordCharsetMessage);
        return 1;
    }
    Store store;
    if (!openStore(store, options, options.create || options.demo))
        return 1;
    DatabaseGuard guard;
    std::string error;
    if (!guard.lock(options.db, error)) {
        logLine("error: " + error);
        return 1;
    }
    if (const std::string problem = guard.problem(); !problem.empty()) {
        logLine("error: " + problem);
        return 1;
    }
    if (!store.quickCheck(&error)) {
        logLine("error: " + error);
        return 1;
    }
    store.setWriteCheck([&guard] { return guard.problem(); });
    std::unique_ptr<Simulator> simulator;
    if (options.demo && !(simulator = startDemo(store, options)))
        return 1;

    ServiceConfig config;
    config.key = credentialKey(QString::fromStdString(options.passphrase)).toLatin1();
    config.tokenTtlSeconds = options.tokenTtlSeconds;
    Service service(store, config);
    HttpOptions http;
    http.host = options.host;
    http.port = options.port;
    http.threads = options.threads;
    http.certFile = options.certFile;
    http.keyFile = options.keyFile;
    if (!options.quiet)
        http.log = logLine;
    raiseDescriptorLimit(http.limits.maxConnections);
    HttpServer server(service, http);
    const int port = server.bind();
    if (port <= 0) {
        logLine("error: cannot listen on " + options.host + ":" + std::to_string(options.port) + ": " +
                server.error());
        return 1;
    }
    if (!options.certFile.empty())
        std::cout << "HTTPS only, TLS 1.2 or later" << std::endl;
    std::cout << "listening on " << options.host << ":" << port << std::endl;

    // SIGINT and SIGTERM are blocked everywhere and taken here, so that stopping is an ordinary call.
    std::thread waiter([&] {
        int signal = 0;
        sigwait(&stop, &signal);
        server.stop();
    });
    bool ok = false;
    bool tripped = false;
    {
        Watchdog watchdog(guard, server);
        ok = server.run();
        tripped = watchdog.tripped();
    }
    if (!tripped && (Connection::faulted() || !guard.problem().empty())) {
        logLine("error: " + (Connection::faulted() ? "the database cannot be used" : guard.problem()));
        tripped = true;
    }
    if (tripped) {
        // Ends without closing SQLite: closing would checkpoint through a log index that may no
        // longer be the one on disk (a deleted -shm, another process's fresh index) and then
        // delete the -wal, and with it what another process wrote there. The -wal stays for the
        // next start to recover; every acknowledged write is in it or in the database file.
        logLine("stopped: the database can no longer be trusted");
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (simulator)
        simulator->stop();
    pthread_kill(waiter.native_handle(), SIGTERM); // wakes the waiter when the server ended by itself
    waiter.join();
    logLine("stopped");
    return ok ? 0 : 1;
}

} // namespace

int runCommand(const Options& options)
{
    switch (options.command) {
    case Command::Help:
        std::cout << usage();
        return 0;
    case Command::AddAccount:
    case Command::Pay:
        return runAdmin(options);
    case Command::WriteConf: {
        std::string message;
        const bool ok = writeClientConf(options, message);
        (ok ? std::cout : std::cerr) << message << std::endl;
        return ok ? 0 : 1;
    }
    case Command::Serve:
        break;
    }
    return serve(options);
}

} // namespace merchantd
