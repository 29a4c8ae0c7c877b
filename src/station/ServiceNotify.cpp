#include "station/ServiceNotify.h"

#ifdef TYRMO_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace station {

bool serviceNotifyBuiltIn()
{
#ifdef TYRMO_HAVE_SYSTEMD
    return true;
#else
    return false;
#endif
}

bool notifyServiceManager(const QString &state)
{
#ifdef TYRMO_HAVE_SYSTEMD
    // The socket stays in the environment: READY and STOPPING go to the same one.
    return sd_notify(0, state.toUtf8().constData()) > 0;
#else
    Q_UNUSED(state);
    return false;
#endif
}

} // namespace station
