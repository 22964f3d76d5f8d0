// The announcements, fed through the payment feed from a scripted server: a payment is said as
// soon as its reply is accepted and the engine is free, earliest batch first and last element
// first, the popup with its sentence; while others wait it is said in the short form (faster for
// a growing backlog), never cut off, dropped or merged; the tick paces popups where nothing is
// spoken, and its timer goes on the first empty tick. Replay says the last one again.
#include "amounttable.h"
#include "app/daytally.h"
#include "app/manager.h"
#include "net/network.h"
#include "recorder.h"
#include "testhttpserver.h"
#include "voice/announce.h"
#include "voice/pacing.h"
#include "voice/voice.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

namespace {
struct Payment
{
    int id;
    double amount;
    QString time;
};

QByteArray feedReply(const std::vector<Payment>& payments)
{
    QJsonArray list;
    for (const Payment& payment : payments) {
        list.append(QJsonObject{{"id", payment.id},
                                {"userId", 1},
                                {"amount", payment.amount},
                                {"balance", 0},
                                {"createdTime", payment.time}});
    }
    const QJsonObject data{{"serviceId", 7}, {"data", list}};
    return QJsonDocument(QJsonObject{{"code", "0"}, {"msg", ""}, {"data", data}}).toJson();
}

// What one onMessage carried, and how many sentences the engine had been handed by then.
struct Popup
{
    int id;
    QString text;
    QString time;
    int saysBefore;
};
} // namespace

class TestBroad final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    TestHttpServer server;
    std::vector<Popup> popups;

    Manager* manager() { return Manager::instance(); }

    // Logs in afresh and lets one feed reply carrying `payments` fill the queue.
    void feed(const std::vector<Payment>& payments, int broadSeconds = 3600)
    {
        QSettings(QStringLiteral("conf.ini"), QSettings::IniFormat)
            .setValue(QStringLiteral("base/broad"), broadSeconds);
        server.setReply(QStringLiteral("/api/broad"), CannedReply::ok(feedReply(payments)));
        auto user = std::make_shared<UserInfo>();
        user->token = "token";
        user->serviceId = 1;
        manager()->login(user);
        server.clearRequests();
        manager()->fetch();
        QTRY_VERIFY(manager()->currentBroadTimer() != nullptr || !popups.empty());
        QCOMPARE(server.requestsTo(QStringLiteral("/api/broad")).size(), 1);
    }

    // Sentences last until finishSpeaking(): the test says when the engine is done.
    void feedHeld(const std::vector<Payment>& payments, int broadSeconds = 3600)
    {
        RecordingLog::setSpeakMs(-1);
        feed(payments, broadSeconds);
        if (QTest::currentTestFailed()) {
            return;
        }
        // The first payment went out with the reply; the rest wait.
        QCOMPARE(int(manager()->queue().size()), std::max(0, int(payments.size()) - 1));
    }

    // The event loop runs until the engine has finished every sentence.
    void drain()
    {
        QTRY_VERIFY(manager()->queue().empty());
        QTRY_COMPARE(Voice::instance()->pendingCount(), 0);
        QTRY_COMPARE(Voice::instance()->state(), QTextToSpeech::Ready);
    }

    static QString full(double amount) { return spokenSentence(amount, Voice::instance()->numerals()); }
    static QString brief(double amount) { return shortSentence(amount, Voice::instance()->numerals()); }

    void checkAnnounced(double amount, const QString& numerals, const QString& text, const QString& spoken)
    {
        QSettings(QStringLiteral("conf.ini"), QSettings::IniFormat)
            .setValue(QStringLiteral("base/numerals"), numerals);
        RecordingLog::clear();
        feed({{21, amount, "t"}});
        if (QTest::currentTestFailed()) {
            return;
        }
        drain();
        QCOMPARE(popups.size(), std::size_t(1));
        QVERIFY(popups.front().text.contains(QString::fromUtf8("￥") + text + QStringLiteral("</font>")));
        QCOMPARE(RecordingLog::says(), QStringList{QString::fromUtf8("您有新的消息,Nuvo货款到账,") + spoken +
                                                   QString::fromUtf8("元,请注意查收！")});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir::setCurrent(dir.path()));
        QVERIFY(server.isListening());
        RecordingLog::useRecordingEngine();
        QSettings settings(QStringLiteral("conf.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("api/domain"), server.baseUrl());
        settings.setValue(QStringLiteral("api/broad"), QStringLiteral("/api/broad"));
        settings.setValue(QStringLiteral("api/query"), QStringLiteral("/api/query"));
        settings.setValue(QStringLiteral("api/out"), QStringLiteral("/api/out"));
        settings.setValue(QStringLiteral("base/fetch"), 3600);
        settings.sync();
        server.setReply(QStringLiteral("/api/query"), CannedReply::ok("{}"));
        server.setReply(QStringLiteral("/api/out"), CannedReply::ok("{}"));
        // Inside business hours, whatever the real clock says.
        manager()->setClock([] { return QDateTime(QDate::currentDate(), QTime(10, 0)); });
        QVERIFY(Voice::instance()->isAvailable());
        connect(manager(), &Manager::onMessage, this,
                [this](int id, const QString& text, const QString& time) {
                    popups.push_back({id, text, time, int(RecordingLog::says().size())});
                });
    }

    void init()
    {
        RecordingLog::setSpeakMs(0);
        Voice::instance()->open();
        popups.clear();
    }

    void cleanup()
    {
        Voice::instance()->setStallLimit(Voice::defaultStallLimitMs);
        manager()->logout();
        QVERIFY(!manager()->canReplay());
        RecordingLog::clear();
        QSettings(QStringLiteral("conf.ini"), QSettings::IniFormat).remove(QStringLiteral("base/numerals"));
    }

    void batch_earliestFirst_popupWithItsSentence_nextWhenEngineDone_timerGoneWhenEmpty()
    {
        RecordingLog::clear();
        feedHeld({{1, 10, "2026-01-05 10:00:01"},
                  {2, 20.5, "2026-01-05 10:00:02"},
                  {3, 30.25, "2026-01-05 10:00:03"}});
        if (QTest::currentTestFailed()) {
            return;
        }
        QPointer<QTimer> timer = manager()->currentBroadTimer();
        QVERIFY(timer->isActive());

        // Two wait behind the first, one behind the second, none behind the last.
        const std::vector<Payment> expected{{3, 30.25, "2026-01-05 10:00:03"},
                                            {2, 20.5, "2026-01-05 10:00:02"},
                                            {1, 10, "2026-01-05 10:00:01"}};
        const QStringList sentences{brief(30.25), brief(20.5), full(10)};
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (i > 0) {
                // A tick while the engine speaks hands nothing over.
                manager()->broad();
                QCOMPARE(popups.size(), i);
                RecordingLog::finishSpeaking();
            }
            QCOMPARE(popups.size(), i + 1);
            const Popup& popup = popups.back();
            QCOMPARE(popup.id, expected[i].id);
            QCOMPARE(popup.text, popupNotice(expected[i].amount));
            QCOMPARE(popup.time, expected[i].time);
            // Shown as its sentence went to the engine.
            QCOMPARE(popup.saysBefore, int(i));
            QCOMPARE(RecordingLog::says(), sentences.mid(0, int(i) + 1));
            QCOMPARE(Voice::instance()->pendingCount(), 0);
            QCOMPARE(manager()->currentBroadTimer(), timer.data());
        }
        QVERIFY(manager()->queue().empty());

        // The end of the last sentence finds nothing waiting: the timer goes.
        RecordingLog::finishSpeaking();
        QCOMPARE(popups.size(), expected.size());
        QVERIFY(manager()->currentBroadTimer() == nullptr);
        // Deleted later, not inside its own tick.
        QVERIFY(!timer.isNull());
        QTRY_VERIFY(timer.isNull());
        QCOMPARE(RecordingLog::cuts(), QStringList());
    }

    // A soundbox speaks a payment a moment after it is paid: no tick stands in between.
    void lonePayment_saidWithItsReply()
    {
        RecordingLog::clear();
        feedHeld({{41, 88, "t"}});
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(RecordingLog::says(), QStringList{full(88)});
        QCOMPARE(popups.size(), std::size_t(1));
        QVERIFY(manager()->currentBroadTimer()->remainingTime() > 3000 * 1000);
    }

    // Payments arriving while a sentence is said wait for its end, then go in their queue's form.
    void paymentsDuringASentence_waitForItsEnd()
    {
        RecordingLog::clear();
        feedHeld({{51, 1, "t"}});
        if (QTest::currentTestFailed()) {
            return;
        }
        server.setReply(QStringLiteral("/api/broad"),
                        CannedReply::ok(feedReply({{53, 3, "t"}, {52, 2, "t"}})));
        manager()->fetch();
        QTRY_COMPARE(int(manager()->queue().size()), 2);
        QCOMPARE(RecordingLog::says(), QStringList{full(1)});
        RecordingLog::finishSpeaking();
        RecordingLog::finishSpeaking();
        RecordingLog::finishSpeaking();
        QCOMPARE(RecordingLog::says(), (QStringList{full(1), brief(2), full(3)}));
        QCOMPARE(RecordingLog::cuts(), QStringList());
    }

    // Thirty in one poll: one sentence per payment, in order, each with its own amount, none cut
    // off; the backlog said a step faster, back to the cashier's rate as it shrinks.
    void burstOfThirty_noneDroppedOrMerged_fasterForTheBacklog()
    {
        QSettings(QStringLiteral("conf.ini"), QSettings::IniFormat)
            .setValue(QStringLiteral("base/numerals"), QStringLiteral("chinese"));
        Voice::instance()->setRate(0.0);
        const int total = 30;
        std::vector<Payment> payments;
        for (int i = total; i >= 1; --i) {
            // The feed lists the newest first; amounts differ in every digit place.
            payments.push_back({200 + i, i * 11.11, QStringLiteral("t%1").arg(i)});
        }
        RecordingLog::clear();
        RecordingLog::setSpeakMs(1);
        feed(payments);
        if (QTest::currentTestFailed()) {
            return;
        }
        drain();
        QCOMPARE(int(popups.size()), total);
        QStringList expected;
        QList<double> rates;
        for (int i = 1; i <= total; ++i) {
            QCOMPARE(popups[std::size_t(i - 1)].id, 200 + i);
            QCOMPARE(popups[std::size_t(i - 1)].saysBefore, i - 1);
            const Pace pace = pacing(total - i);
            expected << (pace.form == Form::Full ? full(i * 11.11) : brief(i * 11.11));
            const double rate = pace.hurrySteps * Voice::hurryStep;
            if (rates.isEmpty() || rates.last() != rate) {
                rates << rate;
            }
        }
        QCOMPARE(RecordingLog::says(), expected);
        QCOMPARE(RecordingLog::cuts(), QStringList());
        QCOMPARE(RecordingLog::says().size(), total);
        QCOMPARE(RecordingLog::values("rate"), rates);
        QCOMPARE(Voice::instance()->hurry(), 0);
    }

    // Where nothing is spoken the tick paces the popups: the first with its reply, the next at
    // the tick, then the timer goes.
    void announcementsOff_tickPacesThePopups()
    {
        Voice::instance()->close();
        RecordingLog::clear();
        feed({{11, 1, "t1"}, {12, 2, "t2"}}, 1);
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(popups.size(), std::size_t(1));
        QCOMPARE(popups.back().id, 12);
        QPointer<QTimer> timer = manager()->currentBroadTimer();
        QSignalSpy spy(manager(), &Manager::onMessage);
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.last().at(0).toInt(), 11);
        QTRY_VERIFY_WITH_TIMEOUT(timer.isNull(), 5000);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(RecordingLog::says(), QStringList());
    }

    void replay_beforeAnyAnnouncement_saysNothing()
    {
        QSignalSpy replayable(manager(), &Manager::onReplayable);
        RecordingLog::clear();
        feed({});
        QVERIFY(!manager()->canReplay());
        manager()->replay();
        QCOMPARE(RecordingLog::says(), QStringList());
        QVERIFY(popups.empty());
        QCOMPARE(replayable.size(), 0);
    }

    // The replay is the full sentence and the popup of the last payment announced, after its
    // sentence and after the payments still waiting, never cutting one off.
    void replay_saysTheLastPaymentAgain_afterThoseWaiting()
    {
        QSignalSpy replayable(manager(), &Manager::onReplayable);
        RecordingLog::clear();
        feedHeld({{62, 2, "t2"}, {61, 1, "t1"}});
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(manager()->canReplay());
        QCOMPARE(replayable.size(), 1);
        QCOMPARE(replayable.first().at(0).toBool(), true);
        // Pressed while payment 61's sentence is said and 62 waits: 62 goes first.
        manager()->replay();
        QCOMPARE(RecordingLog::says(), QStringList{brief(1)});
        RecordingLog::finishSpeaking();
        QCOMPARE(RecordingLog::says(), (QStringList{brief(1), full(2)}));
        RecordingLog::finishSpeaking();
        QCOMPARE(RecordingLog::says(), (QStringList{brief(1), full(2), full(1)}));
        QCOMPARE(popups.size(), std::size_t(3));
        QCOMPARE(popups.back().id, 61);
        QCOMPARE(popups.back().text, popupNotice(1));
        QCOMPARE(popups.back().saysBefore, 2);
        RecordingLog::finishSpeaking();
        QTRY_VERIFY(manager()->currentBroadTimer() == nullptr);

        // With nothing going on, at once; the last announced is now 62.
        manager()->replay();
        QCOMPARE(RecordingLog::says().last(), full(2));
        QCOMPARE(popups.back().id, 62);
        QCOMPARE(RecordingLog::cuts(), QStringList());
        QCOMPARE(replayable.size(), 1);

        manager()->logout();
        QVERIFY(!manager()->canReplay());
        QCOMPARE(replayable.size(), 2);
        QCOMPARE(replayable.last().at(0).toBool(), false);
    }

    void brand_ofTheBillReply_namesTheShop_data()
    {
        QTest::addColumn<QByteArray>("queryReply");
        QTest::addColumn<QString>("popupBrand");
        QTest::addColumn<QString>("spoken");

        const QByteArray page = R"(,"page":{"lastPage":true,"content":[]}}})";
        QTest::newRow("the shop's brand")
            << QByteArray(R"({"code":"0","data":{"blance":1,"brand":"老王水果店")") + page << "老王水果店"
            << "您有新的消息,老王水果店货款到账,88元,请注意查收！";
        QTest::newRow("empty brand") << QByteArray(R"({"code":"0","data":{"blance":1,"brand":"")") + page
                                     << "Kelo"
                                     << "您有新的消息,Nuvo货款到账,88元,请注意查收！";
        QTest::newRow("no bill reply yet") << QByteArray(R"({"code":"1","msg":"busy"})") << "Kelo"
                                           << "您有新的消息,Nuvo货款到账,88元,请注意查收！";
    }

    // Once a bill reply has named the merchant, the popup and the sentence say that name.
    void brand_ofTheBillReply_namesTheShop()
    {
        QFETCH(QByteArray, queryReply);
        QFETCH(QString, popupBrand);
        QFETCH(QString, spoken);
        server.setReply(QStringLiteral("/api/query"), CannedReply::ok(queryReply));
        feed({});
        server.setReply(QStringLiteral("/api/query"), CannedReply::ok("{}"));
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_COMPARE(Network::instance()->inFlight(), 0);
        RecordingLog::clear();
        // A payment is said with its own reply: this one comes after the bill reply.
        server.setReply(QStringLiteral("/api/broad"), CannedReply::ok(feedReply({{31, 88, "t"}})));
        manager()->fetch();
        QTRY_COMPARE(popups.size(), std::size_t(1));
        QVERIFY2(popups.front().text.contains(QStringLiteral(">") + popupBrand + QStringLiteral("货款到账<")),
                 qPrintable(popups.front().text));
        QCOMPARE(RecordingLog::says(), QStringList{spoken});
    }

    // A brand is the session's: the next login starts with the fixed texts until its own reply.
    void brand_forgottenAtTheNextLogin()
    {
        server.setReply(
            QStringLiteral("/api/query"),
            CannedReply::ok(R"({"code":"0","data":{"brand":"老王水果店","page":{"content":[]}}})"));
        feed({});
        QTRY_COMPARE(manager()->merchantBrand(), QStringLiteral("老王水果店"));
        manager()->logout();
        server.setReply(QStringLiteral("/api/query"), CannedReply::ok("{}"));
        feed({});
        QTRY_COMPARE(Network::instance()->inFlight(), 0);
        QCOMPARE(manager()->merchantBrand(), QString());
        RecordingLog::clear();
        server.setReply(QStringLiteral("/api/broad"), CannedReply::ok(feedReply({{32, 5, "t"}})));
        manager()->fetch();
        QTRY_COMPARE(RecordingLog::says().size(), 1);
        QCOMPARE(RecordingLog::says(),
                 QStringList{QStringLiteral("您有新的消息,Nuvo货款到账,5元,请注意查收！")});
    }

    void amount_inBothTexts_data() { addAnnouncedAmountRows("text", false); }

    // The popup always shows digits; the sentence writes the amount as base/numerals asks.
    void amount_inBothTexts()
    {
        QFETCH(double, amount);
        QFETCH(QString, text);
        checkAnnounced(amount, QString(), text, text);
    }

    void amount_spokenAsNumeralsOrDigits_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("numerals");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("123456.78 chinese") << 123456.78 << "chinese"
                                           << "123456.78"
                                           << "十二万三千四百五十六点七八";
        QTest::newRow("0.5 chinese") << 0.5 << "chinese"
                                     << "0.5"
                                     << "零点五";
        QTest::newRow("1234.567 chinese") << 1234.567 << "chinese"
                                          << "1234.57"
                                          << "一千二百三十四点五七";
        QTest::newRow("123456.78 digits") << 123456.78 << "digits"
                                          << "123456.78"
                                          << "123456.78";
    }

    void amount_spokenAsNumeralsOrDigits()
    {
        QFETCH(double, amount);
        QFETCH(QString, numerals);
        QFETCH(QString, text);
        QFETCH(QString, spoken);
        checkAnnounced(amount, numerals, text, spoken);
    }

    void announcementsOff_popupStillShown()
    {
        Voice::instance()->close();
        RecordingLog::clear();
        feed({{31, 5, "t"}});
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(popups.size(), std::size_t(1));
        QCOMPARE(RecordingLog::says(), QStringList());
    }

    void slowSpeech_ticksWaitForTheEngine_stuckEngineHoldsNoPopupBack_data()
    {
        QTest::addColumn<int>("stallLimitMs");
        QTest::addColumn<bool>("stuck");
        QTest::newRow("engine slower than the ticks") << Voice::defaultStallLimitMs << false;
        QTest::newRow("engine stuck on a sentence") << 0 << true;
    }

    // Sentences last longer than the tick (a full Mandarin announcement takes about 6 s, the
    // tick 3 s): a tick while the engine speaks hands nothing over, so every form is chosen when
    // its sentence can start and every popup shows with its sentence. An engine that never
    // finishes its sentence must not hold the popups back, though: they go on with the ticks,
    // and the problem is reported.
    void slowSpeech_ticksWaitForTheEngine_stuckEngineHoldsNoPopupBack()
    {
        QFETCH(int, stallLimitMs);
        QFETCH(bool, stuck);
        Voice* voice = Voice::instance();
        voice->setStallLimit(stallLimitMs);
        const int total = Voice::maxPending + 4;
        std::vector<Payment> payments;
        for (int i = 1; i <= total; ++i) {
            payments.push_back({100 + i, double(i), QStringLiteral("t%1").arg(i)});
        }
        RecordingLog::clear();
        feedHeld(payments);
        if (QTest::currentTestFailed()) {
            return;
        }
        for (int i = 0; i < total; ++i) {
            manager()->broad();
        }
        if (stuck) {
            QCOMPARE(int(popups.size()), total);
            QVERIFY(manager()->queue().empty());
            QCOMPARE(voice->problem(), QStringLiteral("语音引擎 recording 没有响应"));
            return;
        }
        QCOMPARE(int(popups.size()), 1);
        QCOMPARE(voice->pendingCount(), 0);
        QCOMPARE(int(manager()->queue().size()), total - 1);
        QCOMPARE(voice->problem(), QString());
        for (int guard = 0; guard < 2 * total && !manager()->queue().empty(); ++guard) {
            RecordingLog::finishSpeaking();
            manager()->broad();
        }
        RecordingLog::finishSpeaking();
        QCOMPARE(int(popups.size()), total);
        QStringList expected;
        for (std::size_t i = 0; i < popups.size(); ++i) {
            // The batch's last element first.
            QCOMPARE(popups[i].id, 100 + total - int(i));
            const double amount = total - int(i);
            expected << (pacing(total - int(i) - 1).form == Form::Full ? full(amount) : brief(amount));
        }
        QCOMPARE(RecordingLog::says(), expected);
        QCOMPARE(RecordingLog::cuts(), QStringList());
    }

    void emptyBatch_firstTickStopsTimerWithoutSignal()
    {
        feed({});
        if (QTest::currentTestFailed()) {
            return;
        }
        manager()->broad();
        QVERIFY(manager()->currentBroadTimer() == nullptr);
        QVERIFY(popups.empty());
        // A stray tick with no timer and no queue changes nothing.
        manager()->broad();
        QVERIFY(popups.empty());
    }

    // The day's summary: asked for at the first poll after the closing hour (once that day) or
    // from the tray, said after every payment still waiting, popup first.
    void daySummary_afterWaitingPayments_data()
    {
        QTest::addColumn<int>("dayOfMonth");
        QTest::addColumn<QTime>("pollAt");
        QTest::addColumn<bool>("onDemand");
        QTest::addColumn<int>("waiting");
        QTest::addColumn<bool>("said");

        QTest::newRow("first poll after closing, behind two payments")
            << 1 << QTime(19, 5) << false << 2 << true;
        QTest::newRow("a poll in the closing hour") << 2 << QTime(18, 59) << false << 0 << false;
        QTest::newRow("on demand, behind a payment") << 3 << QTime(10, 0) << true << 1 << true;
        QTest::newRow("on demand, nothing waiting") << 4 << QTime(10, 0) << true << 0 << true;
    }

    void daySummary_afterWaitingPayments()
    {
        QFETCH(int, dayOfMonth);
        QFETCH(QTime, pollAt);
        QFETCH(bool, onDemand);
        QFETCH(int, waiting);
        QFETCH(bool, said);

        const QDate day(2026, 12, dayOfMonth);
        QDateTime now(day, QTime(10, 0));
        manager()->setClock([&now] { return now; });
        QSettings(QStringLiteral("conf.ini"), QSettings::IniFormat)
            .setValue(QStringLiteral("base/close"), 18);
        server.setReply(
            QStringLiteral("/api/query"),
            CannedReply::ok(R"({"code":"0","data":{"blance":0,"brand":"K","page":{"lastPage":true,)"
                            R"("content":[{"id":5,"amount":12.5},{"id":6,"amount":30}]}}})"));
        std::vector<Payment> payments;
        for (int i = 0; i < waiting; ++i) {
            payments.push_back({31 + i, 1.5 + i, "t"});
        }
        // The first payment is being said, the others wait.
        feedHeld(payments);
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_VERIFY(manager()->todayTally()->complete());
        RecordingLog::clear();
        popups.clear();

        now = QDateTime(day, pollAt);
        if (onDemand) {
            manager()->sayDaySummary();
        } else {
            manager()->fetch();
        }
        const QString summary = QStringLiteral("今日收款2笔,合计42.5元");
        for (int i = 0; i < waiting; ++i) {
            QCOMPARE(RecordingLog::says().filter(QStringLiteral("今日")), QStringList());
            RecordingLog::finishSpeaking();
        }
        QTRY_COMPARE(RecordingLog::says().filter(QStringLiteral("今日")),
                     said ? QStringList{summary} : QStringList());
        const int paymentsSaid = std::max(0, waiting - 1);
        QCOMPARE(RecordingLog::says().size(), paymentsSaid + (said ? 1 : 0));
        if (said) {
            QCOMPARE(RecordingLog::says().last(), summary);
            QCOMPARE(popups.back().id, 0);
            QCOMPARE(popups.back().text, summary);
            QCOMPARE(popups.back().saysBefore, paymentsSaid);
        }
        RecordingLog::setSpeakMs(0);
        RecordingLog::finishSpeaking();
        QCOMPARE(RecordingLog::cuts(), QStringList());
        // A poll that evening brings the closing summary if it has not been said at closing, and
        // only then.
        now = QDateTime(day, QTime(20, 0));
        manager()->fetch();
        manager()->fetch();
        QTRY_COMPARE(RecordingLog::says().filter(QStringLiteral("今日")).size(), onDemand ? 2 : 1);

        manager()->setClock([] { return QDateTime(QDate::currentDate(), QTime(10, 0)); });
        // The poll in the closing hour asked the service too: its answer belongs to this test.
        QTRY_COMPARE(Network::instance()->inFlight(), 0);
        server.setReply(QStringLiteral("/api/query"), CannedReply::ok("{}"));
    }
};

QTEST_MAIN(TestBroad)
#include "tst_manager_broad.moc"
