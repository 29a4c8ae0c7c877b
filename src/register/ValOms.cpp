/*
 * Sends one animal's validate-and-move to the register through the one shared validate-and-move
 * call and turns the answer into a ValOmsResultat. The inputs go into the call's list at positions
 * found once from the 61-entry shape, the call runs, the answer is read back from that same list,
 * and the transaction is committed or rolled back on Fejlkode. An OracleError leads to a rollback
 * and one try of the backup procedure. A session lost in the main attempt gives the fixed
 * register-down answer and raises the flag that lastOutcomeUnknown reports until the next ValOms
 * call clears it.
 */
#include "register/ValOms.h"

#include "register/ProcedureNames.h"
#include "register/ServiceSupport.h"
#include "xlib/Clock.h"
#include "xlib/Helpers.h"
#include "xlib/MsgBox.h"

namespace reg::ValOms {

using namespace reg::detail;

// Binding only sets the session on the single call object that every ValOms call shares.
void bind(oracle::Session *session) { valOmsCall().setSession(session); }
oracle::Session *session() { return valOmsCall().session(); }

namespace {
// The last call lost the session in its main attempt (see lastOutcomeUnknown).
bool g_outcomeUnknown = false;
} // namespace

bool lastOutcomeUnknown() { return g_outcomeUnknown; }

namespace {

const oracle::CallShape &valOmsShape()
{
    // Each entry is name, type and direction, in the register's parameter order, so entries may
    // not be moved; the shape is built once, on first use.
    static const oracle::CallShape shape = {
        {"pMvodyrnr", Float, In}, {"pBesNr", Int, In}, {"pTyrmonr", Int, Out},
        {"pSlagteri", Int, In}, {"pMarked", Int, In}, {"pOmsdato", Date, In},
        {"pSlagtedato", Date, In}, {"pMasseOms", Int, In}, {"pTestDato", Date, In},
        {"pAktBes", Str, Out}, {"pFoedDato", Date, Out}, {"pMaerkeFarve", Str, Out},
        {"pOmsKode", Str, Out}, {"pOmsBes", Str, Out}, {"pTilsynsmarkBes", Str, Out},
        {"pTilsynsmarkDyr", Str, Out}, {"pMeddelelsesTekst", Str, Out},
        {"pMeddelelsesKode", Str, Out}, {"pSvarStatus", Str, Out}, {"pFarveKode", Str, Out},
        {"pAlderMdr", Float, Out}, {"pDyrStatusKode", Int, Out}, {"pDyrStatusTekst", Str, Out},
        {"pDatabase", Str, Out}, {"pLogning", Int, In}, {"pSlagteribesaetning", Int, Out},
        {"pMarkedsnummer", Int, Out}, {"pOmsætningsdato", Date, Out}, {"pKon", Int, Out},
        {"pRace", Str, Out}, {"pSenesteBes", Int, Out}, {"pBesnavn", Str, Out},
        {"pBesAdr", Str, Out}, {"pBesadr2", Str, Out}, {"pBespostnr", Int, Out},
        {"pBesby", Str, Out}, {"pBeskommunenr", Int, Out}, {"POmsKvit", Int, Out},
        {"pFejlkode", Int, Out}, {"pFejlTekst", Str, Out}, {"pBlod", Int, In},
        {"pAdvFlag1", Int, In}, {"pAdvTekst1", Str, Out}, {"pAdvFlag2", Int, In},
        {"pAdvTekst2", Str, Out}, {"pSalmonellaNiveau", Int, Out},
        {"pSalmonellaTekst", Str, Out}, {"pBlodproeve", Int, Out},
        {"pNatKode1", Int, Out}, {"pNation1", Str, Out}, {"pNatKode2", Int, Out},
        {"pNation2", Str, Out}, {"pNatKode3", Int, Out}, {"pNation3", Str, Out},
        {"pNatKode4", Int, Out}, {"pNation4", Str, Out}, {"pNatKode5", Int, Out},
        {"pNation5", Str, Out}, {"pPraksisNr", Int, Out}, {"pPraksisNavn", Str, Out},
        {"pPraksisAdr", Str, Out},
    };
    return shape;
}

// The positions the service fills in and reads back, found once.
struct ValOmsAt {
    // shape must stay the first member: members are initialized in declaration order, and every
    // require below and the AnimalAnswerAt at the end look names up in it.
    const oracle::CallShape &shape = valOmsShape();
    int Mvodyrnr = shape.require(u"pMvodyrnr");
    int BesNr = shape.require(u"pBesNr");
    int Slagteri = shape.require(u"pSlagteri");
    int Marked = shape.require(u"pMarked");
    int OmsDato = shape.require(u"pOmsdato");
    int SlagteDato = shape.require(u"pSlagtedato");
    int MasseOms = shape.require(u"pMasseOms");
    int TestDato = shape.require(u"pTestDato");
    int Logning = shape.require(u"pLogning");
    int Blod = shape.require(u"pBlod");
    int AdvFlag1 = shape.require(u"pAdvFlag1");
    int AdvFlag2 = shape.require(u"pAdvFlag2");
    int Slagteribesaetning = shape.require(u"pSlagteribesaetning");
    int Markedsnummer = shape.require(u"pMarkedsnummer");
    int Omsaetningsdato = shape.require(u"pOmsætningsdato");
    int OmsKvit = shape.require(u"pOmsKvit");
    int Fejlkode = shape.require(u"pFejlkode");
    int FejlTekst = shape.require(u"pFejlTekst");
    AnimalAnswerAt answer{shape};
};

const ValOmsAt &valOmsAt()
{
    // Built on first use, so the name lookups run once for the whole run.
    static const ValOmsAt at;
    return at;
}

// Sets the inputs of a list in the validate-and-move's shape.
void fillValOmsParams(oracle::ParamList &p, qint32 BesNr, qint32 Logning, double Mvodyrnr,
                      qint32 Slagteri, qint32 Marked, TDateTime OmsDato, TDateTime SlagteDato,
                      qint32 MasseOms, qint32 Blod, qint32 AdvFlag1, qint32 AdvFlag2,
                      TDateTime testDato)
{
    const ValOmsAt &at = valOmsAt();
    p[at.Mvodyrnr].value = Mvodyrnr;
    p[at.BesNr].value = BesNr;
    // A zero slaughterhouse or market number goes out as null through intOrNull; every other input
    // is sent as given, zero included. Example: Slagteri 0 and Marked 1234 send a null pSlagteri
    // and pMarked 1234.
    p[at.Slagteri].value = intOrNull(Slagteri);
    p[at.Marked].value = intOrNull(Marked);
    p[at.OmsDato].value = OmsDato;
    p[at.SlagteDato].value = SlagteDato;
    p[at.MasseOms].value = MasseOms;
    p[at.TestDato].value = testDato;
    p[at.Logning].value = Logning;
    p[at.Blod].value = Blod;
    p[at.AdvFlag1].value = AdvFlag1;
    p[at.AdvFlag2].value = AdvFlag2;
}

} // namespace

oracle::ParamList valOmsParams(qint32 BesNr, qint32 Logning, double Mvodyrnr,
                               qint32 Slagteri, qint32 Marked, TDateTime OmsDato,
                               TDateTime SlagteDato, qint32 MasseOms, qint32 Blod,
                               qint32 AdvFlag1, qint32 AdvFlag2, TDateTime testDato)
{
    // Starts from the shape's all-null list, so every output stays null; this builds a standalone
    // list and leaves the shared call untouched.
    oracle::ParamList p = valOmsShape().nulls();
    fillValOmsParams(p, BesNr, Logning, Mvodyrnr, Slagteri, Marked, OmsDato, SlagteDato,
                     MasseOms, Blod, AdvFlag1, AdvFlag2, testDato);
    return p;
}

namespace {

void readResult(const oracle::Call &c, ValOmsResultat &r, qint32 BesNr,
                const QString &FriTekst, double Mvodyrnr)
{
    const ValOmsAt &at = valOmsAt();
    readAnimalAnswer(c, at.answer, r, BesNr, FriTekst, Mvodyrnr);
    r.Slagteribesaetning = c.integerAt(at.Slagteribesaetning);
    // Markedsnummer is kept as text: a null answer becomes an empty string, otherwise the number
    // in decimal, so 4711 becomes "4711".
    r.Markedsnummer = c.isNullAt(at.Markedsnummer) ? QString()
                                                   : QString::number(c.integerAt(at.Markedsnummer));
    r.Omsaetningsdato = c.dateTimeAt(at.Omsaetningsdato);
    // pSlagtedato is an input position, so Slagtedato holds the date this call sent.
    r.Slagtedato = c.dateTimeAt(at.SlagteDato);
    r.OmsKvit = c.integerAt(at.OmsKvit);
    r.Fejlkode = c.integerAt(at.Fejlkode);
    r.FejlTekst = c.stringAt(at.FejlTekst);
}

// One attempt with the inputs already in the call's list: call, read back, then end the
// transaction as the register's verdict says.
void attempt(oracle::Call &call, const QString &procedure, ValOmsResultat &r, qint32 BesNr,
             const QString &FriTekst, double Mvodyrnr)
{
    // The answer is read back before the transaction ends; both commit and rollback go through
    // sessionOf and so need the call to have a session.
    call.execute(procedure);
    readResult(call, r, BesNr, FriTekst, Mvodyrnr);
    // A nonzero Fejlkode undoes the register's work and a zero keeps it; an OracleError from the
    // commit reaches ValOms's handler just as one from the call does.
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
    // Taken once so the main and the backup attempt send the same pTestDato.
    const TDateTime now = xlib::Clock::nowValue();
    // Each attempt fills in the call's own list afresh, which the call keeps for its read-back.
    auto fill = [&] {
        fillValOmsParams(call.prepare(valOmsShape()), BesNr, Logning, Mvodyrnr, Slagteri, Marked,
                         OmsDato, SlagteDato, MasseOms, Blod, AdvFlag1, AdvFlag2, now);
    };
    // The answer is built in local and moved into result only at the end, so an exception other
    // than OracleError leaves result as it was.
    ValOmsResultat local;
    // Cleared on every call, so the flag describes only the latest call; the early register-down
    // answer below leaves it false.
    g_outcomeUnknown = false;
    // While the register is down, and for the call that found it gone, the fixed values
    // without a box: the outage has its own lines and status.
    const auto down = [&] {
        local = ValOmsResultat();
        local.FarveKode = QStringLiteral("RED");
        local.SvarStatus = QStringLiteral("A");
        countDownAnswer(call);
        result = std::move(local);
    };
    // A known outage is answered before anything is sent to the register.
    if (registerDown(call))
        return down();
    try {
        fill();
        attempt(call, procedureNames().ValOms, local, BesNr, FriTekst, Mvodyrnr);
    } catch (const oracle::OracleError &) {
        // The rollback comes first so the backup starts a fresh transaction, and local is cleared
        // so nothing half-read from the failed attempt survives.
        rollbackQuietly(call);
        local = ValOmsResultat();
        // When the failed attempt found the session gone, the backup is not tried and the outcome
        // is marked unknown.
        if (registerDown(call)) {
            // Lost in the call or its commit: the register may or may not have moved it.
            g_outcomeUnknown = true;
            return down();
        }
        try {
            fill();
            // The backup runs with a freshly filled list, the same inputs and the same time.
            attempt(call, procedureNames().ValOmsBU, local, BesNr, FriTekst, Mvodyrnr);
        } catch (const oracle::OracleError &e) {
            rollbackQuietly(call);
            local = ValOmsResultat();
            // Only the backup's error text is shown; the main attempt's error is dropped.
            xlib::xfShowMessage(e.text());
            local.FarveKode = QStringLiteral("RED");
            local.SvarStatus = QStringLiteral("A");
        }
    }
    result = std::move(local);
}

void ValOmsTilValidering(const ValOmsResultat &s, ValideringsResultat &t)
{
    // Assigns through the DyrResultat base, so only the shared part of s is copied and its
    // movement-only fields are left behind.
    static_cast<DyrResultat &>(t) = s;      // t's own fields (Slagteri) are left as they are
}

} // namespace reg::ValOms
