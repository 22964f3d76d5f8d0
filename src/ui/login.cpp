#include "ui/login.h"

#include "ui_login.h"

#include "app/config.h"
#include "app/manager.h"
#include "net/network.h"
#include "net/protocol.h"
#include "ui/chrome.h"

#include <QApplication>
#include <QBitmap>
#include <QDebug>
#include <QPixmap>
#include <QPointer>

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
    connect(manager, &Manager::onLoginHide, this, &QWidget::hide);

    connect(ui->checkRemember, &QCheckBox::stateChanged, this, [this](int state) { remember(state); });
    connect(ui->buttonSubmit, &QPushButton::clicked, this, [this] { submit(); });

    applyStyleSheet(this, ":/res/qss/login.qss");
}

Login::~Login() = default;

void Login::loadRememberedCredentials()
{
    const int rememberFlag = Config::get(QStringLiteral("user/remember")).toInt();
    const QString username = Config::get(QStringLiteral("user/username"));
    const QString password = Config::get(QStringLiteral("user/password"));

    ui->checkRemember->setChecked(rememberFlag != 0);
    if (!password.isEmpty() && rememberFlag > 0) {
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
    // One request at a time: the reply handler enables the inputs again.
    setInputsEnabled(false);
    login(username, password);
}

void Login::remember(int state)
{
    qDebug() << "state:" << state;
    Config::set(QStringLiteral("user/remember"), QStringLiteral("%1").arg(state > 0 ? 1 : 0));
}

void Login::login(QString username, QString password)
{
    const Protocol::LoginRequest request =
        Protocol::buildLoginRequest(Config::get(QStringLiteral("api/domain")),
                                    Config::get(QStringLiteral("api/login")), username, password);
    // The log never carries the credentials themselves.
    qDebug() << "url:" << Protocol::redactUrl(request.url);

    // The dialog may be gone when a late reply arrives (tests build and destroy it).
    const QPointer<Login> self(this);
    const QByteArray cipherPassword = request.cipherPassword;
    Network::instance()->get(request.url, [self, username, cipherPassword](int err, int status,
                                                                          QByteArray body) {
        if (self) {
            self->handleReply(username, cipherPassword, err, status, body);
        }
    });
}

void Login::handleReply(const QString& username, const QByteArray& cipherPassword, int err,
                        int status, const QByteArray& body)
{
    setInputsEnabled(true);
    if (err > 0) {
        qDebug() << "应用错误:" << err;
    } else if (status != 200) {
        qDebug() << "网络错误:" << status;
    }
    const Protocol::LoginResult result = Protocol::evaluateLogin(err, status, body);
    if (!result.user) {
        ui->labelTips->setText(result.error);
        return;
    }
    Config::set(QStringLiteral("user/username"), username);
    const bool keepPassword = Config::get(QStringLiteral("user/remember")).toInt() > 0;
    Config::set(QStringLiteral("user/password"),
                keepPassword ? QString::fromLatin1(cipherPassword.toHex()) : QString());
    Manager::instance()->login(result.user);
}

void Login::setInputsEnabled(bool enabled)
{
    ui->editUsername->setEnabled(enabled);
    ui->editPassword->setEnabled(enabled);
    ui->buttonSubmit->setEnabled(enabled);
    ui->checkRemember->setEnabled(enabled);
}
