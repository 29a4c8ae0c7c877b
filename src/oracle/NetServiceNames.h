#pragma once
// The database aliases the logon dialog offers: the Oracle client's net service names and
// the embedded registers.
#include <QString>
#include <QStringList>

namespace oracle {

// Sorted, without duplicates (case ignored); read once per run. *found is false when no
// list can be had at all: no client configuration, no register folder, or a
// tnsnames.ora that cannot be read. A missing tnsnames.ora alone gives no names from it.
QStringList netServiceNames(bool *found = nullptr);
void resetNetServiceNames();        // forget the cached list (tests)

// The parts, for tests and tools.
// The folder of the client's tnsnames.ora: $TNS_ADMIN, else $ORACLE_HOME/network/admin;
// empty when neither is set.
QString tnsAdminFolder();
// Names of one tnsnames.ora with its ifiles; defaultDomain is removed from the end of names.
// *readable is false when the file exists but cannot be read.
QStringList readTnsNames(const QString &file, const QString &defaultDomain, bool *readable = nullptr);
// NAMES.DEFAULT_DOMAIN of the sqlnet.ora in that folder, or empty.
QString readDefaultDomain(const QString &folder);

} // namespace oracle
