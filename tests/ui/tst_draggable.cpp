#include "ui/draggable.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QToolButton>
#include <QVector>
#include <QtTest>

namespace {

// A frameless dialog laid out like the program's windows: a title strip named widgetTitle with a
// title label and a close button inside it, and a body below.
class TitledWindow final : public Draggable<QDialog>
{
public:
    explicit TitledWindow(const QRect& strip)
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setFixedSize(480, 500);
        auto* title = new QWidget(this);
        title->setObjectName(QStringLiteral("widgetTitle"));
        title->setGeometry(strip);
        auto* label = new QLabel(QStringLiteral("Pim收款小工具"), title);
        label->setObjectName(QStringLiteral("labelTitle"));
        label->setGeometry(100, 20, 200, 40);
        auto* close = new QToolButton(title);
        close->setObjectName(QStringLiteral("buttonClose"));
        close->setGeometry(strip.width() - 41, 90, 30, 30);
    }
};

// One user action. Press and release name the button that changes; held is the set of buttons
// down after the action. A first press is at a window-relative point (a press while a button is
// already down stays where the cursor is), a move shifts the cursor by a delta.
struct Step
{
    enum Kind
    {
        Press,
        Move,
        Release
    } kind;
    Qt::MouseButton button;
    QPoint point;
    Qt::MouseButtons held;
};

Step press(Qt::MouseButton button, QPoint at, Qt::MouseButtons held)
{
    return {Step::Press, button, at, held};
}

Step moveBy(QPoint delta, Qt::MouseButtons held)
{
    return {Step::Move, Qt::NoButton, delta, held};
}

Step release(Qt::MouseButton button, Qt::MouseButtons held)
{
    return {Step::Release, button, QPoint(), held};
}

using Steps = QVector<Step>;

// Delivers mouse events the way the window system does: to the widget under the cursor at a
// press (propagating to its parents while ignored), then to that same widget until the release.
class Mouse
{
public:
    explicit Mouse(QWidget* window) : window(window) {}

    void play(const Step& step)
    {
        switch (step.kind) {
        case Step::Press:
            // A press while another button is down happens where the cursor is, to the grabber.
            if (!grabber) {
                cursor = window->mapToGlobal(step.point);
                grabber = window->childAt(step.point);
                grabber = grabber ? grabber : window;
            }
            send(QEvent::MouseButtonPress, step.button, step.held);
            break;
        case Step::Move:
            cursor += step.point;
            send(QEvent::MouseMove, Qt::NoButton, step.held);
            break;
        case Step::Release:
            send(QEvent::MouseButtonRelease, step.button, step.held);
            break;
        }
    }

private:
    void send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QWidget* target = grabber ? grabber : window;
        QMouseEvent event(type, target->mapFromGlobal(cursor), cursor, button, held, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        if (type == QEvent::MouseButtonRelease && held == Qt::NoButton) {
            grabber = nullptr;
        }
    }

    QWidget* window;
    QWidget* grabber = nullptr;
    QPoint cursor;
};

const QRect cornerStrip(0, 0, 480, 130); // strip at the corner, as in the settings dialog
const QRect loginStrip(10, 0, 451, 161); // the login dialog's strip, 10 px in from the left
const QPoint start(200, 150);

} // namespace

Q_DECLARE_METATYPE(Steps)

class TestDraggable final : public QObject
{
    Q_OBJECT

private slots:
    void drag_movesOnlyForLeftPressInDragArea_data();
    void drag_movesOnlyForLeftPressInDragArea();
    void drag_cursorKeepsItsPlaceOnTheWindow();
};

void TestDraggable::drag_movesOnlyForLeftPressInDragArea_data()
{
    QTest::addColumn<QRect>("strip");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QPoint>("moved");

    const Qt::MouseButtons none = Qt::NoButton;
    const Qt::MouseButtons left = Qt::LeftButton;
    const Qt::MouseButtons right = Qt::RightButton;
    const Qt::MouseButtons both = Qt::LeftButton | Qt::RightButton;

    QTest::newRow("left drag on strip")
        << cornerStrip
        << Steps{press(Qt::LeftButton, {30, 20}, left), moveBy({100, 0}, left), release(Qt::LeftButton, none)}
        << QPoint(100, 0);
    QTest::newRow("left drag in steps, any direction")
        << cornerStrip
        << Steps{press(Qt::LeftButton, {30, 20}, left), moveBy({40, 10}, left), moveBy({-90, 25}, left),
                 release(Qt::LeftButton, none)}
        << QPoint(-50, 35);
    QTest::newRow("left drag by the title label")
        << cornerStrip
        << Steps{press(Qt::LeftButton, {150, 40}, left), moveBy({100, 0}, left),
                 release(Qt::LeftButton, none)}
        << QPoint(100, 0);
    QTest::newRow("press on close button") << cornerStrip
                                           << Steps{press(Qt::LeftButton, {450, 105}, left),
                                                    moveBy({100, 0}, left), release(Qt::LeftButton, none)}
                                           << QPoint(0, 0);
    QTest::newRow("right drag") << cornerStrip
                                << Steps{press(Qt::RightButton, {30, 20}, right), moveBy({100, 0}, right),
                                         release(Qt::RightButton, none)}
                                << QPoint(0, 0);
    QTest::newRow("right press stops left drag")
        << cornerStrip << Steps{press(Qt::LeftButton, {30, 20}, left), moveBy({50, 0}, left),
                                press(Qt::RightButton, {}, both),      moveBy({40, 0}, both),
                                release(Qt::RightButton, left),        moveBy({30, 0}, left),
                                release(Qt::LeftButton, none)}
        << QPoint(50, 0);
    QTest::newRow("move after release") << cornerStrip
                                        << Steps{press(Qt::LeftButton, {30, 20}, left), moveBy({20, 0}, left),
                                                 release(Qt::LeftButton, none), moveBy({50, 0}, left)}
                                        << QPoint(20, 0);
    QTest::newRow("press in body") << cornerStrip
                                   << Steps{press(Qt::LeftButton, {30, 300}, left), moveBy({100, 0}, left),
                                            release(Qt::LeftButton, none)}
                                   << QPoint(0, 0);
    QTest::newRow("login: strip near its right end")
        << loginStrip
        << Steps{press(Qt::LeftButton, {455, 20}, left), moveBy({100, 0}, left),
                 release(Qt::LeftButton, none)}
        << QPoint(0, 0);
    QTest::newRow("login: strip just inside the drag area")
        << loginStrip
        << Steps{press(Qt::LeftButton, {449, 20}, left), moveBy({100, 0}, left),
                 release(Qt::LeftButton, none)}
        << QPoint(100, 0);
    QTest::newRow("login: left of the strip")
        << loginStrip
        << Steps{press(Qt::LeftButton, {5, 20}, left), moveBy({100, 30}, left), release(Qt::LeftButton, none)}
        << QPoint(100, 30);
    QTest::newRow("login: below the drag area")
        << loginStrip
        << Steps{press(Qt::LeftButton, {30, 165}, left), moveBy({100, 0}, left),
                 release(Qt::LeftButton, none)}
        << QPoint(0, 0);
}

void TestDraggable::drag_movesOnlyForLeftPressInDragArea()
{
    QFETCH(QRect, strip);
    QFETCH(Steps, steps);
    QFETCH(QPoint, moved);

    TitledWindow window(strip);
    window.move(start);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.pos(), start);

    Mouse mouse(&window);
    for (const Step& step : steps) {
        mouse.play(step);
    }
    QCOMPARE(window.pos(), start + moved);
    // The native window follows.
    QTRY_COMPARE(window.windowHandle()->position(), start + moved);
}

void TestDraggable::drag_cursorKeepsItsPlaceOnTheWindow()
{
    TitledWindow window(cornerStrip);
    window.move(start);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    Mouse mouse(&window);
    mouse.play(press(Qt::LeftButton, {30, 20}, Qt::LeftButton));
    const QPoint grabbed = window.mapToGlobal(QPoint(30, 20));
    for (int step = 1; step <= 5; ++step) {
        mouse.play(moveBy({20, 3}, Qt::LeftButton));
        // The cursor stays 30 px from the window's left edge and 20 px below its top.
        QCOMPARE(window.pos(), grabbed + QPoint(20, 3) * step - QPoint(30, 20));
    }
    mouse.play(release(Qt::LeftButton, Qt::NoButton));
    QCOMPARE(window.pos(), start + QPoint(100, 15));
}

QTEST_MAIN(TestDraggable)
#include "tst_draggable.moc"
