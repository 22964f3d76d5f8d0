/*
 * Holds an exclusive flock on the database file for the service's life and notes the device and
 * inode of the database, its -wal and its -shm. problem() later compares the paths against those
 * notes and checks that the database can still be written. The watchdog and the store's write
 * check in app.cpp call it repeatedly. lock() must succeed before problem() means anything.
 */
#include "merchantd/dbguard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace merchantd {

DatabaseGuard::~DatabaseGuard()
{
    // Closed only when the service ends: closing any descriptor of the file would also drop the
    // POSIX locks SQLite holds on it in this process.
    if (fd_ >= 0)
        ::close(fd_);
}

bool DatabaseGuard::lock(const std::string& path, std::string& error)
{
    path_ = path;
    // Read-only is enough for flock. The descriptor stays open on every path, even when a later
    // step fails, and the destructor closes it.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        error = "cannot open the database file " + path + ": " + std::strerror(errno);
        return false;
    }
    // Non-blocking: a second service gets EWOULDBLOCK at once and refuses to start instead of
    // waiting.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? "the database file " + path + " is in use by another pim-merchantd"
                                     : "cannot lock the database file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st
    {};
    if (::fstat(fd_, &st) != 0) {
        error = "cannot read the database file " + path + ": " + std::strerror(errno);
        return false;
    }
    files_[0] = {path, st.st_dev, st.st_ino};
    const char* const sides[] = {"-wal", "-shm"};
    for (int i = 0; i < 2; ++i) {
        const std::string side = path + sides[i];
        // Each side file must already exist; a missing -wal or -shm fails the lock.
        if (::stat(side.c_str(), &st) != 0) {
            error = "cannot see the database's file " + side + ": " + std::strerror(errno);
            return false;
        }
        files_[i + 1] = {side, st.st_dev, st.st_ino};
    }
    return true;
}

std::string DatabaseGuard::changed(const Noted& file)
{
    struct stat st
    {};
    if (::stat(file.path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return "the database file " + file.path + " was deleted";
        return "cannot see the database file " + file.path + ": " + std::strerror(errno);
    }
    // The same path with another device or inode means the file was renamed over or recreated.
    if (st.st_dev != file.device || st.st_ino != file.inode)
        return "the database file " + file.path + " was replaced by another file";
    return {};
}

std::string DatabaseGuard::problem() const
{
    for (const Noted& file : files_) {
        if (std::string change = changed(file); !change.empty())
            return change;
    }
    struct stat st
    {};
    if (::stat(path_.c_str(), &st) != 0)
        return "cannot see the database file " + path_ + ": " + std::strerror(errno);
    // The owner's write bit, not access(): root may write anyway, but a file made read-only says
    // the operator no longer wants it written.
    if ((st.st_mode & S_IWUSR) == 0 || ::access(path_.c_str(), W_OK) != 0)
        return "the database file " + path_ + " is read-only";
    struct statvfs fs
    {};
    // A failing fstatvfs is not reported; only a read-only mount flag counts.
    if (::fstatvfs(fd_, &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0)
        return "the database file " + path_ + " is on a read-only file system";
    return {};
}

} // namespace merchantd
