#pragma once
// The register's answer to a combined validation and movement.
#include "xlib/DateTime.h"
#include <QString>

namespace reg {

struct ValOmsResultat {
    TDateTime TestDato = 0;
    double Mvodyrnr = 0;
    qint32 BesNr = 0;
    QString AktBes;
    TDateTime FoedDato = 0;
    QString MaerkeFarve;
    TDateTime OmsDato = 0;
    QString OmsKode;
    QString OmsBes;
    QString TilsynsmarkBes;
    QString TilsynsmarkDyr;
    QString MeddelelsesTekst;
    QString MeddelelsesKode;
    QString SvarStatus;
    QString FarveKode;
    QString Database;
    qint32 Slagteribesaetning = 0;
    QString Markedsnummer;      // the market herd as decimal text; empty when none
    TDateTime Omsaetningsdato = 0;
    TDateTime Slagtedato = 0;
    QString FriTekst;
    qint32 Kon = 0;
    QString KonTekst;
    QString Race;
    qint32 AlderMdr = 0;
    qint32 SenesteBes = 0;
    QString BesNavn;
    QString BesAdr;
    QString BesAdr2;
    qint32 BesPostNr = 0;
    QString BesBy;
    qint32 BesKommunenr = 0;
    qint32 SalmonellaNiveau = 0;
    QString SalmonellaTekst;
    qint32 Blodproeve = 0;
    qint32 OmsKvit = 0;
    qint32 Fejlkode = 0;
    QString FejlTekst;
    qint32 AdvFlag1 = 0;
    QString AdvTekst1;
    qint32 AdvFlag2 = 0;
    QString AdvTekst2;
    qint32 DyrStatusKode = 0;
    QString DyrStatusTekst;
    qint32 NatKode1 = 0;
    QString Nation1;
    qint32 NatKode2 = 0;
    QString Nation2;
    qint32 NatKode3 = 0;
    QString Nation3;
    qint32 NatKode4 = 0;
    QString Nation4;
    qint32 NatKode5 = 0;
    QString Nation5;
    qint32 PraksisNr = 0;
    QString PraksisNavn;
    QString PraksisAdr;

    bool operator==(const ValOmsResultat &) const = default;
};

} // namespace reg
