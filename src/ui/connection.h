#pragma once

#include "ui/draggable.h"

#include <QDialog>

#include <memory>

namespace Ui {
class Connection;
}

namespace Protocol {
struct Reachability;
}

// The server the program talks to, set from the login dialog: api/domain and, for HTTPS with a
// shop's own CA, api/cafile. 测试连接 tries the typed address without storing it; 保存 stores
// both once they are fit. Run modally with exec().
class Connection final : public Draggable<QDialog>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Connection)

public:
    explicit Connection(QWidget* parent = nullptr);
    ~Connection() override;

    // Fills the fields from conf.ini and forgets the last test.
    void reload();

private:
    // The typed address and CA file when both are fit; otherwise shows why and returns false.
    bool readFields(QString* domain, QString* caFile);
    void test();
    void showTested(const Protocol::Reachability& result);
    void save();
    void chooseCaFile();
    void showResult(const QString& text, bool good);

    std::unique_ptr<Ui::Connection> ui;
    // Bumped by every test and reload: the answer of an older test is not shown.
    quint64 testNumber = 0;
};
