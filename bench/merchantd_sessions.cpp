// Logs many sessions into a running pim-merchantd over HTTP, the way the desktop program does,
// and writes their tokens one per line: the load run then polls with all of them.
// Usage: merchantd_sessions PORT USER PASSWORD COUNT OUTFILE

#include "merchantd/credentials.h"
#include "merchantd/options.h"

#include "core/merchantapi.h"
#include "crypto/credentialkey.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char* argv[])
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s PORT USER PASSWORD COUNT OUTFILE\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int count = std::atoi(argv[4]);
    const QByteArray key = credentialKey(QString::fromLatin1(MerchantApi::defaultPassphrase)).toLatin1();
    const std::string target =
        "/api/login?source=" + merchantd::encipherParameter(MerchantApi::loginSource, key) +
        "&username=" + merchantd::encipherParameter(argv[2], key) +
        "&password=" + merchantd::encipherParameter(argv[3], key);
    std::vector<std::string> tokens;
    std::mutex mutex;
    std::atomic<int> next{0};
    std::atomic<int> failures{0};
    int serviceId = 0;
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w) {
        workers.emplace_back([&, w] {
            httplib::Client client("127.0.0.1", port);
            // Each worker from a loopback address of its own: the service queues only a few logins
            // per address at a time.
            client.set_interface("127.0.7." + std::to_string(w + 1));
            while (next++ < count) {
                const auto result = client.Get(target.c_str());
                const QJsonObject data =
                    result ? QJsonDocument::fromJson(QByteArray::fromStdString(result->body))
                                 .object()
                                 .value(QStringLiteral("data"))
                                 .toObject()
                           : QJsonObject();
                const std::string token = data.value(QStringLiteral("token")).toString().toStdString();
                std::lock_guard<std::mutex> lock(mutex);
                if (token.empty()) {
                    ++failures;
                    continue;
                }
                tokens.push_back(token);
                serviceId = data.value(QStringLiteral("serviceId")).toInt();
            }
        });
    }
    for (std::thread& t : workers)
        t.join();
    std::ofstream out(argv[5]);
    for (const std::string& t : tokens)
        out << t << '\n';
    std::printf("%zu sessions, %d failed logins, serviceId %d\n", tokens.size(), failures.load(), serviceId);
    return failures == 0 && out ? 0 : 1;
}
