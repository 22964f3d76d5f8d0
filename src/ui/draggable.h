#pragma once

#include <QMouseEvent>
#include <QPoint>
#include <QRect>
#include <QWidget>

// Dragging a frameless window by its title strip. The drag area starts at the window's top-left
// corner and has the size of the child named "widgetTitle"; the strip's own position is not used.
// Login, Tool, Setting and Confirm derive from Draggable<their base>.
template<class Base> class Draggable : public Base
{
public:
    using Base::Base;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            const QPoint offset = event->globalPos() - this->pos();
            if (dragArea().contains(offset)) {
                dragging = true;
                dragOffset = offset;
                event->accept();
            }
        }
        Base::mousePressEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (dragging && event->buttons() == Qt::LeftButton) {
            this->move(event->globalPos() - dragOffset);
            event->accept();
            return;
        }
        Base::mouseMoveEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        dragging = false;
        Base::mouseReleaseEvent(event);
    }

private:
    QRect dragArea() const
    {
        const auto* title = this->template findChild<const QWidget*>(QStringLiteral("widgetTitle"));
        return title ? QRect(0, 0, title->width(), title->height()) : QRect();
    }

    bool dragging = false;
    QPoint dragOffset;
};
