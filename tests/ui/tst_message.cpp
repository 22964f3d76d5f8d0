// The payment popup: its tree, the corner it sits in, and its reactions to the controller.
// Runs on Xvfb so that the available screen area can be changed through _NET_WORKAREA.
#include "app/manager.h"
#include "ui/chrome.h"
#include "ui/message.h"

#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Sets the X root window's work area, which the toolkit reports as the screen's available area;
// an empty rectangle removes the property (the whole screen is available again).
void setWorkArea(const QRect& area)
{
    // xprop acts on the root window. Each argument set either deletes the property or writes four
    // values in one call; the exit status is checked on the last line.
    QStringList args{QStringLiteral("-root")};
    if (area.isNull()) {
        args << QStringLiteral("-remove") << QStringLiteral("_NET_WORKAREA");
    } else {
        // The 32c format makes xprop store the four comma-separated numbers as 32-bit cardinals,
        // in x, y, width, height order.
        args
            << QStringLiteral("-format") << QStringLiteral("_NET_WORKAREA") << QStringLiteral("32c")
            << QStringLiteral("-set") << QStringLiteral("_NET_WORKAREA")
            << QStringLiteral("%1,%2,%3,%4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
    }
    // A nonzero exit status, including xprop not being installed, records a failure in the calling
    // test slot.
    QCOMPARE(QProcess::execute(QStringLiteral("xprop"), args), 0);
}

// Under the xcb platform this follows _NET_WORKAREA. The value only changes once the toolkit has
// processed the property-change event, which is why callers wait with QTRY_COMPARE instead of
// reading it once.
QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

// Data-driven slots pair each test with a _data table that supplies its rows. init and cleanup run
// around every row, so each row starts with a new popup and a full-screen available area.
class TestMessage final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void tree_data();
    void tree();
    void framelessAndStyled();
    void twoMessagesInARow_data();
    void twoMessagesInARow();
    void logoutResets_data();
    void logoutResets();
    void cornerFromAvailableArea_data();
    void cornerFromAvailableArea();
    void hiddenThenNewMessageAtSamePlace_data();
    void hiddenThenNewMessageAtSamePlace();
    void detailEmitsOnDetail_data();
    void detailEmitsOnDetail();
    void titleStripDoesNotDrag();

private:
    // findChild searches all descendants by object name, so children of widgetTitle are found as
    // well. A miss only logs a warning and returns null; callers dereference the result directly.
    template<class T> T* child(const char* name) const
    {
        auto* found = popup->findChild<T*>(QLatin1String(name));
        if (!found) {
            qWarning("no %s", name);
        }
        return found;
    }

    // initTestCase makes this the current directory, so anything written relative to the working
    // directory lands here.
    QTemporaryDir dir;
    // Created in init and destroyed in cleanup. Tests that build their own Message still share the
    // same Manager signals with this one.
    std::unique_ptr<Message> popup;
};

void TestMessage::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(QDir::setCurrent(dir.path()));
    // setWorkArea only changes what the toolkit reports when it talks to an X server, so any other
    // platform would make the corner tests meaningless.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void TestMessage::init()
{
    setWorkArea(QRect());
    // Waits for the reset to arrive before constructing the popup, because the constructor already
    // places the window from the available area at that moment.
    QTRY_COMPARE(available(), QGuiApplication::primaryScreen()->geometry());
    popup = std::make_unique<Message>();
}

void TestMessage::cleanup()
{
    // The popup is destroyed before the work area is cleared, so it does not react to the area
    // changing back.
    popup.reset();
    setWorkArea(QRect());
}

void TestMessage::tree_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    // Geometry is relative to the parent widget named in the parent column. The text column is
    // only compared for labels and buttons.
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("title strip") << "widgetTitle"
                                 << "QWidget"
                                 << "Message" << QRect(0, 0, 311, 50) << "";
    QTest::newRow("title") << "labelTitle"
                           << "QLabel"
                           << "widgetTitle" << QRect(10, 0, 261, 51) << "Kelo收款小工具";
    QTest::newRow("close") << "buttonClose"
                           << "QToolButton"
                           << "widgetTitle" << QRect(270, 10, 30, 30) << "...";
    QTest::newRow("icon") << "widgetIcon"
                          << "QWidget"
                          << "Message" << QRect(16, 64, 20, 20) << "";
    QTest::newRow("notice") << "labelMsg"
                            << "QLabel"
                            << "Message" << QRect(40, 60, 261, 61) << "";
    QTest::newRow("time") << "labelTime"
                          << "QLabel"
                          << "Message" << QRect(10, 120, 291, 31) << "TextLabel";
    QTest::newRow("line") << "line"
                          << "QFrame"
                          << "Message" << QRect(10, 150, 291, 21) << "";
    QTest::newRow("detail") << "buttonDetail"
                            << "QPushButton"
                            << "Message" << QRect(80, 170, 161, 41) << "查看明细";
}

void TestMessage::tree()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    auto* widget = popup->findChild<QWidget*>(name);
    QVERIFY(widget);
    // This compares the exact class name, so a subclass of the expected kind would fail here.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), geometry);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        QCOMPARE(label->text(), text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        QCOMPARE(button->text(), text);
    }
}

void TestMessage::framelessAndStyled()
{
    QCOMPARE(popup->objectName(), QStringLiteral("Message"));
    QCOMPARE(popup->windowTitle(), QStringLiteral("Pim收款小工具"));
    // The fixed size is 310 x 220, while the corner rows subtract 311 and 221. So the window's
    // right and bottom edges sit one pixel short of the available area's edges.
    QCOMPARE(popup->size(), QSize(310, 220));
    QCOMPARE(popup->minimumSize(), QSize(0, 0));
    QCOMPARE(popup->windowFlags(), Qt::WindowFlags(Qt::FramelessWindowHint | Qt::Window));
    QVERIFY(!popup->isVisible());
    // Zero is the id reported before any message has been shown.
    QCOMPARE(popup->shownId(), 0);

    const QString sheet = styleSheetText(":/res/qss/message.qss");
    // Checking for a known selector first keeps an empty read from passing the equality check
    // below.
    QVERIFY(sheet.contains(QStringLiteral("#widgetIcon")));
    QCOMPARE(popup->styleSheet(), sheet);

    auto* close = child<QToolButton>("buttonClose");
    QCOMPARE(close->iconSize(), QSize(30, 30));
    QVERIFY(!close->icon().isNull());
    QCOMPARE(close->styleSheet(), QStringLiteral("border:none;"));
    auto* notice = child<QLabel>("labelMsg");
    QVERIFY(notice->wordWrap());
    QCOMPARE(notice->alignment(), Qt::AlignLeft | Qt::AlignTop);
    // With AutoText the label decides per string whether to render rich text, so the HTML snippets
    // in the message rows are not shown literally.
    QCOMPARE(notice->textFormat(), Qt::AutoText);
    QCOMPARE(child<QLabel>("labelTime")->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    auto* line = child<QFrame>("line");
    QCOMPARE(line->frameShape(), QFrame::HLine);
    QCOMPARE(line->frameShadow(), QFrame::Sunken);
}

void TestMessage::twoMessagesInARow_data()
{
    QTest::addColumn<int>("firstId");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<int>("secondId");
    QTest::addColumn<QString>("secondText");
    QTest::addColumn<QString>("secondTime");

    // The rows cover a new id, the same id repeated, plain text after rich text, and a negative
    // id. The popup should take the second message whole in each case.
    QTest::newRow("two payments") << 7 << "<p>收款￥1.5元</p>" << 8 << "<p>收款￥20元</p>"
                                  << "2024-05-06 10:11:12";
    QTest::newRow("same id again") << 9 << "<p>a</p>" << 9 << "<p>b</p>"
                                   << "2024-05-06 10:11:13";
    QTest::newRow("plain after rich") << 3 << "<b>x</b>" << 4 << "plain words"
                                      << "";
    QTest::newRow("negative id") << 1 << "a" << -2 << "b"
                                 << "t";
}

void TestMessage::twoMessagesInARow()
{
    QFETCH(int, firstId);
    QFETCH(QString, firstText);
    QFETCH(int, secondId);
    QFETCH(QString, secondText);
    QFETCH(QString, secondTime);
    Manager* manager = Manager::instance();

    Q_EMIT manager->onMessage(firstId, firstText, QStringLiteral("first time"));
    // The popup's reaction to the signal is already complete when Q_EMIT returns, so visibility is
    // checked without waiting.
    QVERIFY(popup->isVisible());
    const QPoint place = popup->pos();
    Q_EMIT manager->onMessage(secondId, secondText, secondTime);

    QVERIFY(popup->isVisible());
    QCOMPARE(popup->shownId(), secondId);
    QCOMPARE(child<QLabel>("labelMsg")->text(), secondText);
    QCOMPARE(child<QLabel>("labelTime")->text(), secondTime);
    // A message arriving while the popup is already shown replaces its contents without moving it.
    QCOMPARE(popup->pos(), place);
}

void TestMessage::logoutResets_data()
{
    QTest::addColumn<bool>("shownBefore");
    QTest::addColumn<bool>("closedBefore");

    QTest::newRow("while shown") << true << false;
    QTest::newRow("after close") << true << true;
    // Logout must leave the popup hidden with id 0 in every starting state, including when nothing
    // was shown.
    QTest::newRow("nothing shown yet") << false << false;
}

void TestMessage::logoutResets()
{
    QFETCH(bool, shownBefore);
    QFETCH(bool, closedBefore);
    Manager* manager = Manager::instance();
    if (shownBefore) {
        Q_EMIT manager->onMessage(41, QStringLiteral("x"), QStringLiteral("y"));
    }
    if (closedBefore) {
        child<QToolButton>("buttonClose")->click();
    }

    Q_EMIT manager->onLogout();
    QVERIFY(!popup->isVisible());
    QCOMPARE(popup->shownId(), 0);

    // The next payment's id, not the one before the logout, is the one the detail button opens.
    QSignalSpy detail(manager, &Manager::onDetail);
    Q_EMIT manager->onMessage(42, QStringLiteral("next"), QStringLiteral("later"));
    QVERIFY(popup->isVisible());
    child<QPushButton>("buttonDetail")->click();
    // Exactly one emission, carrying the id from after the logout.
    QCOMPARE(detail.count(), 1);
    QCOMPARE(detail.first().at(0).toInt(), 42);
}

void TestMessage::cornerFromAvailableArea_data()
{
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<QPoint>("corner");

    // Screen 1280 x 1024 (Xvfb); the window is 310 x 220, so the corner is (width - 311, height - 221).
    QTest::newRow("whole screen") << QRect() << QPoint(969, 803);
    QTest::newRow("taskbar at the bottom") << QRect(0, 0, 1280, 984) << QPoint(969, 763);
    QTest::newRow("taskbar at the right") << QRect(0, 0, 1200, 1024) << QPoint(889, 803);
    // Only the available width and height count: a bar at the left or top moves the popup away
    // from the right or bottom edge by the bar's size.
    QTest::newRow("taskbar at the top") << QRect(0, 40, 1280, 984) << QPoint(969, 763);
    // The available width is 1220, so x is 1220 - 311 = 909. The 60-pixel left offset is not
    // added.
    QTest::newRow("taskbar at the left") << QRect(60, 0, 1220, 1024) << QPoint(909, 803);
}

void TestMessage::cornerFromAvailableArea()
{
    QFETCH(QRect, workArea);
    QFETCH(QPoint, corner);
    setWorkArea(workArea);
    // A null rectangle means the whole screen, which init has already waited for.
    if (!workArea.isNull()) {
        QTRY_COMPARE(available(), workArea);
    }

    // The corner is already set by the constructor, before anything is shown.
    Message placed;
    QCOMPARE(placed.pos(), corner);
    Q_EMIT Manager::instance()->onMessage(1, QStringLiteral("x"), QStringLiteral("y"));
    QVERIFY(QTest::qWaitForWindowExposed(&placed));
    QCOMPARE(placed.pos(), corner);
    // Frameless, so the frame's top-left matches pos with no decoration offset.
    QCOMPARE(placed.frameGeometry().topLeft(), corner);

    // A later change of the available area (a panel moved, another screen mode) takes the popup
    // to the new corner, where the next payment shows it.
    setWorkArea(QRect(0, 0, 1000, 700));
    QTRY_COMPARE(available(), QRect(0, 0, 1000, 700));
    // Hiding first means the next message shows the popup afresh, and its position is then 689,
    // 479.
    placed.hide();
    Q_EMIT Manager::instance()->onMessage(2, QStringLiteral("x"), QStringLiteral("y"));
    QCOMPARE(placed.pos(), QPoint(1000 - 311, 700 - 221));
}

void TestMessage::hiddenThenNewMessageAtSamePlace_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("idAfterHiding");

    // Closing keeps the id; the detail button hides too and keeps it as well.
    QTest::newRow("close button") << "buttonClose" << 5;
    QTest::newRow("detail button") << "buttonDetail" << 5;
}

void TestMessage::hiddenThenNewMessageAtSamePlace()
{
    QFETCH(QString, button);
    QFETCH(int, idAfterHiding);
    Manager* manager = Manager::instance();

    Q_EMIT manager->onMessage(5, QStringLiteral("first"), QStringLiteral("t1"));
    QVERIFY(QTest::qWaitForWindowExposed(popup.get()));
    const QPoint place = popup->pos();
    // 969, 803 is the full-screen corner, since init cleared the work area.
    QCOMPARE(place, QPoint(969, 803));

    popup->findChild<QAbstractButton*>(button)->click();
    QVERIFY(!popup->isVisible());
    QCOMPARE(popup->shownId(), idAfterHiding);

    Q_EMIT manager->onMessage(6, QStringLiteral("second"), QStringLiteral("t2"));
    QVERIFY(QTest::qWaitForWindowExposed(popup.get()));
    QCOMPARE(popup->pos(), place);
    QCOMPARE(popup->frameGeometry().topLeft(), place);
    // The second message replaces the id kept from before hiding.
    QCOMPARE(popup->shownId(), 6);
    QCOMPARE(child<QLabel>("labelMsg")->text(), QStringLiteral("second"));
}

void TestMessage::detailEmitsOnDetail_data()
{
    QTest::addColumn<QList<int>>("ids");

    QTest::newRow("one payment") << QList<int>{12};
    QTest::newRow("the last of several") << QList<int>{12, 13, 99};
    // Id 0 equals the value shownId reports before any message, yet it is still passed on to
    // onDetail.
    QTest::newRow("id zero") << QList<int>{0};
}

void TestMessage::detailEmitsOnDetail()
{
    QFETCH(QList<int>, ids);
    Manager* manager = Manager::instance();
    for (int id : ids) {
        // Only the last id should reach onDetail; earlier ones are overwritten.
        Q_EMIT manager->onMessage(id, QStringLiteral("n"), QStringLiteral("t"));
    }
    QSignalSpy detail(manager, &Manager::onDetail);
    bool visibleWhenEmitted = false;
    // The lambda captures locals by reference, so it is disconnected before they go out of scope.
    auto probe = connect(manager, &Manager::onDetail, this, [&] { visibleWhenEmitted = popup->isVisible(); });

    // A synthetic press and release reach the button as input events, not through click().
    QTest::mouseClick(child<QPushButton>("buttonDetail"), Qt::LeftButton);
    disconnect(probe);

    QCOMPARE(detail.count(), 1);
    QCOMPARE(detail.first().at(0).toInt(), ids.last());
    // The second argument of onDetail is expected to be true for a click on the detail button.
    QCOMPARE(detail.first().at(1).toBool(), true);
    // The controller hears first, then the popup hides.
    QVERIFY(visibleWhenEmitted);
    QVERIFY(!popup->isVisible());
}

void TestMessage::titleStripDoesNotDrag()
{
    Q_EMIT Manager::instance()->onMessage(1, QStringLiteral("x"), QStringLiteral("y"));
    QVERIFY(QTest::qWaitForWindowExposed(popup.get()));
    const QPoint place = popup->pos();
    auto* strip = child<QWidget>("widgetTitle");
    // The press point lies inside the title strip, which is 311 x 50.
    const QPoint press(30, 20);
    QMouseEvent down(QEvent::MouseButtonPress, press, strip->mapToGlobal(press), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &down);
    const QPoint to = press + QPoint(100, 0);
    // A move carries no button of its own, but the held left button is passed in the buttons
    // state, as in a drag.
    QMouseEvent move(QEvent::MouseMove, to, strip->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(strip, &move);
    QMouseEvent up(QEvent::MouseButtonRelease, to, strip->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(strip, &up);
    // A press, a 100-pixel move and a release on the strip must leave the window where it was.
    QCOMPARE(popup->pos(), place);
}

// QTEST_MAIN creates the application object and runs every private slot in declaration order.
QTEST_MAIN(TestMessage)
#include "tst_message.moc"
