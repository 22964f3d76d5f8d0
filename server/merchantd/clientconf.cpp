#include "merchantd/clientconf.h"

#include "merchantd/admin.h"
#include "merchantd/credentials.h"

#include "core/confdefaults.h"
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

// An option not given writes the program's own default, so that a written file carries the voice
// and hours a new shop starts with, as the delivered template does.
void setNumber(QSettings& conf, const ConfDefaults::Number& entry, int value, int unset)
{
    conf.setValue(QLatin1String(entry.key), value == unset ? entry.fallback : value);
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
    conf.setValue(QLatin1String(ConfDefaults::timeoutSeconds.key), ConfDefaults::timeoutSeconds.fallback);
    if (o.passphrase != MerchantApi::defaultPassphrase)
        conf.setValue(QStringLiteral("api/passphrase"), qs(o.passphrase));
    if (!o.engine.empty())
        conf.setValue(QStringLiteral("base/engine"), qs(o.engine));
    setNumber(conf, ConfDefaults::openHour, o.openHour, -1);
    setNumber(conf, ConfDefaults::closeHour, o.closeHour, -1);
    setNumber(conf, ConfDefaults::fetchSeconds, o.fetchSeconds, 0);
    setNumber(conf, ConfDefaults::broadSeconds, o.broadSeconds, 0);
    setNumber(conf, ConfDefaults::volume, o.volume, -1);
    setNumber(conf, ConfDefaults::rate, o.rate, -1);
    setNumber(conf, ConfDefaults::pitch, o.pitch, -1);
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
