/*
 * The signal handler writes the signal number as one byte into one end of a socket pair. A
 * QSocketNotifier on the other end wakes the GUI thread, which drains the bytes and emits the
 * first number once. The handlers found at setup are kept in previous and put back on the first
 * request or on destruction.
 */
#include "platform/stopsignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> watched{SIGTERM, SIGHUP, SIGINT};

// The handler may only write to a descriptor: the byte carries the signal's number to the loop.
int pipeEnds[2] = {-1, -1};
struct sigaction previous[watched.size()];

extern "C" void onStopSignal(int number)
{
    // errno is saved and restored because write() may change it under the code the signal
    // interrupted.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[0], &byte, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent)
{
    // A second object made while the first still holds the pair finds pipeEnds open and stays
    // inactive.
    if (pipeEnds[0] >= 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pipeEnds) != 0) {
        return;
    }
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < watched.size(); ++i) {
        sigaction(watched[i], &action, &previous[i]);
    }
    notifier = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &StopSignals::readPending);
}

StopSignals::~StopSignals()
{
    if (!notifier) {
        return;
    }
    restorePrevious();
    delete notifier;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void StopSignals::restorePrevious()
{
    if (restored) {
        return;
    }
    restored = true;
    for (std::size_t i = 0; i < watched.size(); ++i) {
        sigaction(watched[i], &previous[i], nullptr);
    }
}

void StopSignals::readPending()
{
    unsigned char byte = 0;
    int first = 0;
    // Several signals may arrive before the loop runs. All pending bytes are read, and the first
    // one decides.
    while (::read(pipeEnds[1], &byte, 1) == 1) {
        first = first ? first : byte;
    }
    if (!first || restored) {
        return;
    }
    restorePrevious();
    Q_EMIT stopRequested(first);
}
