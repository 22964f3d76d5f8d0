// The pim-merchantd program itself: its command line, admin subcommands, demo data, restart and
// stop on SIGTERM, driven as a child process on a free loopback port.

#include "merchantdfixture.h"

#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <signal.h>

using testing::HttpReply;
using testing::ServerFixture;

namespace {

QString program()
{
    return qEnvironmentVariable("PIM_MERCHANTD");
}

// The service as a child; its port is read from the line it prints.
class Child
{
public:
    explicit Child(const QStringList& args)
    {
        process_.start(program(), args);
        if (!process_.waitForStarted())
            return;
        QByteArray out;
        const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)\\n"));
        while (process_.state() == QProcess::Running && !listening.match(QString::fromUtf8(out)).hasMatch()) {
            if (process_.waitForReadyRead(10000))
                out += process_.readAllStandardOutput();
            else
                break;
        }
        printed_ = QString::fromUtf8(out);
        const QRegularExpressionMatch m = listening.match(printed_);
        port_ = m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    ~Child()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    int port() const { return port_; }
    QString printed() const { return printed_; }

    HttpReply get(const std::string& target)
    {
        httplib::Client client("127.0.0.1", port_);
        return ServerFixture::toReply(client.Get(target.c_str()));
    }

    // SIGTERM, then the exit code (-1 when it did not end normally).
    int terminate()
    {
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(15000) || process_.exitStatus() != QProcess::NormalExit)
            return -1;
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
    QProcess p;
    p.start(program(), args);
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
    void badCommandLines_data();
    void badCommandLines();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString db_;
};

void TestMerchantdProcess::init()
{
    QVERIFY(!program().isEmpty());
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(dir_->path()));
    db_ = dir_->filePath(QStringLiteral("m.db"));
}

void TestMerchantdProcess::adminCommandsThenServeAndRestart()
{
    QString out;
    QCOMPARE(run({"add-account", "--db", db_, "--user", "clerk", "--password", "pw123", "--brand", "测试鞋店",
                  "--iterations", "1000"},
                 &out),
             0);
    QCOMPARE(run({"add-account", "--db", db_, "--user", "clerk", "--password", "other"}, &out), 1);
    QVERIFY(out.contains(QStringLiteral("exists")));
    QCOMPARE(run({"pay", "--db", db_, "--user", "nobody", "--amount", "1.00"}, &out), 1);

    std::string token;
    int cursor = -1;
    {
        Child service({"--listen", "127.0.0.1:0", "--db", db_});
        QVERIFY2(service.port() > 0, qPrintable(service.printed()));
        const HttpReply login = service.get(ServerFixture::loginTarget("clerk", "pw123"));
        QCOMPARE(login.code(), QStringLiteral("0"));
        token = login.data().value(QStringLiteral("token")).toString().toStdString();
        cursor = login.data().value(QStringLiteral("serviceId")).toInt();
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
        cursor = feed.data().value(QStringLiteral("serviceId")).toInt();

        QCOMPARE(service.terminate(), 0);
        QVERIFY(service.errorOutput().contains(QStringLiteral("GET /api/broad 200 code=0")));
        QVERIFY(!service.errorOutput().contains(QString::fromStdString(token)));
    }
    // Restarted, the service still knows the session and the payment.
    Child again({"--listen=127.0.0.1:0", "--db", db_, "--quiet"});
    QVERIFY(again.port() > 0);
    const HttpReply feed = again.get("/api/broad?token=" + token + "&serviceId=0");
    QCOMPARE(feed.code(), QStringLiteral("0"));
    QCOMPARE(feed.data().value(QStringLiteral("data")).toArray().size(), 1);
    QCOMPARE(again.get("/api/broad?token=" + token + "&serviceId=" + std::to_string(cursor))
                 .data()
                 .value(QStringLiteral("data"))
                 .toArray()
                 .size(),
             0);
    QCOMPARE(again.terminate(), 0);
}

void TestMerchantdProcess::demoSeedsAWeekOfBills()
{
    Child service({"--listen", "127.0.0.1:0", "--db", db_, "--demo", "--pay-every", "0", "--quiet"});
    QVERIFY2(service.port() > 0, qPrintable(service.printed()));
    QVERIFY(service.printed().contains(QStringLiteral("demo account: user demo, password demo123")));
    const HttpReply login = service.get(ServerFixture::loginTarget("demo", "demo123"));
    QCOMPARE(login.code(), QStringLiteral("0"));
    const std::string token = login.data().value(QStringLiteral("token")).toString().toStdString();
    QVERIFY(login.data().value(QStringLiteral("serviceId")).toInt() > 0); // history is not announced
    int bills = 0;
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
    QVERIFY(bills >= 6 * 8);
    QCOMPARE(service.terminate(), 0);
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
    QCOMPARE(run(args, &out), 2);
    QVERIFY(out.contains(QStringLiteral("pim-merchantd")));
    QVERIFY(!QFile::exists(QStringLiteral("pim-merchantd.db"))); // nothing was created
}

QTEST_GUILESS_MAIN(TestMerchantdProcess)
#include "tst_merchantd_process.moc"
