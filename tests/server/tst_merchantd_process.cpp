// The pim-merchantd program itself: its command line, admin subcommands, demo data, restart and
// stop on SIGTERM, driven as a child process on a free loopback port.

#include "merchantdfixture.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <signal.h>

#include <cstdio>

using testing::HttpReply;
using testing::ServerFixture;

namespace {

// Path of the service binary, taken from the PIM_MERCHANTD environment variable; it is empty when
// the variable is unset, which init() treats as a failure before any test runs.
QString program()
{
    return qEnvironmentVariable("PIM_MERCHANTD");
}

// The service as a child; its port is read from the line it prints.
class Child
{
public:
    // `launcher`: a command that ends by running the service in its own place (prlimit, say).
    explicit Child(const QStringList& args, const QStringList& launcher = {})
    {
        // With a launcher, the launcher's first word becomes the program and the rest of its words
        // come before the service path and the service's own arguments, e.g. {"prlimit",
        // "--nofile=1024:8192"} runs prlimit --nofile=1024:8192 <service> <args>.
        if (launcher.isEmpty())
            process_.start(program(), args);
        else
            process_.start(launcher.first(), launcher.mid(1) + QStringList{program()} + args);
        // If the process cannot start, port_ stays -1, so callers see port() <= 0 and fail their
        // check.
        if (!process_.waitForStarted())
            return;
        // Output is gathered across reads because the listening line may arrive split over several
        // chunks.
        QByteArray out;
        const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)\\n"));
        // Stops as soon as the listening line has appeared, when the process exits, or after 10
        // seconds with no new output, so a silent or crashed service cannot hang the test.
        while (process_.state() == QProcess::Running && !listening.match(QString::fromUtf8(out)).hasMatch()) {
            if (process_.waitForReadyRead(10000))
                out += process_.readAllStandardOutput();
            else
                break;
        }
        // Holds only what was read up to the listening line (plus anything in the same chunk);
        // tests print it on failure and search it for lines the service writes before it starts
        // listening.
        printed_ = QString::fromUtf8(out);
        const QRegularExpressionMatch m = listening.match(printed_);
        port_ = m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    // Kills a service still running when the test ends or fails early, so it cannot keep the port
    // or the database file busy for the next test.
    ~Child()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    int port() const { return port_; }
    qint64 pid() const { return process_.processId(); }
    QString printed() const { return printed_; }

    // Each request opens a fresh HTTP client to the loopback port and turns the response into the
    // fixture's HttpReply.
    HttpReply get(const std::string& target)
    {
        httplib::Client client("127.0.0.1", port_);
        return ServerFixture::toReply(client.Get(target.c_str()));
    }

    // SIGTERM, then the exit code (-1 when it did not end normally).
    int terminate()
    {
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        // Allows 15 seconds for shutdown; a timeout or a death by signal gives -1, and standard
        // error is then not collected.
        if (!process_.waitForFinished(15000) || process_.exitStatus() != QProcess::NormalExit)
            return -1;
        // Standard error is read only after the exit, so it holds the whole request log.
        stderr_ = QString::fromUtf8(process_.readAllStandardError());
        return process_.exitCode();
    }
    QString errorOutput() const { return stderr_; }

private:
    QProcess process_;
    int port_ = -1;
    QString printed_;
    QString stderr_;
};

// Runs a subcommand to its end: exit code and standard output.
int run(const QStringList& args, QString* out = nullptr)
{
    // Each call is a separate process, so subcommands here run beside any Child service on the
    // same database.
    QProcess p;
    p.start(program(), args);
    // Waits up to 30 seconds; a timeout or a crash returns -1 and leaves *out unchanged.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitCode();
}

} // namespace

class TestMerchantdProcess final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void adminCommandsThenServeAndRestart();
    void demoSeedsAWeekOfBills();
    void interruptedAddAccountWritesNothing();
    void badCommandLines_data();
    void badCommandLines();
    void secondServiceOnTheSameFileOrPortExits();
    void descriptorLimitIsRaisedForTheConnectionCap_data();
    void descriptorLimitIsRaisedForTheConnectionCap();
    void nothingMakesADatabaseUnlessAsked_data();
    void nothingMakesADatabaseUnlessAsked();
    void nonLatin1PasswordIsRefusedByAddAccount_data();
    void nonLatin1PasswordIsRefusedByAddAccount();
    void databaseTroubleStopsTheService_data();
    void databaseTroubleStopsTheService();
    void damagedDatabaseIsRefusedAtStart();

private:
    // Replaced in each init(), which deletes the previous test's directory and its database.
    std::unique_ptr<QTemporaryDir> dir_;
    QString db_;
};

// Runs before every test function, giving each one an empty directory and database path.
void TestMerchantdProcess::init()
{
    QVERIFY(!program().isEmpty());
    dir_ = std::make_unique<QTemporaryDir>();
    // The working directory moves into the temporary directory, so a database made under a default
    // relative name would land here, where badCommandLines looks for it.
    QVERIFY(QDir::setCurrent(dir_->path()));
    db_ = dir_->filePath(QStringLiteral("m.db"));
}

void TestMerchantdProcess::adminCommandsThenServeAndRestart()
{
    QString out;
    // 1000 hash iterations keep account creation fast in tests.
    QCOMPARE(run({"add-account", "--db", db_, "--user", "clerk", "--password", "pw123", "--brand", "测试鞋店",
                  "--iterations", "1000"},
                 &out),
             0);
    // Adding the same user again must fail with exit code 1 and a message containing "exists".
    QCOMPARE(run({"add-account", "--db", db_, "--user", "clerk", "--password", "other"}, &out), 1);
    QVERIFY(out.contains(QStringLiteral("exists")));
    // Paying to a user that does not exist fails with exit code 1.
    QCOMPARE(run({"pay", "--db", db_, "--user", "nobody", "--amount", "1.00"}, &out), 1);

    std::string token;
    int cursor = -1;
    {
        // Port 0 lets the system pick a free port; Child reads the real one back from the printed
        // line.
        Child service({"--listen", "127.0.0.1:0", "--db", db_});
        QVERIFY2(service.port() > 0, qPrintable(service.printed()));
        const HttpReply login = service.get(ServerFixture::loginTarget("clerk", "pw123"));
        QCOMPARE(login.code(), QStringLiteral("0"));
        token = login.data().value(QStringLiteral("token")).toString().toStdString();
        cursor = login.data().value(QStringLiteral("serviceId")).toInt();
        // A new account with no payments yet starts its feed cursor at 0.
        QCOMPARE(cursor, 0);

        // A payment added by the subcommand while the service runs shows at the next poll.
        QCOMPARE(run({"pay", "--db", db_, "--user", "clerk", "--amount", "88.00"}), 0);
        const HttpReply feed = service.get("/api/broad?token=" + token + "&serviceId=0");
        const QJsonArray list = feed.data().value(QStringLiteral("data")).toArray();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.at(0).toObject().value(QStringLiteral("amount")).toDouble(), 88.0);
        QCOMPARE(list.at(0).toObject().value(QStringLiteral("balance")).toDouble(), 88.0);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(list.at(0).toObject().value(QStringLiteral("createdTime")).toString())
                    .hasMatch());
        // The cursor after this poll marks the payment as seen; the restarted service is asked
        // from here below.
        cursor = feed.data().value(QStringLiteral("serviceId")).toInt();

        QCOMPARE(service.terminate(), 0);
        // The log must name the request and its result but never contain the session token.
        QVERIFY(service.errorOutput().contains(QStringLiteral("GET /api/broad 200 code=0")));
        QVERIFY(!service.errorOutput().contains(QString::fromStdString(token)));
    }
    // Restarted, the service still knows the session and the payment.
    Child again({"--listen=127.0.0.1:0", "--db", db_, "--quiet"});
    QVERIFY(again.port() > 0);
    const HttpReply feed = again.get("/api/broad?token=" + token + "&serviceId=0");
    QCOMPARE(feed.code(), QStringLiteral("0"));
    QCOMPARE(feed.data().value(QStringLiteral("data")).toArray().size(), 1);
    // Polling from the saved cursor returns nothing, so the payment is not delivered again after
    // the restart.
    QCOMPARE(again.get("/api/broad?token=" + token + "&serviceId=" + std::to_string(cursor))
                 .data()
                 .value(QStringLiteral("data"))
                 .toArray()
                 .size(),
             0);
    QCOMPARE(again.terminate(), 0);
}

// Ctrl-C during the slow password hash stops add-account before it writes the account.
void TestMerchantdProcess::interruptedAddAccountWritesNothing()
{
    QProcess add;
    // Ten million iterations make the hash slow enough to interrupt while it is still running.
    add.start(program(), {"add-account", "--db", db_, "--user", "bob", "--password", "pw123", "--iterations",
                          "10000000"});
    QVERIFY(add.waitForStarted());
    // The database file is made before the hash starts.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(db_) || add.state() == QProcess::NotRunning, 10000);
    QCOMPARE(add.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(add.processId()), SIGINT);
    QVERIFY(add.waitForFinished(10000));
    // The interrupted process must die by the signal instead of exiting normally.
    QCOMPARE(add.exitStatus(), QProcess::CrashExit);
    QVERIFY(!add.readAllStandardOutput().contains("added"));
    QString out;
    // Adding the same user again succeeds, which shows the interrupted run left no account behind
    // (otherwise this would exit 1 with "exists").
    QCOMPARE(run({"add-account", "--db", db_, "--user", "bob", "--password", "pw123", "--iterations", "1000"},
                 &out),
             0);
}

void TestMerchantdProcess::demoSeedsAWeekOfBills()
{
    Child service({"--listen", "127.0.0.1:0", "--db", db_, "--demo", "--pay-every", "0", "--quiet"});
    QVERIFY2(service.port() > 0, qPrintable(service.printed()));
    QVERIFY(service.printed().contains(QStringLiteral("demo account: user demo, password demo123")));
    const HttpReply login = service.get(ServerFixture::loginTarget("demo", "demo123"));
    QCOMPARE(login.code(), QStringLiteral("0"));
    const std::string token = login.data().value(QStringLiteral("token")).toString().toStdString();
    // The demo login returns a cursor above 0, so seeded history is never delivered as new
    // payments.
    QVERIFY(login.data().value(QStringLiteral("serviceId")).toInt() > 0); // history is not announced
    int bills = 0;
    // Only the six previous whole days are checked, because how many bills today has depends on
    // the current time.
    for (int back = 1; back <= 6; ++back) { // whole past days; today depends on the hour
        const std::string day =
            QDate::currentDate().addDays(-back).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
        const HttpReply query =
            service.get("/api/query?token=" + token + "&startTime=" + day + "%2000:00:00&endTime=" + day +
                        "%2023:59:59&pageNo=1&pageSize=100");
        QCOMPARE(query.code(), QStringLiteral("0"));
        QCOMPARE(query.data().value(QStringLiteral("brand")).toString(), QStringLiteral("Kelo鞋业"));
        const QJsonArray content =
            query.data().value(QStringLiteral("page")).toObject().value(QStringLiteral("content")).toArray();
        QVERIFY(!content.isEmpty());
        QVERIFY(!content.at(0).toObject().value(QStringLiteral("broadTakePays")).toArray().isEmpty());
        bills += content.size();
    }
    // Six days at eight or more bills each gives at least 48.
    QVERIFY(bills >= 6 * 8);
    QCOMPARE(service.terminate(), 0);

    // Started again on the same file, the account keeps its password, whatever is asked now.
    Child again({"--listen", "127.0.0.1:0", "--db", db_, "--demo", "--demo-password", "other999",
                 "--pay-every", "0", "--quiet"});
    QVERIFY2(again.port() > 0, qPrintable(again.printed()));
    QVERIFY2(again.printed().contains(QStringLiteral("demo account: user demo, password unchanged")),
             qPrintable(again.printed()));
    // The requested new password must not appear in the output either.
    QVERIFY(!again.printed().contains(QStringLiteral("other999")));
    QCOMPARE(again.get(ServerFixture::loginTarget("demo", "demo123")).code(), QStringLiteral("0"));
    QCOMPARE(again.terminate(), 0);
}

void TestMerchantdProcess::badCommandLines_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown option") << QStringList{"--frobnicate"};
    QTest::newRow("listen without port") << QStringList{"--listen", "127.0.0.1"};
    QTest::newRow("listen port too big") << QStringList{"--listen", "127.0.0.1:70000"};
    QTest::newRow("option twice") << QStringList{"--db", "a.db", "--db", "b.db"};
    QTest::newRow("missing value") << QStringList{"--db"};
    QTest::newRow("pay without amount") << QStringList{"pay", "--user", "x"};
    QTest::newRow("pay with three decimals") << QStringList{"pay", "--user", "x", "--amount", "1.005"};
    QTest::newRow("pay with negative amount") << QStringList{"pay", "--user", "x", "--amount", "-5"};
    QTest::newRow("add-account without password") << QStringList{"add-account", "--user", "x"};
    QTest::newRow("serve option to pay") << QStringList{"pay", "--user", "x", "--amount", "1", "--demo"};
}

void TestMerchantdProcess::badCommandLines()
{
    QFETCH(QStringList, args);
    QString out;
    // Each bad command line exits with code 2 and names the program in its message.
    QCOMPARE(run(args, &out), 2);
    QVERIFY(out.contains(QStringLiteral("pim-merchantd")));
    // Checks the working directory, which init() set to the test's own temporary directory.
    QVERIFY(!QFile::exists(QStringLiteral("pim-merchantd.db"))); // nothing was created
}

void TestMerchantdProcess::secondServiceOnTheSameFileOrPortExits()
{
    QCOMPARE(
        run({"add-account", "--db", db_, "--user", "clerk", "--password", "pw123", "--iterations", "1000"}),
        0);
    Child first({"--listen", "127.0.0.1:0", "--db", db_});
    QVERIFY(first.port() > 0);
    QString out;
    // A second service on a database already in use by a running service exits 1.
    QCOMPARE(run({"--listen", "127.0.0.1:0", "--db", db_}, &out), 1);
    QVERIFY2(out.contains(QStringLiteral("is in use by another pim-merchantd")), qPrintable(out));
    const QString other = dir_->filePath(QStringLiteral("other.db"));
    // A service on a fresh database with --create but on the first service's port fails only
    // because the address is taken.
    QCOMPARE(
        run({"--listen", QStringLiteral("127.0.0.1:%1").arg(first.port()), "--db", other, "--create"}, &out),
        1);
    QVERIFY2(out.contains(QStringLiteral("address in use")), qPrintable(out));
    // The admin commands still work beside the running service, and the first one still answers.
    QCOMPARE(run({"pay", "--db", db_, "--user", "clerk", "--amount", "1.00"}), 0);
    QCOMPARE(first.get(ServerFixture::loginTarget("clerk", "pw123")).code(), QStringLiteral("0"));
    QCOMPARE(first.terminate(), 0);
}

// The soft "open files" limit of the running service, from /proc.
long softDescriptorLimit(qint64 pid)
{
    // Linux-only: the per-process limits file lists each resource's soft and hard values.
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return -1;
    // The row reads "Max open files <soft> <hard> files"; the first number captured is the soft
    // limit.
    const QRegularExpression line(QStringLiteral("^Max open files\\s+(\\d+)"),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(limits.readAll()));
    return m.hasMatch() ? m.captured(1).toLong() : -1;
}

void TestMerchantdProcess::descriptorLimitIsRaisedForTheConnectionCap_data()
{
    QTest::addColumn<QString>("limit"); // soft:hard, as prlimit takes it
    QTest::addColumn<long>("raisedTo");
    QTest::addColumn<bool>("warned");
    // 2,048 connections and the service's own descriptors.
    QTest::newRow("room under the hard limit") << "1024:8192" << 2304L << false;
    // The hard limit 1500 is below 2304, so the soft limit can only reach 1500 and a warning is
    // logged.
    QTest::newRow("hard limit too low") << "1024:1500" << 1500L << true;
    // A soft limit of 4096 already covers 2304 and is left as it is.
    QTest::newRow("already enough") << "4096:8192" << 4096L << false;
}

void TestMerchantdProcess::descriptorLimitIsRaisedForTheConnectionCap()
{
    QFETCH(QString, limit);
    QFETCH(long, raisedTo);
    QFETCH(bool, warned);
    QCOMPARE(
        run({"add-account", "--db", db_, "--user", "clerk", "--password", "pw123", "--iterations", "1000"}),
        0);
    // prlimit replaces itself with the service, so the pid read below is the service's own.
    Child service({"--listen", "127.0.0.1:0", "--db", db_}, {"prlimit", "--nofile=" + limit});
    QVERIFY2(service.port() > 0, qPrintable(service.printed()));
    QCOMPARE(softDescriptorLimit(service.pid()), raisedTo);
    QCOMPARE(service.terminate(), 0);
    QCOMPARE(service.errorOutput().contains(QStringLiteral("open-file limit")), warned);
}

void TestMerchantdProcess::nothingMakesADatabaseUnlessAsked_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("serve") << QStringList{"--listen", "127.0.0.1:0", "--db", "{DB}"};
    QTest::newRow("serve quietly") << QStringList{"--listen", "127.0.0.1:0", "--db", "{DB}", "--quiet"};
    QTest::newRow("pay") << QStringList{"pay", "--db", "{DB}", "--user", "clerk", "--amount", "5"};
}

void TestMerchantdProcess::nothingMakesADatabaseUnlessAsked()
{
    QFETCH(QStringList, args);
    // The database path is only known after init(), so the rows carry a placeholder that is filled
    // in here.
    args.replaceInStrings(QStringLiteral("{DB}"), db_);
    QString out;
    // Serving and paying both refuse a missing database with exit code 1 and point to --create.
    QCOMPARE(run(args, &out), 1);
    QVERIFY2(out.contains(QStringLiteral("--create")), qPrintable(out));
    QVERIFY(!QFile::exists(db_));
    // Asked for, it is made.
    Child created({"--listen", "127.0.0.1:0", "--db", db_, "--create", "--quiet"});
    QVERIFY(created.port() > 0);
    QVERIFY(QFile::exists(db_));
    QCOMPARE(created.terminate(), 0);
}

void TestMerchantdProcess::nonLatin1PasswordIsRefusedByAddAccount_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("chinese") << QStringLiteral("收银密码") << false;
    QTest::newRow("ascii with one CJK character") << QStringLiteral("pass漢") << false;
    QTest::newRow("latin-1 accents") << QStringLiteral("café-ÿ") << true;
}

void TestMerchantdProcess::nonLatin1PasswordIsRefusedByAddAccount()
{
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    QString out;
    QCOMPARE(
        run({"add-account", "--db", db_, "--user", "clerk", "--password", password, "--iterations", "1000"},
            &out),
        accepted ? 0 : 1);
    if (!accepted) {
        QVERIFY2(out.contains(QStringLiteral("密码只能包含英文字母、数字和符号")), qPrintable(out));
        // The password is checked before the database is opened, so no file appears.
        QVERIFY(!QFile::exists(db_)); // refused before the database was touched
        return;
    }
    // The account takes exactly the Latin-1 bytes the desktop program enciphers.
    Child service({"--listen", "127.0.0.1:0", "--db", db_, "--quiet"});
    // The login sends the password's Latin-1 bytes, e.g. café-ÿ with é and ÿ as single bytes.
    QCOMPARE(service.get(ServerFixture::loginTarget("clerk", password.toLatin1().toStdString())).code(),
             QStringLiteral("0"));
    // The same password with each accented character replaced by '?' is rejected with code 1005.
    QCOMPARE(service.get(ServerFixture::loginTarget("clerk", "caf?-?")).code(), QStringLiteral("1005"));
}

void TestMerchantdProcess::databaseTroubleStopsTheService_data()
{
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<QString>("logged");
    QTest::newRow("deleted") << QStringLiteral("delete") << QStringLiteral("was deleted");
    QTest::newRow("replaced") << QStringLiteral("replace") << QStringLiteral("was replaced");
    QTest::newRow("made read-only") << QStringLiteral("read-only") << QStringLiteral("is read-only");
}

void TestMerchantdProcess::databaseTroubleStopsTheService()
{
    QFETCH(QString, trouble);
    QFETCH(QString, logged);
    QCOMPARE(
        run({"add-account", "--db", db_, "--user", "clerk", "--password", "pw123", "--iterations", "1000"}),
        0);
    QProcess service;
    service.start(program(), {"--listen", "127.0.0.1:0", "--db", db_});
    // The first output is taken to mean the service is up before its database is disturbed.
    QVERIFY(service.waitForReadyRead(10000));
    if (trouble == QStringLiteral("delete")) {
        QVERIFY(QFile::remove(db_));
    } else if (trouble == QStringLiteral("replace")) {
        const QString copy = db_ + QStringLiteral(".new");
        QVERIFY(QFile::copy(db_, copy));
        // rename puts a copy of the file in place of the original under the same name, so the path
        // now names a different file.
        QVERIFY(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(db_).constData()) == 0);
    } else {
        // Only read permissions are kept, taking away write access from everyone.
        QVERIFY(QFile::setPermissions(db_, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    // The service must notice the change by itself and stop within 15 seconds, with exit code 1.
    QVERIFY(service.waitForFinished(15000));
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), 1);
    const QString err = QString::fromUtf8(service.readAllStandardError());
    QVERIFY2(err.contains(logged), qPrintable(err));
}

void TestMerchantdProcess::damagedDatabaseIsRefusedAtStart()
{
    QCOMPARE(
        run({"add-account", "--db", db_, "--user", "clerk", "--password", "pw123", "--iterations", "1000"}),
        0);
    // Sixty payments make the file large enough that the page being overwritten lies inside it.
    for (int i = 0; i < 60; ++i)
        QCOMPARE(run({"pay", "--db", db_, "--user", "clerk", "--amount", "1.00"}), 0);
    // Scribble over the cell pointers of the payments table's page (the fifth: the schema is made in
    // a fixed order); the file header stays intact, so only a check of the pages can notice.
    QFile file(db_);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    QVERIFY(size >= 4 * 4096);
    // 4 * 4096 is where the fifth 4096-byte page starts; the 8 bytes at its start are left, and
    // 2000 bytes of 0x5a are written after them.
    QVERIFY(file.seek(4 * 4096 + 8));
    QVERIFY(file.write(QByteArray(2000, '\x5a')) == 2000);
    file.close();
    QString out;
    // Starting on the damaged file must fail with exit code 1 and a message saying it is damaged
    // or malformed.
    QCOMPARE(run({"--listen", "127.0.0.1:0", "--db", db_}, &out), 1);
    QVERIFY2(out.contains(QStringLiteral("damaged")) || out.contains(QStringLiteral("malformed")),
             qPrintable(out));
}

// Runs the test class with a core application only, without a GUI.
QTEST_GUILESS_MAIN(TestMerchantdProcess)
#include "tst_merchantd_process.moc"
