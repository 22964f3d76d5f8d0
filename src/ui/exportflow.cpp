/*
 * Runs one export of a day's bills at a time, with running() true while waitingPath is set. run
 * asks for a path, appends .xlsx when it is missing, and writes at once if the day's tally is
 * complete. Otherwise it records the day and path, opens a progress dialog and listens to the
 * changed signal of the today and shown tallies. tallyChanged then saves once the tally completes,
 * fails once the day has no tally, or updates the counts. finishWaiting drops the connections,
 * clears the waiting state and closes the dialog.
 */
#include "ui/exportflow.h"

#include "app/dayexport.h"
#include "app/daytally.h"
#include "app/manager.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStandardPaths>

#include <utility>

ExportFlow::ExportFlow(QWidget* parent) : QObject(parent), window(parent)
{
    // The default seams parent their modal dialogs to window; tests replace them through
    // setAskPath and setWarn.
    askPath = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(window, QStringLiteral("导出收款明细"), suggested,
                                            QStringLiteral("Excel 工作簿 (*.xlsx)"));
    };
    warn = [this](const QString& text) { QMessageBox::warning(window, QStringLiteral("导出失败"), text); };
}

void ExportFlow::setAskPath(AskPath ask)
{
    askPath = std::move(ask);
}

void ExportFlow::setWarn(Warn w)
{
    warn = std::move(w);
}

void ExportFlow::fail(const QString& text)
{
    qWarning().noquote() << "export failed:" << text;
    warn(text);
}

ExportFlow::~ExportFlow() = default;

QString ExportFlow::suggestedPath(QDate day)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QDir::homePath();
    }
    return QDir(folder).filePath(DayExport::fileName(day));
}

void ExportFlow::run(QDate day)
{
    // Does nothing while another export waits, or when Manager has no tally for the day.
    if (running() || !Manager::instance()->tallyOf(day)) {
        return;
    }
    QString path = askPath(suggestedPath(day));
    if (path.isEmpty()) {
        return;
    }
    if (!path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) {
        path += QLatin1String(".xlsx");
    }
    // The dialog may have taken long enough for the day to change under it.
    DayTally* tally = Manager::instance()->tallyOf(day);
    if (tally && tally->complete()) {
        save(tally, path);
        return;
    }
    // A day whose first page never came (the list's query failed) would otherwise wait forever.
    if (tally) {
        tally->refresh();
    }
    waitingDay = day;
    waitingPath = path;
    progress =
        new QProgressDialog(QStringLiteral("正在读取这一天的账单…"), QStringLiteral("取消"), 0, 0, window);
    progress->setWindowTitle(QStringLiteral("导出收款明细"));
    progress->setAttribute(Qt::WA_DeleteOnClose);
    progress->setMinimumDuration(0);
    connect(progress, &QProgressDialog::canceled, this, [this] { finishWaiting(); });
    Manager* manager = Manager::instance();
    for (const DayTally* each : {manager->todayTally(), manager->shownTally()}) {
        watching << connect(each, &DayTally::changed, this, [this] { tallyChanged(); });
    }
    // One check at once, since the tally may have finished or gone before any changed signal; the
    // show below is guarded by the QPointer.
    tallyChanged();
    if (progress) {
        progress->show();
    }
}

void ExportFlow::tallyChanged()
{
    if (!running()) {
        return;
    }
    const DayTally* tally = Manager::instance()->tallyOf(waitingDay);
    if (!tally) {
        finishWaiting();
        fail(QStringLiteral("这一天的账单读取已停止(换了日期或已退出登录),未导出。"));
        return;
    }
    if (tally->complete()) {
        // Copied first because finishWaiting clears waitingPath.
        const QString path = waitingPath;
        finishWaiting();
        save(tally, path);
        return;
    }
    if (progress) {
        progress->setLabelText(QStringLiteral("正在读取这一天的账单… 已读 %1 页,%2 笔")
                                   .arg(tally->pagesRead())
                                   .arg(tally->count()));
    }
}

void ExportFlow::save(const DayTally* tally, const QString& path)
{
    const DayExport::Result result = DayExport::write(path, tally->day(), tally->bills());
    if (!result.ok) {
        fail(result.error);
        return;
    }
    qInfo().noquote() << "exported" << tally->count() << "bills of" << tally->day().toString(Qt::ISODate)
                      << "to" << path;
    Q_EMIT exported(path);
}

void ExportFlow::finishWaiting()
{
    for (const QMetaObject::Connection& each : std::as_const(watching)) {
        disconnect(each);
    }
    watching.clear();
    waitingPath.clear();
    // An empty path and a null date make running() false again, so a later run can start.
    waitingDay = QDate();
    if (progress) {
        progress->close();
    }
}
