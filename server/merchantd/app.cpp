#include "merchantd/app.h"

#include "merchantd/admin.h"
#include "merchantd/clientconf.h"
#include "merchantd/demo.h"
#include "merchantd/httpserver.h"
#include "merchantd/service.h"
#include "merchantd/store.h"

#include "crypto/credentialkey.h"

#include <QDateTime>
#include <QString>

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <thread>

namespace merchantd {

namespace {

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

bool openStore(Store& store, const Options& options)
{
    std::string error;
    if (store.open(options.db, &error))
        return true;
    logLine("error: " + error);
    return false;
}

int runAdmin(const Options& options)
{
    Store store;
    if (!openStore(store, options))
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
    const std::int64_t accountId = seedDemo(store, demo, QDateTime::currentDateTime(), &message);
    if (accountId == 0) {
        logLine("error: cannot seed the demo data");
        return nullptr;
    }
    logLine(message);
    std::cout << "demo account: user " << demo.user << ", password " << demo.password << std::endl;
    auto simulator = std::make_unique<Simulator>(store, accountId, options.payEverySeconds, logLine);
    simulator->start();
    return simulator;
}

int serve(const Options& options)
{
    Store store;
    if (!openStore(store, options))
        return 1;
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
    if (!options.quiet)
        http.log = logLine;
    HttpServer server(service, http);
    const int port = server.bind();
    if (port <= 0) {
        logLine("error: cannot listen on " + options.host + ":" + std::to_string(options.port));
        return 1;
    }
    std::cout << "listening on " << options.host << ":" << port << std::endl;

    // SIGINT and SIGTERM are blocked everywhere and taken here, so that stopping is an ordinary call.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    std::thread waiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    const bool ok = server.run();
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
