#pragma once
// Movement service: registers ("INS") or takes back ("DEL") an animal's movement with
// OMSAET (then its backup), and ends the session's transaction itself. Module shape as in
// Validering.h.
#include "OmsaetResultat.h"
#include "oracle/Session.h"

namespace reg::Omsaet {

void bind(oracle::Session *session);
oracle::Session *session();
// The last call met the session's loss in its main attempt (the call or its commit): the
// register may or may not have made the movement. It was answered with the register-down
// answer and is never retried here; the caller records and reports it.
bool lastOutcomeUnknown();

// Fills result (overwritten whole). Commits when Fejlkode is 0, else rolls back.
// After an OracleError: rollback, then the backup procedure. When both fail: rollback,
// a plain box (xfShowMessage: OK only, no icon) with the last error's text,
// Fejlkode 1, Fejltekst that text, every other field 0. Other errors propagate and leave
// result untouched. A Slagteri or Marked of 0 is sent as a null; dates of 0 as values.
void Omsaet(qint32 BesNr, qint32 Slagteri, qint32 Marked, double Mvodyrnr,
            TDateTime OmsDato, TDateTime SlagteDato, qint32 MasseOms,
            const QString &HndType, OmsaetResultat &result);

// The 11 OMSAET parameters in the register's order.
oracle::ParamList omsaetParams(qint32 BesNr, qint32 Slagteri, qint32 Marked,
                               double Mvodyrnr, TDateTime OmsDato, TDateTime SlagteDato,
                               qint32 MasseOms, const QString &HndType);

} // namespace reg::Omsaet
