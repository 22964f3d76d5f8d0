#include "ui/screenfit.h"

#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QWidget>
#include <QtGlobal>

ScreenFit fitWindow(const QRect& available, const QSize& window, int minHeight)
{
    ScreenFit fit;
    fit.height = window.height();
    if (!available.isValid() ||
        (available.width() >= window.width() && available.height() >= window.height())) {
        return fit;
    }
    fit.changed = true;
    fit.height = qBound(qMin(minHeight, window.height()), available.height(), window.height());
    // Centred across, at the top of the area; a window wider than the area keeps its left edge in.
    fit.position = QPoint(available.x() + qMax(0, (available.width() - window.width()) / 2),
                          available.y() + qMax(0, (available.height() - fit.height) / 2));
    return fit;
}

QPoint keepInside(const QRect& available, const QRect& window)
{
    if (!available.isValid()) {
        return window.topLeft();
    }
    const int x = qMax(available.left(), qMin(window.x(), available.right() + 1 - window.width()));
    const int y = qMax(available.top(), qMin(window.y(), available.bottom() + 1 - window.height()));
    return {x, y};
}

bool moveInsideScreen(QWidget* window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return false;
    }
    const QPoint inside = keepInside(screen->availableGeometry(), window->geometry());
    if (inside == window->pos()) {
        return false;
    }
    window->move(inside);
    return true;
}

void followPrimaryScreen(QObject* context, const std::function<void()>& react)
{
    // Every screen is watched once (the primary one may change later); a change of another screen
    // only costs a placement that comes out the same.
    const auto watch = [context, react](QScreen* screen) {
        QObject::connect(screen, &QScreen::availableGeometryChanged, context, [react] { react(); });
    };
    for (QScreen* screen : QGuiApplication::screens()) {
        watch(screen);
    }
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, context, watch);
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, context, [react] { react(); });
}
