#pragma once
// What the network service needs of the layers above it. The station implements these
// small interfaces; netservice never includes station headers.
#include <QString>

namespace translog { class DayLogs; }

namespace netservice {

// Integer values of the per-user settings store, and the few texts the service reads.
class IntSettings {
public:
    virtual ~IntSettings() = default;
    // False when the value is missing or is not an integer value.
    virtual bool readInteger(const QString &name, int &value) = 0;
    virtual void writeInteger(const QString &name, int value) = 0;
    // Empty when missing.
    virtual QString readText(const QString &name) = 0;
};

// The run-time state of the main window that the service reads for every request.
class ServiceContext {
public:
    virtual ~ServiceContext() = default;
    // The data trace switch; read at run time, never cached.
    virtual bool logFromToClient() const = 0;
    // The settings store holding the three port numbers.
    virtual IntSettings &settings() = 0;
    // The day logs the requests' records go to; the reply batch flushes them.
    virtual translog::DayLogs &dayLogs() = 0;
};

// Setting names and defaults of the three ports.
inline const QString ServerVportName = QStringLiteral("ServerVport");
inline const QString ServerOportName = QStringLiteral("ServerOport");
inline const QString ServerVOportName = QStringLiteral("ServerVOport");
// Optional service settings; missing means the behaviour of a plain installation and nothing
// is written back. The allow-lists hold addresses or CIDR ranges (empty = everyone); a
// port's own list replaces the common one.
inline const QString ServerAllowFromName = QStringLiteral("ServerAllowFrom");
inline const QString ServerVAllowFromName = QStringLiteral("ServerVportAllowFrom");
inline const QString ServerOAllowFromName = QStringLiteral("ServerOportAllowFrom");
inline const QString ServerVOAllowFromName = QStringLiteral("ServerVOportAllowFrom");
inline const QString ServerListenAddressName = QStringLiteral("ServerListenAddress");  // default: all IPv4
inline const QString ServerListenBacklogName = QStringLiteral("ServerListenBacklog");  // default: 5
constexpr int DefaultVport = 2000;
constexpr int DefaultOport = 2001;
constexpr int DefaultVOport = 2002;

// Reads an integer port setting; a missing or unreadable value is replaced by the default,
// which is written back at once.
int readPortSetting(IntSettings &settings, const QString &name, int def);

} // namespace netservice
