#include "platform/filelock.h"

#include <QLockFile>

// Qt's lock file: it records its holder's process, and a later start takes over a file whose
// holder has gone (killed, crashed).
struct FileLock::Handle
{
    explicit Handle(const QString& path) : file(path) {}
    QLockFile file;
};

FileLock::FileLock(const QString& path) : path(path) {}

FileLock::~FileLock() = default;

FileLock::Result FileLock::tryLock(QString* error)
{
    auto fresh = std::make_unique<Handle>(path);
    // Only a holder that is gone makes the file stale; a slow start never does.
    fresh->file.setStaleLockTime(0);
    if (fresh->file.tryLock(0)) {
        handle = std::move(fresh);
        return Result::Taken;
    }
    switch (fresh->file.error()) {
    case QLockFile::LockFailedError:
        return Result::Held;
    case QLockFile::PermissionError:
        *error = QStringLiteral("cannot lock %1: permission denied").arg(path);
        return Result::Failed;
    default:
        *error = QStringLiteral("cannot lock %1").arg(path);
        return Result::Failed;
    }
}
