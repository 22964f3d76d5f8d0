// Telling a speech-dispatcher daemon that is gone from one that is still there, on real Unix
// sockets: only a gone daemon may be replaced by building the engine afresh.
#include "voice/speechdprobe.h"

#include <QLocalServer>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {
QProcessEnvironment environment(const QStringList& entries)
{
    QProcessEnvironment result;
    for (const QString& entry : entries) {
        result.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    }
    return result;
}

sockaddr_un addressOf(const QString& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    return address;
}

// A listening socket that never accepts, as a hung daemon holds it; closed with the object.
struct Listener
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    Listener(const QString& path, int backlog)
    {
        const sockaddr_un address = addressOf(path);
        if (fd >= 0 && (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
                        ::listen(fd, backlog) != 0)) {
            ::close(fd);
            fd = -1;
        }
    }
    ~Listener()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
};

// Connects without blocking; true when the connection was queued.
bool queueConnection(const QString& path, int* fd)
{
    *fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const sockaddr_un address = addressOf(path);
    return *fd >= 0 && ::connect(*fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

// A socket file nobody listens on, as a daemon killed with SIGKILL leaves behind.
bool makeStaleSocket(const QString& path)
{
    const bool listening = Listener(path, 1).fd >= 0;
    return listening && QFile::exists(path);
}
} // namespace

class TestSpeechdProbe final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void socketPath_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("expected");
        QTest::newRow("runtime folder") << QStringList{"XDG_RUNTIME_DIR=/run/user/1000", "HOME=/home/a"}
                                        << "/run/user/1000/speech-dispatcher/speechd.sock";
        QTest::newRow("no runtime folder: cache folder")
            << QStringList{"XDG_CACHE_HOME=/home/a/c", "HOME=/home/a"}
            << "/home/a/c/speech-dispatcher/speechd.sock";
        QTest::newRow("no runtime or cache folder: ~/.cache")
            << QStringList{"HOME=/home/a"} << "/home/a/.cache/speech-dispatcher/speechd.sock";
        QTest::newRow("address names the socket")
            << QStringList{"SPEECHD_ADDRESS=unix_socket:/tmp/s.sock", "XDG_RUNTIME_DIR=/run/user/1000"}
            << "/tmp/s.sock";
        QTest::newRow("address without a path")
            << QStringList{"SPEECHD_ADDRESS=unix_socket", "XDG_RUNTIME_DIR=/run/user/1000"}
            << "/run/user/1000/speech-dispatcher/speechd.sock";
        QTest::newRow("network address")
            << QStringList{"SPEECHD_ADDRESS=inet_socket:127.0.0.1:6560", "HOME=/h"} << "";
        QTest::newRow("nothing to go by") << QStringList{} << "";
    }

    void socketPath()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, expected);
        QCOMPARE(Speechd::socketPath(environment(entries)), expected);
    }

    void probe_tellsGoneFromListening()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString live = dir.filePath(QStringLiteral("live.sock"));
        QLocalServer server;
        QVERIFY(server.listen(live));
        QCOMPARE(Speechd::probe(live), Speechd::Daemon::Listening);

        const QString stale = dir.filePath(QStringLiteral("stale.sock"));
        QVERIFY(makeStaleSocket(stale));
        QCOMPARE(Speechd::probe(stale), Speechd::Daemon::Gone);
        QCOMPARE(Speechd::probe(dir.filePath(QStringLiteral("missing.sock"))), Speechd::Daemon::Gone);
        QCOMPARE(Speechd::probe(QString()), Speechd::Daemon::Unknown);

        // A daemon that hangs takes no connection off its queue: once the queue is full a new
        // connection is refused for the moment, not for good.
        const QString hung = dir.filePath(QStringLiteral("hung.sock"));
        Listener listener(hung, 0);
        QVERIFY(listener.fd >= 0);
        std::vector<int> queued;
        int fd = -1;
        while (queued.size() < 64 && queueConnection(hung, &fd)) {
            queued.push_back(fd);
        }
        if (fd >= 0) {
            ::close(fd);
        }
        QVERIFY(queued.size() < 64);
        QCOMPARE(Speechd::probe(hung), Speechd::Daemon::Listening);
        for (const int open : queued) {
            ::close(open);
        }
        QCOMPARE(Speechd::probe(dir.filePath(QString(200, QLatin1Char('x')))), Speechd::Daemon::Unknown);
    }
};

QTEST_GUILESS_MAIN(TestSpeechdProbe)
#include "tst_speechdprobe.moc"
