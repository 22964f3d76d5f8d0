#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

class QObject;
class QWidget;

// Where a window of fixed size goes on a screen whose free area (without panels) may be smaller:
// on a large enough area nothing changes; otherwise the window is placed inside the area and
// gives up as much height as needed, down to `minHeight`.
struct ScreenFit
{
    bool changed = false;
    QPoint position;
    int height = 0;
};

ScreenFit fitWindow(const QRect& available, const QSize& window, int minHeight);

// Where a window goes so that it lies inside the free area: unchanged when it already does; one
// wider or taller than the area keeps its left or top edge in.
QPoint keepInside(const QRect& available, const QRect& window);

// Moves `window` inside the primary screen's free area when it lies (partly) outside; true when
// it moved.
bool moveInsideScreen(QWidget* window);

// Calls `react` whenever the primary screen's free area may have changed: a new mode (a monitor
// switched off and on, another one plugged in), a panel that moved, a screen that came or went,
// another screen made primary. The connections end with `context`.
void followPrimaryScreen(QObject* context, const std::function<void()>& react);
