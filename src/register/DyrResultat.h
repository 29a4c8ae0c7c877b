#pragma once
// What the register answers about an animal, its herd and its practice: the part a
// validation and a validate-and-move answer share (ValideringsResultat, ValOmsResultat).
#include "xlib/DateTime.h"
#include <QString>

namespace reg {

struct DyrResultat {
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
    QString FarveKode;          // "RED", "YELLOW", "GREEN"
    QString Database;
    // The market herd as decimal text; empty when none. A validation's own answer has none:
    // it is filled when a validate-and-move answer is converted.
    QString Markedsnummer;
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
    QString PraksisAdr;         // lines separated by '#'

    bool operator==(const DyrResultat &) const = default;
};

} // namespace reg
