#pragma once

// What the tray tests share: an isolated working directory whose conf.ini points the controller at
// a scripted local merchant service and the speech at the recording engine, a captured exit, and
// a watcher that counts the balloon messages the toolkit really shows.

#include "app/manager.h"
#include "core/common.h"
#include "testhttpserver.h"
#include "ui/tray.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

// Counts each balloon the toolkit puts on screen (its private QBalloonTip window) and keeps the
// texts of the last one.
class BalloonWatcher final : public QObject
{
public:
    BalloonWatcher() { qApp->installEventFilter(this); }
    ~BalloonWatcher() override { qApp->removeEventFilter(this); }
    Q_DISABLE_COPY_MOVE(BalloonWatcher)

    int shown = 0;
    QStringList lastTexts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            qstrcmp(watched->metaObject()->className(), "QBalloonTip") == 0) {
            ++shown;
            lastTexts.clear();
            for (const QLabel* label : watched->findChildren<QLabel*>()) {
                if (!label->text().isEmpty()) {
                    lastTexts << label->text();
                }
            }
        }
        return false;
    }
};

class TraySession
{
public:
    // Call from initTestCase: returns false when the directory or the server could not be made.
    bool setUp()
    {
        if (!dir.isValid() || !server.isListening() || !QDir::setCurrent(dir.path())) {
            return false;
        }
        QFile conf(QStringLiteral("conf.ini"));
        if (!conf.open(QIODevice::WriteOnly)) {
            return false;
        }
        // A long poll interval: no feed request happens while the tests run. Open all day, so that
        // the tests hold at any hour.
        conf.write(
            "[base]\r\nengine=recording\r\nfetch=3600\r\nbroad=3\r\nopen=0\r\nclose=23\r\n[api]\r\ndomain=" +
            server.baseUrl().toUtf8() +
            "\r\nlogin=/api/login\r\nbroad=/api/broad\r\nquery=/api/query\r\nout=/api/out\r\ntimeout=5\r\n");
        conf.close();
        server.setReply(QStringLiteral("/api/out"), CannedReply::ok(R"({"code":"0","msg":"ok","data":{}})"));
        server.setReply(QStringLiteral("/api/query"), CannedReply::ok(R"({"code":"1","msg":"no bills"})"));
        Tray::install(Manager::instance());
        Manager::instance()->setExitFunction([this](int code) { exits << code; });
        return true;
    }

    static std::shared_ptr<UserInfo> user(const char* token)
    {
        auto session = std::make_shared<UserInfo>();
        session->token = token;
        session->serviceId = 1;
        return session;
    }

    QTemporaryDir dir;
    TestHttpServer server;
    QList<int> exits;
};
