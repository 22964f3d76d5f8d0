#pragma once

// Shared set-up of the window tests: a throwaway conf.ini in a temporary working directory,
// pointed at a scripted server, and a few helpers to build bills and find widgets.

#include "core/common.h"
#include "core/config.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMap>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <vector>

class TempConfig
{
public:
    explicit TempConfig(const QMap<QString, QString>& values)
    {
        previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            Config::set(it.key(), it.value());
        }
    }
    ~TempConfig() { QDir::setCurrent(previous); }
    TempConfig(const TempConfig&) = delete;
    TempConfig& operator=(const TempConfig&) = delete;

    bool isValid() const { return dir.isValid(); }

private:
    QTemporaryDir dir;
    QString previous;
};

// The keys every window test needs: the server, silent speech, timers that never fire and a shop
// open all day, so that a test holds at any hour.
inline QMap<QString, QString> testSettings(const QString& domain)
{
    return {{QStringLiteral("api/domain"), domain},
            {QStringLiteral("api/login"), QStringLiteral("/api/login")},
            {QStringLiteral("api/query"), QStringLiteral("/api/query")},
            {QStringLiteral("api/broad"), QStringLiteral("/api/broad")},
            {QStringLiteral("api/out"), QStringLiteral("/api/out")},
            {QStringLiteral("base/fetch"), QStringLiteral("3600")},
            {QStringLiteral("base/broad"), QStringLiteral("3600")},
            {QStringLiteral("base/engine"), QStringLiteral("recording")},
            {QStringLiteral("base/open"), QStringLiteral("0")},
            {QStringLiteral("base/close"), QStringLiteral("23")},
            {QStringLiteral("user/remember"), QStringLiteral("0")}};
}

inline TakePayInfo detailLine(const char* artNo, double price, int quantity, double amount)
{
    TakePayInfo line;
    line.artNo = artNo;
    line.color = "黑";
    line.size = "42";
    line.price = price;
    line.quantity = quantity;
    line.amount = amount;
    return line;
}

inline BillInfo makeBill(int id, double amount = 100.0, int lines = 0)
{
    BillInfo bill;
    bill.id = id;
    bill.amount = amount;
    bill.broadItemNum = lines;
    bill.broadQuantity = 2 * lines;
    bill.broadClerkName = "李四";
    bill.createdTime = "2018-05-03 10:20:30";
    for (int i = 0; i < lines; ++i) {
        bill.broadTakePays.push_back(detailLine("A100", 10.0 + i, 2, 20.0 + i));
    }
    return bill;
}

inline std::vector<BillInfo> makeBills(int firstId, int count, int lines = 0)
{
    std::vector<BillInfo> bills;
    for (int i = 0; i < count; ++i) {
        bills.push_back(makeBill(firstId + i, 10.0 * (i + 1), lines));
    }
    return bills;
}

template<class T> T* child(const QWidget* window, const char* name)
{
    return window->findChild<T*>(QString::fromLatin1(name));
}

// Clicks the named button of the next modal dialog once it runs.
inline void answerModal(const QString& buttonName)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, buttonName] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        modal->findChild<QAbstractButton*>(buttonName)->click();
    });
    poll->start(10);
}
