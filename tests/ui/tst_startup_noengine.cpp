// The start-up speech check when the engine lists no locale: the cashier decides whether to go on.
#include "recorder.h"
#include "ui/startup.h"
#include "voice/voice.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

// Every case runs with the recording engine reporting no usable language, which initTestCase
// confirms, so each passSpeechCheck call here is expected to ask the cashier.
class TestStartupNoEngine final : public QObject
{
    Q_OBJECT

private:
    // Kept as a member so the directory outlives every test function. It also stays the working
    // directory for the whole run.
    QTemporaryDir dir;

    // Runs the check with the real message box, handing the box to `act` once it is up and
    // active: a key shortcut only reaches the active window, so acting on a box that is shown but
    // not yet activated (a loaded machine) would leave it open for ever. A box still open after the
    // bound is closed so the test fails instead of hanging.
    static bool checkWithBox(const std::function<void(QMessageBox*)>& act, QMessageBox** seen, bool* stuck)
    {
        // Both timers are locals captured by reference. They can only fire while passSpeechCheck
        // is still running, in the event loop it spins while the box is up, so they never outlive
        // this frame.
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&poll, &act, seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !box->isActiveWindow()) {
                return;
            }
            // Polling stops before acting, so a later tick cannot act a second time on the same
            // box while act's click is still being processed.
            poll.stop();
            *seen = box;
            act(box);
        });
        QTimer bound;
        bound.setSingleShot(true);
        // The bound is 60000 ms, one minute. done(Cancel) ends the box with Cancel, which the
        // answer rows show is not taken as going on.
        bound.setInterval(60000);
        QObject::connect(&bound, &QTimer::timeout, [stuck] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                *stuck = true;
                box->done(QMessageBox::Cancel);
            }
        });
        poll.start();
        bound.start();
        return passSpeechCheck();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir::setCurrent(dir.path()));
        RecordingLog::useRecordingEngine();
        // The expected environment value is checked first, so a run without it fails here rather
        // than as wrong answers in the cases below.
        QCOMPARE(qgetenv("PIM_TTS_LOCALES"), QByteArray("none"));
        QVERIFY(!Voice::instance()->isAvailable());
    }

    void answer_data()
    {
        // Only Yes goes on. No, NoButton, Cancel and Ok all give false, so any answer except Yes
        // counts as a refusal.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("goesOn");
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("no") << int(QMessageBox::No) << false;
        QTest::newRow("no button") << int(QMessageBox::NoButton) << false;
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false;
        QTest::newRow("ok") << int(QMessageBox::Ok) << false;
    }

    void answer()
    {
        QFETCH(int, answer);
        QFETCH(bool, goesOn);
        int asked = 0;
        QCOMPARE(passSpeechCheck([&asked, answer] {
                     ++asked;
                     return answer;
                 }),
                 goesOn);
        // asked must be exactly 1, so one call asks once and never repeats the question.
        QCOMPARE(asked, 1);
    }

    void question_namesTheCause_data()
    {
        // The generic no-engine problem gets its own fixed sentence. Any other problem text is put
        // between a fixed prefix and a full stop, followed by the same closing question, as the
        // second row shows.
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("question");
        QTest::newRow("no engine at all")
            << Voice::noEngineProblem()
            << "您的系统环境缺少语音引擎插件，可能无法播报消息语音，是否继续使用？";
        QTest::newRow("daemon without modules")
            << "语音服务 speech-dispatcher 的声音模块已停止，未能重新启动"
            << "无法使用语音：语音服务 speech-dispatcher "
               "的声音模块已停止，未能重新启动。可能无法播报消息语音，是否继续使用？";
    }

    void question_namesTheCause()
    {
        QFETCH(QString, problem);
        QFETCH(QString, question);
        QCOMPARE(speechQuestion(problem), question);
    }

    void realBox_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("goesOn");
        QTest::newRow("yes clicked") << "yes" << true;
        QTest::newRow("no clicked") << "no" << false;
        QTest::newRow("alt+y") << "alt+y" << true;
        QTest::newRow("box closed") << "close" << false;
        QTest::newRow("escape") << "escape" << false;
    }

    void realBox()
    {
        QFETCH(QString, action);
        QFETCH(bool, goesOn);
        QMessageBox* seen = nullptr;
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QStringList buttonTexts;
        bool hasDefault = true;
        bool hasParent = true;
        bool stuck = false;
        // Everything is copied out inside act, while the box still exists. Afterwards seen is only
        // tested against null.
        const bool result = checkWithBox(
            [&](QMessageBox* box) {
                title = box->windowTitle();
                text = box->text();
                icon = box->icon();
                buttons = box->standardButtons();
                buttonTexts =
                    QStringList{box->button(QMessageBox::Yes)->text(), box->button(QMessageBox::No)->text()};
                hasDefault = box->defaultButton() != nullptr;
                hasParent = box->parentWidget() != nullptr;
                if (action == QLatin1String("yes")) {
                    box->button(QMessageBox::Yes)->click();
                } else if (action == QLatin1String("no")) {
                    box->button(QMessageBox::No)->click();
                } else if (action == QLatin1String("alt+y")) {
                    // Alt+Y reaches Yes through the & mnemonic in the button text checked below.
                    QTest::keyClick(box, Qt::Key_Y, Qt::AltModifier);
                } else if (action == QLatin1String("close")) {
                    box->close();
                } else {
                    QTest::keyClick(box, Qt::Key_Escape);
                }
            },
            &seen, &stuck);
        // A non-null seen shows the box did become visible and active before the bound ran out.
        QVERIFY(seen);
        QVERIFY2(!stuck, "the box stayed open after the action");
        // Closing the box or pressing Escape must count as a refusal, the same as clicking No.
        QCOMPARE(result, goesOn);
        QCOMPARE(title, QString::fromUtf8("温馨提示"));
        // The cause named: here the engine offers no language.
        QCOMPARE(
            text,
            QString::fromUtf8(
                "无法使用语音：语音引擎 recording 没有可用的语言。可能无法播报消息语音，是否继续使用？"));
        QCOMPARE(buttonTexts, (QStringList{QString::fromUtf8("是(&Y)"), QString::fromUtf8("否(&N)")}));
        QCOMPARE(icon, QMessageBox::Information);
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
        // The box is expected to have no default button and no parent widget.
        QVERIFY(!hasDefault);
        QVERIFY(!hasParent);
    }
};

QTEST_MAIN(TestStartupNoEngine)
#include "tst_startup_noengine.moc"
