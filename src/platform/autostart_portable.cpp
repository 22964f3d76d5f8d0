#include "platform/autostart.h"

// Qt has no portable way to start a program with the session: nothing is ever enabled, and asking
// for it says so.
namespace Autostart {

bool isEnabled(const QString&)
{
    return false;
}

bool setEnabled(const QString&, bool on, const QString&, const QString&, QString* error)
{
    if (on && error) {
        *error = QStringLiteral("starting with the session is not supported on this system");
    }
    return !on;
}

} // namespace Autostart
