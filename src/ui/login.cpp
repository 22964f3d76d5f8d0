#include "ui/login.h"

#include "ui_login.h"

#include "app/autologin.h"
#include "app/manager.h"
#include "core/config.h"
#include "net/protocol.h"
#include "ui/chrome.h"
#include "ui/connection.h"
#include "ui/screenfit.h"

#include <QApplication>
#include <QBitmap>
#include <QDebug>
#include <QPixmap>

Login::Login(QWidget* parent) : Draggable<QDialog>(parent), ui(std::make_unique<Ui::Login>())
{
    setWindowFlags(Qt::FramelessWindowHint);
    // The window takes the shape of the image's opaque area; a missing image leaves it square.
    const QPixmap shape(QStringLiteral(":/res/img/login_mask.png"));
    if (!shape.isNull()) {
        setMask(shape.mask());
    }
    ui->setupUi(this);

    connect(ui->buttonClose, &QToolButton::clicked, qApp, &QCoreApplication::quit);

    Manager* manager = Manager::instance();
    connect(manager, &Manager::onLogout, this, [this] { loadRememberedCredentials(); });
    connect(manager, &Manager::onLoginEnter, this, [this] { loadRememberedCredentials(); });
    // What the last try said (an automatic login's wait among them) is over with the session.
    connect(manager, &Manager::onLoginHide, this, [this] {
        ui->labelTips->clear();
        hide();
    });
    // onLogout has brought the dialog back with the remembered account; say why.
    connect(manager, &Manager::onSessionEnded, this,
            [this](const QString& message) { ui->labelTips->setText(message); });
    connect(manager, &Manager::onLoginAnswered, this,
            [this](bool accepted, const QString& error, const QString& reason) {
                answered(accepted, error, reason);
            });

    connect(ui->checkRemember, &QCheckBox::stateChanged, this, [this](int state) { remember(state); });
    connect(ui->checkAutoLogin, &QCheckBox::stateChanged, this,
            [this](int state) { autoLoginToggled(state); });
    connect(ui->buttonSubmit, &QPushButton::clicked, this, [this] { submit(); });
    connect(ui->buttonServer, &QPushButton::clicked, this, [this] { editServer(); });
    connectAutoLogin();

    // A dialog left open overnight stays in sight when the screen shrinks under it. A hidden one is
    // left alone: Qt centres it again when it is next shown, which this move must not stop.
    followPrimaryScreen(this, [this] {
        if (isVisible() && moveInsideScreen(this)) {
            setAttribute(Qt::WA_Moved, false);
        }
    });

    applyStyleSheet(this, ":/res/qss/login.qss");
}

Login::~Login() = default;

void Login::loadRememberedCredentials()
{
    // Read once: ticking the box below writes user/remember again.
    const int remember = Config::rememberNumber();
    const bool ticked = remember != 0;
    const QString username = Config::get(QStringLiteral("user/username"));
    const QString password = Config::get(QStringLiteral("user/password"));

    ui->checkRemember->setChecked(ticked);
    followRemember(ticked);
    ui->checkAutoLogin->setChecked(ticked && Config::autoLogin());
    if (!password.isEmpty() && remember > 0) {
        ui->editPassword->setText(Protocol::rememberedPassword(password));
    }
    ui->editUsername->setText(username);
    show();
}

void Login::submit()
{
    ui->labelTips->setText(QString());
    const QString username = ui->editUsername->text();
    const QString password = ui->editPassword->text();
    if (username.isEmpty()) {
        ui->labelTips->setText(QStringLiteral("请填写用户"));
        ui->editUsername->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (password.isEmpty()) {
        ui->labelTips->setText(QStringLiteral("请填写密码"));
        ui->editPassword->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!Protocol::isSendablePassword(password)) {
        ui->labelTips->setText(QStringLiteral("密码只能包含英文字母、数字和符号"));
        ui->editPassword->setFocus(Qt::OtherFocusReason);
        return;
    }
    // One request at a time: the answer enables the inputs again.
    setInputsEnabled(false);
    Manager::instance()->submitLogin(username, password);
}

void Login::remember(int state)
{
    qDebug() << "state:" << state;
    Config::set(QStringLiteral("user/remember"), QStringLiteral("%1").arg(state > 0 ? 1 : 0));
    followRemember(state > 0);
}

void Login::followRemember(bool remembered)
{
    if (!remembered) {
        ui->checkAutoLogin->setChecked(false);
        // Also when the box showed it already: a file edited by hand keeps no stray flag.
        if (Config::autoLogin()) {
            Config::set(QStringLiteral("user/autologin"), QStringLiteral("0"));
        }
    }
    ui->checkAutoLogin->setEnabled(remembered && ui->checkRemember->isEnabled());
}

void Login::autoLoginToggled(int state)
{
    const bool on = state > 0 && ui->checkRemember->isChecked();
    Config::set(QStringLiteral("user/autologin"), QStringLiteral("%1").arg(on ? 1 : 0));
    if (!on) {
        Manager::instance()->autoLogin()->cancel();
    }
}

// What the program does on its own at start shows where the cashier would look for it.
void Login::connectAutoLogin()
{
    AutoLogin* autoLogin = Manager::instance()->autoLogin();
    connect(autoLogin, &AutoLogin::trying, this, [this] {
        if (ui->labelTips->text().isEmpty()) {
            ui->labelTips->setText(QStringLiteral("正在自动登录…"));
        }
    });
    connect(autoLogin, &AutoLogin::waiting, this, [this](const QString& reason) {
        showFailure(QStringLiteral("暂时连不上服务器，自动登录稍后重试"), reason);
    });
    connect(autoLogin, &AutoLogin::refused, this,
            [this](const QString& message) { ui->labelTips->setText(message); });
}

void Login::editServer()
{
    Connection panel(this);
    panel.exec();
}

// The label takes the text as rich text by its tags.
void Login::showFailure(const QString& text, const QString& line)
{
    ui->labelTips->setText(QStringLiteral("%1<br><span style=\"font-size:12px;\">%2</span>")
                               .arg(text.toHtmlEscaped(), line.toHtmlEscaped()));
}

void Login::reject()
{
    QCoreApplication::quit();
}

// An accepted login goes on with onLoginHide, which hides the dialog.
void Login::answered(bool accepted, const QString& error, const QString& reason)
{
    setInputsEnabled(true);
    if (accepted) {
        return;
    }
    if (reason.isEmpty()) {
        ui->labelTips->setText(error);
    } else {
        showFailure(error, reason);
    }
}

void Login::setInputsEnabled(bool enabled)
{
    ui->editUsername->setEnabled(enabled);
    ui->editPassword->setEnabled(enabled);
    ui->buttonSubmit->setEnabled(enabled);
    ui->checkRemember->setEnabled(enabled);
    ui->checkAutoLogin->setEnabled(enabled && ui->checkRemember->isChecked());
    ui->buttonServer->setEnabled(enabled);
}
