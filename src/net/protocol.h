#pragma once

// Every URL the program sends to the merchant service and every reply it accepts: pure functions,
// bytes in and results out, so that tests and fuzzers call them without a network.

#include "core/common.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace Protocol {

// ---- login ----
struct LoginRequest
{
    QString url;
    QByteArray cipherPassword; // the raw enciphered password, before hex encoding
};
LoginRequest buildLoginRequest(const QString& domain, const QString& path, const QString& username,
                               const QString& password);
// The same with the key given (Latin-1 text of 16 characters) instead of read from the settings.
LoginRequest buildLoginRequest(const QString& domain, const QString& path, const QString& username,
                               const QString& password, const QString& key);

// The password travels as Latin-1 bytes; any other character would silently become "?", so such a
// password is refused before anything is sent.
bool isSendablePassword(const QString& password);

struct LoginResult
{
    std::shared_ptr<UserInfo> user;  // set on success only
    QString error;                   // the text for the dialog's tips label on failure
    QString log;                     // the debug line of a transport or status failure, else empty
    bool credentialsRefused = false; // the service turned the user name or password down
    int err = 0;                     // the request layer's error code, as given
    int status = 0;                  // the HTTP status, as given
    // The request did not reach the service's answer: no connection, or an HTTP failure.
    bool unreached() const { return err > 0 || status != 200; }
};
LoginResult evaluateLogin(int err, int status, const QByteArray& body);

// The password remembered in conf.ini (lowercase hex of the cipher text) as plain text.
// Empty when the text is not a whole number of cipher blocks in hex.
QString rememberedPassword(const QString& hexText);
QString rememberedPassword(const QString& hexText, const QString& key);

// ---- payment feed ----
QString feedUrl(const QString& domain, const QString& path, const std::string& token, int serviceId);

struct FeedReply
{
    bool ok = false;
    QString log;            // the line for a rejected reply
    bool malformed = false; // rejected for its content although the service said yes: worth a warning
    // Refused with MerchantApi::sessionEndedCode: the service answered, the session is to be renewed.
    bool sessionEnded = false;
    int serviceId = 0;
    std::vector<BroadInfo> payments; // in reply order, only those fit to announce
    QStringList skipped;             // one line per element left out, for the log
};
FeedReply parseFeedReply(int err, int status, const QByteArray& body);

// ---- bill query ----
QString queryUrl(const QString& domain, const QString& path, const std::string& token, QDate day, int pageNo,
                 int pageSize);

struct BillPage
{
    bool ok = false;
    QString log;               // the debug line for a rejected reply
    bool sessionEnded = false; // refused with MerchantApi::sessionEndedCode
    QString brand;
    double balance = 0.0;
    bool lastPage = false;
    std::vector<BillInfo> bills;
};
BillPage parseQueryReply(int err, int status, const QByteArray& body);

// ---- logout ----
QString logoutUrl(const QString& domain, const QString& path, const std::string& token);

// A URL fit for the log: the values of password, username and token replaced by "***".
QString redactUrl(const QString& url);

} // namespace Protocol
