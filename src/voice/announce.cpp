#include "announce.h"

#include <QDebug>

#include <cmath>

QString formatAmount(double amount)
{
    // JSON carries no NaN or infinity; should one arrive anyway, no figure is invented for it.
    if (!std::isfinite(amount)) {
        qDebug() << "amount is not a number:" << amount;
        return QStringLiteral("0");
    }
    QString text = QString::number(amount, 'f', 2);
    while (text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
    }
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    // A tiny negative amount rounds to "-0".
    if (text == QLatin1String("-0")) {
        text = QStringLiteral("0");
    }
    return text;
}

QString popupNotice(double amount)
{
    return QStringLiteral("<font style='font-family:MicrosoftYaHei; font-size:20px;'>Kelo货款到账</font>"
                          "<font style='font-family:MicrosoftYaHei;font-size:16px;color:#F13232;'>￥%1</font>"
                          "<font style='font-family:MicrosoftYaHei; font-size:20px;'>元，请注意查收</font>")
        .arg(formatAmount(amount));
}

QString spokenSentence(double amount)
{
    return QStringLiteral("您有新的消息,Nuvo货款到账,%1元,请注意查收！").arg(formatAmount(amount));
}
