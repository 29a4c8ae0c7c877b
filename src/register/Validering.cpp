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
    thread_local const ParamShape shape([](oracle::ParamList &p) {
        p.reserve(52);
        p << inFloat("pMvodyrnr", 0)
          << inInt("pBesNr", 0)
          << outInt("pTyrmonr")
          << outInt("pSlagteri")
          << inInt("pBlod", 0)
          << inInt("pAdvFlag1", 0)
          << outStr("pAdvTekst1")
          << inInt("pAdvFlag2", 0)
          << outStr("pAdvTekst2")
          << inDate("pTestDato", 0)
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
          << inInt("pLogning", 0)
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
    });
    return shape.with({{"pMvodyrnr", Mvodyrnr},
                       {"pBesNr", BesNr},
                       {"pBlod", Blod},
                       {"pAdvFlag1", AdvFlag1},
                       {"pAdvFlag2", AdvFlag2},
                       {"pTestDato", testDato},
                       {"pLogning", Logning}});
}

namespace {

void readResult(const oracle::Call &c, ValideringsResultat &r, qint32 BesNr,
                const QString &FriTekst, double Mvodyrnr)
{
    readAnimalAnswer(c, r, BesNr, FriTekst, Mvodyrnr);
    r.Slagteri = c.asInteger(QStringLiteral("pSlagteri"));
}

} // namespace

void Valider(qint32 BesNr, qint32 Logning, const QString &FriTekst, double Mvodyrnr,
             qint32 Blod, qint32 AdvFlag1, qint32 AdvFlag2, ValideringsResultat &result)
{
    oracle::Call &call = validationCall();
    const TDateTime now = xlib::Clock::nowValue();
    // Each attempt hands the call a list of its own, which the call keeps for its read-back.
    auto params = [&] { return testParams(BesNr, Logning, Mvodyrnr, Blod, AdvFlag1, AdvFlag2, now); };

    ValideringsResultat local;
    try {
        call.execute(procedureNames().Test, params());
        readResult(call, local, BesNr, FriTekst, Mvodyrnr);
    } catch (const oracle::OracleError &) {
        local = ValideringsResultat();
        try {
            call.execute(procedureNames().TestBU, params());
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
