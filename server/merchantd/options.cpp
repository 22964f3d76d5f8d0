/*
 * Turns the program's argument list into one Options value. The first word may pick a subcommand
 * or help. After that, each "--name value" or "--name=value" is checked against the options that
 * command takes, refused when repeated, and handed to apply, which parses and range-checks the
 * value into its field. Once the loop ends, parseOptions fills in the passphrase and checks the
 * combinations each command needs. It writes `out` only when every check has passed. All numbers
 * go through parseInt, which accepts plain digits only.
 */
#include "merchantd/options.h"

#include "core/confdefaults.h"
#include "core/merchantapi.h"

#include <map>
#include <set>

namespace merchantd {

const char kPassphraseEnv[] = "PIM_MERCHANTD_PASSPHRASE";

namespace {

// In cents, so the largest amount is 10 000 000.00 yuan; parseAmount uses it both as the bound on
// whole yuan and on the total.
constexpr std::int64_t kMaxAmountCents = 1000000000;

// No sign, blanks or other characters. Twelve digits at most (999 999 999 999) keeps `n` far below
// int64 overflow before the range check. On failure `out` is left unchanged.
bool parseInt(const std::string& text, std::int64_t lo, std::int64_t hi, std::int64_t& out)
{
    if (text.empty() || text.size() > 12)
        return false;
    std::int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    if (n < lo || n > hi)
        return false;
    out = n;
    return true;
}

// Which options each command takes; every option takes one value except the switches.
const std::map<Command, std::set<std::string>>& allowed()
{
    // Built once on first use. parseOptions looks it up with at(), which never throws because Help
    // returns before the loop and the other four commands are all keys here.
    static const std::map<Command, std::set<std::string>> table = {
        {Command::Serve,
         {"--db", "--passphrase", "--listen", "--token-ttl", "--threads", "--quiet", "--demo", "--demo-user",
          "--demo-password", "--pay-every", "--create", "--cert", "--key"}},
        {Command::AddAccount, {"--db", "--user", "--password", "--brand", "--realname", "--iterations"}},
        {Command::Pay, {"--db", "--user", "--amount"}},
        {Command::WriteConf,
         {"--conf", "--domain", "--user", "--password", "--passphrase", "--engine", "--open", "--close",
          "--fetch", "--broad", "--volume", "--rate", "--pitch"}},
    };
    return table;
}

// These take no value, so parseOptions does not consume the next argument for them.
bool isSwitch(const std::string& name)
{
    return name == "--quiet" || name == "--demo" || name == "--create";
}

// Parses one value into the matching field of `o`. On failure it returns false with `error` set,
// and the field keeps its previous value. The lambdas below share `n` and `error`.
bool apply(Options& o, const std::string& name, const std::string& value, std::string& error)
{
    std::int64_t n = 0;
    // On success `n` holds the parsed value; each caller then stores it through a comma expression
    // that yields true.
    auto number = [&](std::int64_t lo, std::int64_t hi) {
        if (parseInt(value, lo, hi, n))
            return true;
        error = name + " needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
        return false;
    };
    // An empty value, as in "--db=", is refused rather than stored.
    auto text = [&](std::string& field) {
        if (value.empty()) {
            error = name + " needs a value";
            return false;
        }
        field = value;
        return true;
    };
    if (name == "--db")
        return text(o.db);
    if (name == "--passphrase")
        return text(o.passphrase);
    if (name == "--listen") {
        if (parseListen(value, o.host, o.port))
            return true;
        error = "--listen needs HOST:PORT with a port from 0 to 65535";
        return false;
    }
    // The upper bound is 366 days, 31 622 400 seconds. The assignment runs only when number()
    // succeeded, thanks to the short-circuiting &&.
    if (name == "--token-ttl")
        return number(1, 366LL * 24 * 3600) && (o.tokenTtlSeconds = n, true);
    if (name == "--threads")
        return number(1, 1024) && (o.threads = static_cast<int>(n), true);
    if (name == "--pay-every")
        return number(0, 86400) && (o.payEverySeconds = static_cast<int>(n), true);
    if (name == "--iterations")
        return number(1000, 10000000) && (o.iterations = static_cast<int>(n), true);
    // The assignment yields true, so a switch never fails, whatever the value after an "=" is.
    if (name == "--quiet")
        return o.quiet = true;
    if (name == "--demo")
        return o.demo = true;
    if (name == "--create")
        return o.create = true;
    if (name == "--cert")
        return text(o.certFile);
    if (name == "--key")
        return text(o.keyFile);
    if (name == "--demo-user")
        return text(o.demoUser);
    if (name == "--demo-password")
        return text(o.demoPassword);
    if (name == "--user")
        return text(o.user);
    if (name == "--password")
        return text(o.password);
    if (name == "--brand")
        return text(o.brand);
    if (name == "--realname")
        return text(o.realname);
    if (name == "--conf")
        return text(o.conf);
    if (name == "--domain")
        return text(o.domain);
    if (name == "--engine")
        return text(o.engine);
    // The program's own ranges, so that write-conf never writes what the program would ignore.
    const auto confNumber = [&](const ConfDefaults::Number& entry, int& field) {
        // The bounds come from the desktop program's own defaults table, not from fixed numbers
        // here.
        return number(entry.lowest, entry.highest) && (field = static_cast<int>(n), true);
    };
    if (name == "--open")
        return confNumber(ConfDefaults::openHour, o.openHour);
    if (name == "--close")
        return confNumber(ConfDefaults::closeHour, o.closeHour);
    // Unlike the options around it, these two intervals use a fixed 1 to 86400 seconds.
    if (name == "--fetch")
        return number(1, 86400) && (o.fetchSeconds = static_cast<int>(n), true);
    if (name == "--broad")
        return number(1, 86400) && (o.broadSeconds = static_cast<int>(n), true);
    if (name == "--volume")
        return confNumber(ConfDefaults::volume, o.volume);
    if (name == "--rate")
        return confNumber(ConfDefaults::rate, o.rate);
    if (name == "--pitch")
        return confNumber(ConfDefaults::pitch, o.pitch);
    if (name == "--amount") {
        if (parseAmount(value, o.amountCents))
            return true;
        error = "--amount needs a positive amount in yuan with at most two decimals, e.g. 88.00";
        return false;
    }
    // Reached only by a name the table allows that has no branch above.
    error = "unknown option " + name;
    return false;
}

} // namespace

// Splits at the last colon, so the host may itself contain colons: "::1:8080" gives host "::1" and
// port 8080. ":8080" is refused for its empty host. Port 0 is accepted, and the server then picks
// a free one.
bool parseListen(const std::string& text, std::string& host, int& port)
{
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    std::int64_t p = 0;
    if (!parseInt(text.substr(colon + 1), 0, 65535, p))
        return false;
    host = text.substr(0, colon);
    port = static_cast<int>(p);
    return true;
}

// Example: "88.5" splits into "88" and "5", the fraction is padded to "50", and the total is 8850
// cents. "88." and ".5" are refused for an empty part. A second dot either makes the fraction
// longer than two characters or fails parseInt on the dot.
bool parseAmount(const std::string& text, std::int64_t& cents)
{
    const auto dot = text.find('.');
    // With no dot, substr(0, npos) takes the whole text.
    const std::string whole = text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    if (whole.empty() || whole.size() > 8 || fraction.size() > 2 ||
        (dot != std::string::npos && fraction.empty()))
        return false;
    fraction.resize(2, '0');
    std::int64_t w = 0, f = 0;
    // Eight whole digits at most means w*100 cannot overflow.
    if (!parseInt(whole, 0, kMaxAmountCents, w) || !parseInt(fraction, 0, 99, f))
        return false;
    const std::int64_t total = w * 100 + f;
    // Zero is refused, so a successful parse never leaves 0 cents; parseOptions relies on this to
    // tell whether --amount was given.
    if (total <= 0 || total > kMaxAmountCents)
        return false;
    cents = total;
    return true;
}

// Works on a local copy, so `out` is untouched whenever false is returned. A subcommand is
// recognised only as the first argument. Help returns at once and ignores everything after it.
bool parseOptions(const std::vector<std::string>& args, const char* passphraseFromEnv, Options& out,
                  std::string& error)
{
    Options o;
    size_t i = 0;
    if (!args.empty() && args[0] == "add-account") {
        o.command = Command::AddAccount;
        ++i;
    } else if (!args.empty() && args[0] == "pay") {
        o.command = Command::Pay;
        ++i;
    } else if (!args.empty() && args[0] == "write-conf") {
        o.command = Command::WriteConf;
        ++i;
    } else if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
        out = o;
        out.command = Command::Help;
        return true;
    }
    std::set<std::string> seen;
    for (; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        const auto eq = name.find('=');
        // Only arguments starting with "--" are split at "=". Anything else, such as "-h" after
        // the first word, stays whole and fails as an unknown option.
        const bool inlineValue = name.rfind("--", 0) == 0 && eq != std::string::npos;
        if (inlineValue) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (!allowed().at(o.command).count(name)) {
            error = "unknown option " + name;
            return false;
        }
        // Repetition is checked on the bare name, so "--db a --db=b" is refused too.
        if (!seen.insert(name).second) {
            error = "option " + name + " given twice";
            return false;
        }
        if (!isSwitch(name) && !inlineValue) {
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return false;
            }
            // The next argument is taken as the value even when it looks like an option: "--db
            // --quiet" sets the database path to "--quiet".
            value = args[++i];
        }
        if (!apply(o, name, value, error))
            return false;
    }
    // Order of precedence: --passphrase first, then a non-empty environment value, then the
    // built-in default. An empty environment value counts as unset.
    if (o.passphrase.empty())
        o.passphrase =
            passphraseFromEnv && *passphraseFromEnv ? passphraseFromEnv : MerchantApi::defaultPassphrase;
    // Checked for every command. Only serve allows these options, so for the others both are empty
    // and the check passes.
    if (o.certFile.empty() != o.keyFile.empty()) {
        error = "--cert and --key go together";
        return false;
    }
    if (o.command == Command::AddAccount && (o.user.empty() || o.password.empty())) {
        error = "add-account needs --user and --password";
        return false;
    }
    // amountCents stays 0 only when --amount was absent, since parseAmount never yields 0.
    if (o.command == Command::Pay && (o.user.empty() || o.amountCents == 0)) {
        error = "pay needs --user and --amount";
        return false;
    }
    if (o.command == Command::WriteConf && (o.conf.empty() || o.domain.empty())) {
        error = "write-conf needs --conf and --domain";
        return false;
    }
    // For write-conf, --user and --password are either both given or both left out.
    if (o.command == Command::WriteConf && o.user.empty() != o.password.empty()) {
        error = "write-conf remembers an account only with both --user and --password";
        return false;
    }
    out = o;
    return true;
}

// The defaults it quotes match the Options initialisers; for example 43200 is the 12 * 3600 of
// tokenTtlSeconds.
std::string usage()
{
    return "pim-merchantd: the reference merchant service of Pim收款小工具\n"
           "\n"
           "  pim-merchantd [--listen HOST:PORT] [--db PATH] [--demo] [options]\n"
           "      --listen HOST:PORT     address to serve (default 127.0.0.1:8765; port 0 picks one)\n"
           "      --db PATH              SQLite file (default pim-merchantd.db); must exist unless --create\n"
           "      --create               make a new database when the file is missing\n"
           "      --cert FILE --key FILE serve HTTPS (TLS 1.2 or later) with this PEM certificate chain and "
           "key\n"
           "      --passphrase TEXT      credential passphrase shared with the desktop program\n"
           "                             (default: $PIM_MERCHANTD_PASSPHRASE, else the built-in one)\n"
           "      --token-ttl SECONDS    session life time (default 43200)\n"
           "      --threads N            HTTP I/O threads (default: one per core)\n"
           "      --quiet                no request log\n"
           "      --demo                 seed a demo shop when the database is empty and simulate payments\n"
           "                             (creates the database when missing)\n"
           "      --demo-user NAME       demo account name (default demo)\n"
           "      --demo-password PW     demo account password (default demo123)\n"
           "      --pay-every SECONDS    simulated payment interval (default 20; 0 disables)\n"
           "\n"
           "  pim-merchantd add-account --db PATH --user NAME --password PW [--brand B] [--realname R]\n"
           "                            [--iterations N]\n"
           "  pim-merchantd pay --db PATH --user NAME --amount 88.00\n"
           "  pim-merchantd write-conf --conf PATH --domain URL [--user NAME --password PW] [--engine E]\n"
           "                           [--open H] [--close H] [--fetch S] [--broad S] [--volume N]\n"
           "                           [--rate N] [--pitch N] [--passphrase TEXT]\n"
           "      writes the desktop program's conf.ini afresh: the service's request paths under URL,\n"
           "      the account remembered (its password enciphered as the program stores it), business\n"
           "      hours, intervals, speech engine and voice\n";
}

} // namespace merchantd
