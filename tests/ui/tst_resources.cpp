/*
 * Checks the bundled resources the windows load. loadTextFile must give an empty array for every
 * unreadable path. Each icon must be an 8-bit RGBA PNG of an exact size with both fully opaque and
 * fully transparent pixels. The login mask must have only two alpha levels and transparent
 * corners. Each style sheet must be UTF-8 with a byte-order mark and CRLF line ends, state an
 * exact rule text, and parse without warnings. compactRules strips layout so the rule comparison
 * ignores indentation and line breaks, and captureWarnings collects whatever Qt logs while a sheet
 * is applied.
 */
#include "core/textfile.h"

#include <QApplication>
#include <QBitmap>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QStringList>
#include <QTextCodec>
#include <QtTest>

namespace {

// The three-byte UTF-8 byte-order mark that every sheet must begin with and that compactRules
// removes before rules are compared.
const QByteArray utf8Bom("\xEF\xBB\xBF");

// Filled by captureWarnings and cleared before each use. It sits at namespace scope because a Qt
// message handler is a plain function pointer with nowhere to keep captured state.
QStringList warnings;

// Keeps every message except debug ones, so warning, critical and info messages all make
// styleSheet_parsesAndTakesEffect fail.
void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg) {
        warnings << message;
    }
}

// A style sheet with its layout taken out: BOM dropped, each line trimmed, blank lines dropped,
// so that only selectors and declarations remain ("sel{decl;decl;}sel{...}").
QByteArray compactRules(QByteArray text)
{
    // Only a leading mark is removed; one appearing anywhere else stays in the rules and breaks
    // the comparison.
    if (text.startsWith(utf8Bom)) {
        text.remove(0, utf8Bom.size());
    }
    QByteArray rules;
    // Splitting at LF and trimming also drops the CR of each CRLF end, and a blank line trims to
    // nothing. For example "*{\r\n    a:b;\r\n}\r\n" becomes "*{a:b;}". Spaces inside a line, as
    // in "spacing: 5px", survive, which is why the expected rules keep them.
    for (const QByteArray& line : text.split('\n')) {
        rules += line.trimmed();
    }
    return rules;
}

} // namespace

class TestResources final : public QObject
{
    Q_OBJECT

private slots:
    void loadTextFile_unreadablePath_givesEmpty_data();
    void loadTextFile_unreadablePath_givesEmpty();
    void loadTextFile_appStyleSheet_is44BytesWithBom();
    void image_hasExactSizeAndRgba8_data();
    void image_hasExactSizeAndRgba8();
    void loginMask_isOpaqueInsideRoundedRectOnly();
    void styleSheet_isUtf8WithBomAndCrlf_data();
    void styleSheet_isUtf8WithBomAndCrlf();
    void styleSheet_statesExactlyTheRules_data();
    void styleSheet_statesExactlyTheRules();
    void styleSheet_parsesAndTakesEffect_data();
    void styleSheet_parsesAndTakesEffect();
};

// The rows cover a missing file, a missing resource, a resource path that names a directory, and
// the empty path.
void TestResources::loadTextFile_unreadablePath_givesEmpty_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("missing file") << QByteArray("/nonexistent/dir/app.qss");
    QTest::newRow("missing resource") << QByteArray(":/res/qss/none.qss");
    QTest::newRow("resource directory") << QByteArray(":/res/qss");
    // A default-constructed QByteArray serves as the empty path.
    QTest::newRow("empty path") << QByteArray();
}

void TestResources::loadTextFile_unreadablePath_givesEmpty()
{
    QFETCH(QByteArray, path);
    QVERIFY(loadTextFile(path).isEmpty());
}

void TestResources::loadTextFile_appStyleSheet_is44BytesWithBom()
{
    const QByteArray text = loadTextFile(":/res/qss/app.qss");
    // 44 bytes are the 3 of the mark, the 31 of the one rule and 10 bytes of line breaks and
    // indentation that compactRules removes.
    QCOMPARE(text.size(), 44);
    QVERIFY(text.startsWith(utf8Bom));
    QCOMPARE(compactRules(text), QByteArray("*{font-family:Microsoft YaHei;}"));
}

void TestResources::image_hasExactSizeAndRgba8_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");

    // Not every icon is square, so width and height are both checked: 127 x 126, 128 x 107 and 118
    // x 128 all occur.
    QTest::newRow("app") << ":/res/img/app.png" << QSize(128, 128);
    QTest::newRow("warning") << ":/res/img/warning.png" << QSize(128, 128);
    QTest::newRow("close") << ":/res/img/close.png" << QSize(127, 126);
    QTest::newRow("min") << ":/res/img/min.png" << QSize(127, 126);
    QTest::newRow("setting") << ":/res/img/setting.png" << QSize(127, 126);
    QTest::newRow("out") << ":/res/img/out.png" << QSize(127, 126);
    QTest::newRow("date") << ":/res/img/date.png" << QSize(128, 128);
    QTest::newRow("voice") << ":/res/img/voice.png" << QSize(128, 107);
    QTest::newRow("checked") << ":/res/img/checked.png" << QSize(128, 128);
    QTest::newRow("unchecked") << ":/res/img/unchecked.png" << QSize(128, 128);
    QTest::newRow("account") << ":/res/img/account.png" << QSize(118, 128);
    QTest::newRow("password") << ":/res/img/password.png" << QSize(118, 128);
    QTest::newRow("login-head") << ":/res/img/login-head.png" << QSize(128, 127);
    QTest::newRow("login_mask") << ":/res/img/login_mask.png" << QSize(480, 500);
}

void TestResources::image_hasExactSizeAndRgba8()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);

    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), size);
    QVERIFY(image.hasAlphaChannel());
    // The loaded image must carry alpha and come back as ARGB32, on top of the byte checks on the
    // file below.
    QCOMPARE(image.format(), QImage::Format_ARGB32);

    // The file itself: PNG signature, then IHDR with bit depth 8 and colour type 6 (RGBA).
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // 33 bytes reach exactly to the end of the first chunk: an 8-byte signature, 4 of length, 4 of
    // type, 13 of IHDR data and 4 of CRC. The type starts at 8 + 4 = 12. Bit depth sits at 24,
    // after the 4-byte width and 4-byte height, and colour type at 25.
    const QByteArray head = file.read(33);
    QVERIFY(head.startsWith("\x89PNG\r\n\x1A\n"));
    QCOMPARE(head.mid(12, 4), QByteArray("IHDR"));
    QCOMPARE(int(uchar(head.at(24))), 8);
    QCOMPARE(int(uchar(head.at(25))), 6);

    // Every icon draws something and leaves something transparent around it.
    bool opaque = false;
    bool clear = false;
    // A partly transparent pixel sets neither flag. An icon with soft edges still needs at least
    // one pixel at alpha 255 and one at alpha 0.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            opaque = opaque || alpha == 255;
            clear = clear || alpha == 0;
        }
    }
    QVERIFY(opaque);
    QVERIFY(clear);
}

void TestResources::loginMask_isOpaqueInsideRoundedRectOnly()
{
    const QImage mask(QStringLiteral(":/res/img/login_mask.png"));
    QCOMPARE(mask.size(), QSize(480, 500));
    for (int y = 0; y < mask.height(); ++y) {
        for (int x = 0; x < mask.width(); ++x) {
            const int alpha = qAlpha(mask.pixel(x, y));
            // Any alpha between 0 and 255 fails here.
            QVERIFY2(alpha == 0 || alpha == 255, "a window mask has one bit per pixel");
        }
    }
    // Each of the four corner pixels must be fully transparent.
    const QList<QPoint> corners{{0, 0}, {479, 0}, {0, 499}, {479, 499}};
    for (const QPoint& corner : corners) {
        QCOMPARE(qAlpha(mask.pixel(corner)), 0);
    }
    // The four edge midpoints must be opaque, and so must (8,8) and (471,491), which lie 8 pixels
    // in from opposite corners (479 − 8, 499 − 8). The rounding therefore reaches no further than
    // 8 pixels along the diagonal.
    const QList<QPoint> inside{{240, 250}, {240, 0}, {0, 250}, {479, 250}, {240, 499}, {8, 8}, {471, 491}};
    for (const QPoint& point : inside) {
        QCOMPARE(qAlpha(mask.pixel(point)), 255);
    }
    // The window shape the login dialog takes: everything but the rounded-off corners.
    const QBitmap bitmap = QPixmap::fromImage(mask).mask();
    // The region covers the bitmap's set pixels. Its bounding box is the full 480 x 500 because
    // the edge midpoints are opaque.
    const QRegion region(bitmap);
    QCOMPARE(region.boundingRect(), QRect(0, 0, 480, 500));
    QVERIFY(!region.contains(QPoint(0, 0)));
    QVERIFY(region.contains(QPoint(240, 250)));
}

void TestResources::styleSheet_isUtf8WithBomAndCrlf_data()
{
    QTest::addColumn<QByteArray>("path");
    // The eight sheets are listed once here and reused by styleSheet_parsesAndTakesEffect_data.
    for (const char* name : {"app", "login", "tool", "bill", "message", "setting", "confirm", "connection"}) {
        QTest::newRow(name) << QByteArray(":/res/qss/") + name + ".qss";
    }
}

void TestResources::styleSheet_isUtf8WithBomAndCrlf()
{
    QFETCH(QByteArray, path);
    const QByteArray text = loadTextFile(path);
    QVERIFY(text.startsWith(utf8Bom));
    // The last rule must be closed and followed by exactly one CRLF.
    QVERIFY(text.endsWith("}\r\n"));
    // Equal counts mean every LF is preceded by a CR and every CR is followed by an LF, so neither
    // a bare LF nor a bare CR can appear.
    QCOMPARE(text.count('\n'), text.count("\r\n"));
    QCOMPARE(text.count('\r'), text.count("\r\n"));

    // The converter state counts invalid sequences met while decoding; zero means the whole file
    // is valid UTF-8.
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(text.constData(), text.size(), &state);
    QCOMPARE(state.invalidChars, 0);
}

// Each expected value is the compacted text of one sheet, built from shared pieces such as the
// universal font rule, the dialog frame and the title strip. The message sheet uses its own 20px
// title rule in place of labelTitle24.
void TestResources::styleSheet_statesExactlyTheRules_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("rules");

    const QByteArray font = "*{font-family:Microsoft YaHei;}";
    const QByteArray dialog = "QDialog{background-color:#F7F7F7;border:1px solid #E0DDDC;border-radius:8px;}";
    const QByteArray title = "#widgetTitle{background-color:#F56A00;}";
    const QByteArray grey = "*{font-family:Microsoft YaHei;color:#666666;}";
    const QByteArray labelTitle24 = "#labelTitle{color:white;font-size:24px;font-weight:bold;}";

    QTest::newRow("app") << QByteArray(":/res/qss/app.qss") << font;
    QTest::newRow("login")
        << QByteArray(":/res/qss/login.qss")
        << font + dialog +
               "QCheckBox{spacing: 5px;font-size: 20px;}"
               "QCheckBox::indicator{width: 20px;height: 20px;}"
               "QCheckBox::indicator:unchecked{image: url(:/res/img/unchecked.png);}"
               "QCheckBox::indicator:checked{image: url(:/res/img/checked.png);}"
               "QLineEdit{background:transparent;border-width:0;border-style:outset;}"
               "QPushButton{background-color:rgba(245,106,0,1);border-radius: 6px;color:white;"
               "font-family:Microsoft YaHei;}"
               "QPushButton:hover{background-color:rgba(245,126,0,1);}"
               "QPushButton:pressed{background-color:rgba(205,106,0,1);border-style: inset;}"
               "#widgetLogo{border-image:url(:/res/img/login-head.png);}"
               "#widgetUsernameIcon{image: url(:/res/img/account.png);}"
               "#widgetPasswordIcon{image: url(:/res/img/password.png);}"
               "#buttonServer{background-color:transparent;color:#F56A00;font-size:16px;text-align:left;"
               "border:none;}"
               "#buttonServer:hover, #buttonServer:pressed{background-color:transparent;"
               "text-decoration:underline;}";
    QTest::newRow("tool")
        << QByteArray(":/res/qss/tool.qss")
        << font + "QMainWindow{background-color:#F7F7F7;border:1px solid #E0DDDC;border-radius:8px;}" +
               title + labelTitle24 +
               "#labelTime{color:white;font-size:18px;}"
               "#widgetHead{background-color:#F5E8DF;margin:10px 0px 4px 0px;}"
               "#labelTally{color:#333333;font-size:15px;}"
               "#buttonExport{background-color:white;border:1px solid #E0DDDC;border-radius:4px;"
               "font-size:14px;}"
               "#buttonExport:hover{color:#F56A00;border-color:#F56A00;}"
               "#buttonMore{font-family:Microsoft YaHei;background-color:transparent;border:none;}"
               "#buttonMore:hover{color:#F56A00;}"
               "#buttonMore:pressed{color:#F56A00;}"
               "QDateEdit{border:none;spacing: 5px;}"
               "QDateEdit::drop-down{width: 32px;background-color: rgba(0,0,0,0);}"
               "QDateEdit::down-arrow{width: 31px;height:31px;border-image: url(:/res/img/date.png);}"
               "QScrollBar:vertical{width: 8px;background: #E5E5E5;padding-bottom: 8px;}"
               "QScrollBar:horizontal{height: 8px;background: #E5E5E5;}"
               "QScrollBar::handle:vertical,QScrollBar::handle:horizontal{background: #AAA;}"
               "QScrollBar::handle:vertical:hover,QScrollBar::handle:horizontal:hover{background: #888;}"
               "QScrollBar::sub-line:vertical, QScrollBar::add-line:vertical,"
               "QScrollBar::sub-line:horizontal, QScrollBar::add-line:horizontal{width: 0;height: 0;}"
               "QListWidget{border:none;background-color:#F7F7F7;}"
               "QListWidget::Item{margin:6px 0 6px 0;background-color:#F5F0EC;}"
               "QHeaderView::section{background-color:#FFFFFF;border:0px solid #E0DDDC;"
               "border-bottom:1px solid #E0DDDC;height:30px;}";
    // The bill sheet starts with its own universal rule, which also sets colour and size, rather
    // than the shared font piece.
    QTest::newRow("bill")
        << QByteArray(":/res/qss/bill.qss")
        << QByteArray("*{font-family:Microsoft YaHei;color:#333333;font-size:14px;}"
                      "#labelEmpty{font-size:16px;}"
                      "QPushButton{font-family:Microsoft YaHei;background-color:transparent;border:none;}"
                      "QPushButton:hover{color:#F56A00;}"
                      "QPushButton:pressed{color:#F56A00;}"
                      "QTableWidget{selection-color:#333333;selection-background-color:#F5F0EC;"
                      "background-color:#FFFFFF;border:0px solid #E5E5E5;gridline-color:#E5E5E5;}");
    QTest::newRow("message")
        << QByteArray(":/res/qss/message.qss")
        << grey + dialog + title +
               "#labelTitle{color:white;font-size:20px;font-weight:bold;}"
               "#labelMsg{font-size:18px;}"
               "#labelTime{font-size:16px;}"
               "QPushButton{font-size:20px;font-family:Microsoft YaHei;background-color:transparent;"
               "border:none;color:#F56A00;}"
               "#widgetIcon{border-image: url(:/res/img/voice.png);}";
    QTest::newRow("setting")
        << QByteArray(":/res/qss/setting.qss")
        << grey + dialog + title + labelTitle24 +
               "QTabWidget::pane{border:none;}"
               "QTabWidget::QStackedWidget{background:transparent;}"
               "#buttonVoiceTest{font-size:20px;font-family:Microsoft YaHei;background-color:transparent;"
               "qproperty-iconSize:30px 30px;qproperty-icon: url(:/res/img/voice.png);}"
               "#buttonVoiceTest:hover{color:#F56A00;}"
               "#buttonVoiceTest:pressed{color:#F56A00;}";
    QTest::newRow("confirm")
        << QByteArray(":/res/qss/confirm.qss")
        << grey + dialog + title + labelTitle24 +
               "#labelMsg{font-size:20px;}"
               "QPushButton{font-size:18px;font-family:Microsoft YaHei;background-color:transparent;"
               "border:none;}"
               "QPushButton:hover{color:#F56A00;}"
               "QPushButton:pressed{color:#F56A00;}";
    QTest::newRow("connection")
        << QByteArray(":/res/qss/connection.qss")
        << grey + dialog + title + labelTitle24 +
               "QLabel{font-size:16px;}"
               "QLineEdit{font-size:15px;background:white;border:1px solid "
               "#E0DDDC;border-radius:4px;padding:0 6px;}"
               "#labelResult[reachable=\"true\"]{color:#2E8B57;}"
               "#labelResult[reachable=\"false\"]{color:#F13232;}"
               "#buttonTest, #buttonCaFile{font-size:16px;color:white;background-color:rgba(245,106,0,1);"
               "border:none;border-radius:6px;}"
               "#buttonTest:disabled{background-color:#CCCCCC;}"
               "#buttonSave, #buttonCancel{font-size:18px;background-color:transparent;border:none;}"
               "#buttonSave:hover, #buttonCancel:hover{color:#F56A00;}";
}

void TestResources::styleSheet_statesExactlyTheRules()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, rules);
    // Order, spacing inside lines and every character of the rules must match exactly.
    QCOMPARE(compactRules(loadTextFile(path)), rules);
}

void TestResources::styleSheet_parsesAndTakesEffect_data()
{
    // The rows are the same eight sheets the encoding test uses.
    styleSheet_isUtf8WithBomAndCrlf_data();
}

void TestResources::styleSheet_parsesAndTakesEffect()
{
    QFETCH(QByteArray, path);
    // Decoded as the windows decode it; the byte-order mark must not spoil the first rule.
    const QString sheet = QString::fromUtf8(loadTextFile(path).constData());
    // An empty sheet would set no style and pass the warning check trivially, so it is refused
    // first.
    QVERIFY(!sheet.isEmpty());

    warnings.clear();
    // The handler is swapped in only around the styling and restored before any assertion, so
    // QtTest's own output is never captured.
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    QWidget window;
    window.setStyleSheet(sheet);
    QLabel label(QStringLiteral("收款"), &window);
    // Polishing applies the sheet now, so any parse warning is emitted while the handler is
    // installed.
    label.ensurePolished();
    qInstallMessageHandler(previous);

    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    // Every sheet opens with a universal rule that sets the font family, directly after the mark.
    // The label carrying that family shows the first rule took effect.
    QCOMPARE(label.font().family(), QStringLiteral("Microsoft YaHei"));
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
