#include "setting.h"

#include "ui_setting.h"

#include "app/manager.h"
#include "app/shophours.h"
#include "core/config.h"
#include "platform/autostart.h"
#include "platform/workfolder.h"
#include "ui/chrome.h"
#include "voice/announce.h"
#include "voice/voice.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

namespace {

constexpr int switchOn = 1;
constexpr int switchOff = 0;
constexpr int percent = 100;
constexpr int tenths = 10;

constexpr int hoursPerDay = 24;

QString hoursToolTip()
{
    return BusinessHours::configured().text() +
           QStringLiteral("：休息时不查询收款，开门时一句话报出休息期间的收款");
}

void applyVolume(int value)
{
    Voice::instance()->setVolume(Voice::unit(value, percent));
}

void applyRate(int value)
{
    Voice::instance()->setRate(Voice::unit(value, percent));
}

void applyPitch(int value)
{
    Voice::instance()->setPitch(Voice::unit(value, tenths));
}

} // namespace

Setting::Setting(QWidget* parent) : Draggable<QDialog>(parent), ui(std::make_unique<Ui::Setting>())
{
    setWindowFlags(Qt::FramelessWindowHint);
    ui->setupUi(this);
    buildSwitch();
    buildProblemLabel();
    // The sliders are set before their reactions exist, so start-up writes nothing back.
    applyStoredVoice();
    buildHours();
    ui->checkAutostart->setChecked(Autostart::isEnabled(WorkFolder::configHome()));
    connectReactions();
    applyStyleSheet(this, ":/res/qss/setting.qss");
}

Setting::~Setting() = default;

QString Setting::testSentence()
{
    // A payment as the shop will hear one: its brand, and the amount written the way
    // announcements write it.
    return ::testSentence(Voice::instance()->numerals(), Manager::instance()->merchantBrand());
}

void Setting::buildSwitch()
{
    voiceSwitch = new QButtonGroup(this);
    voiceSwitch->addButton(ui->radioVoiceOpen, switchOn);
    voiceSwitch->addButton(ui->radioVoiceClose, switchOff);
    connect(voiceSwitch, &QButtonGroup::idClicked, this, &Setting::switchVoice);
}

void Setting::applyStoredVoice()
{
    // Missing or unusable values give the defaults the delivered conf.ini carries.
    const int volume = Config::volume();
    const int rate = Config::rate();
    const int pitch = Config::pitch();
    applyVolume(volume);
    ui->sliderVoiceVolume->setValue(volume);
    applyRate(rate);
    ui->sliderVoiceRate->setValue(rate);
    applyPitch(pitch);
    ui->sliderVoicePitch->setValue(pitch);
}

void Setting::connectReactions()
{
    connect(ui->sliderVoiceVolume, &QSlider::valueChanged, this, &Setting::changeVolume);
    connect(ui->sliderVoiceRate, &QSlider::valueChanged, this, &Setting::changeRate);
    connect(ui->sliderVoicePitch, &QSlider::valueChanged, this, &Setting::changePitch);
    connect(ui->buttonVoiceTest, &QPushButton::clicked, this, &Setting::testVoice);
    connect(Voice::instance(), &Voice::problemChanged, this, &Setting::showProblem);
    connect(ui->buttonClose, &QToolButton::clicked, this, &QWidget::hide);
    connect(ui->checkAutostart, &QCheckBox::toggled, this, &Setting::switchAutostart);
    Manager* manager = Manager::instance();
    connect(manager, &Manager::onSetting, this, [this] {
        showStoredHours();
        show();
    });
    connect(manager, &Manager::onLogout, this, &QWidget::hide);
}

// Under the test button, where the cashier looks after pressing it.
void Setting::buildProblemLabel()
{
    problemLabel = new QLabel(ui->tabVoice);
    problemLabel->setObjectName(QStringLiteral("labelVoiceProblem"));
    const QRect test = ui->buttonVoiceTest->geometry();
    problemLabel->setGeometry(10, test.bottom() + 10, 290, 60);
    problemLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    problemLabel->setWordWrap(true);
    problemLabel->setStyleSheet(QStringLiteral("#labelVoiceProblem{color:#D93025;font-size:14px;}"));
    showProblem(Voice::instance()->problem());
}

void Setting::showProblem(const QString& problem)
{
    problemLabel->setText(problem.isEmpty() ? QString() : Voice::problemText(problem));
    problemLabel->setVisible(!problem.isEmpty());
}

// The test goes through the same path as an announcement; an engine that fails it reports the
// error state at once, and the label says why nothing was heard.
void Setting::testVoice()
{
    Voice* voice = Voice::instance();
    voice->say(testSentence());
    showProblem(voice->problem());
}

void Setting::switchVoice(int id)
{
    qDebug() << "id:" << id;
    if (id == switchOn) {
        Voice::instance()->open();
    } else if (id == switchOff) {
        Voice::instance()->close();
    }
}

// Each change is stored first, then applied, so the file already holds what the engine speaks with.
void Setting::changeVolume(int value)
{
    Config::setNumber(ConfDefaults::volume, value);
    applyVolume(value);
}

void Setting::changeRate(int value)
{
    Config::setNumber(ConfDefaults::rate, value);
    applyRate(value);
}

void Setting::changePitch(int value)
{
    Config::setNumber(ConfDefaults::pitch, value);
    applyPitch(value);
}

// The box shows what is on disk: when the entry cannot be written or removed it springs back.
void Setting::switchAutostart(bool on)
{
    QString error;
    // The working folder is the current one from start-up on.
    if (Autostart::setEnabled(WorkFolder::configHome(), on, QCoreApplication::applicationFilePath(),
                              QDir::currentPath(), &error)) {
        return;
    }
    qWarning().noquote() << "autostart:" << error;
    const QSignalBlocker block(ui->checkAutostart);
    ui->checkAutostart->setChecked(!on);
}

// Whole hours: the start is the first hour polled, the end the hour after the last one (close=18
// shows "19:00", and "24:00" polls until midnight). An end at or before the start runs past
// midnight.
void Setting::buildHours()
{
    for (int hour = 0; hour < hoursPerDay; ++hour) {
        ui->comboHoursOpen->addItem(BusinessHours::hourText(hour), hour);
        ui->comboHoursClose->addItem(BusinessHours::hourText(hour + 1), hour);
    }
    showStoredHours();
    connect(ui->comboHoursOpen, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &Setting::changeHours);
    connect(ui->comboHoursClose, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &Setting::changeHours);
}

void Setting::showStoredHours()
{
    const BusinessHours hours = BusinessHours::configured();
    const QSignalBlocker quietOpen(ui->comboHoursOpen);
    const QSignalBlocker quietClose(ui->comboHoursClose);
    ui->comboHoursOpen->setCurrentIndex(hours.openHour());
    ui->comboHoursClose->setCurrentIndex(hours.closeHour());
    ui->labelHours->setToolTip(hoursToolTip());
}

void Setting::changeHours()
{
    Config::setNumber(ConfDefaults::openHour, ui->comboHoursOpen->currentData().toInt());
    Config::setNumber(ConfDefaults::closeHour, ui->comboHoursClose->currentData().toInt());
    ui->labelHours->setToolTip(hoursToolTip());
    Manager::instance()->hoursChanged();
}
