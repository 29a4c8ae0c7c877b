#pragma once
// The register's answer to a combined validation and movement.
#include "register/DyrResultat.h"

namespace reg {

struct ValOmsResultat : DyrResultat {
    qint32 Slagteribesaetning = 0;
    TDateTime Omsaetningsdato = 0;
    TDateTime Slagtedato = 0;
    qint32 OmsKvit = 0;
    qint32 Fejlkode = 0;
    QString FejlTekst;

    bool operator==(const ValOmsResultat &) const = default;
};

} // namespace reg
