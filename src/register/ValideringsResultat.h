#pragma once
// The register's answer to a validation. A plain value: callers copy it freely.
#include "xlib/DateTime.h"
#include <QString>

namespace reg {

struct ValideringsResultat {
    double Mvodyrnr = 0;
    qint32 BesNr = 0;
    qint32 Slagteri = 0;
    qint32 AdvFlag1 = 0;
    QString AdvTekst1;
    qint32 AdvFlag2 = 0;
    QString AdvTekst2;
    TDateTime TestDato = 0;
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
    QString FarveKode;          // "RED", "YELLOW", "GREEN"
    qint32 AlderMdr = 0;
    qint32 DyrStatusKode = 0;
    QString DyrStatusTekst;
    qint32 Kon = 0;
    QString FriTekst;
    QString Database;
    QString KonTekst;
    QString Race;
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
    QString Markedsnummer;      // only filled when converted from a validate-and-move answer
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
    QString PraksisAdr;         // lines separated by '#'

    bool operator==(const ValideringsResultat &) const = default;
};

} // namespace reg
