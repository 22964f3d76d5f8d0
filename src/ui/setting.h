#pragma once

#include "ui/draggable.h"

#include <QDialog>
#include <QString>

#include <memory>

class QButtonGroup;
class QLabel;
class QSlider;

namespace Ui {
class Setting;
}

// The settings dialog: announcements on or off, the voice's volume, rate and pitch, a test
// sentence, starting with the session, the opening hours, and the About text. Its constructor also hands the
// stored voice values to the engine, so that they hold from start-up whether or not the dialog is ever
// opened.
class Setting final : public Draggable<QDialog>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Setting)

public:
    explicit Setting(QWidget* parent = nullptr);
    ~Setting() override;

    // The sentence the test button speaks, with the amount written as announcements write it.
    static QString testSentence();

private:
    void buildSwitch();
    void applyStoredVoice();
    void connectReactions();
    void switchVoice(int id);
    void changeVolume(int value);
    void changeRate(int value);
    void changePitch(int value);
    void buildProblemLabel();
    void showProblem(const QString& problem);
    void testVoice();
    void switchAutostart(bool on);
    void buildHours();
    void showStoredHours();
    void changeHours();

    std::unique_ptr<Ui::Setting> ui;
    QButtonGroup* voiceSwitch = nullptr;
    // "语音不可用: <reason>" on the voice tab while speech does not work.
    QLabel* problemLabel = nullptr;
};
