/*
 * Recognizes the service's session-ended refusal, so callers can tell it apart from transport,
 * status and parse failures, which all give false.
 */
#include "session.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace Protocol {

bool endsSession(int err, int status, const QByteArray& body)
{
    if (err > 0 || status != 200) {
        return false;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return false;
    }
    const QJsonValue code = document.object().value(QLatin1String(MerchantApi::Field::code));
    bool ok = false;
    // The code must be a JSON string whose whole text is a number; a numeric code gives false.
    return code.isString() && code.toString().toInt(&ok) == MerchantApi::sessionEndedCode && ok;
}

} // namespace Protocol
