#include "platform/filelock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

// A kernel lock ends with its holder however it ends (killed, crashed): nothing goes stale.
struct FileLock::Handle
{
    explicit Handle(int fd) : fd(fd) {}
    // The file stays: removing a locked file lets a start that has just opened it lock a name that
    // a third start no longer finds.
    ~Handle() { ::close(fd); }
    Q_DISABLE_COPY_MOVE(Handle)
    const int fd;
};

FileLock::FileLock(const QString& path) : path(path) {}

FileLock::~FileLock() = default;

FileLock::Result FileLock::tryLock(QString* error)
{
    Q_ASSERT(!handle);
    // Close-on-exec: a child such as an auto-started speech daemon must not inherit the lock and
    // keep holding it after this program has ended.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, systemError(errno));
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK) {
            return Result::Held;
        }
        *error = QStringLiteral("cannot lock %1: %2").arg(path, systemError(code));
        return Result::Failed;
    }
    handle = std::make_unique<Handle>(fd);
    return Result::Taken;
}
