#include "startup.h"

#include "voice/voice.h"

#include <QMessageBox>

namespace {
int askToContinue()
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("温馨提示"),
                    QStringLiteral("您的系统环境缺少语音引擎插件，可能无法播报消息语音，是否继续使用？"),
                    QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::NoButton);
    return box.exec();
}
} // namespace

bool passSpeechCheck(const std::function<int()>& ask)
{
    if (Voice::instance()->isAvailable()) {
        return true;
    }
    const int answer = ask ? ask() : askToContinue();
    return answer == QMessageBox::Yes;
}
