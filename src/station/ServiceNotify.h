#pragma once
// Tells the service manager how the headless station stands (a Type=notify unit): READY=1
// once all three ports listen, STOPPING=1 when the stop begins. Without NOTIFY_SOCKET, or in
// a build without libsystemd, nothing is sent.
#include <QString>

namespace station {

// True when this build can talk to the service manager.
bool serviceNotifyBuiltIn();

// Sends the state lines ("READY=1\nSTATUS=..."); false when nothing was sent.
bool notifyServiceManager(const QString &state);

} // namespace station
