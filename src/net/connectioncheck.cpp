/*
 * Checks the server address and CA file the cashier types, and puts transport error codes and HTTP
 * statuses into words for the cashier. checkDomain and checkCaFile run before values are stored.
 * failureReason feeds both failureLine and evaluateReachability, so a failed login and a failed
 * test read alike. testConnection sends through Network with the given CA file and hands the raw
 * result to evaluateReachability.
 */
#include "connectioncheck.h"

#include "core/config.h"
#include "core/merchantapi.h"
#include "net/network.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QUrl>

#include <utility>

namespace Protocol {

namespace {

QString checkParts(const QUrl& url)
{
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return QStringLiteral("地址须以 http:// 或 https:// 开头");
    }
    if (url.host().isEmpty()) {
        return QStringLiteral("地址缺少主机名");
    }
    if (!url.userInfo().isEmpty() || (!url.path().isEmpty() && url.path() != QLatin1String("/")) ||
        url.hasQuery() || url.hasFragment()) {
        return QStringLiteral("地址只写协议、主机和端口，不带路径，例如 http://192.168.1.10:8080");
    }
    return QString();
}

// The reasons a request layer error code stands for; the codes of one family share a reason.
QString reasonOf(int err)
{
    // Exact codes come first, so 404 gets its own hint although it also lies in the 4xx range
    // below. A code in no case and no range shows its number.
    switch (err) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("连接被拒绝，服务未启动或端口不对");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("服务器中断了连接");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("找不到这台服务器，请检查主机名");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("连接超时，服务器没有回应");
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("等待应答超时");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("服务器证书未通过验证，请检查 CA 证书文件");
    case QNetworkReply::ContentAccessDenied:
        return QStringLiteral("服务器拒绝访问 (HTTP 403)");
    case QNetworkReply::ContentNotFoundError:
        return QStringLiteral("服务器上没有收款接口 (HTTP 404)，请检查地址和端口");
    case QNetworkReply::ProtocolUnknownError:
        return QStringLiteral("地址的协议不是 http 或 https");
    case QNetworkReply::InternalServerError:
        return QStringLiteral("服务器内部错误 (HTTP 500)");
    case QNetworkReply::ServiceUnavailableError:
        return QStringLiteral("服务暂不可用 (HTTP 503)");
    default:
        break;
    }
    // Each range runs from the first to the last value of one NetworkError family: proxy, content,
    // protocol, server.
    if (err >= QNetworkReply::ProxyConnectionRefusedError && err <= QNetworkReply::UnknownProxyError) {
        return QStringLiteral("代理服务器出错");
    }
    if (err >= QNetworkReply::ContentAccessDenied && err <= QNetworkReply::UnknownContentError) {
        return QStringLiteral("服务器拒绝了请求 (HTTP 4xx)");
    }
    if (err >= QNetworkReply::ProtocolUnknownError && err <= QNetworkReply::ProtocolFailure) {
        return QStringLiteral("服务器的应答无法识别");
    }
    if (err >= QNetworkReply::InternalServerError && err <= QNetworkReply::UnknownServerError) {
        return QStringLiteral("服务器出错 (HTTP 5xx)");
    }
    return QStringLiteral("网络不通 (错误 %1)").arg(err);
}

} // namespace

DomainCheck checkDomain(const QString& text)
{
    DomainCheck check;
    QString domain = text.trimmed();
    if (domain.isEmpty()) {
        check.error = QStringLiteral("请填写服务器地址");
        return check;
    }
    // Said apart from other faults: QUrl takes a port out of range for a malformed address.
    static const QRegularExpression portPattern(QStringLiteral("^[^/]*//[^/]*:([0-9]+)/?$"));
    const QRegularExpressionMatch port = portPattern.match(domain);
    // A port of 0 or 70000 fails here, and so does a digit run too long for an int, which toInt
    // turns into 0. An address without a port, or with a path, does not match and goes on to QUrl.
    if (port.hasMatch() && !(port.captured(1).toInt() >= 1 && port.captured(1).toInt() <= 65535)) {
        check.error = QStringLiteral("端口须在 1 到 65535 之间");
        return check;
    }
    const QUrl url(domain, QUrl::StrictMode);
    check.error =
        url.isValid() ? checkParts(url) : QStringLiteral("地址格式不对，例如 http://192.168.1.10:8080");
    if (check.error.isEmpty()) {
        // Request paths are appended to the stored text directly, hence the chop. domain stays
        // empty on error, so a rejected address has nothing to store.
        while (domain.endsWith(QLatin1Char('/'))) {
            domain.chop(1);
        }
        check.domain = domain;
    }
    return check;
}

QString checkCaFile(const QString& path)
{
    // Blank means no file of the shop's own: https then trusts the system's CAs alone.
    if (path.trimmed().isEmpty()) {
        return QString();
    }
    if (!QFileInfo(path.trimmed()).isReadable()) {
        return QStringLiteral("CA 证书文件不存在或无法读取");
    }
    // A readable file with no PEM certificate is refused here, while Network::tlsConfiguration
    // would only log it and go on.
    if (QSslCertificate::fromPath(path.trimmed(), QSsl::Pem).isEmpty()) {
        return QStringLiteral("CA 证书文件里没有 PEM 格式的证书");
    }
    return QString();
}

QString failureReason(int err, int status)
{
    // With err 0 the request arrived and only the status is wrong. A 302, which Network never
    // follows, gives "HTTP 302".
    if (err > 0) {
        return reasonOf(err);
    }
    return QStringLiteral("服务器应答 HTTP %1，不是收款服务的应答").arg(status);
}

QString failureLine(const QString& domain, int err, int status)
{
    const QString shown = domain.trimmed().isEmpty() ? QStringLiteral("(未设置)") : domain.trimmed();
    return QStringLiteral("地址 %1：%2").arg(shown, failureReason(err, status));
}

Reachability evaluateReachability(int err, int status, const QByteArray& body)
{
    if (err > 0 || status != 200) {
        return {false, failureReason(err, status)};
    }
    // A body that is not a JSON object gives an empty object, so it fails the field test below
    // instead of raising.
    const QJsonObject reply = QJsonDocument::fromJson(body).object();
    if (!reply.contains(QLatin1String(MerchantApi::Field::code))) {
        return {false, QStringLiteral("服务器有应答，但不是收款服务，请检查地址和端口")};
    }
    return {true, QStringLiteral("连接正常，收款服务有应答")};
}

void testConnection(const QString& domain, const QString& caFile,
                    std::function<void(const Reachability&)> done)
{
    // Pairs the stored login path with the given domain and CA file, so an address is tried before
    // it is saved.
    const QString url = domain + Config::get(QStringLiteral("api/login"));
    Network::instance()->get(
        url,
        [done = std::move(done)](int err, int status, const QByteArray& body) {
            done(evaluateReachability(err, status, body));
        },
        caFile);
}

} // namespace Protocol
