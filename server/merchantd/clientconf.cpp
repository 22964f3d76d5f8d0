#include "merchantd/clientconf.h"

#include "merchantd/admin.h"
#include "merchantd/credentials.h"

#include "core/merchantapi.h"
#include "crypto/credentialkey.h"

#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

namespace merchantd {

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

void setIfGiven(QSettings& conf, const char* key, int value, int unset)
{
    if (value != unset)
        conf.setValue(QLatin1String(key), value);
}

// The settings, written by QSettings exactly as the program's own store writes them.
bool fill(const QString& path, const Options& o)
{
    QSettings conf(path, QSettings::IniFormat);
    conf.setValue(QStringLiteral("api/domain"), qs(o.domain));
    conf.setValue(QStringLiteral("api/login"), QLatin1String(MerchantApi::Path::login));
    conf.setValue(QStringLiteral("api/broad"), QLatin1String(MerchantApi::Path::feed));
    conf.setValue(QStringLiteral("api/query"), QLatin1String(MerchantApi::Path::query));
    conf.setValue(QStringLiteral("api/out"), QLatin1String(MerchantApi::Path::logout));
    conf.setValue(QStringLiteral("api/timeout"), 15);
    if (o.passphrase != MerchantApi::defaultPassphrase)
        conf.setValue(QStringLiteral("api/passphrase"), qs(o.passphrase));
    if (!o.engine.empty())
        conf.setValue(QStringLiteral("base/engine"), qs(o.engine));
    setIfGiven(conf, "base/open", o.openHour, -1);
    setIfGiven(conf, "base/close", o.closeHour, -1);
    setIfGiven(conf, "base/fetch", o.fetchSeconds, 0);
    setIfGiven(conf, "base/broad", o.broadSeconds, 0);
    setIfGiven(conf, "base/volume", o.volume, -1);
    setIfGiven(conf, "base/rate", o.rate, -1);
    setIfGiven(conf, "base/pitch", o.pitch, -1);
    if (!o.user.empty()) {
        // As the program stores it after a remembered login: the Latin-1 bytes of the password,
        // AES-128-ECB with PKCS7 under the key of the passphrase, as lowercase hex.
        const QByteArray key = credentialKey(qs(o.passphrase)).toLatin1();
        const std::string cipher =
            encipherParameter(QByteArray::fromStdString(clientPasswordBytes(o.password)), key);
        conf.setValue(QStringLiteral("user/remember"), 1);
        conf.setValue(QStringLiteral("user/username"), qs(o.user));
        conf.setValue(QStringLiteral("user/password"), qs(cipher));
    }
    conf.sync();
    return conf.status() == QSettings::NoError;
}

} // namespace

bool writeClientConf(const Options& options, std::string& message)
{
    // Written in a private folder first, then put in place in one step: a reader never sees half
    // a file, and a failure leaves the old one as it was.
    QTemporaryDir scratch;
    const QString draft = scratch.filePath(QStringLiteral("conf.ini"));
    QFile written(draft);
    QSaveFile target(qs(options.conf));
    if (!scratch.isValid() || !fill(draft, options) || !written.open(QIODevice::ReadOnly) ||
        !target.open(QIODevice::WriteOnly) || target.write(written.readAll()) < 0 || !target.commit()) {
        message = "error: cannot write " + options.conf;
        return false;
    }
    message =
        "wrote " + options.conf + (options.user.empty() ? "" : " (account " + options.user + " remembered)");
    return true;
}

} // namespace merchantd
