// The HTTP client ends with the application object, and with it the worker thread on which Qt
// runs HTTP: left running into the exit handlers, that thread now and then crashed the process
// as it ended.
#include "net/network.h"
#include "testhttpserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Linux cuts a thread's name to 15 characters.
const QString workerName = QStringLiteral("QNetworkAccessM");

QStringList threadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly)) {
            names << QString::fromUtf8(comm.readAll()).trimmed();
        }
    }
    return names;
}

} // namespace

class TestNetworkLifetime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workerThreadEndsWithTheApplication();
};

void TestNetworkLifetime::workerThreadEndsWithTheApplication()
{
    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    {
        int argc = 1;
        char name[] = "tst_network_lifetime";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        TestHttpServer server;
        QVERIFY(server.isListening());
        server.setReply(QStringLiteral("/ping"), CannedReply::ok("pong"));
        QByteArray body;
        Network::instance()->get(server.baseUrl() + QStringLiteral("/ping"),
                                 [&body](int, int, const QByteArray& reply) { body = reply; });
        QTRY_COMPARE(body, QByteArray("pong"));
        QVERIFY(threadNames().contains(workerName));
    }
    // The thread has finished its work once the client is gone; the system may list it a moment
    // longer while it unwinds.
    QTRY_COMPARE(threadNames().filter(workerName), QStringList());
}

QTEST_APPLESS_MAIN(TestNetworkLifetime)
#include "tst_network_lifetime.moc"
