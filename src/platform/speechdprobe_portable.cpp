#include "platform/speechdprobe.h"

// Qt alone can neither connect to a Unix socket without blocking nor look at other processes: there
// is nothing to probe and nothing to mend, so an engine of speech-dispatcher gone silent is reported,
// never built afresh.
namespace Speechd {

Daemon probe(const QString&)
{
    return Daemon::Unknown;
}

qint64 daemonPid(const QString&, uint, const QString&)
{
    return 0;
}

int liveModules(qint64, uint, const QString&)
{
    return 0;
}

Mend mendDaemon(const QProcessEnvironment&, int)
{
    return {};
}

} // namespace Speechd
