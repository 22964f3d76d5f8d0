#pragma once

// Every URL the program sends to the merchant service and every reply it accepts: pure functions,
// bytes in and results out, so that tests and fuzzers call them without a network.

#include "common.h"

#include <QByteArray>
#include <QDate>
#include <QString>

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

struct LoginResult
{
    std::shared_ptr<UserInfo> user; // set on success only
    QString error;                  // the text for the dialog's tips label on failure
};
LoginResult evaluateLogin(int err, int status, const QByteArray& body);

// The password remembered in conf.ini (lowercase hex of the cipher text) as plain text.
QString rememberedPassword(const QString& hexText);

// ---- payment feed ----
QString feedUrl(const QString& domain, const QString& path, const std::string& token, int serviceId);

struct FeedReply
{
    bool ok = false;
    QString log; // the debug line for a rejected reply
    int serviceId = 0;
    std::vector<BroadInfo> payments; // in reply order
};
FeedReply parseFeedReply(int err, int status, const QByteArray& body);

// ---- bill query ----
QString queryUrl(const QString& domain, const QString& path, const std::string& token, QDate day,
                 int pageNo, int pageSize);

struct BillPage
{
    bool ok = false;
    QString log; // the debug line for a rejected reply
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
