#pragma once
// Which backend serves a database alias: an embedded register when the register folder has
// a file for it, otherwise the Oracle client (oci/OciBackend.h; the program installs it).
#include "Session.h"
#include <functional>

namespace oracle {

using BackendFactory = std::function<std::unique_ptr<Backend>(
    const QString &user, const QString &password, const QString &database)>;

// Opens a backend for the logon; OracleError when the logon is refused or the alias is
// unknown ("ORA-12154: ...").
std::unique_ptr<Backend> openBackend(const QString &user, const QString &password,
                                     const QString &database);

// The Oracle client backend, tried for aliases without an embedded register. The default
// one knows no alias. A real client backend installs itself here.
void setClientBackendFactory(BackendFactory factory);

// The error of an alias nobody can resolve.
OracleError unresolvedAliasError();

} // namespace oracle
