/*
 * Wraps SQLite handles. Connection opens a file with extended result codes, a busy time-out and
 * foreign keys on, runs fixed SQL, and keeps a per-connection cache of persistent prepared
 * statements. Statement prepares, binds, steps and reads columns, and does nothing once
 * preparation has failed. Transaction begins when constructed and rolls back in its destructor
 * unless committed. Each result code that may be a failure passes through check, which reports the
 * first storage failure of the whole process to one handler and latches faulted.
 */
#include "merchantd/sqlite.h"

#include <atomic>

namespace merchantd {

namespace {

// Process-wide, shared by every connection; the flag is only ever set, never cleared here.
void (*gFaultHandler)(const std::string&) = nullptr;
std::atomic<bool> gFaulted{false};

// Extended result codes are on, so the primary code is in the low byte: SQLITE_IOERR_FSYNC & 0xff
// gives SQLITE_IOERR. Busy, constraint and misuse results are not counted.
bool isStorageFault(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
        return true;
    default:
        return false;
    }
}

// Runs after every commit on a connection that called checkpointEachCommit. A non-OK return from a
// WAL hook makes the committing statement report that error, so a storage failure here fails the
// COMMIT.
int checkpointHook(void*, sqlite3* db, const char*, int)
{
    const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_FULL, nullptr, nullptr);
    Connection::check(db, rc);
    // Busy: a reader outlived the busy time-out; the write is committed and stays in the log.
    return isStorageFault(rc) ? rc : SQLITE_OK;
}

} // namespace

void Connection::setFaultHandler(void (*handler)(const std::string& message))
{
    gFaultHandler = handler;
}

bool Connection::faulted()
{
    return gFaulted;
}

void Connection::check(sqlite3* db, int rc)
{
    // exchange returns the earlier value, so only the first fault reaches the handler; later ones
    // return quietly.
    if (!isStorageFault(rc) || gFaulted.exchange(true))
        return;
    if (gFaultHandler)
        gFaultHandler(std::string(sqlite3_errstr(rc)) + " (" + std::to_string(rc) +
                      "): " + (db ? sqlite3_errmsg(db) : ""));
}

void Connection::checkpointEachCommit()
{
    // Registered only on an open connection; it replaces any earlier WAL hook of that connection.
    if (db_)
        sqlite3_wal_hook(db_, &checkpointHook, nullptr);
}

Connection::~Connection()
{
    cache_.clear(); // statements are finalised before their connection closes
    if (db_)
        sqlite3_close_v2(db_);
}

bool Connection::open(const std::string& path, bool create, int busyTimeoutMs)
{
    // NOMUTEX: SQLite does not serialise this connection, so one thread at a time must use it.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (create)
        flags |= SQLITE_OPEN_CREATE;
    // On failure db_ may still hold a handle; the destructor closes it.
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK)
        return false;
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    return exec("PRAGMA foreign_keys=ON");
}

bool Connection::exec(const char* sql)
{
    if (!db_)
        return false;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    check(db_, rc);
    return rc == SQLITE_OK;
}

std::int64_t Connection::lastInsertId() const
{
    return sqlite3_last_insert_rowid(db_);
}

std::string Connection::lastError() const
{
    return db_ ? sqlite3_errmsg(db_) : "not open";
}

Connection::Cached Connection::cached(const char* sql)
{
    // The first call for an address inserts an empty slot. Equal text at two addresses gives two
    // statements.
    std::unique_ptr<Statement>& slot = cache_[sql];
    // A statement whose preparation failed is prepared again on the next call.
    if (!slot || !slot->ok())
        slot = std::make_unique<Statement>(*this, sql, true);
    return Cached(*slot);
}

Statement::Statement(const Connection& connection, const char* sql, bool persistent)
{
    if (connection.handle())
        sqlite3_prepare_v3(connection.handle(), sql, -1, persistent ? SQLITE_PREPARE_PERSISTENT : 0, &stmt_,
                           nullptr);
}

Statement::~Statement()
{
    sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::int64_t value)
{
    if (stmt_)
        sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Statement& Statement::bind(int index, const std::string& value)
{
    if (stmt_)
        sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindNull(int index)
{
    if (stmt_)
        sqlite3_bind_null(stmt_, index);
    return *this;
}

int Statement::step()
{
    if (!stmt_)
        return SQLITE_MISUSE;
    const int rc = sqlite3_step(stmt_);
    // ROW and DONE are normal results; only other codes may be storage faults.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        Connection::check(sqlite3_db_handle(stmt_), rc);
    return rc;
}

void Statement::reset()
{
    if (stmt_) {
        sqlite3_reset(stmt_);
        // Bindings are cleared too, so a cached statement carries no value over to its next user.
        sqlite3_clear_bindings(stmt_);
    }
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

std::string Statement::text(int column) const
{
    const unsigned char* p = sqlite3_column_text(stmt_, column);
    const int n = sqlite3_column_bytes(stmt_, column);
    // A NULL column gives an empty string.
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

Transaction::Transaction(Connection& connection, Kind kind) : connection_(connection)
{
    // IMMEDIATE takes the write lock at BEGIN, where the busy time-out waits for it.
    begun_ = connection_.exec(kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction()
{
    // A failed commit (disk full, say) has already rolled back; a second ROLLBACK would only log
    // "no transaction is active" over the real cause.
    if (begun_ && !done_ && !sqlite3_get_autocommit(connection_.handle()))
        connection_.exec("ROLLBACK");
}

bool Transaction::commit()
{
    if (!begun_ || done_)
        return false;
    // A failed COMMIT leaves done_ false; the destructor then rolls back only if SQLite still has
    // the transaction open.
    done_ = connection_.exec("COMMIT");
    return done_;
}

} // namespace merchantd
