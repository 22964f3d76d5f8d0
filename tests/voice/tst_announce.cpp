// The amount as the cashier hears and sees it, in both announcement texts.
#include "amounttable.h"
#include "voice/announce.h"

#include <QtTest>

#include <cmath>
#include <limits>

class TestAnnounce final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatAmount_data()
    {
        addAnnouncedAmountRows("expected");
        QTest::newRow("2000000") << 2000000.0 << "2000000";
        QTest::newRow("88") << 88.0 << "88";
        QTest::newRow("tenths sum") << 0.1 + 0.2 << "0.3";
        QTest::newRow("rounds up") << 19.999 << "20";
        QTest::newRow("below a fen") << 0.001 << "0";
        QTest::newRow("0.00001") << 0.00001 << "0";
        QTest::newRow("negative") << -12.5 << "-12.5";
        QTest::newRow("negative below a fen") << -0.001 << "0";
        QTest::newRow("1e20") << 1e20 << "100000000000000000000";
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "0";
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << "0";
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << "0";
    }

    void formatAmount()
    {
        QFETCH(double, amount);
        QFETCH(QString, expected);
        QCOMPARE(::formatAmount(amount), expected);
        QVERIFY(!::formatAmount(amount).contains(QLatin1Char('e')));
    }

    void hugeAmount_isWrittenInFull()
    {
        const QString text = ::formatAmount(std::numeric_limits<double>::max());
        QCOMPARE(text.size(), 309);
        QVERIFY(text.startsWith(QLatin1String("17976931348623157")));
    }

    void bothTexts_carryTheAmount_data() { formatAmount_data(); }

    void bothTexts_carryTheAmount()
    {
        QFETCH(double, amount);
        QFETCH(QString, expected);
        QCOMPARE(
            popupNotice(amount),
            QString::fromUtf8("<font style='font-family:MicrosoftYaHei; font-size:20px;'>Kelo货款到账</font>"
                              "<font style='font-family:MicrosoftYaHei;font-size:16px;color:#F13232;'>￥") +
                expected +
                QString::fromUtf8("</font><font style='font-family:MicrosoftYaHei; font-size:20px;'>"
                                  "元，请注意查收</font>"));
        QCOMPARE(spokenSentence(amount), QString::fromUtf8("您有新的消息,Nuvo货款到账,") + expected +
                                             QString::fromUtf8("元,请注意查收！"));
    }

    void texts_areExact()
    {
        // Written out whole, so a slip in either template shows.
        QCOMPARE(
            spokenSentence(88),
            QString::fromUtf8("\xe6\x82\xa8\xe6\x9c\x89\xe6\x96\xb0\xe7\x9a\x84\xe6\xb6\x88\xe6\x81\xaf,"
                              "Nuvo\xe8\xb4\xa7\xe6\xac\xbe\xe5\x88\xb0\xe8\xb4\xa6,88\xe5\x85\x83,"
                              "\xe8\xaf\xb7\xe6\xb3\xa8\xe6\x84\x8f\xe6\x9f\xa5\xe6\x94\xb6\xef\xbc\x81"));
        QCOMPARE(popupNotice(88).count(QStringLiteral("MicrosoftYaHei; ")), 2);
        QCOMPARE(popupNotice(88).count(QStringLiteral("MicrosoftYaHei;font-size:16px;color:#F13232;")), 1);
        QVERIFY(popupNotice(88).contains(QString::fromUtf8("\xef\xbf\xa5"
                                                           "88</font>")));
        QCOMPARE(spokenSentence(88).count(QLatin1Char(',')), 3);
    }
};

QTEST_GUILESS_MAIN(TestAnnounce)
#include "tst_announce.moc"
