#pragma once

#include "core/common.h"
#include "ui/draggable.h"

#include <QMainWindow>
#include <QString>

#include <memory>
#include <vector>

class ExportFlow;
class QDate;
class QDateTime;
class QLabel;
class QTimer;

namespace Ui {
class Tool;
}

// The main window: clock, brand and balance, the chosen day's bills ten at a time, and the
// log-out, settings, hide and quit buttons. It reacts to the controller's signals and calls its
// operations; it never talks to another window.
class Tool final : public Draggable<QMainWindow>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tool)

public:
    explicit Tool(QWidget* parent = nullptr);
    ~Tool() override;

private:
    void connectButtons();
    void connectController();
    void logout();
    void putAway();
    void clearAndHide();
    void fitToScreen();
    void setHeightLoss(int loss);
    void changeDate(const QDate& day);
    void confirmQuit();
    void tick();
    void setHeader(const QString& brand, double balance);
    void firstPage(const QString& brand, double balance, bool lastPage, std::vector<BillInfo>& bills);
    void nextPage(const QString& brand, double balance, bool lastPage, std::vector<BillInfo>& bills);
    void expand(int id, bool restore);
    void followControllerDay();
    void buildAlarmStrip();
    void showAlarm(const QDateTime& since);
    void connectTally();
    void showTally();
    void showHours(bool open, const QString& notice);

    std::unique_ptr<Ui::Tool> ui;
    QTimer* clock = nullptr;
    // How much lower than designed the window is, to fit a low screen.
    int heightLoss = 0;
    // The red strip under the title while the payment feed is down.
    QLabel* alarmStrip = nullptr;
    // "导出" and Ctrl+E: the day shown as a workbook.
    ExportFlow* exporter = nullptr;
    // In its place outside the opening hours: "休息中 · 营业时间 09:00–19:00".
    QLabel* hoursStrip = nullptr;
};
