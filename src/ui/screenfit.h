#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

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
