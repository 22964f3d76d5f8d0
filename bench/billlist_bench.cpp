// Feeds the main window 100 pages of 10 bills (3 detail lines each): the first through onQuery,
// the rest through onMore, and prints the time per page at pages 1, 10, 50 and 100 (median of
// several runs), the total, and the resident memory after the last page against that of a bare
// QDialog process (this program run with --bare in a child process).
//
// Usage: billlist_bench [runs]      (QT_QPA_PLATFORM defaults to offscreen)

#include "app/manager.h"
#include "core/common.h"
#include "ui/tool.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int pages = 100;
constexpr int billsPerPage = 10;
constexpr int linesPerBill = 3;

// CPU time of this thread in ms: on a shared machine it tells the window's own cost better than
// the wall clock, which also counts the time other processes hold the cores.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct PageTime
{
    double wall;
    double cpu;
};

// Resident set size in KiB, from /proc.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

std::vector<BillInfo> page(int number)
{
    std::vector<BillInfo> bills;
    for (int i = 0; i < billsPerPage; ++i) {
        BillInfo bill;
        bill.id = number * billsPerPage + i + 1;
        bill.amount = 1280.0 + i;
        bill.broadItemNum = linesPerBill;
        bill.broadQuantity = 12;
        bill.broadClerkName = "张三";
        bill.createdTime = "2018-05-03 10:20:30";
        for (int l = 0; l < linesPerBill; ++l) {
            bill.broadTakePays.push_back({"K-0" + std::to_string(l), "黑", "42", 59.9, 2, 119.8});
        }
        bills.push_back(bill);
    }
    return bills;
}

// One run on a fresh window; returns the milliseconds of every page, layout and painting
// included.
std::vector<PageTime> run(std::unique_ptr<Tool>& tool)
{
    tool = std::make_unique<Tool>(nullptr);
    tool->show();
    QCoreApplication::processEvents();
    std::vector<PageTime> times;
    QElapsedTimer timer;
    for (int number = 0; number < pages; ++number) {
        std::vector<BillInfo> bills = page(number);
        timer.start();
        const double cpuStart = threadCpuMs();
        if (number == 0) {
            Q_EMIT Manager::instance()->onQuery(QStringLiteral("Kelo"), 1234.5, false, bills);
        } else {
            Q_EMIT Manager::instance()->onMore(QStringLiteral("Kelo"), 1234.5, number + 1 == pages, bills);
        }
        QCoreApplication::processEvents();
        times.push_back({double(timer.nsecsElapsed()) / 1e6, threadCpuMs() - cpuStart});
    }
    return times;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

long bareDialogKiB(const QString& program)
{
    QProcess child;
    child.start(program, {QStringLiteral("--bare")});
    if (!child.waitForFinished(30000)) {
        return -1;
    }
    return child.readAllStandardOutput().trimmed().toLong();
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.contains(QStringLiteral("--bare"))) {
        QDialog dialog;
        dialog.show();
        QCoreApplication::processEvents();
        std::printf("%ld\n", residentKiB());
        return 0;
    }
    const int runs = std::max(1, args.value(1, QStringLiteral("5")).toInt());
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    // The controller reads conf.ini from the working directory: keep it away from the user's.
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());

    const long bare = bareDialogKiB(QCoreApplication::applicationFilePath());
    std::unique_ptr<Tool> tool;
    std::vector<std::vector<PageTime>> all;
    long afterFirstRun = 0;
    for (int r = 0; r < runs; ++r) {
        all.push_back(run(tool));
        if (r == 0) {
            afterFirstRun = residentKiB();
        }
    }

    auto pageMedian = [&all](int number, double PageTime::*clock) {
        std::vector<double> values;
        for (const auto& times : all) {
            values.push_back(times[size_t(number - 1)].*clock);
        }
        return median(values);
    };
    auto totalMedian = [&all](double PageTime::*clock) {
        std::vector<double> totals;
        for (const auto& times : all) {
            double sum = 0;
            for (const PageTime& t : times) {
                sum += t.*clock;
            }
            totals.push_back(sum);
        }
        return median(totals);
    };

    std::printf("billlist_bench: %d pages x %d bills x %d lines, %d runs (median), wall / thread CPU\n",
                pages, billsPerPage, linesPerBill, runs);
    for (const int number : {1, 10, 50, 100}) {
        std::printf("  page %3d: %8.3f ms / %8.3f ms\n", number, pageMedian(number, &PageTime::wall),
                    pageMedian(number, &PageTime::cpu));
    }
    std::printf("  page 100 / page 1: %.2f / %.2f\n",
                pageMedian(100, &PageTime::wall) / pageMedian(1, &PageTime::wall),
                pageMedian(100, &PageTime::cpu) / pageMedian(1, &PageTime::cpu));
    std::printf("  total (1000 bills): %8.1f ms / %8.1f ms\n", totalMedian(&PageTime::wall),
                totalMedian(&PageTime::cpu));
    std::printf("  RSS bare QDialog process: %6.1f MB\n", bare / 1024.0);
    std::printf("  RSS after the last page:  %6.1f MB (growth %.1f MB)\n", afterFirstRun / 1024.0,
                (afterFirstRun - bare) / 1024.0);
    return 0;
}
