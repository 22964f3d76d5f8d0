#include "ui/screenfit.h"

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
