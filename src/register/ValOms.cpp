#include "register/ValOms.h"

#include "register/ProcedureNames.h"
#include "register/ServiceSupport.h"
#include "xlib/Clock.h"
#include "xlib/Helpers.h"
#include "xlib/MsgBox.h"

namespace reg::ValOms {

using namespace reg::detail;

void bind(oracle::Session *session) { valOmsCall().setSession(session); }
oracle::Session *session() { return valOmsCall().session(); }

oracle::ParamList valOmsParams(qint32 BesNr, qint32 Logning, double Mvodyrnr,
                               qint32 Slagteri, qint32 Marked, TDateTime OmsDato,
                               TDateTime SlagteDato, qint32 MasseOms, qint32 Blod,
                               qint32 AdvFlag1, qint32 AdvFlag2, TDateTime testDato)
{
    thread_local const ParamShape shape([](oracle::ParamList &p) {
        p.reserve(61);
        p << inFloat("pMvodyrnr", 0)
          << inInt("pBesNr", 0)
          << outInt("pTyrmonr")
          << inInt("pSlagteri", 0)
          << inInt("pMarked", 0)
          << inDate("pOmsdato", 0)
          << inDate("pSlagtedato", 0)
          << inInt("pMasseOms", 0)
          << inDate("pTestDato", 0)
          << outStr("pAktBes")
          << outDate("pFoedDato")
          << outStr("pMaerkeFarve")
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
          << outInt("pSlagteribesaetning")
          << outInt("pMarkedsnummer")
          << outDate("pOmsætningsdato")
          << outInt("pKon")
          << outStr("pRace")
          << outInt("pSenesteBes")
          << outStr("pBesnavn")
          << outStr("pBesAdr")
          << outStr("pBesadr2")
          << outInt("pBespostnr")
          << outStr("pBesby")
          << outInt("pBeskommunenr")
          << outInt("POmsKvit")
          << outInt("pFejlkode")
          << outStr("pFejlTekst")
          << inInt("pBlod", 0)
          << inInt("pAdvFlag1", 0)
          << outStr("pAdvTekst1")
          << inInt("pAdvFlag2", 0)
          << outStr("pAdvTekst2")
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
                       {"pSlagteri", intOrNull(Slagteri)},
                       {"pMarked", intOrNull(Marked)},
                       {"pOmsdato", OmsDato},
                       {"pSlagtedato", SlagteDato},
                       {"pMasseOms", MasseOms},
                       {"pTestDato", testDato},
                       {"pLogning", Logning},
                       {"pBlod", Blod},
                       {"pAdvFlag1", AdvFlag1},
                       {"pAdvFlag2", AdvFlag2}});
}

namespace {

void readResult(const oracle::Call &c, ValOmsResultat &r, qint32 BesNr,
                const QString &FriTekst, double Mvodyrnr)
{
    readAnimalAnswer(c, r, BesNr, FriTekst, Mvodyrnr);
    auto i = [&c](const char *n) { return c.asInteger(paramName(n)); };
    r.Slagteribesaetning = i("pSlagteribesaetning");
    r.Markedsnummer = c.isNull(QStringLiteral("pMarkedsnummer"))
                          ? QString()
                          : QString::number(i("pMarkedsnummer"));
    r.Omsaetningsdato = c.asDateTime(QStringLiteral("pOmsætningsdato"));
    r.Slagtedato = c.asDateTime(QStringLiteral("pslagtedato"));
    r.OmsKvit = i("pOmsKvit");
    r.Fejlkode = i("pFejlkode");
    r.FejlTekst = c.asString(QStringLiteral("pFejlTekst"));
}

void attempt(oracle::Call &call, const QString &procedure, oracle::ParamList params,
             ValOmsResultat &r, qint32 BesNr, const QString &FriTekst, double Mvodyrnr)
{
    call.execute(procedure, std::move(params));
    readResult(call, r, BesNr, FriTekst, Mvodyrnr);
    if (r.Fejlkode != 0)
        sessionOf(call).rollback();
    else
        sessionOf(call).commit();
}

} // namespace

void ValOms(qint32 BesNr, qint32 Logning, const QString &FriTekst, double Mvodyrnr,
            qint32 Slagteri, qint32 Marked, TDateTime OmsDato, TDateTime SlagteDato,
            qint32 MasseOms, qint32 Blod, qint32 AdvFlag1, qint32 AdvFlag2,
            ValOmsResultat &result)
{
    oracle::Call &call = valOmsCall();
    const TDateTime now = xlib::Clock::nowValue();
    // Each attempt hands the call a list of its own, which the call keeps for its read-back.
    auto params = [&] {
        return valOmsParams(BesNr, Logning, Mvodyrnr, Slagteri, Marked, OmsDato, SlagteDato,
                            MasseOms, Blod, AdvFlag1, AdvFlag2, now);
    };
    ValOmsResultat local;
    try {
        attempt(call, procedureNames().ValOms, params(), local, BesNr, FriTekst, Mvodyrnr);
    } catch (const oracle::OracleError &) {
        rollbackQuietly(call);
        local = ValOmsResultat();
        try {
            attempt(call, procedureNames().ValOmsBU, params(), local, BesNr, FriTekst, Mvodyrnr);
        } catch (const oracle::OracleError &e) {
            rollbackQuietly(call);
            local = ValOmsResultat();
            xlib::xfShowMessage(e.text());
            local.FarveKode = QStringLiteral("RED");
            local.SvarStatus = QStringLiteral("A");
        }
    }
    result = local;
}

void ValOmsTilValidering(const ValOmsResultat &s, ValideringsResultat &t)
{
    static_cast<DyrResultat &>(t) = s;      // t's own fields (Slagteri) are left as they are
}

} // namespace reg::ValOms
