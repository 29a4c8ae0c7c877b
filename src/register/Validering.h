#pragma once
// Validation service: asks the register (TEST, then its backup) whether an animal may be
// received.
//
// Each service is a module (a namespace) owning one oracle::Call for the whole run: it is
// created without a session by initRegisterServices() at program start and bound to the
// register session after every logon (bindRegisterServices(), RegisterServices.h, or the
// module's own bind()). Calls run on the event-loop thread only.
#include "ValideringsResultat.h"
#include "oracle/Session.h"

namespace reg::Validering {

void bind(oracle::Session *session);
oracle::Session *session();

// Fills result (overwritten whole) from TEST, or from its backup after an OracleError.
// When both fail: an error box with the last error's text, FarveKode "RED",
// SvarStatus "A", everything else 0 or empty. Never commits or rolls back.
// Any other error (ClientError: no session, not logged on) propagates and result is left
// untouched. Writes no trace: the callers trace what they send and receive.
void Valider(qint32 BesNr, qint32 Logning, const QString &FriTekst, double Mvodyrnr,
             qint32 Blod, qint32 AdvFlag1, qint32 AdvFlag2, ValideringsResultat &result);

// The 52 TEST parameters in the register's order (pTestDato carries testDato).
oracle::ParamList testParams(qint32 BesNr, qint32 Logning, double Mvodyrnr, qint32 Blod,
                             qint32 AdvFlag1, qint32 AdvFlag2, TDateTime testDato);

} // namespace reg::Validering
