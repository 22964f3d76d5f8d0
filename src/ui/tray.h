#pragma once

#include "app/manager.h"

#include <QPointer>
#include <QString>

class QMenu;
class QSystemTrayIcon;

// The tray icon of the logged-in session and its menu: set up at the first login, shown again at
// later ones, hidden at logout. Every command becomes a controller signal; the tray never touches
// a window itself. The icon and the menu's actions are the controller's children, so they live as
// long as the session state they stand for.
class Tray final : public TrayView
{
public:
    explicit Tray(Manager* manager);
    ~Tray() override;
    Q_DISABLE_COPY_MOVE(Tray)

    void show() override;
    void hide() override;
    QSystemTrayIcon* icon() const override;

    // Makes a Tray for the controller and installs it there.
    static void install(Manager* manager);

    // The tool tip for an outage alarm text, a speech problem text and the closed hours' notice
    // (any may be empty).
    static QString toolTip(const QString& alarm, const QString& speechProblem, const QString& closed = {});

private:
    void setUp();
    void activated(int reason);
    void showBalloon();
    void farewell(const QString& message);
    void refresh();

    QPointer<Manager> manager;
    QPointer<QSystemTrayIcon> trayIcon;
    QMetaObject::Connection farewellConnection;
};
