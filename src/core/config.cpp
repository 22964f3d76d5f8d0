#include "config.h"

#include "core/merchantapi.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QTemporaryFile>

#include <memory>

namespace {

const QString confFile = QStringLiteral("conf.ini");
QMutex storeMutex;

constexpr int maxIntervalSeconds = 2147483; // 2147483647 ms / 1000

// QSettings keeps every file it parsed in a per-process cache and reads it again only when it
// changed on disk, and it parses sections lazily; so status() of a fresh QSettings on a file read
// before says NoError even when the file is malformed. Judge a private copy, parsed whole.
bool isMalformed(const QString& path)
{
    QFile file(path);
    QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/pim-conf-XXXXXX.ini"));
    if (!file.open(QIODevice::ReadOnly) || !copy.open()) {
        return false;
    }
    copy.write(file.readAll());
    copy.close();
    QSettings check(copy.fileName(), QSettings::IniFormat);
    check.allKeys();
    return check.status() == QSettings::FormatError;
}

} // namespace

namespace Config {

QString fileName()
{
    return confFile;
}

QString get(const QString& key)
{
    return get(key, QString());
}

QString get(const QString& key, const QString& fallback)
{
    std::unique_ptr<QSettings> settings;
    QString value;
    {
        QMutexLocker lock(&storeMutex);
        settings = std::make_unique<QSettings>(confFile, QSettings::IniFormat);
        value = settings->value(key, fallback).toString();
    }
    return value;
}

void set(const QString& key, const QVariant& value)
{
    std::unique_ptr<QSettings> settings;
    {
        QMutexLocker lock(&storeMutex);
        settings = std::make_unique<QSettings>(confFile, QSettings::IniFormat);
        // A file QSettings could not parse would be rewritten without the lines it skipped (the
        // api section among them): leave such a file alone.
        if (isMalformed(confFile)) {
            qDebug() << "conf.ini is malformed, not writing" << key;
            return;
        }
        settings->setValue(key, value);
    }
    // The QSettings destructor writes the change once the lock is released.
}

int intervalMs(const QString& key, int fallbackSeconds)
{
    bool ok = false;
    const qlonglong seconds = get(key).trimmed().toLongLong(&ok);
    if (!ok || seconds <= 0) {
        return fallbackSeconds * 1000;
    }
    return static_cast<int>(qMin<qlonglong>(seconds, maxIntervalSeconds)) * 1000;
}

int intervalMs(const ConfDefaults::Number& entry)
{
    return intervalMs(QLatin1String(entry.key), entry.fallback);
}

int number(const ConfDefaults::Number& entry)
{
    const QString key = QLatin1String(entry.key);
    const QString text = get(key).trimmed();
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < entry.lowest || value > entry.highest) {
        if (!text.isEmpty()) {
            qDebug().noquote() << "conf.ini" << key << "=" << text << "is not a whole number from"
                               << entry.lowest << "to" << entry.highest << "- using" << entry.fallback;
        }
        return entry.fallback;
    }
    return value;
}

void setNumber(const ConfDefaults::Number& entry, int value)
{
    set(QLatin1String(entry.key), value);
}

} // namespace Config

QString keyPassphrase()
{
    const QString configured = Config::get(QStringLiteral("api/passphrase"));
    if (!configured.isEmpty()) {
        return configured;
    }
    return QString::fromLatin1(MerchantApi::defaultPassphrase);
}
