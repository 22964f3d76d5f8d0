#include "merchantd/sqlite.h"

namespace merchantd {

Connection::~Connection()
{
    cache_.clear(); // statements are finalised before their connection closes
    if (db_)
        sqlite3_close_v2(db_);
}

bool Connection::open(const std::string& path, bool create, int busyTimeoutMs)
{
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (create)
        flags |= SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK)
        return false;
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    return exec("PRAGMA foreign_keys=ON");
}

bool Connection::exec(const char* sql)
{
    return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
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
    std::unique_ptr<Statement>& slot = cache_[sql];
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
    return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE;
}

void Statement::reset()
{
    if (stmt_) {
        sqlite3_reset(stmt_);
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
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

Transaction::Transaction(Connection& connection, Kind kind) : connection_(connection)
{
    begun_ = connection_.exec(kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction()
{
    if (begun_ && !done_)
        connection_.exec("ROLLBACK");
}

bool Transaction::commit()
{
    if (!begun_ || done_)
        return false;
    done_ = connection_.exec("COMMIT");
    return done_;
}

} // namespace merchantd
