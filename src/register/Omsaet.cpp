#include "register/Omsaet.h"

#include "register/ProcedureNames.h"
#include "register/ServiceSupport.h"
#include "xlib/MsgBox.h"

namespace reg::Omsaet {

using namespace reg::detail;

void bind(oracle::Session *session) { movementCall().setSession(session); }
oracle::Session *session() { return movementCall().session(); }

oracle::ParamList omsaetParams(qint32 BesNr, qint32 Slagteri, qint32 Marked,
                               double Mvodyrnr, TDateTime OmsDato, TDateTime SlagteDato,
                               qint32 MasseOms, const QString &HndType)
{
    thread_local const ParamShape shape([](oracle::ParamList &p) {
        p.reserve(11);
        p << inFloat("pMvodyrnr", 0)
          << inInt("pBesNr", 0)
          << inInt("pSlagteri", 0)
          << inInt("pMarked", 0)
          << inDate("pOmsdato", 0)
          << inDate("pSlagteDato", 0)
          << inInt("pMasseOms", 0)
          << inStr("pHndType", QString())
          << outInt("pOmsKvit")
          << outInt("pFejlkode")
          << outStr("pFejltekst");
    });
    return shape.with({{"pMvodyrnr", Mvodyrnr},
                       {"pBesNr", BesNr},
                       {"pSlagteri", intOrNull(Slagteri)},
                       {"pMarked", intOrNull(Marked)},
                       {"pOmsdato", OmsDato},
                       {"pSlagteDato", SlagteDato},
                       {"pMasseOms", MasseOms},
                       {"pHndType", HndType}});
}

namespace {

// One attempt: call, read back, then end the transaction as the register's verdict says.
void attempt(oracle::Call &call, const QString &procedure, oracle::ParamList params,
             OmsaetResultat &r)
{
    call.execute(procedure, std::move(params));
    r.Mvodyrnr = call.asFloat(QStringLiteral("pMvodyrnr"));
    r.BesNr = call.asInteger(QStringLiteral("pBesNr"));
    r.Slagteri = call.asInteger(QStringLiteral("pSlagteri"));
    r.Marked = call.asInteger(QStringLiteral("pMarked"));
    r.OmsDato = call.asDateTime(QStringLiteral("pOmsdato"));
    r.SlagteDato = call.asDateTime(QStringLiteral("pSlagteDato"));
    r.OmsKvit = call.asInteger(QStringLiteral("pOmsKvit"));
    r.Fejlkode = call.asInteger(QStringLiteral("pFejlkode"));
    r.Fejltekst = call.asString(QStringLiteral("pFejltekst"));
    if (r.Fejlkode != 0)
        sessionOf(call).rollback();
    else
        sessionOf(call).commit();
}

} // namespace

void Omsaet(qint32 BesNr, qint32 Slagteri, qint32 Marked, double Mvodyrnr,
            TDateTime OmsDato, TDateTime SlagteDato, qint32 MasseOms,
            const QString &HndType, OmsaetResultat &result)
{
    oracle::Call &call = movementCall();
    // Each attempt hands the call a list of its own, which the call keeps for its read-back.
    auto params = [&] {
        return omsaetParams(BesNr, Slagteri, Marked, Mvodyrnr, OmsDato, SlagteDato, MasseOms,
                            HndType);
    };
    OmsaetResultat local;
    try {
        attempt(call, procedureNames().Omsaet, params(), local);
    } catch (const oracle::OracleError &) {
        rollbackQuietly(call);
        local = OmsaetResultat();
        try {
            attempt(call, procedureNames().OmsaetBU, params(), local);
        } catch (const oracle::OracleError &e) {
            rollbackQuietly(call);
            local = OmsaetResultat();
            xlib::xfShowMessage(e.text());
            local.Fejlkode = 1;
            local.Fejltekst = e.text();
        }
    }
    result = local;
}

} // namespace reg::Omsaet
