#pragma once

#include "ui/draggable.h"

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class Login;
}

// The shaped login dialog: checks the two fields, hands the login to the controller
// (Manager::submitLogin) and shows its answer, remembers the check-box state and refills the
// fields from conf.ini whenever the controller brings it up.
// All reactions are functors, so the class carries no meta-object of its own.
class Login final : public Draggable<QDialog>
{
    Q_DISABLE_COPY_MOVE(Login)

public:
    explicit Login(QWidget* parent = nullptr);
    ~Login() override;

protected:
    // Esc and the window manager's close end the program like the close button: hidden, the
    // dialog would leave a process with no window and, before the first login, no tray icon.
    void reject() override;

private:
    void loadRememberedCredentials();
    void submit();
    void remember(int state);
    // 自动登录 goes with 记住密码: without a remembered account there is nothing to log in with.
    void followRemember(bool remembered);
    void autoLoginToggled(int state);
    void connectAutoLogin();
    void editServer();
    // `text` over a smaller line naming the address tried and why it failed.
    void showFailure(const QString& text, const QString& line);
    void answered(bool accepted, const QString& error, const QString& reason);
    void setInputsEnabled(bool enabled);

    std::unique_ptr<Ui::Login> ui;
};
