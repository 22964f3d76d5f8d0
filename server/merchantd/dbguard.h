#pragma once

// Keeps one service per database file and notices when the files stop being the ones it opened:
// an exclusive lock for the service's lifetime, and a check that the paths still name the same
// database file, writable, and the same -wal and -shm files beside it. SQLite keeps writing into a
// deleted or replaced file without an error; a process that opens the database after the -shm
// file went builds a second index of the same log, and the two overwrite each other's payments.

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
    // the service) and notes the three files; false with the reason when another service holds it
    // or a file is missing. The database must be open in WAL mode, so that its side files exist.
    bool lock(const std::string& path, std::string& error);
    // Empty while the paths name the noted files and the database is writable, else what went wrong.
    std::string problem() const;

private:
    struct Noted
    {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
    };
    static std::string changed(const Noted& file);

    std::string path_;
    int fd_ = -1;
    Noted files_[3]; // the database, its -wal and its -shm
};

} // namespace merchantd
