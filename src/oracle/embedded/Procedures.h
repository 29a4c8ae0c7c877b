#pragma once
// The register's procedures: parameter checks and rules (docs/register.md).
#include "oracle/Session.h"

namespace oracle::embedded {

class EmbeddedBackend;

// procedure is the full name in upper case. OracleError as the database would raise it.
void runProcedure(EmbeddedBackend &backend, const QString &procedure, const CallShape &shape,
                  ParamList &params);

// The procedure (full name in upper case) may change the register: it moves animals.
bool mayWrite(const QString &procedure);

// The movement codes and herd kinds as stored.
QString herdKindText(int kind);

} // namespace oracle::embedded
