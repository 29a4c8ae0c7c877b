#pragma once
// The register's answer to a movement (or its undo). Every field comes from the register.
#include "xlib/DateTime.h"
#include <QString>

namespace reg {

struct OmsaetResultat {
    double Mvodyrnr = 0;
    qint32 BesNr = 0;
    qint32 Slagteri = 0;
    qint32 Marked = 0;
    TDateTime OmsDato = 0;
    TDateTime SlagteDato = 0;
    qint32 OmsKvit = 0;
    qint32 Fejlkode = 0;        // 0 when the register accepted the movement
    QString Fejltekst;

    bool operator==(const OmsaetResultat &) const = default;
};

} // namespace reg
