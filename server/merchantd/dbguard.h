#pragma once

// Keeps one service per database file and notices when the file stops being the one it opened:
// an exclusive lock for the service's lifetime, and a check that the path still names the same,
// writable file. SQLite keeps writing into a deleted or replaced file without an error, so without
// this check acknowledged payments and sessions would vanish at the next start.

#include <string>

#include <sys/types.h>

namespace merchantd {

class DatabaseGuard final
{
public:
    DatabaseGuard() = default;
    ~DatabaseGuard();
    DatabaseGuard(const DatabaseGuard&) = delete;
    DatabaseGuard& operator=(const DatabaseGuard&) = delete;

    // Takes the exclusive lock (not SQLite's own locks, so the admin subcommands still work beside
    // the service); false with the reason when another service holds it or the file is missing.
    bool lock(const std::string& path, std::string& error);
    // Empty while the path names the locked file and it is writable, else what went wrong.
    std::string problem() const;

private:
    std::string path_;
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

} // namespace merchantd
