// Telling a speech-dispatcher daemon that is gone from one that is still there, on real Unix
// sockets: only a gone daemon may be replaced by building the engine afresh. The portable build
// probes and mends nothing, whatever is there.
#include "platform/speechdprobe.h"

#include <QLocalServer>
#include <QMap>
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
// A /proc of our own making: per process its stat (state letter), status (real uid), cmdline
// and descriptors (symbolic links named as the kernel names them, e.g. "pipe:[100]").
class FakeProc
{
public:
    explicit FakeProc(const QString& root) : root(root) {}

    bool add(qint64 pid, const QByteArray& program, char state, uint uid, const QMap<int, QString>& fds = {})
    {
        const QString base = QStringLiteral("%1/%2").arg(root).arg(pid);
        if (!QDir().mkpath(base + QStringLiteral("/fd"))) {
            return false;
        }
        const QByteArray name = program.mid(program.lastIndexOf('/') + 1).left(15);
        bool ok = write(base + QStringLiteral("/stat"),
                        QByteArray::number(pid) + " (" + name + ") " + state + " 1 1");
        ok = ok &&
             write(base + QStringLiteral("/status"), "Name:\t" + name + "\nUid:\t" + QByteArray::number(uid) +
                                                         "\t" + QByteArray::number(uid) + "\t0\t0\n");
        ok = ok && write(base + QStringLiteral("/cmdline"), program + QByteArray("\0--spawn\0", 9));
        for (auto it = fds.cbegin(); it != fds.cend(); ++it) {
            ok = ok && QFile::link(it.value(), QStringLiteral("%1/fd/%2").arg(base).arg(it.key()));
        }
        return ok;
    }

private:
    static bool write(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    QString root;
};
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
#ifdef PIM_PLATFORM_PORTABLE
        QSKIP("the portable build probes nothing (portable_probesAndMendsNothing)");
#endif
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

    void pidFilePath()
    {
        QCOMPARE(Speechd::pidFilePath(environment({"XDG_RUNTIME_DIR=/run/user/1000", "HOME=/home/a"})),
                 QStringLiteral("/run/user/1000/speech-dispatcher/pid/speech-dispatcher.pid"));
        QCOMPARE(Speechd::pidFilePath(environment({"HOME=/home/a"})),
                 QStringLiteral("/home/a/.cache/speech-dispatcher/pid/speech-dispatcher.pid"));
        QCOMPARE(Speechd::pidFilePath(environment({})), QString());
    }

    // Only this user's running speech-dispatcher named by the pid file is ever taken for the
    // daemon: never another program, another user's process, or one that has ended.
    void daemonPid_onlyThisUsersDaemon_data()
    {
        QTest::addColumn<QByteArray>("pidFile"); // "-": no file
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<char>("state");
        QTest::addColumn<int>("uidOffset"); // 0: the test's own uid
        QTest::addColumn<bool>("found");
        QTest::newRow("the daemon") << QByteArray("4242\n") << QByteArray("/usr/bin/speech-dispatcher") << 'S'
                                    << 0 << true;
        QTest::newRow("sleeping in a call")
            << QByteArray("4242") << QByteArray("speech-dispatcher") << 'D' << 0 << true;
        QTest::newRow("another user's")
            << QByteArray("4242") << QByteArray("/usr/bin/speech-dispatcher") << 'S' << 1 << false;
        QTest::newRow("pid reused by another program")
            << QByteArray("4242") << QByteArray("/usr/bin/bash") << 'S' << 0 << false;
        QTest::newRow("ended, not reaped")
            << QByteArray("4242") << QByteArray("/usr/bin/speech-dispatcher") << 'Z' << 0 << false;
        QTest::newRow("no such process")
            << QByteArray("4243") << QByteArray("/usr/bin/speech-dispatcher") << 'S' << 0 << false;
        QTest::newRow("no pid file") << QByteArray("-") << QByteArray("/usr/bin/speech-dispatcher") << 'S'
                                     << 0 << false;
        QTest::newRow("not a number")
            << QByteArray("42a") << QByteArray("/usr/bin/speech-dispatcher") << 'S' << 0 << false;
        QTest::newRow("init") << QByteArray("1") << QByteArray("/usr/bin/speech-dispatcher") << 'S' << 0
                              << false;
    }

    void daemonPid_onlyThisUsersDaemon()
    {
        QFETCH(QByteArray, pidFile);
        QFETCH(QByteArray, program);
        QFETCH(char, state);
        QFETCH(int, uidOffset);
        QFETCH(bool, found);
#ifdef PIM_PLATFORM_PORTABLE
        QSKIP("the portable build probes nothing (portable_probesAndMendsNothing)");
#endif
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString proc = dir.filePath(QStringLiteral("proc"));
        FakeProc fake(proc);
        const uint uid = ::getuid();
        QVERIFY(fake.add(4242, program, state, uid + static_cast<uint>(uidOffset)));
        QVERIFY(fake.add(1, program, 'S', uid));
        const QString file = dir.filePath(QStringLiteral("speech-dispatcher.pid"));
        if (pidFile != "-") {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(pidFile);
        }
        QCOMPARE(Speechd::daemonPid(file, uid, proc), found ? qint64(4242) : qint64(0));
    }

    // A module counts when it runs, is this user's, is a voice module, and reads the daemon's pipe.
    void liveModules_onlyModulesOnTheDaemonsPipes()
    {
#ifdef PIM_PLATFORM_PORTABLE
        QSKIP("the portable build probes nothing (portable_probesAndMendsNothing)");
#endif
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString proc = dir.filePath(QStringLiteral("proc"));
        FakeProc fake(proc);
        const uint uid = ::getuid();
        QVERIFY(fake.add(500, "/usr/bin/speech-dispatcher", 'S', uid,
                         {{4, "pipe:[90]"}, {10, "pipe:[100]"}, {11, "pipe:[101]"}, {12, "socket:[7]"}}));
        QCOMPARE(Speechd::liveModules(500, uid, proc), 0);

        QVERIFY(fake.add(601, "/usr/lib/speech-dispatcher-modules/sd_espeak-ng", 'S', uid,
                         {{0, "pipe:[100]"}, {1, "pipe:[101]"}}));
        QCOMPARE(Speechd::liveModules(500, uid, proc), 1);

        // Not counted: a module that has ended (left unreaped), one of another daemon, one of
        // another user, another program on the pipe, a module whose input is a shared pipe only.
        QVERIFY(fake.add(602, "/usr/lib/speech-dispatcher-modules/sd_dummy", 'Z', uid));
        QVERIFY(fake.add(603, "/usr/lib/speech-dispatcher-modules/sd_dummy", 'S', uid, {{0, "pipe:[999]"}}));
        QVERIFY(
            fake.add(604, "/usr/lib/speech-dispatcher-modules/sd_dummy", 'S', uid + 1, {{0, "pipe:[100]"}}));
        QVERIFY(fake.add(605, "/usr/bin/cat", 'S', uid, {{0, "pipe:[100]"}}));
        QVERIFY(fake.add(606, "/usr/lib/speech-dispatcher-modules/sd_generic", 'S', uid, {{4, "pipe:[90]"}}));
        QCOMPARE(Speechd::liveModules(500, uid, proc), 1);

        QVERIFY(fake.add(607, "/usr/lib/speech-dispatcher-modules/sd_dummy", 'S', uid, {{0, "pipe:[90]"}}));
        QCOMPARE(Speechd::liveModules(500, uid, proc), 2);
    }

    // Nothing of another user's or of no daemon at all is touched.
    void mendDaemon_withoutDaemon_doesNothing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const Speechd::Mend mend = Speechd::mendDaemon(environment({"XDG_RUNTIME_DIR=" + dir.path()}), 100);
        QVERIFY(!mend.ended);
        QCOMPARE(mend.report, QString());
    }

    // Qt alone has no look at sockets or processes: a daemon that listens, runs and has lost its
    // modules is neither found nor touched.
    void portable_probesAndMendsNothing()
    {
#ifndef PIM_PLATFORM_PORTABLE
        QSKIP("the Unix build probes and mends (the tests above)");
#else
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString live = dir.filePath(QStringLiteral("live.sock"));
        QLocalServer server;
        QVERIFY(server.listen(live));
        QCOMPARE(Speechd::probe(live), Speechd::Daemon::Unknown);
        QCOMPARE(Speechd::probe(dir.filePath(QStringLiteral("missing.sock"))), Speechd::Daemon::Unknown);

        const QString proc = dir.filePath(QStringLiteral("proc"));
        FakeProc fake(proc);
        const uint uid = ::getuid();
        QVERIFY(fake.add(4242, "/usr/bin/speech-dispatcher", 'S', uid, {{10, "pipe:[100]"}}));
        QVERIFY(fake.add(601, "/usr/lib/speech-dispatcher-modules/sd_dummy", 'S', uid, {{0, "pipe:[100]"}}));
        const QString file = dir.filePath(QStringLiteral("speech-dispatcher.pid"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("4242\n");
        out.close();
        QCOMPARE(Speechd::daemonPid(file, uid, proc), qint64(0));
        QCOMPARE(Speechd::liveModules(4242, uid, proc), 0);

        const Speechd::Mend mend = Speechd::mendDaemon(environment({"XDG_RUNTIME_DIR=" + dir.path()}), 100);
        QVERIFY(!mend.ended);
        QVERIFY(!mend.stranded);
        QCOMPARE(mend.report, QString());
#endif
    }
};

QTEST_GUILESS_MAIN(TestSpeechdProbe)
#include "tst_speechdprobe.moc"
