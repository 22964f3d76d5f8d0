#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

// A lock on a file, taken without waiting and held until this object is destroyed or the process
// ends, however it ends: the part of InstanceGuard that each platform does its own way.
class FileLock final
{
    Q_DISABLE_COPY_MOVE(FileLock)

public:
    enum class Result
    {
        Taken,
        Held,   // another holder has it
        Failed, // it cannot be taken at all; `error` says why
    };

    explicit FileLock(const QString& path);
    ~FileLock();

    Result tryLock(QString* error);

private:
    struct Handle;
    const QString path;
    std::unique_ptr<Handle> handle;
};
