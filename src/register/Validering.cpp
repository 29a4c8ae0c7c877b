#include "register/Validering.h"

#include "register/ProcedureNames.h"
#include "register/ServiceSupport.h"
#include "xlib/Clock.h"
#include "xlib/Helpers.h"
#include "xlib/MsgBox.h"

namespace reg::Validering {

using namespace reg::detail;

void bind(oracle::Session *session) { validationCall().setSession(session); }
oracle::Session *session() { return validationCall().session(); }

oracle::ParamList testParams(qint32 BesNr, qint32 Logning, double Mvodyrnr, qint32 Blod,
                             qint32 AdvFlag1, qint32 AdvFlag2, TDateTime testDato)
{
    oracle::ParamList p;
    p.reserve(52);
    p << inFloat("pMvodyrnr", Mvodyrnr)
      << inInt("pBesNr", BesNr)
      << outInt("pTyrmonr")
      << outInt("pSlagteri")
      << inInt("pBlod", Blod)
      << inInt("pAdvFlag1", AdvFlag1)
      << outStr("pAdvTekst1")
      << inInt("pAdvFlag2", AdvFlag2)
      << outStr("pAdvTekst2")
      << inDate("pTestDato", testDato)
      << outStr("pAktBes")
      << outDate("pFoedDato")
      << outStr("pMaerkeFarve")
      << outDate("pOmsDato")
      << outStr("pOmsKode")
      << outStr("pOmsBes")
      << outStr("pTilsynsmarkBes")
      << outStr("pTilsynsmarkDyr")
      << outStr("pMeddelelsesTekst")
      << outStr("pMeddelelsesKode")
      << outStr("pSvarStatus")
      << outStr("pFarveKode")
      << outFloat("pAlderMdr")
      << outInt("pDyrStatusKode")
      << outStr("pDyrStatusTekst")
      << outStr("pDatabase")
      << inInt("pLogning", Logning)
      << outInt("pKon")
      << outStr("pRace")
      << outInt("pSenesteBes")
      << outStr("pBesNavn")
      << outStr("pBesAdr")
      << outStr("pBesAdr2")
      << outInt("pBesPostNr")
      << outStr("pBesBy")
      << outInt("pBesKommunenr")
      << outInt("pSalmonellaNiveau")
      << outStr("pSalmonellaTekst")
      << outInt("pBlodproeve");
    appendNations(p);
    p << outInt("pPraksisNr")
      << outStr("pPraksisNavn")
      << outStr("pPraksisAdr");
    return p;
}

namespace {

void readResult(const oracle::Call &c, ValideringsResultat &r, qint32 BesNr,
                const QString &FriTekst, double Mvodyrnr)
{
    auto i = [&c](const char *n) { return c.asInteger(QString::fromUtf8(n)); };
    auto s = [&c](const char *n) { return c.asString(QString::fromUtf8(n)); };
    auto d = [&c](const char *n) { return c.asDateTime(QString::fromUtf8(n)); };

    r.TestDato = d("pTestDato");
    r.Mvodyrnr = Mvodyrnr;
    r.BesNr = BesNr;
    r.Slagteri = i("pSlagteri");
    r.AdvFlag1 = i("pAdvFlag1");
    r.AdvTekst1 = s("pAdvTekst1");
    r.AdvFlag2 = i("pAdvFlag2");
    r.AdvTekst2 = s("pAdvTekst2");
    r.AktBes = s("pAktBes");
    r.FoedDato = d("pFoedDato");
    r.MaerkeFarve = s("pMaerkeFarve");
    r.OmsDato = d("pOmsDato");
    r.OmsKode = s("pOmsKode");
    r.OmsBes = s("pOmsBes");
    r.TilsynsmarkBes = s("pTilsynsmarkBes");
    r.TilsynsmarkDyr = s("pTilsynsmarkDyr");
    r.MeddelelsesTekst = s("pMeddelelsesTekst");
    r.MeddelelsesKode = s("pMeddelelsesKode");
    r.SvarStatus = s("pSvarStatus");
    r.FarveKode = s("pFarveKode");
    r.AlderMdr = truncMonths(c.asFloat(QStringLiteral("pAlderMdr")));
    r.DyrStatusKode = i("pDyrStatusKode");
    r.DyrStatusTekst = s("pDyrStatusTekst");
    r.Kon = i("pKon");
    r.FriTekst = FriTekst;
    r.Database = s("pDatabase");
    r.KonTekst = xlib::xfSexText(r.Kon);
    r.Race = s("pRace");
    r.SenesteBes = i("pSenesteBes");
    r.BesNavn = s("pBesNavn");
    r.BesAdr = s("pBesAdr");
    r.BesAdr2 = s("pBesAdr2");
    r.BesPostNr = i("pBesPostNr");
    r.BesBy = s("pBesBy");
    r.BesKommunenr = i("pBesKommunenr");
    r.SalmonellaNiveau = i("pSalmonellaNiveau");
    r.SalmonellaTekst = s("pSalmonellaTekst");
    r.Blodproeve = i("pBlodproeve");
    r.NatKode1 = i("pNatKode1");
    r.Nation1 = s("pNation1");
    r.NatKode2 = i("pNatKode2");
    r.Nation2 = s("pNation2");
    r.NatKode3 = i("pNatKode3");
    r.Nation3 = s("pNation3");
    r.NatKode4 = i("pNatKode4");
    r.Nation4 = s("pNation4");
    r.NatKode5 = i("pNatKode5");
    r.Nation5 = s("pNation5");
    r.PraksisNr = i("pPraksisNr");
    r.PraksisNavn = s("pPraksisNavn");
    r.PraksisAdr = s("pPraksisAdr");
}

} // namespace

void Valider(qint32 BesNr, qint32 Logning, const QString &FriTekst, double Mvodyrnr,
             qint32 Blod, qint32 AdvFlag1, qint32 AdvFlag2, ValideringsResultat &result)
{
    oracle::Call &call = validationCall();
    const oracle::ParamList params =
        testParams(BesNr, Logning, Mvodyrnr, Blod, AdvFlag1, AdvFlag2, xlib::Clock::nowValue());

    ValideringsResultat local;
    try {
        call.execute(procedureNames().Test, params);
        readResult(call, local, BesNr, FriTekst, Mvodyrnr);
    } catch (const oracle::OracleError &) {
        local = ValideringsResultat();
        try {
            call.execute(procedureNames().TestBU, params);
            readResult(call, local, BesNr, FriTekst, Mvodyrnr);
        } catch (const oracle::OracleError &e) {
            local = ValideringsResultat();
            xlib::xfMsgError(e.text());
            local.FarveKode = QStringLiteral("RED");
            local.SvarStatus = QStringLiteral("A");
        }
    }
    local.Markedsnummer.clear();
    result = local;
}

} // namespace reg::Validering
