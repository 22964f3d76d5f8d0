// The day's books on a busy day: 1,000 bills (100 pages) of one day in a real pim-merchantd on
// loopback (in this process, on threads of its own). Prints how long the tally takes to read every
// page and how long the event loop's clock stalled meanwhile, then how long the workbook takes,
// and checks the workbook with openpyxl: the total row's figure and the bill rows' sum against the
// amounts put into the service.
// Usage: daybooks_bench [bills]

#include "app/dayexport.h"
#include "app/daytally.h"
#include "merchantd/credentials.h"
#include "merchantd/demo.h"
#include "merchantd/httpserver.h"
#include "merchantd/secrets.h"
#include "merchantd/service.h"
#include "merchantd/store.h"

#include "core/merchantapi.h"
#include "crypto/credentialkey.h"

#include <httplib.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <thread>

namespace {

// The one date every seeded bill carries, and the date the tally and the workbook are asked for.
const QDate busyDay(2026, 12, 10);

// Everything the in-process service needs, held together so the serving thread can refer to it.
// cents is the running fen sum of every seeded bill line, the figure both checks compare against.
struct Service
{
    merchantd::Store store;
    std::unique_ptr<merchantd::Service> service;
    std::unique_ptr<merchantd::HttpServer> http;
    std::thread thread;
    int port = 0;
    qint64 cents = 0;
};

// Opens the store and adds one merchant and one clerk account, then adds the requested number of
// bills for that account. Any store failure returns false, and main exits with 1.
bool seed(Service& s, const std::string& db, int bills)
{
    std::string error;
    if (!s.store.open(db, &error)) {
        std::fprintf(stderr, "store: %s\n", error.c_str());
        return false;
    }
    merchantd::Account account;
    s.store.addMerchant("Kelo鞋业", 0, account.merchantId);
    account.username = "bench";
    account.realname = "收银员";
    account.userType = "clerk";
    account.platform = "pim";
    account.passwordHash = merchantd::hashPassword("bench123", 1000);
    std::int64_t accountId = 0;
    if (!s.store.addAccount(account, accountId)) {
        return false;
    }
    merchantd::BillMaker maker(7);
    for (int i = 0; i < bills; ++i) {
        // Bills are 30 s apart from 09:00, so 1,000 bills end at 17:19:30. QTime::addSecs wraps at
        // midnight, so from bill 1800 on the times restart at 00:00 on the same date.
        const QDateTime at(busyDay, QTime(9, 0).addSecs(i * 30));
        merchantd::NewBill bill = maker.random(at);
        std::int64_t id = 0;
        if (!s.store.addPayment(accountId, bill, id)) {
            return false;
        }
        // Summed in integer fen over every line; this is the expected total.
        for (const merchantd::BillLine& line : bill.lines) {
            s.cents += line.amountCents;
        }
    }
    return true;
}

// Starts the service on a thread of its own. The lambda captures s by reference, so main stops the
// server and joins this thread before service goes out of scope.
void serve(Service& s, const QByteArray& key)
{
    merchantd::ServiceConfig config;
    config.key = key;
    s.service = std::make_unique<merchantd::Service>(s.store, config);
    merchantd::HttpOptions options;
    options.port = 0;
    options.threads = 1;
    s.http = std::make_unique<merchantd::HttpServer>(*s.service, options);
    // The port bind returns is the one that login and conf.ini use.
    s.port = s.http->bind();
    s.thread = std::thread([&s] { s.http->run(); });
}

// Returns an empty string when the request fails or the reply has no data.token; main treats that
// as a failed login.
std::string login(int port, const QByteArray& key)
{
    const std::string target =
        "/api/login?source=" + merchantd::encipherParameter(MerchantApi::loginSource, key) +
        "&username=" + merchantd::encipherParameter("bench", key) +
        "&password=" + merchantd::encipherParameter("bench123", key);
    httplib::Client client("127.0.0.1", port);
    const auto result = client.Get(target.c_str());
    if (!result) {
        return {};
    }
    return QJsonDocument::fromJson(QByteArray::fromStdString(result->body))
        .object()
        .value(QStringLiteral("data"))
        .toObject()
        .value(QStringLiteral("token"))
        .toString()
        .toStdString();
}

// openpyxl's reading of the workbook: bill rows, their sum in fen, the total row's cached figure.
QString readBack(const QString& path)
{
    // The rows after the header: the last row is taken as the total row, and the others count as
    // bills when their first cell is filled. For example, 1000 bills totalling 1234.56 print "1000
    // 123456 123456".
    const QString script = QStringLiteral(
        "import sys, openpyxl\n"
        "rows = list(openpyxl.load_workbook(sys.argv[1], data_only=True).active.iter_rows(min_row=2, "
        "values_only=True))\n"
        "bills = [r for r in rows[:-1] if r[0] is not None]\n"
        "print(len(bills), round(sum(r[1] for r in bills) * 100), round(rows[-1][1] * 100))\n");
    // Debian's interpreter, which has python3-openpyxl, before any other on the PATH.
    QString interpreter =
        QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (interpreter.isEmpty()) {
        interpreter = QStringLiteral("python3");
    }
    QProcess python;
    python.start(interpreter, {QStringLiteral("-c"), script, path});
    python.waitForFinished(60000);
    // Standard error is appended, so a Python failure cannot yield the three expected fields and
    // main reports DIFFERENT.
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed() +
           QString::fromUtf8(python.readAllStandardError()).trimmed();
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int bills = argc > 1 ? std::atoi(argv[1]) : 1000;
    QTemporaryDir dir;
    // conf.ini, written below under a relative name, lands in the temporary folder.
    QDir::setCurrent(dir.path());
    // The same key is given to the service and used to encipher the login parameters.
    const QByteArray key = credentialKey(QString::fromLatin1(MerchantApi::defaultPassphrase)).toLatin1();

    Service service;
    if (!seed(service, dir.filePath(QStringLiteral("merchant.db")).toStdString(), bills)) {
        std::fprintf(stderr, "could not seed the service\n");
        return 1;
    }
    serve(service, key);
    const std::string token = login(service.port, key);
    if (token.empty()) {
        std::fprintf(stderr, "could not log in\n");
        return 1;
    }
    {
        // Scoped so that the QSettings object is destroyed, writing conf.ini out, before the tally
        // starts.
        QSettings conf(QStringLiteral("conf.ini"), QSettings::IniFormat);
        conf.setValue(QStringLiteral("api/domain"), QStringLiteral("http://127.0.0.1:%1").arg(service.port));
        conf.setValue(QStringLiteral("api/query"), QStringLiteral("/api/query"));
    }

    // The window's clock: a label redrawn by a timer, as the main window's is; the longest gap
    // between its ticks beyond the interval is the stall.
    QLabel window;
    window.resize(400, 60);
    window.show();
    // The printed stall is the worst gap minus this interval: a worst gap of 37 ms reports 27 ms,
    // and if the clock never ticked it reports -10.
    constexpr int tickMs = 10;
    QElapsedTimer sinceTick;
    qint64 worstGap = 0;
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&] {
        worstGap = std::max(worstGap, sinceTick.restart());
        window.setText(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz")));
    });

    // The tally gets the session token through a function that returns the login's token.
    DayTally tally([&token] { return token; });
    QLabel tallyLabel;
    QObject::connect(&tally, &DayTally::changed, [&] { tallyLabel.setText(tally.text(busyDay)); });
    QElapsedTimer took;
    // Quits the event loop once the tally reports itself complete, which ends app.exec.
    QObject::connect(&tally, &DayTally::changed, &app, [&] {
        if (tally.complete()) {
            app.quit();
        }
    });
    // Deferred to the first pass of the event loop, so the stall clock, the stopwatch and the
    // tally all begin once the loop is running.
    QTimer::singleShot(0, [&] {
        sinceTick.start();
        clock.start(tickMs);
        took.start();
        tally.start(busyDay);
        tally.refresh();
    });
    // A guard: if the tally never completes, the loop ends after 60 s and main returns 1.
    QTimer::singleShot(60000, &app, &QApplication::quit);
    app.exec();
    const qint64 tallyMs = took.elapsed();
    clock.stop();

    std::printf("tally: %d bills over %d pages in %lld ms (target 3000 ms); clock stall at most %lld ms "
                "(target 50 ms)\n",
                tally.count(), tally.pagesRead(), static_cast<long long>(tallyMs),
                static_cast<long long>(worstGap - tickMs));
    std::printf("tally total %.2f, put in %.2f: %s\n", tally.total(),
                static_cast<double>(service.cents) / 100,
                tally.totalFen() == service.cents && tally.count() == bills ? "equal" : "DIFFERENT");

    const QString path = dir.filePath(DayExport::fileName(busyDay));
    took.restart();
    const DayExport::Result written = DayExport::write(path, busyDay, tally.bills());
    const qint64 exportMs = took.elapsed();
    std::printf("export: %s in %lld ms (target 5000 ms), %lld bytes\n", written.ok ? "written" : "FAILED",
                static_cast<long long>(exportMs), static_cast<long long>(QFileInfo(path).size()));
    const QStringList read = readBack(path).split(QLatin1Char(' '));
    const QString expected = QString::number(service.cents);
    // The sum of the bill rows and the total row must both equal the seeded fen, and the row count
    // must equal the requested number of bills.
    const bool same =
        read.size() == 3 && read[0] == QString::number(bills) && read[1] == expected && read[2] == expected;
    std::printf("openpyxl: %s -> %s\n", qPrintable(read.join(QLatin1Char(' '))),
                same ? "bills and total equal the amounts put in" : "DIFFERENT");

    // The server is stopped first, then the serving thread is joined, both before service is
    // destroyed.
    service.http->stop();
    service.thread.join();
    return tally.complete() && written.ok && same ? 0 : 1;
}
