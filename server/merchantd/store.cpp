/*
 * Keeps the merchant database. open recognises the file or builds a new one, switches it to WAL,
 * applies any missing schema steps and carries the highest payment id on from a side file. After
 * that, each operation borrows a connection through Lease from an idle pool guarded by mutex_,
 * opening a new one when none is idle. Writes first ask writable and pass their result through
 * settled, so a latched storage fault or a failing write check turns them into failures. Sessions
 * are read through an in-memory cache, and a generation counter keeps a concurrent delete from
 * being undone by a stale insert.
 */
#include "merchantd/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

namespace merchantd {

namespace {

// A connection waits up to five seconds for another writer's lock before it gets SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 5000;
// When a lease ends with this many connections already idle, its connection is closed instead of
// pooled.
constexpr size_t kMaxIdleConnections = 64;
// On reaching this size the session cache is emptied whole.
constexpr size_t kMaxCachedSessions = 100000;

// Each entry moves the schema from version i to i + 1; new versions are appended, never edited.
const char* const kMigrations[] = {
    R"(
CREATE TABLE merchants(
    id INTEGER PRIMARY KEY,
    brand TEXT NOT NULL,
    balance_cents INTEGER NOT NULL DEFAULT 0);
CREATE TABLE accounts(
    id INTEGER PRIMARY KEY,
    merchant_id INTEGER NOT NULL REFERENCES merchants(id),
    username TEXT NOT NULL UNIQUE,
    realname TEXT NOT NULL DEFAULT '',
    user_type TEXT NOT NULL DEFAULT '',
    qq TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '',
    mobile TEXT NOT NULL DEFAULT '',
    out_id INTEGER NOT NULL DEFAULT 0,
    out_platform INTEGER NOT NULL DEFAULT 0,
    platform TEXT NOT NULL DEFAULT '',
    password_hash TEXT NOT NULL);
CREATE TABLE payments(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES accounts(id),
    amount_cents INTEGER NOT NULL,
    balance_cents INTEGER NOT NULL,
    created_time TEXT NOT NULL);
CREATE INDEX payments_by_account ON payments(account_id, id);
CREATE TABLE bills(
    id INTEGER PRIMARY KEY REFERENCES payments(id),
    account_id INTEGER NOT NULL REFERENCES accounts(id),
    amount_cents INTEGER NOT NULL,
    item_num INTEGER NOT NULL,
    quantity INTEGER NOT NULL,
    clerk_name TEXT NOT NULL,
    created_time TEXT NOT NULL);
CREATE INDEX bills_by_account_time ON bills(account_id, created_time, id);
CREATE TABLE bill_lines(
    bill_id INTEGER NOT NULL REFERENCES bills(id),
    line_no INTEGER NOT NULL,
    art_no TEXT NOT NULL,
    color TEXT NOT NULL,
    size TEXT NOT NULL,
    price_cents INTEGER NOT NULL,
    quantity INTEGER NOT NULL,
    amount_cents INTEGER NOT NULL,
    PRIMARY KEY(bill_id, line_no));
CREATE TABLE sessions(
    token_hash TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id),
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL);
)",
};
// migrate indexes kMigrations[v] for v from the current version up to kSchemaVersion - 1, so the
// counts must match.
static_assert(sizeof(kMigrations) / sizeof(kMigrations[0]) == Store::kSchemaVersion,
              "one migration per schema version");

// The order fixes the column indexes that readAccount reads.
const char* const kAccountColumns =
    "id, merchant_id, username, realname, user_type, qq, email, mobile, out_id, out_platform, platform, "
    "password_hash";

Account readAccount(const Statement& s)
{
    Account a;
    a.id = s.integer(0);
    a.merchantId = s.integer(1);
    a.username = s.text(2);
    a.realname = s.text(3);
    a.userType = s.text(4);
    a.qq = s.text(5);
    a.email = s.text(6);
    a.mobile = s.text(7);
    a.outId = s.integer(8);
    a.outPlatform = s.integer(9);
    a.platform = s.text(10);
    a.passwordHash = s.text(11);
    return a;
}

// `where` is pasted into the SQL, so callers pass fixed text with ? placeholders; values go in
// only through `bind`. Returns false only on a step error; when no row matches it returns true and
// `out` is left empty.
bool queryAccount(Connection& c, const std::string& where, const std::function<void(Statement&)>& bind,
                  std::optional<Account>& out)
{
    const std::string sql = std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE " + where;
    Statement s(c, sql.c_str());
    bind(s);
    const int rc = s.step();
    // Cleared before the result is looked at, so an empty or failed lookup never leaves an earlier
    // account in `out`.
    out.reset();
    if (rc == SQLITE_ROW)
        out = readAccount(s);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// Used by sqliteLog, recordId and writable; null means nothing is logged.
void (*gErrorLog)(const std::string&) = nullptr;

// The width of the number in the ids file: the largest int64, 9223372036854775807, has 19 digits.
constexpr int kIdDigits = 19;

std::string errnoText()
{
    return std::strerror(errno);
}

// -1 with errno set by stat on failure; open tests errno for ENOENT.
off_t fileSize(const std::string& path)
{
    struct stat st
    {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Builds a new database under a scratch name and links it into place only when whole, so that an
// interrupted creation never leaves an empty file that a later start would take for a database.
// Made 0600 before SQLite opens it: its journal, log and index files take the same mode.
bool createDatabase(const std::string& path, std::string* error)
{
    // Leftovers of an interrupted creation go first, the journal included, so that none of them is
    // taken for part of the fresh file.
    const std::string scratch = path + ".new";
    ::unlink(scratch.c_str());
    ::unlink((scratch + "-journal").c_str());
    // O_EXCL fails if the scratch name has reappeared since the unlink; O_NOFOLLOW refuses a
    // symbolic link at that name.
    const int fd = ::open(scratch.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = "cannot create the database file " + path + ": " + errnoText();
        return false;
    }
    ::close(fd);
    bool ok = false;
    {
        Connection c;
        const std::string setId = "PRAGMA application_id=" + std::to_string(Store::kApplicationId);
        const std::string setVersion = "PRAGMA user_version=" + std::to_string(Store::kSchemaVersion);
        // The file already exists, so it is opened without create and with no busy time-out; the
        // application id is set before the transaction.
        ok = c.open(scratch, false, 0) && c.exec(setId.c_str());
        // Built even when the open failed; begun is then false and ok stays false.
        Transaction t(c);
        ok = ok && t.begun();
        // Short-circuiting: after the first failure no further migration runs.
        for (const char* migration : kMigrations)
            ok = ok && c.exec(migration);
        ok = ok && c.exec(setVersion.c_str()) && t.commit();
        // Read while the connection is still open; it closes, and rolls back, when the block ends.
        if (!ok && error)
            *error = "cannot create the database file " + path + ": " + c.lastError();
    }
    // link fails if `path` already exists, so a database made at the same name in the meantime is
    // not replaced. The scratch name is unlinked either way; on success the file lives on under
    // `path`.
    if (ok && ::link(scratch.c_str(), path.c_str()) != 0) {
        ok = false;
        if (error)
            *error = "cannot create the database file " + path + ": " + errnoText();
    }
    ::unlink(scratch.c_str());
    return ok;
}

// Receives SQLite's own error log and forwards each line to gErrorLog.
void sqliteLog(void*, int code, const char* message)
{
    if (gErrorLog)
        gErrorLog(std::string("sqlite: ") + sqlite3_errstr(code) + " (" + std::to_string(code) +
                  "): " + (message ? message : ""));
}

} // namespace

void Store::setErrorLog(void (*log)(const std::string& line))
{
    gErrorLog = log;
}

Store::~Store()
{
    if (idsFd_ >= 0)
        ::close(idsFd_);
}

// Takes the most recently returned idle connection under the mutex, and opens a new one outside
// the lock when none is idle. If opening fails the lease holds nothing, and callers test it before
// use.
Store::Lease::Lease(Store& store) : store_(store)
{
    {
        std::lock_guard<std::mutex> lock(store_.mutex_);
        if (!store_.idle_.empty()) {
            connection_ = std::move(store_.idle_.back());
            store_.idle_.pop_back();
        }
    }
    if (!connection_)
        connection_ = store_.connect(false);
}

// An empty lease returns nothing; a connection that doesn't fit in the pool is closed with its
// unique_ptr.
Store::Lease::~Lease()
{
    if (!connection_)
        return;
    std::lock_guard<std::mutex> lock(store_.mutex_);
    if (store_.idle_.size() < kMaxIdleConnections)
        store_.idle_.push_back(std::move(connection_));
}

std::unique_ptr<Connection> Store::connect(bool create)
{
    auto c = std::make_unique<Connection>();
    if (!c->open(path_, create, kBusyTimeoutMs))
        return nullptr;
    // NORMAL syncs at each checkpoint, and every commit ends in one (checkpointEachCommit): an
    // acknowledged write is in the database file itself, so the loss of the -wal or -shm file
    // (or a crash after it) cannot take it away. Writes are rare beside polls, which only read.
    c->exec("PRAGMA synchronous=NORMAL");
    // Set on every connection, so a commit on any of them ends in a full checkpoint.
    c->checkpointEachCommit();
    return c;
}

bool Store::open(const std::string& path, std::string* error, bool create)
{
    // SQLite's memory statistics take one process-wide mutex on every allocation, which all
    // server threads would queue on; nothing here reads them. Only effective before SQLite starts.
    static const int noStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    static_cast<void>(noStatistics);
    // Static, so it runs once per process on the first open; its result is not checked.
    static const int errorLog = sqlite3_config(SQLITE_CONFIG_LOG, &sqliteLog, nullptr);
    static_cast<void>(errorLog);
    path_ = path;
    // Negative with ENOENT means no file. Other stat failures fall through to the open below,
    // which reports them.
    const off_t size = fileSize(path);
    if (size < 0 && errno == ENOENT) {
        if (!create) {
            if (error)
                *error = "no database file " + path +
                         " (make one with add-account, or start the service with --create)";
            return false;
        }
        if (!createDatabase(path, error))
            return false;
    } else if (size == 0 && fileSize(path + "-wal") <= 0) {
        // SQLite would take an empty file for a new database and build a shop in it.
        if (error)
            *error = "the database file " + path + " is empty (0 bytes): not a pim-merchantd database";
        return false;
    }
    // After the checks this connection becomes the first one in the idle pool.
    auto c = connect(false);
    if (!c) {
        if (error)
            *error = "cannot open the database file " + path;
        return false;
    }
    // Runs before WAL mode is set, since switching the journal mode writes to the file.
    if (!recognise(*c, error))
        return false;
    if (!c->exec("PRAGMA journal_mode=WAL")) {
        if (error)
            *error = "cannot use the database file " + path + ": " + c->lastError();
        return false;
    }
    // openIds writes sqlite_sequence, which exists only once the payments table with AUTOINCREMENT
    // has been created.
    if (!migrate(*c, error) || !openIds(*c, error))
        return false;
    // The pool is always touched under the mutex that every lease takes.
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(c));
    return true;
}

bool Store::openIds(Connection& c, std::string* error)
{
    const std::string ids = idsPath(path_);
    idsFd_ = ::open(ids.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (idsFd_ < 0) {
        if (error)
            *error = "cannot open " + ids + ": " + errnoText();
        return false;
    }
    char text[kIdDigits + 2] = {};
    // Reads at most 19 bytes into a zero-filled buffer, so strtoll always finds an end.
    // "0000000000000001234\n" gives 1234. A new, empty file gives n = 0 and so 0.
    const ssize_t n = ::pread(idsFd_, text, kIdDigits, 0);
    const std::int64_t recorded = n > 0 ? std::strtoll(text, nullptr, 10) : 0;
    // Zero, negative or unreadable text means there is no id to carry on.
    if (recorded <= 0)
        return true;
    // The database may be a restored backup: the next payment id goes on above every id given.
    Transaction t(c);
    // Together the two statements set seq to max(seq, recorded). The second inserts only when no
    // row exists yet. With recorded 500 and seq 300, seq becomes 500 and the next payment gets
    // 501.
    Statement raise(c, "UPDATE sqlite_sequence SET seq = ?1 WHERE name = 'payments' AND seq < ?1");
    Statement add(c, "INSERT INTO sqlite_sequence(name, seq) SELECT 'payments', ?1 "
                     "WHERE NOT EXISTS(SELECT 1 FROM sqlite_sequence WHERE name = 'payments')");
    if (!t.begun() || !raise.bind(1, recorded).run() || !add.bind(1, recorded).run() || !t.commit()) {
        if (error)
            *error = "cannot carry the payment ids on from " + ids + ": " + c.lastError();
        return false;
    }
    // Ids at or below this are not written again by recordId.
    highestId_ = recorded;
    return true;
}

// Called inside the payment's transaction, which holds the database's write lock: no other
// writer, in this process or another, gets between the id and its record.
bool Store::recordId(std::int64_t id)
{
    // No write for an id already covered.
    if (id <= highestId_)
        return true;
    char text[kIdDigits + 8];
    // Zero-padded to 19 digits plus a newline, 20 bytes in all: 42 becomes
    // "0000000000000000042\n". The buffer leaves room for snprintf's terminator.
    std::snprintf(text, sizeof text, "%0*lld\n", kIdDigits, static_cast<long long>(id));
    // One write of a fixed width over the same bytes: a crash leaves the old number or the new one.
    if (::pwrite(idsFd_, text, kIdDigits + 1, 0) != kIdDigits + 1 || ::fdatasync(idsFd_) != 0) {
        if (gErrorLog)
            gErrorLog("error: cannot record payment id " + std::to_string(id) + " in " + idsPath(path_) +
                      ": " + errnoText());
        // addPayment then returns without committing, and its transaction is rolled back.
        return false;
    }
    highestId_ = id;
    return true;
}

bool Store::quickCheck(std::string* error)
{
    Lease c(*this);
    if (!c)
        return false;
    // quick_check(1) returns at most one row, "ok" when the check finds no damage.
    Statement s(*c, "PRAGMA quick_check(1)");
    const int rc = s.step();
    if (rc == SQLITE_ROW && s.text(0) == "ok")
        return true;
    if (error)
        *error = "the database is damaged: " + (rc == SQLITE_ROW ? s.text(0) : c->lastError());
    return false;
}

void Store::setWriteCheck(std::function<std::string()> check)
{
    writeCheck_ = std::move(check);
}

// Refuses once a storage fault has been latched. Otherwise the optional check decides: empty text
// allows the write, and any other text refuses it and is logged on each refusal.
bool Store::writable()
{
    if (Connection::faulted())
        return false;
    if (!writeCheck_)
        return true;
    const std::string problem = writeCheck_();
    if (problem.empty())
        return true;
    if (gErrorLog)
        gErrorLog("error: write refused: " + problem);
    return false;
}

// Before anything is written (WAL mode included): a file of another program stays as it was.
bool Store::recognise(Connection& c, std::string* error)
{
    Statement version(c, "PRAGMA user_version");
    Statement application(c, "PRAGMA application_id");
    if (version.step() != SQLITE_ROW || application.step() != SQLITE_ROW) {
        if (error)
            *error = "the file " + path_ + " is not a pim-merchantd database: " + c.lastError();
        return false;
    }
    // Databases made before the id was set carry 0; a version of 0 means no schema of ours, as
    // every database this program makes is born with its schema.
    const std::int64_t applicationId = application.integer(0);
    // Id 0 is accepted, any other foreign id is refused, and so is version 0 whatever the id. A
    // blank SQLite file from another program has version 0 and is refused.
    if ((applicationId != 0 && applicationId != kApplicationId) || version.integer(0) == 0) {
        if (error)
            *error = "the file " + path_ + " is not a pim-merchantd database";
        return false;
    }
    return true;
}

// A write counts only if it committed and the store is still writable afterwards. A fault latched
// during the write itself, for example by the commit's checkpoint, makes the call report failure.
bool Store::settled(bool committed)
{
    return committed && writable();
}

bool Store::migrate(Connection& c, std::string* error)
{
    // A write transaction, so two processes opening the same file migrate one after the other; the
    // version is read under its lock.
    Transaction t(c);
    if (!t.begun()) {
        if (error)
            *error = "cannot lock the database: " + c.lastError();
        return false;
    }
    Statement version(c, "PRAGMA user_version");
    if (version.step() != SQLITE_ROW) {
        if (error)
            *error = "not a database file: " + c.lastError();
        return false;
    }
    const std::int64_t current = version.integer(0);
    // Negative versions are refused as well.
    if (current > kSchemaVersion || current < 0) {
        if (error)
            *error = "the database has schema version " + std::to_string(current) +
                     ", newer than this program knows (" + std::to_string(kSchemaVersion) + ")";
        return false;
    }
    // Only the missing steps run. A database at version 1 with kSchemaVersion 3 runs
    // kMigrations[1] and kMigrations[2].
    for (std::int64_t v = current; v < kSchemaVersion; ++v) {
        if (!c.exec(kMigrations[v])) {
            if (error)
                *error = "cannot create the schema: " + c.lastError();
            return false;
        }
    }
    if (current != kSchemaVersion) {
        // PRAGMA takes no bound values; the number is our own constant.
        const std::string set = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
        if (!c.exec(set.c_str())) {
            if (error)
                *error = "cannot record the schema version: " + c.lastError();
            return false;
        }
    }
    // On a failed commit the destructor's rollback leaves the schema as it was.
    if (!t.commit()) {
        if (error)
            *error = "cannot commit the schema: " + c.lastError();
        return false;
    }
    return true;
}

bool Store::isEmpty(bool& empty)
{
    Lease c(*this);
    if (!c)
        return false;
    // EXISTS yields exactly one row, 0 or 1.
    Statement s(*c, "SELECT EXISTS(SELECT 1 FROM merchants)");
    if (s.step() != SQLITE_ROW)
        return false;
    empty = s.integer(0) == 0;
    return true;
}

bool Store::addMerchant(const std::string& brand, std::int64_t balanceCents, std::int64_t& id)
{
    if (!writable())
        return false;
    Lease c(*this);
    if (!c)
        return false;
    Statement s(*c, "INSERT INTO merchants(brand, balance_cents) VALUES(?, ?)");
    if (!settled(s.bind(1, brand).bind(2, balanceCents).run()))
        return false;
    // Read on the same leased connection straight after the insert, while no other thread can use
    // it.
    id = c->lastInsertId();
    return true;
}

bool Store::addAccount(const Account& a, std::int64_t& id)
{
    if (!writable())
        return false;
    Lease c(*this);
    if (!c)
        return false;
    Statement s(*c,
                "INSERT INTO accounts(merchant_id, username, realname, user_type, qq, email, mobile, out_id, "
                "out_platform, platform, password_hash) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The bind indexes follow the column list of the INSERT.
    s.bind(1, a.merchantId).bind(2, a.username).bind(3, a.realname).bind(4, a.userType).bind(5, a.qq);
    s.bind(6, a.email).bind(7, a.mobile).bind(8, a.outId).bind(9, a.outPlatform).bind(10, a.platform);
    s.bind(11, a.passwordHash);
    if (!settled(s.run()))
        return false;
    id = c->lastInsertId();
    return true;
}

bool Store::accountByName(const std::string& username, std::optional<Account>& out)
{
    Lease c(*this);
    // username is UNIQUE, so at most one row can match.
    return c && queryAccount(
                    *c, "username = ?", [&](Statement& s) { s.bind(1, username); }, out);
}

bool Store::accountById(std::int64_t id, std::optional<Account>& out)
{
    Lease c(*this);
    return c && queryAccount(
                    *c, "id = ?", [&](Statement& s) { s.bind(1, id); }, out);
}

bool Store::merchantOf(std::int64_t accountId, std::optional<Merchant>& out)
{
    Lease c(*this);
    if (!c)
        return false;
    Statement s(
        *c, "SELECT m.id, m.brand, m.balance_cents FROM merchants m JOIN accounts a ON a.merchant_id = m.id "
            "WHERE a.id = ?");
    s.bind(1, accountId);
    const int rc = s.step();
    out.reset();
    if (rc == SQLITE_ROW)
        out = Merchant{s.integer(0), s.text(1), s.integer(2)};
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

bool Store::findMerchant(const std::string& brand, std::optional<Merchant>& out)
{
    Lease c(*this);
    if (!c)
        return false;
    Statement s(
        *c, "SELECT id, brand, balance_cents FROM merchants WHERE ? = '' OR brand = ? ORDER BY id LIMIT 1");
    const int rc = s.bind(1, brand).bind(2, brand).step();
    out.reset();
    if (rc == SQLITE_ROW)
        out = Merchant{s.integer(0), s.text(1), s.integer(2)};
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

bool Store::addPayment(std::int64_t accountId, const NewBill& bill, std::int64_t& paymentId)
{
    if (!writable())
        return false;
    Lease c(*this);
    if (!c)
        return false;
    // The totals come from the lines alone. A bill with no lines stores amount 0, quantity 0 and
    // item_num 0.
    std::int64_t amount = 0;
    std::int64_t quantity = 0;
    for (const BillLine& line : bill.lines) {
        amount += line.amountCents;
        quantity += line.quantity;
    }
    // One write transaction covers the balance, the payment, the bill, its lines and the id
    // record.
    Transaction t(*c);
    if (!t.begun())
        return false;
    Statement raise(*c, "UPDATE merchants SET balance_cents = balance_cents + ? "
                        "WHERE id = (SELECT merchant_id FROM accounts WHERE id = ?)");
    // Exactly one merchant row must change. An unknown account changes none, and returning here
    // rolls everything back.
    if (!raise.bind(1, amount).bind(2, accountId).run() || sqlite3_changes(c->handle()) != 1)
        return false;
    // balance_cents is read after the raise, so the payment records the balance that includes
    // itself: 1000 before and 250 paid stores 1250.
    Statement pay(*c,
                  "INSERT INTO payments(account_id, amount_cents, balance_cents, created_time) "
                  "SELECT ?, ?, m.balance_cents, ? FROM merchants m JOIN accounts a ON a.merchant_id = m.id "
                  "WHERE a.id = ?");
    if (!pay.bind(1, accountId).bind(2, amount).bind(3, bill.createdTime).bind(4, accountId).run())
        return false;
    // The bill takes the payment's id as its own, as bills.id references payments.id.
    paymentId = c->lastInsertId();
    Statement head(
        *c, "INSERT INTO bills(id, account_id, amount_cents, item_num, quantity, clerk_name, created_time) "
            "VALUES(?, ?, ?, ?, ?, ?, ?)");
    head.bind(1, paymentId)
        .bind(2, accountId)
        .bind(3, amount)
        .bind(4, static_cast<std::int64_t>(bill.lines.size()));
    head.bind(5, quantity).bind(6, bill.clerkName).bind(7, bill.createdTime);
    if (!head.run())
        return false;
    Statement line(
        *c,
        "INSERT INTO bill_lines(bill_id, line_no, art_no, color, size, price_cents, quantity, amount_cents) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    // Lines are numbered from 1 in the bill's order; readLines returns them sorted by line_no.
    std::int64_t number = 0;
    for (const BillLine& l : bill.lines) {
        line.bind(1, paymentId).bind(2, ++number).bind(3, l.artNo).bind(4, l.color).bind(5, l.size);
        line.bind(6, l.priceCents).bind(7, l.quantity).bind(8, l.amountCents);
        if (!line.run())
            return false;
        // Reset before the next line's binds; all eight are bound again.
        line.reset();
    }
    // The id is recorded before the commit, so a crash in between leaves the file ahead of the
    // database, never behind it.
    return recordId(paymentId) && settled(t.commit());
}

bool Store::newestPaymentId(std::int64_t accountId, std::int64_t& id)
{
    Lease c(*this);
    if (!c)
        return false;
    // COALESCE gives 0 for an account without payments; the holder resets the statement when it
    // goes out of scope.
    const auto cached = c->cached("SELECT COALESCE(MAX(id), 0) FROM payments WHERE account_id = ?");
    Statement& s = *cached;
    if (s.bind(1, accountId).step() != SQLITE_ROW)
        return false;
    id = s.integer(0);
    return true;
}

// The cursor is exclusive and the order ascending. Cursor 10 and limit 2 over ids 9, 11, 12, 13
// give 11 and 12, and the next call passes 12.
bool Store::paymentsAfter(std::int64_t accountId, std::int64_t cursor, int limit, std::vector<Payment>& out)
{
    Lease c(*this);
    if (!c)
        return false;
    const auto cached =
        c->cached("SELECT id, account_id, amount_cents, balance_cents, created_time FROM payments "
                  "WHERE account_id = ? AND id > ? ORDER BY id LIMIT ?");
    Statement& s = *cached;
    s.bind(1, accountId).bind(2, cursor).bind(3, static_cast<std::int64_t>(limit));
    out.clear();
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        out.push_back(Payment{s.integer(0), s.integer(1), s.integer(2), s.integer(3), s.text(4)});
    return rc == SQLITE_DONE;
}

// Appends to bill.lines, so the bill should arrive with no lines.
bool Store::readLines(Connection& c, Bill& bill)
{
    Statement s(c, "SELECT art_no, color, size, price_cents, quantity, amount_cents FROM bill_lines "
                   "WHERE bill_id = ? ORDER BY line_no");
    s.bind(1, bill.id);
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        bill.lines.push_back(
            BillLine{s.text(0), s.text(1), s.text(2), s.integer(3), s.integer(4), s.integer(5)});
    return rc == SQLITE_DONE;
}

bool Store::bills(std::int64_t accountId, const std::string& start, const std::string& end,
                  std::int64_t offset, int limit, std::vector<Bill>& out)
{
    Lease c(*this);
    if (!c)
        return false;
    // One read transaction, so that the bills and their lines come from the same snapshot.
    Transaction t(*c, Transaction::Kind::Read);
    if (!t.begun())
        return false;
    // Both bounds are inclusive and compared as text, so the time strings must sort in time order.
    // Newest first, with equal times ordered by id.
    Statement s(*c, "SELECT id, amount_cents, item_num, quantity, clerk_name, created_time FROM bills "
                    "WHERE account_id = ? AND created_time >= ? AND created_time <= ? "
                    "ORDER BY created_time DESC, id DESC LIMIT ? OFFSET ?");
    s.bind(1, accountId)
        .bind(2, start)
        .bind(3, end)
        .bind(4, static_cast<std::int64_t>(limit))
        .bind(5, offset);
    out.clear();
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        out.push_back(Bill{s.integer(0), s.integer(1), s.integer(2), s.integer(3), s.text(4), s.text(5), {}});
    bool ok = rc == SQLITE_DONE;
    for (Bill& bill : out)
        ok = ok && readLines(*c, bill);
    s.reset(); // a statement still stepping would keep the read transaction open
    // Ending the read transaction releases its snapshot; a failure of either the reads or the
    // commit gives false.
    return t.commit() && ok;
}

bool Store::createSession(const std::string& tokenHash, std::int64_t accountId, std::int64_t createdAt,
                          std::int64_t expiresAt)
{
    if (!writable())
        return false;
    Lease c(*this);
    if (!c)
        return false;
    Statement s(*c,
                "INSERT INTO sessions(token_hash, account_id, created_at, expires_at) VALUES(?, ?, ?, ?)");
    return settled(s.bind(1, tokenHash).bind(2, accountId).bind(3, createdAt).bind(4, expiresAt).run());
}

// A cache hit returns without touching the database. On a miss, the generation is noted under the
// same lock before the read.
bool Store::session(const std::string& tokenHash, std::optional<Session>& out)
{
    std::uint64_t generation = 0;
    {
        std::shared_lock<std::shared_mutex> lock(sessionsMutex_);
        const auto it = sessions_.find(tokenHash);
        if (it != sessions_.end()) {
            out = it->second;
            return true;
        }
        generation = sessionsGeneration_;
    }
    Lease c(*this);
    if (!c)
        return false;
    const auto cached = c->cached("SELECT account_id, expires_at FROM sessions WHERE token_hash = ?");
    Statement& s = *cached;
    const int rc = s.bind(1, tokenHash).step();
    out.reset();
    if (rc == SQLITE_ROW) {
        out = Session{s.integer(0), s.integer(1)};
        std::unique_lock<std::shared_mutex> lock(sessionsMutex_);
        // Insert only if no delete has run since the miss. Otherwise a row read just before a
        // logout could re-enter the cache after it.
        if (generation == sessionsGeneration_) {
            if (sessions_.size() >= kMaxCachedSessions)
                sessions_.clear(); // a bound, not a policy: the database still has them all
            sessions_.emplace(tokenHash, *out);
        }
    }
    // out carries expires_at as stored; nothing here compares it with the time.
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

bool Store::deleteSession(const std::string& tokenHash, bool& existed)
{
    if (!writable())
        return false;
    Lease c(*this);
    if (!c)
        return false;
    Statement s(*c, "DELETE FROM sessions WHERE token_hash = ?");
    const bool deleted = settled(s.bind(1, tokenHash).run());
    // sqlite3_changes counts the rows of this connection's last statement; existed is false
    // whenever the delete failed.
    existed = deleted && sqlite3_changes(c->handle()) > 0;
    // After the delete: a reader that saw the row before it finds the generation moved on.
    std::unique_lock<std::shared_mutex> lock(sessionsMutex_);
    // The generation moves and the entry goes even when the delete failed.
    ++sessionsGeneration_;
    sessions_.erase(tokenHash);
    return deleted;
}

// Not guarded by writable. Cache entries go first, then rows; expiry is inclusive, so with now =
// 1000 a session expiring at 1000 goes and one at 1001 stays.
bool Store::deleteExpiredSessions(std::int64_t now)
{
    Lease c(*this);
    if (!c)
        return false;
    {
        std::unique_lock<std::shared_mutex> lock(sessionsMutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();)
            it = it->second.expiresAt <= now ? sessions_.erase(it) : std::next(it);
    }
    Statement s(*c, "DELETE FROM sessions WHERE expires_at <= ?");
    return s.bind(1, now).run();
}

} // namespace merchantd
