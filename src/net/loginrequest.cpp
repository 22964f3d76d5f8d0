/*
 * Sends a login to the configured server and, on success, may keep the account in conf.ini; also
 * reads that account back. In the reply callback sendLogin evaluates, logs and may store the
 * credentials, then calls done, so storing always precedes done.
 */
#include "loginrequest.h"

#include "core/config.h"
#include "net/network.h"

#include <QDebug>

#include <utility>

namespace Protocol {

namespace {

void rememberCredentials(const QString& username, const QByteArray& cipherPassword)
{
    Config::set(QStringLiteral("user/username"), username);
    const bool remember = Config::remembersPassword();
    // The password is the hex of the cipher text actually sent, or an empty string when
    // remembering is off, so an older stored password is cleared, not left behind.
    Config::set(QStringLiteral("user/password"),
                remember ? QString::fromLatin1(cipherPassword.toHex()) : QString());
}

} // namespace

RememberedAccount RememberedAccount::read()
{
    // With remembering off, both fields stay empty even if conf.ini still holds a username.
    if (!Config::remembersPassword()) {
        return {};
    }
    return {Config::get(QStringLiteral("user/username")),
            rememberedPassword(Config::get(QStringLiteral("user/password")))};
}

void sendLogin(const QString& username, const QString& password, Credentials credentials, LoginDone done)
{
    const LoginRequest request =
        buildLoginRequest(Config::get(QStringLiteral("api/domain")), Config::get(QStringLiteral("api/login")),
                          username, password);
    qDebug().noquote() << "url:" << redactUrl(request.url);
    Network::instance()->get(request.url,
                             [username, cipherPassword = request.cipherPassword, credentials,
                              done = std::move(done)](int err, int status, const QByteArray& body) {
                                 const LoginResult result = evaluateLogin(err, status, body);
                                 if (!result.log.isEmpty()) {
                                     qDebug().noquote() << result.log;
                                 }
                                 if (result.user && credentials == Credentials::Store) {
                                     rememberCredentials(username, cipherPassword);
                                 }
                                 done(result);
                             });
}

} // namespace Protocol
