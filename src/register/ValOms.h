#pragma once
// Validate-and-move service: VALOMS (then its backup) validates an animal and registers
// its movement in one call; commits or rolls back as the movement service does. Module
// shape as in Validering.h.
#include "ValOmsResultat.h"
#include "ValideringsResultat.h"
#include "oracle/Session.h"

namespace reg::ValOms {

void bind(oracle::Session *session);
oracle::Session *session();
// The last call met the session's loss in its main attempt (the call or its commit): the
// register may or may not have made the movement. It was answered with the register-down
// answer and is never retried here; the caller records and reports it.
bool lastOutcomeUnknown();

// Fills result (overwritten whole). Commits when Fejlkode is 0, else rolls back.
// After an OracleError: rollback, then the backup procedure. When both fail: rollback,
// a plain box (xfShowMessage) with the last error's text, FarveKode "RED", SvarStatus "A",
// Fejlkode 0, everything else 0 or empty. Other errors propagate, result untouched.
void ValOms(qint32 BesNr, qint32 Logning, const QString &FriTekst, double Mvodyrnr,
            qint32 Slagteri, qint32 Marked, TDateTime OmsDato, TDateTime SlagteDato,
            qint32 MasseOms, qint32 Blod, qint32 AdvFlag1, qint32 AdvFlag2,
            ValOmsResultat &result);

// Copies every field both records share (Markedsnummer included) into target; Slagteri
// keeps its value, the movement-only fields have no place there.
void ValOmsTilValidering(const ValOmsResultat &source, ValideringsResultat &target);

// The 61 VALOMS parameters in the register's order (pTestDato carries testDato).
oracle::ParamList valOmsParams(qint32 BesNr, qint32 Logning, double Mvodyrnr,
                               qint32 Slagteri, qint32 Marked, TDateTime OmsDato,
                               TDateTime SlagteDato, qint32 MasseOms, qint32 Blod,
                               qint32 AdvFlag1, qint32 AdvFlag2, TDateTime testDato);

} // namespace reg::ValOms
