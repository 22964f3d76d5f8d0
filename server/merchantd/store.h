#pragma once

// The merchant service's storage: one SQLite file in WAL mode, shared by the running service and
// the admin subcommands. Money is kept in cents so that sums never drift.

#include "merchantd/sqlite.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace merchantd {

struct Merchant
{
    std::int64_t id = 0;
    std::string brand;
    std::int64_t balanceCents = 0;
};

struct Account
{
    std::int64_t id = 0;
    std::int64_t merchantId = 0;
    std::string username;
    std::string realname;
    std::string userType;
    std::string qq;
    std::string email;
    std::string mobile;
    std::int64_t outId = 0;
    std::int64_t outPlatform = 0;
    std::string platform;
    std::string passwordHash;
};

struct BillLine
{
    std::string artNo;
    std::string color;
    std::string size;
    std::int64_t priceCents = 0;
    std::int64_t quantity = 0;
    std::int64_t amountCents = 0;
};

// What a new payment brings: its bill's lines; the amount is their sum.
struct NewBill
{
    std::string clerkName;
    std::string createdTime; // yyyy-MM-dd HH:mm:ss, local time
    std::vector<BillLine> lines;
};

struct Payment
{
    std::int64_t id = 0;
    std::int64_t accountId = 0;
    std::int64_t amountCents = 0;
    std::int64_t balanceCents = 0;
    std::string createdTime;
};

struct Bill
{
    std::int64_t id = 0; // the id of its payment
    std::int64_t amountCents = 0;
    std::int64_t itemNum = 0;
    std::int64_t quantity = 0;
    std::string clerkName;
    std::string createdTime;
    std::vector<BillLine> lines;
};

struct Session
{
    std::int64_t accountId = 0;
    std::int64_t expiresAt = 0; // seconds since the epoch
};

class Store final
{
public:
    static constexpr int kSchemaVersion = 1;
    // "PimM" in the file header (PRAGMA application_id), so that a file of another program is told apart.
    static constexpr std::int64_t kApplicationId = 0x50696d4d;

    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Where SQLite's own error texts go, for every failure of every connection of the process
    // (the busy, read-only, corrupt and I/O cases included). Set before the first open.
    static void setErrorLog(void (*log)(const std::string& line));

    // Creates the file (when `create` and the path names nothing) with its schema, private to its
    // owner, and migrates an older schema. A file that is empty or belongs to another program is
    // refused. False (with a reason for the operator) when the file cannot be used.
    bool open(const std::string& path, std::string* error, bool create = true);
    // Where the highest payment id ever handed out is kept beside the database: a database restored
    // from a backup goes on above it, so that no id is ever given to two payments.
    static std::string idsPath(const std::string& path) { return path + ".ids"; }
    // PRAGMA quick_check: false with SQLite's first complaint when a page or index is damaged.
    bool quickCheck(std::string* error);
    // Asked before every write; a non-empty answer refuses the write (and is logged), so that no
    // write is acknowledged into a file that is no longer the database.
    void setWriteCheck(std::function<std::string()> check);

    // Every call below returns false on a database failure; "not found" is an empty optional.
    bool isEmpty(bool& empty);
    bool addMerchant(const std::string& brand, std::int64_t balanceCents, std::int64_t& id);
    bool addAccount(const Account& account, std::int64_t& id); // false also when the name is taken
    bool accountByName(const std::string& username, std::optional<Account>& out);
    bool accountById(std::int64_t id, std::optional<Account>& out);
    bool merchantOf(std::int64_t accountId, std::optional<Merchant>& out);
    // The merchant of this brand, or the oldest one when `brand` is empty.
    bool findMerchant(const std::string& brand, std::optional<Merchant>& out);

    // Adds a payment and its bill (same id) and raises the merchant's balance, in one transaction.
    bool addPayment(std::int64_t accountId, const NewBill& bill, std::int64_t& paymentId);
    bool newestPaymentId(std::int64_t accountId, std::int64_t& id); // 0 when none
    // Up to `limit` payments with an id above `cursor`, oldest first.
    bool paymentsAfter(std::int64_t accountId, std::int64_t cursor, int limit, std::vector<Payment>& out);
    // Bills created within [start, end], newest first, from `offset` on, at most `limit`.
    bool bills(std::int64_t accountId, const std::string& start, const std::string& end, std::int64_t offset,
               int limit, std::vector<Bill>& out);

    bool createSession(const std::string& tokenHash, std::int64_t accountId, std::int64_t createdAt,
                       std::int64_t expiresAt);
    bool session(const std::string& tokenHash, std::optional<Session>& out);
    bool deleteSession(const std::string& tokenHash, bool& existed);
    bool deleteExpiredSessions(std::int64_t now);

private:
    // A connection taken from the pool for one operation; SQLite connections are not shared
    // between threads at the same time.
    class Lease final
    {
    public:
        explicit Lease(Store& store);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Connection* operator->() const { return connection_.get(); }
        Connection& operator*() const { return *connection_; }
        explicit operator bool() const { return connection_ != nullptr; }

    private:
        Store& store_;
        std::unique_ptr<Connection> connection_;
    };

    std::unique_ptr<Connection> connect(bool create);
    bool writable();
    // A write that committed is acknowledged only when the file is still the database.
    bool settled(bool committed);
    bool recognise(Connection& connection, std::string* error);
    bool migrate(Connection& connection, std::string* error);
    bool openIds(Connection& connection, std::string* error);
    bool recordId(std::int64_t id);
    bool readLines(Connection& connection, Bill& bill);

    std::string path_;
    int idsFd_ = -1;
    std::int64_t highestId_ = 0; // read and written under the database's write lock only
    std::function<std::string()> writeCheck_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;

    // Sessions already read, so that a poll costs one database read, not two. Sessions are written
    // only by the service process that owns the file (the admin commands never touch them), so the
    // copy cannot go stale; it is filled on demand and so survives nothing a restart would lose.
    std::shared_mutex sessionsMutex_;
    std::unordered_map<std::string, Session> sessions_;
    // Raised by every logout, so that a read that raced with it does not put the session back.
    std::uint64_t sessionsGeneration_ = 0;
};

} // namespace merchantd
