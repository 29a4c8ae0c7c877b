/*
 * Resolves a port number through the abstract IntSettings store, with no station code involved.
 */
#include "netservice/ServiceContext.h"

namespace netservice {

int readPortSetting(IntSettings &settings, const QString &name, int def)
{
    int value = 0;
    // Any integer is returned unchecked, even 0; ServicePorts::start rejects numbers outside
    // 1-65535.
    if (settings.readInteger(name, value))
        return value;
    settings.writeInteger(name, def);
    return def;
}

} // namespace netservice
