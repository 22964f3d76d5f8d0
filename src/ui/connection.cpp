/*
 * Edits the server address and CA file in a frameless dialog. The constructor wires the buttons
 * and fills the fields from conf.ini through reload. readFields checks both fields for test and
 * save alike, showing the first problem and focusing its field. A test runs asynchronously and
 * answers through a callback that is dropped when the dialog is gone or testNumber has moved on
 * since it was sent, so a reload or a newer test hides a stale answer. save writes both keys and
 * accepts only when both fields pass.
 */
#include "ui/connection.h"

#include "ui_connection.h"

#include "core/config.h"
#include "net/connectioncheck.h"
#include "ui/chrome.h"

#include <QFileDialog>
#include <QPointer>
#include <QStyle>

Connection::Connection(QWidget* parent) : Draggable<QDialog>(parent), ui(std::make_unique<Ui::Connection>())
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    ui->setupUi(this);

    connect(ui->buttonClose, &QToolButton::clicked, this, &QDialog::reject);
    connect(ui->buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->buttonSave, &QPushButton::clicked, this, [this] { save(); });
    connect(ui->buttonTest, &QPushButton::clicked, this, [this] { test(); });
    connect(ui->buttonCaFile, &QPushButton::clicked, this, [this] { chooseCaFile(); });

    reload();
    applyStyleSheet(this, ":/res/qss/connection.qss");
}

Connection::~Connection() = default;

void Connection::reload()
{
    // Bumping here makes any test still in flight count as old, so its answer cannot overwrite the
    // freshly loaded fields.
    ++testNumber;
    ui->editDomain->setText(Config::get(QStringLiteral("api/domain")));
    ui->editCaFile->setText(Config::get(QStringLiteral("api/cafile")));
    ui->buttonTest->setEnabled(true);
    showResult(QString(), true);
}

bool Connection::readFields(QString* domain, QString* caFile)
{
    const Protocol::DomainCheck check = Protocol::checkDomain(ui->editDomain->text());
    if (!check.ok()) {
        showResult(check.error, false);
        ui->editDomain->setFocus(Qt::OtherFocusReason);
        return false;
    }
    const QString caProblem = Protocol::checkCaFile(ui->editCaFile->text());
    if (!caProblem.isEmpty()) {
        showResult(caProblem, false);
        ui->editCaFile->setFocus(Qt::OtherFocusReason);
        return false;
    }
    *domain = check.domain;
    *caFile = ui->editCaFile->text().trimmed();
    return true;
}

void Connection::test()
{
    QString domain;
    QString caFile;
    if (!readFields(&domain, &caFile)) {
        return;
    }
    showResult(QStringLiteral("正在连接 %1 …").arg(domain), true);
    // Stays disabled until this test answers; if the answer is dropped as stale, only reload
    // enables it again.
    ui->buttonTest->setEnabled(false);
    const quint64 sent = ++testNumber;
    Protocol::testConnection(domain, caFile,
                             [self = QPointer<Connection>(this), sent](const Protocol::Reachability& result) {
                                 if (self && sent == self->testNumber) {
                                     self->showTested(result);
                                 }
                             });
}

void Connection::showTested(const Protocol::Reachability& result)
{
    ui->buttonTest->setEnabled(true);
    showResult(result.text, result.reachable);
}

void Connection::save()
{
    QString domain;
    QString caFile;
    if (!readFields(&domain, &caFile)) {
        return;
    }
    Config::set(QStringLiteral("api/domain"), domain);
    Config::set(QStringLiteral("api/cafile"), caFile);
    accept();
}

void Connection::chooseCaFile()
{
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("选择 CA 证书"), ui->editCaFile->text(),
                                     QStringLiteral("证书 (*.pem *.crt);;所有文件 (*)"));
    if (!path.isEmpty()) {
        ui->editCaFile->setText(path);
    }
}

// The colour follows the outcome through the style sheet's [reachable=...] rules.
void Connection::showResult(const QString& text, bool good)
{
    ui->labelResult->setText(text);
    ui->labelResult->setProperty("reachable", good);
    // Unpolish followed by polish makes the style evaluate the property selectors again; changing
    // the property alone does not restyle the label.
    ui->labelResult->style()->unpolish(ui->labelResult);
    ui->labelResult->style()->polish(ui->labelResult);
}
