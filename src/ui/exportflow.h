#pragma once

#include <QDate>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <functional>

class DayTally;
class QWidget;

// The main window's "导出" (and Ctrl+E): asks where to save the day shown, waits with a progress
// dialog while the tally still reads pages, then writes the workbook (app/dayexport) and says
// where it went, or why it could not.
class ExportFlow final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExportFlow)

public:
    explicit ExportFlow(QWidget* window);
    ~ExportFlow() override;

    void run(QDate day);
    bool running() const { return !waitingPath.isEmpty(); }
    // The progress dialog while pages are read; null when nothing waits.
    QProgressDialog* progressDialog() const { return progress; }

    // Seams for the two modal questions a test cannot answer: where to save (the save dialog by
    // default; empty for a cancel) and the failure message (a warning box by default).
    using AskPath = std::function<QString(const QString& suggested)>;
    using Warn = std::function<void(const QString& text)>;
    void setAskPath(AskPath ask);
    void setWarn(Warn warn);

    // The save dialog's first answer: "收款明细-YYYY-MM-DD.xlsx" in the documents folder (the home
    // folder when there is none).
    static QString suggestedPath(QDate day);

Q_SIGNALS:
    // The workbook was written to `path`.
    void exported(const QString& path);

private:
    void tallyChanged();
    void save(const DayTally* tally, const QString& path);
    void finishWaiting();
    void fail(const QString& text);

    QWidget* window;
    AskPath askPath;
    Warn warn;
    QPointer<QProgressDialog> progress;
    QList<QMetaObject::Connection> watching;
    QDate waitingDay;
    QString waitingPath;
};
