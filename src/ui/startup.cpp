#include "startup.h"

#include "voice/voice.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace {
int askToContinue(const QString& question)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("温馨提示"), question,
                    QMessageBox::Yes | QMessageBox::No);
    // The desktop's language may not be Chinese; the cashier's is. The letters keep Alt+Y / Alt+N,
    // written as Chinese dialogs write them: 是(Y), 否(N).
    box.button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
    box.button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
    box.setDefaultButton(QMessageBox::NoButton);
    return box.exec();
}
} // namespace

QString speechQuestion(const QString& problem)
{
    // Without any engine the plug-ins are indeed missing; otherwise the installed engine has a
    // fault of its own, and naming it keeps the cashier from reinstalling what is there.
    if (problem.isEmpty() || problem == Voice::noEngineProblem()) {
        return QStringLiteral("您的系统环境缺少语音引擎插件，可能无法播报消息语音，是否继续使用？");
    }
    return QStringLiteral("无法使用语音：%1。可能无法播报消息语音，是否继续使用？").arg(problem);
}

bool passSpeechCheck(const std::function<int()>& ask)
{
    Voice* voice = Voice::instance();
    if (voice->isAvailable()) {
        return true;
    }
    const int answer = ask ? ask() : askToContinue(speechQuestion(voice->problem()));
    return answer == QMessageBox::Yes;
}
