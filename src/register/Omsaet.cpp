#include "register/Omsaet.h"

#include "register/ProcedureNames.h"
#include "register/ServiceSupport.h"
#include "xlib/MsgBox.h"

namespace reg::Omsaet {

using namespace reg::detail;

void bind(oracle::Session *session) { movementCall().setSession(session); }
oracle::Session *session() { return movementCall().session(); }

namespace {
// The last call lost the session in its main attempt (see lastOutcomeUnknown).
bool g_outcomeUnknown = false;
} // namespace

bool lastOutcomeUnknown() { return g_outcomeUnknown; }


namespace {


const oracle::CallShape &omsaetShape()
{
    static const oracle::CallShape shape = {
        {"pMvodyrnr", Float, In}, {"pBesNr", Int, In}, {"pSlagteri", Int, In},
        {"pMarked", Int, In}, {"pOmsdato", Date, In}, {"pSlagteDato", Date, In},
        {"pMasseOms", Int, In}, {"pHndType", Str, In}, {"pOmsKvit", Int, Out},
        {"pFejlkode", Int, Out}, {"pFejltekst", Str, Out},
    };
    return shape;
}

// The shape's positions, in the order above.
enum At : int {
    Mvodyrnr, BesNr, Slagteri, Marked, OmsDato, SlagteDato, MasseOms, HndType, OmsKvit,
    Fejlkode, Fejltekst
};

// Sets the inputs of a list in the movement's shape.
void fillOmsaetParams(oracle::ParamList &p, qint32 BesNr, qint32 Slagteri, qint32 Marked,
                      double Mvodyrnr, TDateTime OmsDato, TDateTime SlagteDato, qint32 MasseOms,
                      const QString &HndType)
{
    p[At::Mvodyrnr].value = Mvodyrnr;
    p[At::BesNr].value = BesNr;
    p[At::Slagteri].value = intOrNull(Slagteri);
    p[At::Marked].value = intOrNull(Marked);
    p[At::OmsDato].value = OmsDato;
    p[At::SlagteDato].value = SlagteDato;
    p[At::MasseOms].value = MasseOms;
    p[At::HndType].value = HndType;
}

} // namespace

oracle::ParamList omsaetParams(qint32 BesNr, qint32 Slagteri, qint32 Marked,
                               double Mvodyrnr, TDateTime OmsDato, TDateTime SlagteDato,
                               qint32 MasseOms, const QString &HndType)
{
    oracle::ParamList p = omsaetShape().nulls();
    fillOmsaetParams(p, BesNr, Slagteri, Marked, Mvodyrnr, OmsDato, SlagteDato, MasseOms, HndType);
    return p;
}

namespace {

// One attempt with the inputs already in the call's list: call, read back, then end the
// transaction as the register's verdict says.
void attempt(oracle::Call &call, const QString &procedure, OmsaetResultat &r)
{
    call.execute(procedure);
    r.Mvodyrnr = call.floatAt(At::Mvodyrnr);
    r.BesNr = call.integerAt(At::BesNr);
    r.Slagteri = call.integerAt(At::Slagteri);
    r.Marked = call.integerAt(At::Marked);
    r.OmsDato = call.dateTimeAt(At::OmsDato);
    r.SlagteDato = call.dateTimeAt(At::SlagteDato);
    r.OmsKvit = call.integerAt(At::OmsKvit);
    r.Fejlkode = call.integerAt(At::Fejlkode);
    r.Fejltekst = call.stringAt(At::Fejltekst);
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
    // Each attempt fills in the call's own list afresh, which the call keeps for its read-back.
    auto fill = [&] {
        fillOmsaetParams(call.prepare(omsaetShape()), BesNr, Slagteri, Marked, Mvodyrnr, OmsDato,
                         SlagteDato, MasseOms, HndType);
    };
    OmsaetResultat local;
    g_outcomeUnknown = false;
    // While the register is down, and for the call that found it gone, the fixed values
    // without a box: the outage has its own lines and status.
    const auto down = [&](const QString &text) {
        local = OmsaetResultat();
        local.Fejlkode = 1;
        local.Fejltekst = text;
        countDownAnswer(call);
        result = std::move(local);
    };
    if (registerDown(call))
        return down(oracle::notConnectedError().text());
    try {
        fill();
        attempt(call, procedureNames().Omsaet, local);
    } catch (const oracle::OracleError &e) {
        rollbackQuietly(call);
        local = OmsaetResultat();
        if (registerDown(call)) {
            // Lost in the call or its commit: the register may or may not have moved it.
            g_outcomeUnknown = true;
            return down(e.text());
        }
        try {
            fill();
            attempt(call, procedureNames().OmsaetBU, local);
        } catch (const oracle::OracleError &e) {
            rollbackQuietly(call);
            local = OmsaetResultat();
            xlib::xfShowMessage(e.text());
            local.Fejlkode = 1;
            local.Fejltekst = e.text();
        }
    }
    result = std::move(local);
}

} // namespace reg::Omsaet
