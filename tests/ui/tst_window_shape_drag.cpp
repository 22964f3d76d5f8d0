// Window chrome that needs a real X server: the login dialog's shape and dragging the login
// dialog, the main window and the quit confirmation by their title strips with real mouse events.

#include "windowfixture.h"

#include "app/manager.h"
#include "ui/confirm.h"
#include "ui/login.h"
#include "ui/tool.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPixmap>
#include <QtTest>

#include <memory>

namespace {

// Picks which of the three frameless windows a data row drags; makeWindow turns the value into a
// fresh top-level widget.
enum class Kind
{
    Login,
    Tool,
    Confirm
};

// Builds the chosen window with no parent, so each row gets its own top-level window that the
// returned pointer owns and destroys when the test function ends; the trailing nullptr is reached
// only for a value outside the three enumerators.
std::unique_ptr<QWidget> makeWindow(Kind kind)
{
    switch (kind) {
    case Kind::Login:
        return std::make_unique<Login>(nullptr);
    case Kind::Tool:
        return std::make_unique<Tool>(nullptr);
    case Kind::Confirm:
        return std::make_unique<Confirm>(nullptr);
    }
    return nullptr;
}

// Sends one mouse event where the X server would: to the widget under the point, from which it
// travels up to the window unless a child takes it. QTest::mouseMove carries no buttons in Qt 5.
void sendMouse(QWidget* window, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    // childAt takes a window-relative point and returns the deepest child covering it; when no
    // child covers the point, the window itself receives the event, as it would for a click on its
    // own background.
    QWidget* receiver = window->childAt(at);
    if (!receiver) {
        receiver = window;
    }
    // The event's local position has to be in the receiver's own coordinates, so the point is
    // mapped from window space, while the screen position comes from the window's place on screen.
    const QPoint local = receiver->mapFrom(window, at);
    QMouseEvent event(type, local, window->mapTo(window, at), window->mapToGlobal(at), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(receiver, &event);
}

} // namespace

// Registers Kind with the meta-type system so QTest::addColumn<Kind> and QFETCH can store and read
// it in data rows.
Q_DECLARE_METATYPE(Kind)

class TestChrome1 final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loginMask_takesImageShape();
    void drag_byTitleStripOnly_data();
    void drag_byTitleStripOnly();
    void drag_secondButtonStopsIt();
};

void TestChrome1::loginMask_takesImageShape()
{
    Login login(nullptr);
    login.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login));
    // A null pixmap would mean the resource failed to load, so it is checked before its mask is
    // compared; the later check against rect() means a mask covering the whole rectangle also
    // fails.
    const QPixmap shape(QStringLiteral(":/res/img/login_mask.png"));
    QVERIFY(!shape.isNull());
    QVERIFY(!login.mask().isEmpty());
    QCOMPARE(login.mask(), QRegion(shape.mask()));
    // A shape, not the whole rectangle.
    QVERIFY(login.mask() != QRegion(login.rect()));
    // The flags are masked first, so the comparison passes whatever other window flags are set.
    QCOMPARE(login.windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
}

void TestChrome1::drag_byTitleStripOnly_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("moves");
    // Buttons travel through the rows as int and are turned back with Qt::MouseButton(button) in
    // the test function.
    const int left = Qt::LeftButton;
    const int right = Qt::RightButton;
    QTest::newRow("login strip") << Kind::Login << QPoint(30, 20) << left << true;
    QTest::newRow("login logo") << Kind::Login << QPoint(230, 60) << left << true;
    QTest::newRow("login strip near its right end") << Kind::Login << QPoint(455, 150) << left << false;
    QTest::newRow("login right button") << Kind::Login << QPoint(30, 20) << right << false;
    QTest::newRow("login body") << Kind::Login << QPoint(30, 480) << left << false;
    QTest::newRow("tool strip") << Kind::Tool << QPoint(30, 20) << left << true;
    QTest::newRow("tool title label") << Kind::Tool << QPoint(200, 25) << left << true;
    QTest::newRow("tool body") << Kind::Tool << QPoint(500, 790) << left << false;
    QTest::newRow("confirm strip") << Kind::Confirm << QPoint(30, 20) << left << true;
    QTest::newRow("confirm right button") << Kind::Confirm << QPoint(30, 20) << right << false;
    QTest::newRow("confirm message") << Kind::Confirm << QPoint(240, 140) << left << false;
}

void TestChrome1::drag_byTitleStripOnly()
{
    QFETCH(Kind, kind);
    QFETCH(QPoint, press);
    QFETCH(int, button);
    QFETCH(bool, moves);
    const auto pressed = Qt::MouseButton(button);
    std::unique_ptr<QWidget> window = makeWindow(kind);
    // The start position is read after the window is exposed rather than assumed to be (100, 100),
    // because the window system may place it elsewhere.
    window->move(100, 100);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QPoint start = window->pos();

    sendMouse(window.get(), QEvent::MouseButtonPress, press, pressed, pressed);
    // Global positions are taken before each move, as the X server reports them.
    const QPoint pressGlobal = window->mapToGlobal(press);
    // The move goes straight to the window, not through sendMouse, with button() empty and the
    // held button in buttons(), as a real motion event reports it; only its global position shifts
    // the window.
    QMouseEvent move(QEvent::MouseMove, press + QPoint(100, 0), press + QPoint(100, 0),
                     pressGlobal + QPoint(100, 0), Qt::NoButton, pressed, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &move);
    // The release goes to the original press point, which belongs to the old window position.
    sendMouse(window.get(), QEvent::MouseButtonRelease, press, pressed, Qt::NoButton);

    // With start (100, 100), a drag ends at (200, 100); every other row must leave the window
    // exactly where it was.
    QCOMPARE(window->pos(), moves ? start + QPoint(100, 0) : start);
    if (moves) {
        // The cursor keeps its place relative to the window.
        QCOMPARE(window->mapFromGlobal(pressGlobal + QPoint(100, 0)), press);
    }
}

void TestChrome1::drag_secondButtonStopsIt()
{
    Confirm dialog(nullptr);
    dialog.move(100, 100);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPoint start = dialog.pos();
    const QPoint grip(30, 20);
    // The global anchor is taken once before any movement; every move keeps the local position at
    // grip, so only the global offset can move the dialog.
    const QPoint global = dialog.mapToGlobal(grip);
    auto moveTo = [&](int dx, Qt::MouseButtons held) {
        QMouseEvent move(QEvent::MouseMove, grip, grip, global + QPoint(dx, 0), Qt::NoButton, held,
                         Qt::NoModifier);
        QApplication::sendEvent(&dialog, &move);
    };

    sendMouse(&dialog, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    moveTo(50, Qt::LeftButton);
    // The first left-button move shifts the dialog by the full 50 pixels.
    QCOMPARE(dialog.pos(), start + QPoint(50, 0));
    // A right press while the left button is still held must end the drag, so the move to 80
    // leaves the dialog at +50.
    sendMouse(&dialog, QEvent::MouseButtonPress, grip + QPoint(50, 0), Qt::RightButton,
              Qt::LeftButton | Qt::RightButton);
    moveTo(80, Qt::LeftButton | Qt::RightButton);
    QCOMPARE(dialog.pos(), start + QPoint(50, 0));
    // Releasing only the right button does not resume the drag: the move to 120 with the left
    // button held still leaves the dialog at +50.
    sendMouse(&dialog, QEvent::MouseButtonRelease, grip + QPoint(50, 0), Qt::RightButton, Qt::LeftButton);
    moveTo(120, Qt::LeftButton);
    QCOMPARE(dialog.pos(), start + QPoint(50, 0));
}

// QTEST_MAIN creates a full QApplication, which these shown windows need.
QTEST_MAIN(TestChrome1)
#include "tst_window_shape_drag.moc"
