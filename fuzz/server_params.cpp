// Fuzzes the merchant service's handling of request parameters: login, feed, query and logout
// through merchantd::Service, the same code the HTTP routes call once the HTTP layer has split the
// query string. The input is "<endpoint byte>name=value&name=value...". Two escapes let the fuzzer
// reach the checks behind the cipher and the session: a value "@T" stands for a live session
// token, and "@E<text>" for the hex cipher text of <text>, as the desktop program sends it.
#include "core/merchantapi.h"
#include "crypto/credentialkey.h"
#include "fuzz_input.h"
#include "merchantd/credentials.h"
#include "merchantd/demo.h"
#include "merchantd/service.h"
#include "merchantd/store.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

struct World
{
    merchantd::Store store;
    std::unique_ptr<merchantd::Service> service;
    QByteArray key;
    std::string token;
};

World* world = nullptr;
QString* folder = nullptr;

void removeFolder()
{
    QDir(*folder).removeRecursively();
}

merchantd::Params splitQuery(const QByteArray& text)
{
    merchantd::Params params;
    for (const QByteArray& pair : text.split('&')) {
        const int eq = pair.indexOf('=');
        const QByteArray name = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        if (value == "@T") {
            value = QByteArray::fromStdString(world->token);
        } else if (value.startsWith("@E")) {
            value = QByteArray::fromStdString(merchantd::encipherParameter(value.mid(2), world->key));
        }
        params.emplace(name.toStdString(), value.toStdString());
    }
    return params;
}

void checkReply(const merchantd::Reply& reply)
{
    if (reply.status != 200 && reply.status != 404) {
        std::abort();
    }
    // Every answer is the envelope, with "code" as decimal text and never an SQL error inside.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(reply.body), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        std::abort();
    }
    const QJsonValue code = doc.object().value(QStringLiteral("code"));
    bool numeric = false;
    code.toString().toInt(&numeric);
    if (!code.isString() || !numeric || code.toString().toStdString() != reply.code) {
        std::abort();
    }
    const QString body = QString::fromStdString(reply.body);
    if (body.contains(QStringLiteral("sqlite"), Qt::CaseInsensitive) ||
        body.contains(QStringLiteral("SQL "))) {
        std::abort();
    }
}

// A well-formed login for a name that has no account costs a full-strength password hash (so that
// unknown names take as long as known ones); at a few per second the fuzzer would learn nothing
// else, so such inputs are skipped. Known names have a cheap hash here and are fuzzed.
bool unknownUser(const merchantd::Params& params)
{
    const auto range = params.equal_range("username");
    if (std::distance(range.first, range.second) != 1) {
        return false;
    }
    const auto name = merchantd::decipherParameter(range.first->second, world->key);
    return name && !name->isEmpty() && *name != "demo";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceQtMessages();
    world = new World;
    folder = new QString(QDir::temp().filePath(QStringLiteral("pim-fuzz-server-%1").arg(getpid())));
    const QString dir = *folder;
    QDir().mkpath(dir);
    std::atexit(removeFolder);
    std::string error;
    if (!world->store.open(QDir(dir).filePath(QStringLiteral("m.db")).toStdString(), &error)) {
        std::abort();
    }
    merchantd::DemoOptions demo;
    demo.iterations = 1; // a cheap hash: the fuzzer is after the parameter checks, not PBKDF2
    demo.days = 2;
    if (merchantd::seedDemo(world->store, demo, QDateTime::currentDateTime(), nullptr) == 0) {
        std::abort();
    }
    world->key = credentialKey(QString::fromLatin1(MerchantApi::defaultPassphrase)).toLatin1();
    merchantd::ServiceConfig config;
    config.key = world->key;
    // Keep every login reaching the password check.
    for (merchantd::Backoff* backoff : {&config.throttle.perAddressAndName, &config.throttle.perAddress}) {
        backoff->freeFailures = 1 << 30;
    }
    config.throttle.perName.burst = 1 << 30;
    world->service = std::make_unique<merchantd::Service>(world->store, config);
    const merchantd::Reply login =
        world->service->login(splitQuery("source=@Ewotu&username=@E" + QByteArray::fromStdString(demo.user) +
                                         "&password=@E" + QByteArray::fromStdString(demo.password)));
    const QJsonObject data = QJsonDocument::fromJson(QByteArray::fromStdString(login.body))
                                 .object()
                                 .value(QStringLiteral("data"))
                                 .toObject();
    world->token = data.value(QStringLiteral("token")).toString().toStdString();
    if (world->token.empty()) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t endpoint = in.byte() % 4;
    const merchantd::Params params = splitQuery(in.rest());
    merchantd::Service& service = *world->service;
    switch (endpoint) {
    case 0:
        if (unknownUser(params)) {
            return 0;
        }
        checkReply(service.login(params));
        break;
    case 1:
        checkReply(service.feed(params));
        break;
    case 2:
        checkReply(service.query(params));
        break;
    default: {
        // Logging out the live session would leave the rest of the run without one.
        const auto token = params.equal_range("token");
        for (auto it = token.first; it != token.second; ++it) {
            if (it->second == world->token) {
                return 0;
            }
        }
        checkReply(service.logout(params));
    }
    }
    return 0;
}
