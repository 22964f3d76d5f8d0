// The settings dialog: its tree, the stored voice values it hands to the engine at construction,
// the sliders that store and apply each step, the on/off switch, the test sentence and the tabs.
// Speech goes to the recording engine (conf.ini base/engine=recording).
#include "app/manager.h"
#include "app/shophours.h"
#include "core/config.h"
#include "platform/autostart.h"
#include "recorder.h"
#include "ui/chrome.h"
#include "ui/setting.h"
#include "voice/voice.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// A sample payment without a brand: no bill reply has named the shop in these tests.
const QString sentence = QStringLiteral("您有新的消息,Nuvo货款到账,88元,请注意查收！");

// A value no test stores, so every construction must change the engine and leave a record.
constexpr double sentinel = 0.777;

// Reads conf.ini from the working folder as raw bytes, or gives an empty array when it cannot be
// opened. Tests compare the result before and after an action, so any write, including creating
// the file, shows up as a difference.
QByteArray confBytes()
{
    QFile file(QStringLiteral("conf.ini"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// conf.ini as a cashier might have edited it: the engine line plus the given base lines.
void writeConf(const QStringList& baseLines)
{
    // Truncates the file and writes CRLF lines under [base], with engine=recording always first so
    // the recording engine stays selected. An empty list leaves only that line, which is the state
    // init restores for every row.
    QFile file(QStringLiteral("conf.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray text = "[base]\r\nengine=recording\r\n";
    for (const QString& line : baseLines) {
        text += line.toUtf8() + "\r\n";
    }
    file.write(text);
}

// Divides in float and only then widens to double, so the expected value carries the same rounding
// as a float quotient: 80 / 100 gives 0.800000011920929, not 0.8. Values exact in float, such as
// 0.5, 2.5 and 5.0, appear as plain literals in the data.
double engineUnit(float stored, float divisor)
{
    return static_cast<double>(stored / divisor);
}

} // namespace

// Each row builds its own Setting in dialog, and cleanup destroys it. init first resets conf.ini,
// the failing switch, the engine's three values and the log, so RecordingLog holds only what the
// row under test caused.
class TestSetting final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void tree_data();
    void tree();
    void chrome();
    void aboutText();
    void storedValuesAtConstruction_data();
    void storedValuesAtConstruction();
    void sliderStepsStoreThenApply_data();
    void sliderStepsStoreThenApply();
    void switchAndTest_data();
    void switchAndTest();
    void failingEngine_shownOnVoiceTabUntilItSpeaks();
    void testSentence_followsNumerals_data();
    void testSentence_followsNumerals();
    void tabChoiceKeptBetweenOpenings_data();
    void tabChoiceKeptBetweenOpenings();
    void hiddenByCloseAndLogout_data();
    void hiddenByCloseAndLogout();
    void draggedByTitleStrip_data();
    void draggedByTitleStrip();
    void autostartBox_showsAndWritesEntry_data();
    void autostartBox_showsAndWritesEntry();
    void autostartBox_unwritable_springsBack();
    void hoursEditor_showsAndStoresWholeHours_data();
    void hoursEditor_showsAndStoresWholeHours();

private:
    // Finds a widget by object name anywhere below the dialog. dialog must already be built; the
    // result is null when the name or type does not match.
    template<class T> T* child(const char* name) const { return dialog->findChild<T*>(QLatin1String(name)); }

    // The working folder for the whole run; conf.ini and the configuration home used for autostart
    // both live inside it.
    QTemporaryDir dir;
    std::unique_ptr<Setting> dialog;
};

void TestSetting::initTestCase()
{
    QVERIFY(dir.isValid());
    // Set before anything touches conf.ini, since writeConf, confBytes and the dialog all reach it
    // by a relative path.
    QVERIFY(QDir::setCurrent(dir.path()));
    // The autostart box writes under the configuration home: never the real one.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    RecordingLog::useRecordingEngine();
    RecordingLog::setSpeakMs(0);
    // Every voice assertion below depends on the recording engine being available.
    QVERIFY(Voice::instance()->isAvailable());
}

void TestSetting::init()
{
    // Each row starts from a conf.ini holding only the engine line, so every voice key is missing
    // and reads as its default.
    writeConf({});
    Voice* voice = Voice::instance();
    RecordingLog::setFailing(false);
    // Opening and speaking once with failing switched off comes before the values are set, so a
    // failure left by an earlier row does not carry over.
    voice->open();
    voice->say(QStringLiteral("clears any engine error of an earlier test"));
    voice->stop();
    // The sentinel goes in before the log is cleared. The dialog's construction then has to move
    // each value away from 0.777, and those are the only calls left in the log.
    voice->setVolume(sentinel);
    voice->setRate(sentinel);
    voice->setPitch(sentinel);
    RecordingLog::clear();
}

void TestSetting::cleanup()
{
    // Destroying the dialog after every row makes each row build a fresh one, so no widget state
    // carries over.
    dialog.reset();
}

// Each row names a widget and gives its exact class, its direct parent's object name, its geometry
// and its text. Only labels may skip the text check, so the close button's "..." is compared like
// any other button text.
void TestSetting::tree_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry"); // null: placed by the layout
    QTest::addColumn<QString>("text");

    QTest::newRow("title strip") << "widgetTitle"
                                 << "QWidget"
                                 << "Setting" << QRect() << "";
    QTest::newRow("title") << "labelTitle"
                           << "QLabel"
                           << "widgetTitle" << QRect(10, 0, 261, 51) << "Kelo收款小工具";
    QTest::newRow("close") << "buttonClose"
                           << "QToolButton"
                           << "widgetTitle" << QRect(280, 10, 30, 30) << "...";
    QTest::newRow("tabs") << "tabWidget"
                          << "QTabWidget"
                          << "Setting" << QRect() << "";
    QTest::newRow("on") << "radioVoiceOpen"
                        << "QRadioButton"
                        << "tabVoice" << QRect(60, 20, 71, 21) << "开启";
    QTest::newRow("off") << "radioVoiceClose"
                         << "QRadioButton"
                         << "tabVoice" << QRect(160, 20, 81, 21) << "关闭";
    QTest::newRow("volume label") << "labelVoiceVolume"
                                  << "QLabel"
                                  << "tabVoice" << QRect(10, 70, 41, 21) << "音量";
    QTest::newRow("volume") << "sliderVoiceVolume"
                            << "QSlider"
                            << "tabVoice" << QRect(60, 70, 191, 21) << "";
    QTest::newRow("rate label") << "labelVoiceRate"
                                << "QLabel"
                                << "tabVoice" << QRect(10, 120, 41, 21) << "音速";
    QTest::newRow("rate") << "sliderVoiceRate"
                          << "QSlider"
                          << "tabVoice" << QRect(60, 120, 191, 21) << "";
    QTest::newRow("pitch label") << "labelVoicePitch"
                                 << "QLabel"
                                 << "tabVoice" << QRect(10, 170, 41, 21) << "音调";
    QTest::newRow("pitch") << "sliderVoicePitch"
                           << "QSlider"
                           << "tabVoice" << QRect(60, 170, 191, 21) << "";
    QTest::newRow("autostart") << "checkAutostart"
                               << "QCheckBox"
                               << "tabVoice" << QRect(60, 205, 191, 21) << "开机自动启动";
    QTest::newRow("test") << "buttonVoiceTest"
                          << "QPushButton"
                          << "tabVoice" << QRect(100, 240, 101, 31) << "试播";
    QTest::newRow("about") << "label"
                           << "QLabel"
                           << "tabAbout" << QRect(10, 10, 291, 341) << "";
}

void TestSetting::tree()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    dialog = std::make_unique<Setting>();
    auto* widget = dialog->findChild<QWidget*>(name);
    QVERIFY(widget);
    // className gives the exact class, so a subclass of the named widget would not pass.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    if (!geometry.isNull()) {
        QCOMPARE(widget->geometry(), geometry);
    }
    // Buttons always have their text compared, and labels only when the row gives one. That leaves
    // the about label's rich text to aboutText.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        QCOMPARE(button->text(), text);
    } else if (auto* label = qobject_cast<QLabel*>(widget); label && !text.isEmpty()) {
        QCOMPARE(label->text(), text);
    }
    // Each slider spans 0 to 99, the same range storedValuesAtConstruction accepts from conf.ini.
    if (auto* slider = qobject_cast<QSlider*>(widget)) {
        QCOMPARE(slider->orientation(), Qt::Horizontal);
        QCOMPARE(slider->minimum(), 0);
        QCOMPARE(slider->maximum(), 99);
    }
}

void TestSetting::chrome()
{
    dialog = std::make_unique<Setting>();
    QCOMPARE(dialog->objectName(), QStringLiteral("Setting"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Pim收款小工具"));
    QCOMPARE(dialog->size(), QSize(320, 480));
    // Masking with ~WindowType_Mask drops the window-type bits and keeps only the hints, which
    // must be exactly FramelessWindowHint.
    QCOMPARE(dialog->windowFlags() & ~Qt::WindowType_Mask, Qt::WindowFlags(Qt::FramelessWindowHint));
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->styleSheet(), styleSheetText(":/res/qss/setting.qss"));
    QVERIFY(dialog->styleSheet().contains(QStringLiteral("#buttonVoiceTest")));

    // The dialog is two rows with no spacing or margins. Row 0 holds the title strip at a fixed
    // height of at least 50, and row 1 holds the tabs.
    auto* grid = dialog->findChild<QGridLayout*>(QStringLiteral("gridLayout"));
    QVERIFY(grid);
    QCOMPARE(grid->spacing(), 0);
    QCOMPARE(grid->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(grid->itemAtPosition(0, 0)->widget(), child<QWidget>("widgetTitle"));
    QCOMPARE(grid->itemAtPosition(1, 0)->widget(), child<QWidget>("tabWidget"));
    auto* title = child<QWidget>("widgetTitle");
    QCOMPARE(title->minimumHeight(), 50);
    QCOMPARE(title->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    auto* close = child<QToolButton>("buttonClose");
    QCOMPARE(close->iconSize(), QSize(30, 30));
    QVERIFY(!close->icon().isNull());
    QCOMPARE(close->styleSheet(), QStringLiteral("border:none;"));

    auto* tabs = child<QTabWidget>("tabWidget");
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->widget(0)->objectName(), QStringLiteral("tabVoice"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("语音"));
    QCOMPARE(tabs->widget(1)->objectName(), QStringLiteral("tabAbout"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("关于"));
    // It opens on the voice: what a new shop comes to set.
    QCOMPARE(tabs->currentIndex(), 0);

    auto* open = child<QRadioButton>("radioVoiceOpen");
    auto* off = child<QRadioButton>("radioVoiceClose");
    QVERIFY(open->isChecked());
    QVERIFY(!off->isChecked());
    // Both radio buttons share one QButtonGroup owned by the dialog, with id 1 for on and 0 for
    // off. These ids are the ones switchAndTest expects in the debug line printed on each click.
    auto* group = open->group();
    QVERIFY(group);
    QCOMPARE(group->parent(), dialog.get());
    QCOMPARE(off->group(), group);
    QCOMPARE(group->id(open), 1);
    QCOMPARE(group->id(off), 0);
}

void TestSetting::aboutText()
{
    dialog = std::make_unique<Setting>();
    auto* about = child<QLabel>("label");
    QVERIFY(about->wordWrap());
    QCOMPARE(about->alignment(), Qt::AlignLeft | Qt::AlignTop);

    QTextDocument document;
    // Parsing the label's HTML gives three blocks, one per line: product and version, support, and
    // a sales line with its number.
    document.setHtml(about->text());
    QCOMPARE(document.blockCount(), 3);
    const QStringList lines = document.toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.at(0), QStringLiteral("Kelo收款小工具V1.0"));
    QVERIFY(lines.at(1).startsWith(QStringLiteral("技术")));
    QVERIFY(lines.at(2).startsWith(QStringLiteral("市场电话：")));
    QVERIFY(lines.at(2).contains(QStringLiteral("010-0000-0000")));
    // The three 10 pt spans: product, support contact, sales line.
    QCOMPARE(about->text().count(QStringLiteral("font-size:10pt;")), 3);
    QVERIFY(about->text().contains(QStringLiteral("10pt;\">Kelo收款小工具V1.0</span>")));
    QVERIFY(about->text().contains(QStringLiteral("10pt;\">市场电话：</span>")));
}

void TestSetting::storedValuesAtConstruction_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QList<int>>("sliders");   // volume, rate, pitch
    QTest::addColumn<QList<double>>("engine"); // volume, rate, pitch as the engine gets them

    // Missing or unusable values give the delivered defaults (core/confdefaults.h): 80, 10, 0.
    QTest::newRow("fresh configuration") << QStringList{} << QList<int>{80, 10, 0}
                                         << QList<double>{engineUnit(80, 100), engineUnit(10, 100), 0.0};
    QTest::newRow("mid values") << QStringList{"volume=50", "rate=30", "pitch=25"} << QList<int>{50, 30, 25}
                                << QList<double>{0.5, engineUnit(30, 100), 2.5};
    QTest::newRow("pitch 50") << QStringList{"pitch=50"} << QList<int>{80, 10, 50}
                              << QList<double>{engineUnit(80, 100), engineUnit(10, 100), 5.0};
    QTest::newRow("zero") << QStringList{"volume=0", "rate=0", "pitch=0"} << QList<int>{0, 0, 0}
                          << QList<double>{0.0, 0.0, 0.0};
    QTest::newRow("highest") << QStringList{"volume=99", "rate=99", "pitch=99"} << QList<int>{99, 99, 99}
                             << QList<double>{engineUnit(99, 100), engineUnit(99, 100), engineUnit(99, 10)};
    // Hand-edited values beyond the sliders never reach the engine: the defaults stand.
    QTest::newRow("out of range above")
        << QStringList{"volume=150", "rate=150", "pitch=120"} << QList<int>{80, 10, 0}
        << QList<double>{engineUnit(80, 100), engineUnit(10, 100), 0.0};
    // Values beyond the range fall back to the default rather than being clamped, so volume=150
    // shows 80, not 99, and -5 likewise gives 80, 10 and 0.
    QTest::newRow("out of range below")
        << QStringList{"volume=-5", "rate=-5", "pitch=-5"} << QList<int>{80, 10, 0}
        << QList<double>{engineUnit(80, 100), engineUnit(10, 100), 0.0};
    // Only whole numbers count: rate=1.5 is refused just like a word or an empty value.
    QTest::newRow("not numbers") << QStringList{"volume=loud", "rate=1.5", "pitch="} << QList<int>{80, 10, 0}
                                 << QList<double>{engineUnit(80, 100), engineUnit(10, 100), 0.0};
}

void TestSetting::storedValuesAtConstruction()
{
    QFETCH(QStringList, stored);
    QFETCH(QList<int>, sliders);
    QFETCH(QList<double>, engine);
    writeConf(stored);
    const QByteArray before = confBytes();

    dialog = std::make_unique<Setting>();
    // Construction alone has to read conf.ini and apply the three values. Processing events lets
    // anything it posted run before the log is read.
    QCoreApplication::processEvents();

    QCOMPARE(child<QSlider>("sliderVoiceVolume")->value(), sliders.at(0));
    QCOMPARE(child<QSlider>("sliderVoiceRate")->value(), sliders.at(1));
    QCOMPARE(child<QSlider>("sliderVoicePitch")->value(), sliders.at(2));
    // Each log holds exactly one value, so construction applies each setting once and replaces the
    // sentinel left by init.
    QCOMPARE(RecordingLog::values(QStringLiteral("volume")), QList<double>{engine.at(0)});
    QCOMPARE(RecordingLog::values(QStringLiteral("rate")), QList<double>{engine.at(1)});
    QCOMPARE(RecordingLog::values(QStringLiteral("pitch")), QList<double>{engine.at(2)});
    // Applied in the order volume, rate, pitch.
    QStringList kinds;
    for (const QString& call : RecordingLog::calls()) {
        // The first word of each recorded call names its kind.
        kinds << call.section(QLatin1Char(' '), 0, 0);
    }
    QCOMPARE(kinds, (QStringList{"volume", "rate", "pitch"}));
    // Construction writes nothing, even when it shows a default in place of a hand-edited value.
    QCOMPARE(confBytes(), before);
}

// Each row presses arrow keys on one slider and lists every value written, one per step. An empty
// list means no write and no engine call at all.
void TestSetting::sliderStepsStoreThenApply_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("slider");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("divisor");
    QTest::addColumn<int>("steps"); // positive: right arrow, negative: left arrow
    QTest::addColumn<QList<int>>("written");

    QTest::newRow("volume 80 to 83") << QStringList{} << "sliderVoiceVolume"
                                     << "volume" << 100 << 3 << QList<int>{81, 82, 83};
    QTest::newRow("rate 10 down to 7") << QStringList{"rate=10"} << "sliderVoiceRate"
                                       << "rate" << 100 << -3 << QList<int>{9, 8, 7};
    QTest::newRow("pitch 0 to 2") << QStringList{} << "sliderVoicePitch"
                                  << "pitch" << 10 << 2 << QList<int>{1, 2};
    // The slider shows the default 80 in place of 150, so one left step writes 79.
    QTest::newRow("hand-edited 150 moved down from the default")
        << QStringList{"volume=150"} << "sliderVoiceVolume"
        << "volume" << 100 << -1 << QList<int>{79};
    // At 99 the slider cannot move right, so two presses leave both the file and the engine
    // untouched.
    QTest::newRow("at the end, pushed further") << QStringList{"pitch=99"} << "sliderVoicePitch"
                                                << "pitch" << 10 << 2 << QList<int>{};
}

void TestSetting::sliderStepsStoreThenApply()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, slider);
    QFETCH(QString, key);
    QFETCH(int, divisor);
    QFETCH(int, steps);
    QFETCH(QList<int>, written);
    writeConf(stored);
    dialog = std::make_unique<Setting>();
    // Clearing after construction keeps only the calls the key presses cause.
    RecordingLog::clear();
    const QString confKey = QStringLiteral("base/") + key;

    // What the file holds at the moment the engine takes each value: stored first, then applied.
    QStringList storedWhenApplied;
    // Reads conf.ini at the moment each change signal fires, so the list shows what was stored
    // when the engine took the value. Its matching the written values proves storing comes before
    // applying.
    auto record = [&] { storedWhenApplied << Config::get(confKey); };
    Voice* voice = Voice::instance();
    QList<QMetaObject::Connection> probes{connect(voice, &Voice::volumeChanged, this, record),
                                          connect(voice, &Voice::rateChanged, this, record),
                                          connect(voice, &Voice::pitchChanged, this, record)};

    auto* target = dialog->findChild<QSlider*>(slider);
    // Each press moves the slider by one. For rate 10 down to 7, three left presses write 9, 8 and
    // 7, and the engine gets 9/100, 8/100 and 7/100 as float quotients.
    for (int i = 0; i < qAbs(steps); ++i) {
        QTest::keyClick(target, steps > 0 ? Qt::Key_Right : Qt::Key_Left);
    }
    // The probes capture locals by reference, so they are cut before the function returns and no
    // later signal can reach a list that no longer exists.
    for (const auto& probe : probes) {
        disconnect(probe);
    }

    QStringList writtenTexts;
    QList<double> applied;
    for (int value : written) {
        writtenTexts << QString::number(value);
        applied << engineUnit(static_cast<float>(value), static_cast<float>(divisor));
    }
    QCOMPARE(storedWhenApplied, writtenTexts);
    QCOMPARE(RecordingLog::values(key), applied);
    // There is one engine call per step and none of any other kind.
    QCOMPARE(RecordingLog::calls().size(), written.size());
    if (!written.isEmpty()) {
        QCOMPARE(Config::get(confKey), writtenTexts.last());
    }
    // Writing a voice key keeps the engine line of the same group intact.
    QCOMPARE(Config::get(QStringLiteral("base/engine")), QStringLiteral("recording"));
}

void TestSetting::switchAndTest_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<bool>("spoken");

    // The last click decides: off means no sentence; on, or no click at all, means the sample
    // sentence.
    QTest::newRow("off then test") << QStringList{"radioVoiceClose"} << false;
    QTest::newRow("on then test") << QStringList{"radioVoiceOpen"} << true;
    QTest::newRow("off, on, test") << QStringList{"radioVoiceClose", "radioVoiceOpen"} << true;
    QTest::newRow("on, off, test") << QStringList{"radioVoiceOpen", "radioVoiceClose"} << false;
    QTest::newRow("test only") << QStringList{} << true;
}

void TestSetting::switchAndTest()
{
    QFETCH(QStringList, clicks);
    QFETCH(bool, spoken);
    dialog = std::make_unique<Setting>();
    // onSetting shows the dialog, and the voice tab is made current so its radio buttons and test
    // button are on screen to be clicked.
    Q_EMIT Manager::instance()->onSetting();
    child<QTabWidget>("tabWidget")->setCurrentIndex(0);
    RecordingLog::clear();

    for (const QString& name : clicks) {
        const bool on = name == QLatin1String("radioVoiceOpen");
        // ignoreMessage both silences and requires the debug line naming the clicked button's
        // group id, so the row fails if that line never comes.
        QTest::ignoreMessage(QtDebugMsg, on ? "id: 1" : "id: 0");
        QTest::mouseClick(dialog->findChild<QRadioButton*>(name), Qt::LeftButton);
        // The switch takes effect on the click itself, before the test button is pressed.
        QCOMPARE(Voice::instance()->isOpened(), on);
    }
    QTest::mouseClick(child<QPushButton>("buttonVoiceTest"), Qt::LeftButton);

    const QStringList expected = spoken ? QStringList{sentence} : QStringList{};
    // QTRY_COMPARE polls, because the sentence may reach the engine after the click has returned.
    QTRY_COMPARE(RecordingLog::says(), expected);
    // Nothing is queued either: a sentence refused now is not spoken later.
    QCOMPARE(Voice::instance()->pendingCount(), 0);
}

// A test sentence into a failing engine: the voice tab says why nothing was heard, in the words
// the tray uses, and says nothing once the engine speaks again.
void TestSetting::failingEngine_shownOnVoiceTabUntilItSpeaks()
{
    dialog = std::make_unique<Setting>();
    Q_EMIT Manager::instance()->onSetting();
    child<QTabWidget>("tabWidget")->setCurrentIndex(0);
    // The problem label sits directly on the voice tab and stays hidden while nothing has failed.
    auto* label = child<QLabel>("labelVoiceProblem");
    QVERIFY(label);
    QCOMPARE(label->parentWidget(), child<QWidget>("tabVoice"));
    QVERIFY(!label->isVisible());

    RecordingLog::setFailing(true);
    QTest::mouseClick(child<QPushButton>("buttonVoiceTest"), Qt::LeftButton);
    // A failing engine records the sentence under fails rather than says.
    QCOMPARE(RecordingLog::fails(), QStringList{sentence});
    QVERIFY(label->isVisible());
    QVERIFY(label->text().startsWith(QStringLiteral("语音不可用: ")));
    // The label shows the same text Voice::problemText gives for the voice's current problem.
    QCOMPARE(label->text(), Voice::problemText(Voice::instance()->problem()));
    // Below the test button, inside the tab.
    QVERIFY(label->geometry().top() > child<QPushButton>("buttonVoiceTest")->geometry().bottom());
    QVERIFY(child<QWidget>("tabVoice")->rect().contains(label->geometry()));

    RecordingLog::setFailing(false);
    // One successful test sentence is enough to hide the label again.
    QTest::mouseClick(child<QPushButton>("buttonVoiceTest"), Qt::LeftButton);
    QCOMPARE(RecordingLog::says(), QStringList{sentence});
    QVERIFY(!label->isVisible());
}

void TestSetting::testSentence_followsNumerals_data()
{
    QTest::addColumn<QStringList>("baseLines");
    QTest::addColumn<QString>("expected");

    // The amount 88 is spoken as digits by default and with numerals=digits, and in Chinese
    // numerals with numerals=chinese.
    QTest::newRow("engine default (digits)") << QStringList{} << sentence;
    QTest::newRow("digits") << QStringList{"numerals=digits"} << sentence;
    QTest::newRow("chinese") << QStringList{"numerals=chinese"}
                             << QStringLiteral("您有新的消息,Nuvo货款到账,八十八元,请注意查收！");
}

// "试播" writes its amount the way an announcement would, read when the button is pressed.
void TestSetting::testSentence_followsNumerals()
{
    QFETCH(QStringList, baseLines);
    QFETCH(QString, expected);
    dialog = std::make_unique<Setting>();
    // conf.ini is written after the dialog is built, so a setting read only at construction would
    // produce the wrong sentence.
    writeConf(baseLines);
    RecordingLog::clear();
    QTest::mouseClick(child<QPushButton>("buttonVoiceTest"), Qt::LeftButton);
    QTRY_COMPARE(RecordingLog::says(), QStringList{expected});
}

void TestSetting::tabChoiceKeptBetweenOpenings_data()
{
    QTest::addColumn<int>("picked");

    QTest::newRow("voice tab picked") << 0;
    QTest::newRow("about tab kept") << 1;
}

void TestSetting::tabChoiceKeptBetweenOpenings()
{
    // The first opening always shows the voice tab. After a tab is picked, closing and reopening
    // must leave that same tab current.
    QFETCH(int, picked);
    dialog = std::make_unique<Setting>();
    auto* tabs = child<QTabWidget>("tabWidget");
    Manager* manager = Manager::instance();

    Q_EMIT manager->onSetting();
    QVERIFY(dialog->isVisible());
    // It opens on the voice: what a new shop comes to set.
    QCOMPARE(tabs->currentIndex(), 0);
    // Clicks the tab bar at the centre of the picked tab's rectangle, as a user would.
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier,
                      tabs->tabBar()->tabRect(picked).center());
    QCOMPARE(tabs->currentIndex(), picked);
    QTest::mouseClick(child<QToolButton>("buttonClose"), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());

    Q_EMIT manager->onSetting();
    QVERIFY(dialog->isVisible());
    QCOMPARE(tabs->currentIndex(), picked);
}

void TestSetting::hiddenByCloseAndLogout_data()
{
    QTest::addColumn<bool>("byLogout");

    QTest::newRow("close button") << false;
    QTest::newRow("logout") << true;
}

void TestSetting::hiddenByCloseAndLogout()
{
    QFETCH(bool, byLogout);
    dialog = std::make_unique<Setting>();
    Manager* manager = Manager::instance();
    Q_EMIT manager->onSetting();
    QVERIFY(dialog->isVisible());
    if (byLogout) {
        // onLogout has to hide the dialog just as the close button does.
        Q_EMIT manager->onLogout();
    } else {
        child<QToolButton>("buttonClose")->click();
    }
    QVERIFY(!dialog->isVisible());
    // Hiding touches neither the sliders nor the file.
    QCOMPARE(child<QSlider>("sliderVoiceVolume")->value(), ConfDefaults::volume.fallback);
    // Config::get gives an empty string for a key the file lacks, so this shows that hiding wrote
    // no volume.
    QCOMPARE(Config::get(QStringLiteral("base/volume")), QString());
}

void TestSetting::draggedByTitleStrip_data()
{
    QTest::addColumn<QString>("pressedOn");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("moved");

    // Pressing on the strip, or on the title label inside it, drags the window by the mouse's 100
    // px move. Pressing on the tab body moves nothing.
    QTest::newRow("title strip") << "widgetTitle" << QPoint(30, 20) << QPoint(100, 0);
    QTest::newRow("title label") << "labelTitle" << QPoint(40, 10) << QPoint(100, 0);
    QTest::newRow("voice tab body") << "tabVoice" << QPoint(5, 300) << QPoint();
}

void TestSetting::draggedByTitleStrip()
{
    QFETCH(QString, pressedOn);
    QFETCH(QPoint, press);
    QFETCH(QPoint, moved);
    dialog = std::make_unique<Setting>();
    Q_EMIT Manager::instance()->onSetting();
    child<QTabWidget>("tabWidget")->setCurrentIndex(0);
    dialog->move(200, 100);
    // start is read only after the window is exposed, so the comparison covers just the drag's
    // movement and not where the window first appeared.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    const QPoint start = dialog->pos();
    auto* target = dialog->findChild<QWidget*>(pressedOn);

    // Events go straight to the pressed widget through sendEvent, each with the global position
    // mapToGlobal gives at that moment. The move and release are 100 px to the right, with the
    // left button held during the move.
    auto send = [target](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    };
    send(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, press + QPoint(100, 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, press + QPoint(100, 0), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(dialog->pos(), start + moved);
}

void TestSetting::autostartBox_showsAndWritesEntry_data()
{
    QTest::addColumn<bool>("enabledBefore");

    QTest::newRow("off, clicked on") << false;
    QTest::newRow("on, clicked off") << true;
}

void TestSetting::autostartBox_showsAndWritesEntry()
{
    QFETCH(bool, enabledBefore);
    const QString home = dir.filePath(QStringLiteral("config"));
    const QString entry = Autostart::entryPath(home);
    // Sets up the entry the row starts from, pointing at a fixed program path; the dialog must
    // only read it.
    QVERIFY(Autostart::setEnabled(home, enabledBefore, QStringLiteral("/usr/bin/pim-collect"),
                                  QDir::currentPath(), nullptr));
    const QByteArray before = confBytes();

    dialog = std::make_unique<Setting>();
    Q_EMIT Manager::instance()->onSetting();
    child<QTabWidget>("tabWidget")->setCurrentIndex(0);
    auto* box = child<QCheckBox>("checkAutostart");
    QCOMPARE(box->isChecked(), enabledBefore);
    QCOMPARE(QFileInfo::exists(entry), enabledBefore); // building the dialog wrote nothing

    // Each click writes or removes the entry at once.
    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(box->isChecked(), !enabledBefore);
    QCOMPARE(QFileInfo::exists(entry), !enabledBefore);
    if (!enabledBefore) {
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The entry starts this very program, in the working folder it uses now.
        QCOMPARE(file.readAll(),
                 Autostart::entryText(QCoreApplication::applicationFilePath(), QDir::currentPath()));
    }

    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(QFileInfo::exists(entry), enabledBefore);
    // The choice lives in the session's autostart folder, not in conf.ini.
    QCOMPARE(confBytes(), before);
    // Removes the entry so later rows start with autostart off.
    QVERIFY(Autostart::setEnabled(home, false, QString(), QString(), nullptr));
}

// A plain file where the autostart folder belongs makes writing the entry fail. The box must fall
// back to unchecked, and exactly one warning naming the entry is expected.
void TestSetting::autostartBox_unwritable_springsBack()
{
    const QString home = dir.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(home));
    // Removes any autostart folder left by earlier rows so the file can take its place.
    QVERIFY(QDir(home + QStringLiteral("/autostart")).removeRecursively());
    QFile blocker(home + QStringLiteral("/autostart")); // a file where the folder belongs
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    dialog = std::make_unique<Setting>();
    auto* box = child<QCheckBox>("checkAutostart");
    QVERIFY(!box->isChecked());
    // Requires the warning as well as keeping it out of the output.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^autostart: cannot write .*pim-collect.desktop$")));
    box->click();
    QVERIFY(!box->isChecked());
    QVERIFY(!Autostart::isEnabled(home));
    // Deletes the blocking file so later rows can write entries again.
    QVERIFY(QFile::remove(blocker.fileName()));
}

void TestSetting::hoursEditor_showsAndStoresWholeHours_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("shownOpen");
    QTest::addColumn<QString>("shownClose");
    QTest::addColumn<QString>("pickOpen");
    QTest::addColumn<QString>("pickClose");
    QTest::addColumn<QString>("storedOpen");
    QTest::addColumn<QString>("storedClose");
    QTest::addColumn<QString>("text");

    // close=18 polls until 18:59: the editor shows the end as 19:00 and stores the hour before.
    QTest::newRow("delivered hours, until 22:00") << QStringList{} << "09:00"
                                                  << "19:00"
                                                  << "08:00"
                                                  << "22:00"
                                                  << "8"
                                                  << "21"
                                                  << "营业时间 08:00–22:00";
    QTest::newRow("until midnight") << QStringList{"open=7", "close=23"} << "07:00"
                                    << "24:00"
                                    << "07:00"
                                    << "24:00"
                                    << "7"
                                    << "23"
                                    << "营业时间 07:00–24:00";
    QTest::newRow("past midnight") << QStringList{} << "09:00"
                                   << "19:00"
                                   << "18:00"
                                   << "02:00"
                                   << "18"
                                   << "1"
                                   << "营业时间 18:00–02:00";
    // open=30 and close=x are both unusable, so 09:00 and 19:00 are shown, and after the picks the
    // file holds 10 and 18.
    QTest::newRow("hand-edited beyond a day") << QStringList{"open=30", "close=x"} << "09:00"
                                              << "19:00"
                                              << "10:00"
                                              << "19:00"
                                              << "10"
                                              << "18"
                                              << "营业时间 10:00–19:00";
}

void TestSetting::hoursEditor_showsAndStoresWholeHours()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, shownOpen);
    QFETCH(QString, shownClose);
    QFETCH(QString, pickOpen);
    QFETCH(QString, pickClose);
    QFETCH(QString, storedOpen);
    QFETCH(QString, storedClose);
    QFETCH(QString, text);
    writeConf(stored);
    dialog = std::make_unique<Setting>();
    Q_EMIT Manager::instance()->onSetting();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    auto* open = child<QComboBox>("comboHoursOpen");
    auto* close = child<QComboBox>("comboHoursClose");
    QCOMPARE(child<QLabel>("labelHours")->text(), QStringLiteral("营业时间"));
    QCOMPARE(child<QLabel>("labelHoursTo")->text(), QStringLiteral("–"));
    // Open offers 24 hours from 00:00, while close runs from 01:00 to 24:00, so close item i
    // stands for the end of hour i.
    QCOMPARE(open->count(), 24);
    QCOMPARE(open->itemText(0), QStringLiteral("00:00"));
    QCOMPARE(close->itemText(0), QStringLiteral("01:00"));
    QCOMPARE(close->itemText(23), QStringLiteral("24:00"));
    // On the voice tab, in sight, clear of the speech problem's line.
    QCOMPARE(open->parentWidget(), child<QWidget>("tabVoice"));
    QVERIFY(open->isVisible() && close->isVisible());
    QVERIFY(child<QWidget>("tabVoice")->rect().contains(close->geometry()));
    // The hours editor must not overlap the line where speech problems are shown.
    QVERIFY(!child<QLabel>("labelVoiceProblem")->geometry().intersects(open->geometry()));
    QCOMPARE(open->currentText(), shownOpen);
    QCOMPARE(close->currentText(), shownClose);
    // Showing writes nothing.
    QCOMPARE(Config::get(QStringLiteral("base/open")), stored.isEmpty() ? QString() : stored.at(0).mid(5));

    // Each pick writes at once. The check just above reads the open value back by cutting the 5
    // characters of "open=" from the first stored line, so "open=7" gives "7", and any row that
    // stores hours must list open first.
    open->setCurrentText(pickOpen);
    close->setCurrentText(pickClose);
    QCOMPARE(Config::get(QStringLiteral("base/open")), storedOpen);
    QCOMPARE(Config::get(QStringLiteral("base/close")), storedClose);
    // The configured hours' text follows the stored values, and the same text begins the hours
    // label's tooltip.
    QCOMPARE(BusinessHours::configured().text(), text);
    QVERIFY(child<QLabel>("labelHours")->toolTip().startsWith(text));

    // A file changed by hand shows at the next opening.
    dialog->hide();
    // The hours are read again at each opening, so a value set while the dialog is hidden shows
    // the next time it opens.
    Config::set(QStringLiteral("base/open"), 6);
    Q_EMIT Manager::instance()->onSetting();
    QCOMPARE(open->currentText(), QStringLiteral("06:00"));
}

QTEST_MAIN(TestSetting)
#include "tst_setting.moc"
