/*
 * Checks the style-sheet helpers from the chrome header. A missing resource gives empty text and
 * wipes a widget's earlier sheet. The login sheet is read with its CRLF line ends intact. A label
 * styled by the application sheet asks for one font family, and on a system without that family it
 * resolves to the best-ranked installed substitute. The font test skips itself when no substitute
 * is installed.
 */
#include "ui/chrome.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QtTest>

class TestChrome final : public QObject
{
    Q_OBJECT

private slots:
    void styleSheetText_missingResource_isEmpty();
    void styleSheetText_decodesTheSheet();
    void styledText_getsAChineseFontOnLinux();
};

void TestChrome::styleSheetText_missingResource_isEmpty()
{
    // Asking styleSheetText for a resource path that does not exist gives an empty string rather
    // than an error.
    QVERIFY(styleSheetText(":/res/qss/none.qss").isEmpty());
    QLabel label;
    label.setStyleSheet(QStringLiteral("color:red"));
    // A missing resource still replaces the label's existing "color:red" sheet with the empty
    // text.
    applyStyleSheet(&label, ":/res/qss/none.qss");
    QVERIFY(label.styleSheet().isEmpty());
}

void TestChrome::styleSheetText_decodesTheSheet()
{
    const QString text = styleSheetText(":/res/qss/login.qss");
    QVERIFY(text.contains(QStringLiteral("image: url(:/res/img/checked.png);")));
    // The decoded text still holds CRLF pairs, so this check fails if the reader converts line
    // ends.
    QVERIFY(text.contains(QStringLiteral("\r\n")));
}

void TestChrome::styledText_getsAChineseFontOnLinux()
{
    const QStringList standIns = QFont::substitutes(QStringLiteral("Microsoft YaHei"));
    // An empty list means no substitution table exists for the family, and the loop below would
    // find nothing to expect.
    QVERIFY(!standIns.isEmpty());
    // Substitutes come back lower-cased; the font database keeps the families' own spelling.
    const QStringList installed = QFontDatabase().families();
    QString expected;
    for (const QString& family : installed) {
        const bool standsIn = standIns.contains(family, Qt::CaseInsensitive);
        // The loop picks the requested family if it is installed, and otherwise the installed
        // substitute earliest in the list. Once the requested family is chosen, indexOf of its
        // lower-cased name in the substitute list is -1, so no substitute's index is below it and
        // it is never replaced.
        if (family == QStringLiteral("Microsoft YaHei") ||
            (standsIn && (expected.isEmpty() ||
                          standIns.indexOf(family.toLower()) < standIns.indexOf(expected.toLower())))) {
            expected = family;
        }
    }
    if (expected.isEmpty()) {
        QSKIP("no Chinese sans font installed");
    }

    QLabel label(QStringLiteral("Pim收款小工具"));
    applyStyleSheet(&label, ":/res/qss/app.qss");
    // ensurePolished applies the style sheet now, so the font read below already carries it.
    label.ensurePolished();
    QCOMPARE(label.font().family(), QStringLiteral("Microsoft YaHei"));
    // font() keeps the family named by the sheet, while QFontInfo reports the family that matching
    // actually settled on.
    QCOMPARE(QFontInfo(label.font()).family(), expected);
}

QTEST_MAIN(TestChrome)
#include "tst_chrome.moc"
