#include "config.h"

#include "core/merchantapi.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace {

const QString confFile = QStringLiteral("conf.ini");
QMutex storeMutex;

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

namespace {

// A whole number within the entry's range, else its fallback; a damaged value is logged, a missing
// one is not.
int wholeNumber(const ConfDefaults::Number& entry)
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

// Whole seconds in milliseconds: below the lowest (or not a whole number) the fallback, above the
// highest the highest.
int intervalMs(const ConfDefaults::Number& entry)
{
    bool ok = false;
    const qlonglong seconds = get(QLatin1String(entry.key)).trimmed().toLongLong(&ok);
    if (!ok || seconds < entry.lowest) {
        return entry.fallback * 1000;
    }
    return static_cast<int>(qMin<qlonglong>(seconds, entry.highest)) * 1000;
}

// Seconds with fractions, brought down to the longest; none when missing, not a finite number or
// not above 0.
std::optional<double> span(const ConfDefaults::Span& entry)
{
    bool ok = false;
    const double seconds = get(QLatin1String(entry.key)).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || !(seconds > 0.0)) {
        return std::nullopt;
    }
    return std::min(seconds, entry.longest);
}

// A switch as written: unreadable text gives 0.
int flagNumber(const ConfDefaults::Flag& entry)
{
    return get(QLatin1String(entry.key)).toInt();
}

bool flag(const ConfDefaults::Flag& entry)
{
    return flagNumber(entry) > 0;
}

} // namespace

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

int volume()
{
    return wholeNumber(ConfDefaults::volume);
}

int rate()
{
    return wholeNumber(ConfDefaults::rate);
}

int pitch()
{
    return wholeNumber(ConfDefaults::pitch);
}

int openHour()
{
    return wholeNumber(ConfDefaults::openHour);
}

int closeHour()
{
    return wholeNumber(ConfDefaults::closeHour);
}

int fetchMs()
{
    return intervalMs(ConfDefaults::fetchSeconds);
}

int broadMs()
{
    return intervalMs(ConfDefaults::broadSeconds);
}

int alarmSeconds()
{
    const ConfDefaults::Span& entry = ConfDefaults::alarmSeconds;
    const std::optional<double> seconds = span(entry);
    if (!seconds) {
        return entry.fallback;
    }
    return std::max(1, static_cast<int>(*seconds + 0.5));
}

int timeoutMs()
{
    const ConfDefaults::Span& entry = ConfDefaults::timeoutSeconds;
    const std::optional<double> seconds = span(entry);
    if (!seconds) {
        return entry.fallback * 1000;
    }
    const double ms = std::ceil(*seconds * 1000.0);
    if (ms >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(ms);
}

int rememberNumber()
{
    return flagNumber(ConfDefaults::remember);
}

bool remembersPassword()
{
    return flag(ConfDefaults::remember);
}

bool autoLogin()
{
    return flag(ConfDefaults::autoLogin);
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
