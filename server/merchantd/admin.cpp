/*
 * Two store commands for administering the service: adding a clerk account, and adding a payment
 * to an existing account. Each reports its outcome in message and returns false on any store
 * failure. addAccount checks the password's character set and refuses an existing name. It then
 * finds the merchant for the brand, or adds one, and stores the account that newClerkAccount
 * builds with the password hashed over its Latin-1 bytes.
 */
#include "merchantd/admin.h"

#include "merchantd/demo.h"
#include "merchantd/secrets.h"

#include <QString>

#include <random>

namespace merchantd {

// One byte per character: for example "é", two bytes in UTF-8, becomes the single byte 0xE9.
std::string clientPasswordBytes(const std::string& utf8)
{
    return QString::fromStdString(utf8).toLatin1().toStdString();
}

const char kPasswordCharsetMessage[] =
    "the password may only hold English letters, digits and symbols (Latin-1): "
    "密码只能包含英文字母、数字和符号";

bool isLatin1Password(const std::string& utf8)
{
    const QByteArray bytes = QByteArray::fromStdString(utf8);
    const QString text = QString::fromUtf8(bytes);
    // Round trip: the lone byte 0xE9 decodes to U+FFFD, which encodes back as three bytes, so the
    // comparison fails and invalid UTF-8 is refused.
    if (text.toUtf8() != bytes)
        return false; // not UTF-8: the replacement characters would hide what was meant
    for (const QChar c : text) {
        if (c.unicode() > 0xff)
            return false;
    }
    return true;
}

bool addAccount(Store& store, const Options& options, std::string& message)
{
    if (!isLatin1Password(options.password)) {
        message = kPasswordCharsetMessage;
        return false;
    }
    std::optional<Account> existing;
    if (!store.accountByName(options.user, existing)) {
        message = "cannot read the database";
        return false;
    }
    if (existing) {
        message = "account " + options.user + " exists already";
        return false;
    }
    std::optional<Merchant> merchant;
    if (!store.findMerchant(options.brand, merchant)) {
        message = "cannot read the database";
        return false;
    }
    Account account = newClerkAccount(options.user, options.realname, options.password, options.iterations);
    if (merchant) {
        account.merchantId = merchant->id;
    } else {
        // When no merchant is found, an empty brand falls back to the demo's default brand name.
        const std::string brand = options.brand.empty() ? DemoOptions().brand : options.brand;
        if (!store.addMerchant(brand, 0, account.merchantId)) {
            message = "cannot add the merchant";
            return false;
        }
    }
    std::int64_t id = 0;
    // An empty hash is treated as a failure, so no account is stored without one.
    if (account.passwordHash.empty() || !store.addAccount(account, id)) {
        message = "cannot add the account";
        return false;
    }
    message = "account " + options.user + " added with id " + std::to_string(id);
    return true;
}

bool addPayment(Store& store, const Options& options, const QDateTime& now, std::string& message)
{
    std::optional<Account> account;
    if (!store.accountByName(options.user, account)) {
        message = "cannot read the database";
        return false;
    }
    if (!account) {
        message = "no account " + options.user;
        return false;
    }
    // Seeded from std::random_device on each call.
    BillMaker maker(std::random_device{}());
    std::int64_t id = 0;
    if (!store.addPayment(account->id, maker.forAmount(options.amountCents, now), id)) {
        message = "cannot add the payment";
        return false;
    }
    message = "payment " + std::to_string(id) + " added for " + options.user;
    return true;
}

Account newClerkAccount(const std::string& user, const std::string& realname, const std::string& password,
                        int iterations)
{
    Account account;
    account.username = user;
    account.realname = realname;
    account.userType = "clerk";
    account.platform = "pim";
    const std::string bytes = clientPasswordBytes(password);
    // A non-positive iteration count leaves the choice to hashPassword's one-argument form.
    account.passwordHash = iterations > 0 ? hashPassword(bytes, iterations) : hashPassword(bytes);
    return account;
}

} // namespace merchantd
