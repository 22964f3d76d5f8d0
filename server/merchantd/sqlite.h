#pragma once

// Thin owners of SQLite handles. Every statement is prepared and takes its values through bind
// calls, so no text from a request ever becomes part of SQL.

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace merchantd {

class Statement;

class Connection final
{
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens (creating when asked) the file and sets the busy time-out, so that a second process
    // (the admin subcommands) waits for the write lock instead of failing.
    bool open(const std::string& path, bool create, int busyTimeoutMs);
    bool exec(const char* sql); // for fixed SQL without values only
    // After each committed write, copy the log into the database file before the write is
    // acknowledged (a full checkpoint, which waits for older readers): what was acknowledged then
    // survives the loss of the -wal file too.
    void checkpointEachCommit();
    std::int64_t lastInsertId() const;
    std::string lastError() const; // for the operator's log, never for a reply
    sqlite3* handle() const { return db_; }

    // A statement of a hot path, prepared once per connection; `sql` must be a literal (its address
    // is the key). Reset when the returned holder goes.
    class Cached;
    Cached cached(const char* sql);

    // Called once for the first failure of the storage itself (I/O error, disk full, damaged or
    // read-only file, the file moved away) with SQLite's own text; from then on faulted() is true.
    static void setFaultHandler(void (*handler)(const std::string& message));
    static bool faulted();
    // Tells the handler when `rc`, a result of `db`, is such a failure.
    static void check(sqlite3* db, int rc);

private:
    sqlite3* db_ = nullptr;
    std::map<const char*, std::unique_ptr<Statement>> cache_;
};

class Statement final
{
public:
    Statement(const Connection& connection, const char* sql, bool persistent = false);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, const std::string& value);
    Statement& bindNull(int index);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    bool run() { return step() == SQLITE_DONE; }
    void reset();

    std::int64_t integer(int column) const;
    std::string text(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
};

class Connection::Cached final
{
public:
    explicit Cached(Statement& statement) : statement_(statement) {}
    ~Cached() { statement_.reset(); }
    Cached(const Cached&) = delete;
    Cached& operator=(const Cached&) = delete;
    Statement& operator*() const { return statement_; }
    Statement* operator->() const { return &statement_; }

private:
    Statement& statement_;
};

// BEGIN IMMEDIATE (or a plain BEGIN for a read) ... COMMIT, rolled back when not committed.
class Transaction final
{
public:
    enum class Kind
    {
        Write,
        Read // one snapshot for several statements, no write lock
    };
    explicit Transaction(Connection& connection, Kind kind = Kind::Write);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool begun() const { return begun_; }
    bool commit();

private:
    Connection& connection_;
    bool begun_ = false;
    bool done_ = false;
};

} // namespace merchantd
