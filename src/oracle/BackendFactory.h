#pragma once
// Which backend serves a database alias. Backends register here, each under its kind, and
// are asked in the order of their kinds: the embedded register first (it serves the aliases
// of the register folder's files), then the Oracle client (the program installs it).
#include "Session.h"
#include <QStringList>
#include <functional>
#include <optional>

namespace oracle {

// Opens a backend for the logon, or nullptr when the alias is not this backend's;
// OracleError when the logon is refused.
using BackendFactory = std::function<std::unique_ptr<Backend>(
    const QString &user, const QString &password, const QString &database)>;

struct BackendRegistration {
    BackendKind kind = BackendKind::Other;
    BackendFactory open;
    // The aliases this backend offers the logon dialog; nullopt when it has no source of
    // them (no folder). Empty: none beyond the client's net service names.
    std::function<std::optional<QStringList>()> aliases;
};

// Registers a backend, replacing the one registered before under its kind.
void registerBackend(BackendRegistration registration);

// The embedded register's registration; the library always carries that backend, and the
// registry starts with it.
BackendRegistration embeddedBackendRegistration();

// Opens a backend for the logon; OracleError when the logon is refused or the alias is
// unknown ("ORA-12154: ...").
std::unique_ptr<Backend> openBackend(const QString &user, const QString &password,
                                     const QString &database);

// The aliases of every registered backend; *found is false when none has a source.
QStringList backendAliases(bool *found);

// The error of an alias nobody can resolve.
OracleError unresolvedAliasError();

} // namespace oracle
