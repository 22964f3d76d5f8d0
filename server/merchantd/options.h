#pragma once

// The command line of pim-merchantd: the service itself, or one admin subcommand.

#include <cstdint>
#include <string>
#include <vector>

namespace merchantd {

extern const char kPassphraseEnv[];

enum class Command
{
    Serve,
    AddAccount,
    Pay,
    WriteConf,
    Help
};

struct Options
{
    Command command = Command::Serve;
    std::string db = "pim-merchantd.db";
    std::string passphrase; // from --passphrase, else the environment, else the default
    // serve
    std::string host = "127.0.0.1";
    int port = 8765;
    std::int64_t tokenTtlSeconds = 12 * 3600;
    int threads = 0; // I/O threads; 0: one per core
    bool quiet = false;
    bool demo = false;
    bool create = false;  // make a new database when the file is missing (--demo does too)
    std::string certFile; // PEM; with keyFile: serve HTTPS only
    std::string keyFile;
    std::string demoUser = "demo";
    std::string demoPassword = "demo123";
    int payEverySeconds = 20;
    // add-account, pay
    std::string user;
    std::string password;
    std::string brand;
    std::string realname;
    int iterations = 0; // 0: the default hash cost
    std::int64_t amountCents = 0;
    // write-conf: the desktop program's conf.ini (unset numbers are left out of the file)
    std::string conf;
    std::string domain;
    std::string engine;
    int openHour = -1;
    int closeHour = -1;
    int fetchSeconds = 0;
    int broadSeconds = 0;
    int volume = -1;
    int rate = -1;
    int pitch = -1;
};

// `args` without the program name. False with a reason on any unknown, repeated or bad option.
bool parseOptions(const std::vector<std::string>& args, const char* passphraseFromEnv, Options& out,
                  std::string& error);
bool parseListen(const std::string& text, std::string& host, int& port);
// "88", "88.5", "88.00": positive, at most two decimals, at most 10 000 000.00.
bool parseAmount(const std::string& text, std::int64_t& cents);
std::string usage();

} // namespace merchantd
