// One program per working folder: the lock of the first start, what a later start finds (held,
// left behind by a killed program, not takeable), and the request that brings the first start's
// window forward.
#include "platform/instanceguard.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

enum class Before
{
    Nothing,
    LeftLockFile,
    LeftSocketFile,
    HeldByAnother,
    MissingFolder
};

bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// The lock file a killed program leaves behind: for the kernel's lock (Unix) any file; Qt's lock
// file (portable) names its holder's process, which has gone.
bool leaveLockOfGoneHolder(const QString& path)
{
#ifdef PIM_PLATFORM_PORTABLE
    QProcess gone;
    gone.start(QStringLiteral("true"), QStringList());
    if (!gone.waitForStarted()) {
        return false;
    }
    const qint64 pid = gone.processId();
    gone.waitForFinished();
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(pid) + "\npim-collect\n\n") > 0;
#else
    return touch(path);
#endif
}

} // namespace

Q_DECLARE_METATYPE(Before)
Q_DECLARE_METATYPE(InstanceGuard::Claim)

class TestInstanceGuard final : public QObject
{
    Q_OBJECT

private slots:
    void claim_data();
    void claim();
    void claim_releasedWhenTheHolderEnds();
    void claim_notInheritedByChildren();
    void forward_data();
    void forward();
    void forward_nobodyRuns_fails();
    void request_otherThanRaise_isDropped_data();
    void request_otherThanRaise_isDropped();
};

void TestInstanceGuard::claim_data()
{
    QTest::addColumn<Before>("before");
    QTest::addColumn<InstanceGuard::Claim>("expected");
    QTest::newRow("empty folder") << Before::Nothing << InstanceGuard::Claim::First;
    // A program killed with SIGKILL leaves both files; neither may keep the next start out.
    QTest::newRow("lock file of a killed program") << Before::LeftLockFile << InstanceGuard::Claim::First;
    QTest::newRow("socket file of a killed program") << Before::LeftSocketFile << InstanceGuard::Claim::First;
    QTest::newRow("another program runs") << Before::HeldByAnother << InstanceGuard::Claim::Running;
    QTest::newRow("folder cannot hold the lock") << Before::MissingFolder << InstanceGuard::Claim::Unguarded;
}

void TestInstanceGuard::claim()
{
    QFETCH(Before, before);
    QFETCH(InstanceGuard::Claim, expected);
    QTemporaryDir dir;
    QString folder = dir.path();
    InstanceGuard other;
    QString error;
    switch (before) {
    case Before::Nothing:
        break;
    case Before::LeftLockFile:
        QVERIFY(leaveLockOfGoneHolder(InstanceGuard::lockPath(folder)));
        break;
    case Before::LeftSocketFile:
        QVERIFY(touch(InstanceGuard::socketPath(folder)));
        break;
    case Before::HeldByAnother:
        QCOMPARE(other.claim(folder, &error), InstanceGuard::Claim::First);
        break;
    case Before::MissingFolder:
        folder = dir.filePath(QStringLiteral("gone"));
        break;
    }

    InstanceGuard guard;
    QCOMPARE(guard.claim(folder, &error), expected);
    if (expected == InstanceGuard::Claim::Unguarded) {
        QVERIFY2(error.contains(QStringLiteral("pim-collect.lock")), qPrintable(error));
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Whichever holds the folder answers a later start.
    QSignalSpy raised(before == Before::HeldByAnother ? &other : &guard, &InstanceGuard::raiseRequested);
    QVERIFY2(InstanceGuard::forward(folder, 5000, &error), qPrintable(error));
    QVERIFY(raised.wait(5000));
}

void TestInstanceGuard::claim_releasedWhenTheHolderEnds()
{
    QTemporaryDir dir;
    QString error;
    auto first = std::make_unique<InstanceGuard>();
    QCOMPARE(first->claim(dir.path(), &error), InstanceGuard::Claim::First);
    first.reset();

    InstanceGuard next;
    QCOMPARE(next.claim(dir.path(), &error), InstanceGuard::Claim::First);
}

void TestInstanceGuard::claim_notInheritedByChildren()
{
    // The speech library may start its daemon from inside the program; that child outlives the
    // program and must not keep the folder locked after the program has ended.
    QTemporaryDir dir;
    QString error;
    auto first = std::make_unique<InstanceGuard>();
    QCOMPARE(first->claim(dir.path(), &error), InstanceGuard::Claim::First);
    QProcess child;
    child.start(QStringLiteral("cat"), QStringList());
    QVERIFY(child.waitForStarted());
    first.reset();

    InstanceGuard next;
    const InstanceGuard::Claim claim = next.claim(dir.path(), &error);
    child.kill();
    child.waitForFinished();
    QCOMPARE(claim, InstanceGuard::Claim::First);
}

void TestInstanceGuard::forward_data()
{
    QTest::addColumn<QString>("route");
    QTest::newRow("the same path") << QString();
    QTest::newRow("through a symbolic link") << QStringLiteral("link");
    QTest::newRow("an unclean path") << QStringLiteral("sub/../.");
}

void TestInstanceGuard::forward()
{
    // The menu entry and autostart may name one folder by different paths: still one program.
    QFETCH(QString, route);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
    QString other = folder;
    if (route == QLatin1String("link")) {
        other = dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(folder, other));
    } else if (!route.isEmpty()) {
        other = folder + QLatin1Char('/') + route;
    }
    InstanceGuard first;
    QString error;
    QCOMPARE(first.claim(folder, &error), InstanceGuard::Claim::First);
    QSignalSpy raised(&first, &InstanceGuard::raiseRequested);

    InstanceGuard later;
    QCOMPARE(later.claim(other, &error), InstanceGuard::Claim::Running);
    QVERIFY2(InstanceGuard::forward(other, 5000, &error), qPrintable(error));
    QVERIFY(raised.wait(5000));
    QCOMPARE(raised.count(), 1);
}

void TestInstanceGuard::forward_nobodyRuns_fails()
{
    QTemporaryDir dir;
    QString error;
    QVERIFY(!InstanceGuard::forward(dir.path(), 200, &error));
    QVERIFY(!error.isEmpty());
}

void TestInstanceGuard::request_otherThanRaise_isDropped_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("another word") << QByteArray("quit\n");
    QTest::newRow("an endless line") << QByteArray(200, 'r');
}

void TestInstanceGuard::request_otherThanRaise_isDropped()
{
    QFETCH(QByteArray, request);
    QTemporaryDir dir;
    InstanceGuard first;
    QString error;
    QCOMPARE(first.claim(dir.path(), &error), InstanceGuard::Claim::First);
    QSignalSpy raised(&first, &InstanceGuard::raiseRequested);

    QLocalSocket peer;
    peer.connectToServer(InstanceGuard::socketPath(dir.path()));
    QVERIFY(peer.waitForConnected(5000));
    QSignalSpy closed(&peer, &QLocalSocket::disconnected);
    peer.write(request);
    QVERIFY(peer.waitForBytesWritten(5000));
    // The program hangs up on what it does not understand, and does nothing else.
    QVERIFY(closed.wait(5000));
    QCOMPARE(raised.count(), 0);
}

QTEST_GUILESS_MAIN(TestInstanceGuard)
#include "tst_instanceguard.moc"
