/*
 * Asks the register through the shared validation call whether an animal may be received and turns
 * the answer into a ValideringsResultat. Inputs go into the call's list at positions found once
 * from the 52-entry TEST shape, and the answer is read back from that list with the same
 * AnimalAnswerAt reader the validate-and-move uses, plus Slagteri. An OracleError leads to one try
 * of TEST's backup, a lost session to the fixed register-down answer, and no transaction is ended
 * here.
 */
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

namespace {

const oracle::CallShape &testShape()
{
    // Unlike in the validate-and-move, pSlagteri is an output here, answered by the register; the
    // entries follow the register's parameter order.
    static const oracle::CallShape shape = {
        {"pMvodyrnr", Float, In}, {"pBesNr", Int, In}, {"pTyrmonr", Int, Out},
        {"pSlagteri", Int, Out}, {"pBlod", Int, In}, {"pAdvFlag1", Int, In},
        {"pAdvTekst1", Str, Out}, {"pAdvFlag2", Int, In}, {"pAdvTekst2", Str, Out},
        {"pTestDato", Date, In}, {"pAktBes", Str, Out}, {"pFoedDato", Date, Out},
        {"pMaerkeFarve", Str, Out}, {"pOmsDato", Date, Out}, {"pOmsKode", Str, Out},
        {"pOmsBes", Str, Out}, {"pTilsynsmarkBes", Str, Out}, {"pTilsynsmarkDyr", Str, Out},
        {"pMeddelelsesTekst", Str, Out}, {"pMeddelelsesKode", Str, Out},
        {"pSvarStatus", Str, Out}, {"pFarveKode", Str, Out}, {"pAlderMdr", Float, Out},
        {"pDyrStatusKode", Int, Out}, {"pDyrStatusTekst", Str, Out}, {"pDatabase", Str, Out},
        {"pLogning", Int, In}, {"pKon", Int, Out}, {"pRace", Str, Out},
        {"pSenesteBes", Int, Out}, {"pBesNavn", Str, Out}, {"pBesAdr", Str, Out},
        {"pBesAdr2", Str, Out}, {"pBesPostNr", Int, Out}, {"pBesBy", Str, Out},
        {"pBesKommunenr", Int, Out}, {"pSalmonellaNiveau", Int, Out},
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
struct TestAt {
    // shape must stay the first member: the require calls after it run in declaration order and
    // read it.
    const oracle::CallShape &shape = testShape();
    int Mvodyrnr = shape.require(u"pMvodyrnr");
    int BesNr = shape.require(u"pBesNr");
    int Blod = shape.require(u"pBlod");
    int AdvFlag1 = shape.require(u"pAdvFlag1");
    int AdvFlag2 = shape.require(u"pAdvFlag2");
    int TestDato = shape.require(u"pTestDato");
    int Logning = shape.require(u"pLogning");
    int Slagteri = shape.require(u"pSlagteri");
    AnimalAnswerAt answer{shape};
};

const TestAt &testAt()
{
    // Built once, on first use.
    static const TestAt at;
    return at;
}

// Sets the inputs of a list in the test's shape.
void fillTestParams(oracle::ParamList &p, qint32 BesNr, qint32 Logning, double Mvodyrnr,
                    qint32 Blod, qint32 AdvFlag1, qint32 AdvFlag2, TDateTime testDato)
{
    // Only the seven inputs are written; the outputs keep the values the list came with, nulls
    // when the list comes from testParams.
    const TestAt &at = testAt();
    p[at.Mvodyrnr].value = Mvodyrnr;
    p[at.BesNr].value = BesNr;
    p[at.Blod].value = Blod;
    p[at.AdvFlag1].value = AdvFlag1;
    p[at.AdvFlag2].value = AdvFlag2;
    p[at.TestDato].value = testDato;
    p[at.Logning].value = Logning;
}

} // namespace

oracle::ParamList testParams(qint32 BesNr, qint32 Logning, double Mvodyrnr, qint32 Blod,
                             qint32 AdvFlag1, qint32 AdvFlag2, TDateTime testDato)
{
    // A standalone all-null list with the inputs set; the shared call is not touched.
    oracle::ParamList p = testShape().nulls();
    fillTestParams(p, BesNr, Logning, Mvodyrnr, Blod, AdvFlag1, AdvFlag2, testDato);
    return p;
}

namespace {

void readResult(const oracle::Call &c, ValideringsResultat &r, qint32 BesNr,
                const QString &FriTekst, double Mvodyrnr)
{
    const TestAt &at = testAt();
    readAnimalAnswer(c, at.answer, r, BesNr, FriTekst, Mvodyrnr);
    // Slagteri is the one field outside the shared answer.
    r.Slagteri = c.integerAt(at.Slagteri);
}

} // namespace

void Valider(qint32 BesNr, qint32 Logning, const QString &FriTekst, double Mvodyrnr,
             qint32 Blod, qint32 AdvFlag1, qint32 AdvFlag2, ValideringsResultat &result)
{
    oracle::Call &call = validationCall();
    // Taken once so the backup sends the same pTestDato as TEST.
    const TDateTime now = xlib::Clock::nowValue();
    // Each attempt fills in the call's own list afresh, which the call keeps for its read-back.
    auto run = [&](const QString &procedure) {
        // Preparing again for each attempt replaces whatever the failed attempt left in the list.
        fillTestParams(call.prepare(testShape()), BesNr, Logning, Mvodyrnr, Blod, AdvFlag1,
                       AdvFlag2, now);
        call.execute(procedure);
    };

    // Kept apart from result until the end, so an exception other than OracleError leaves result
    // untouched.
    ValideringsResultat local;
    // While the register is down, and for the call that found it gone, the fixed values
    // without a box: the outage has its own lines and status.
    const auto down = [&] {
        local = ValideringsResultat();
        local.FarveKode = QStringLiteral("RED");
        local.SvarStatus = QStringLiteral("A");
        countDownAnswer(call);
    };
    // A known outage is answered without calling the register.
    if (registerDown(call)) {
        down();
        result = std::move(local);
        return;
    }
    try {
        run(procedureNames().Test);
        readResult(call, local, BesNr, FriTekst, Mvodyrnr);
    } catch (const oracle::OracleError &) {
        // Nothing read from the failed attempt survives; there is no rollback, as this service
        // ends no transaction.
        local = ValideringsResultat();
        // When the failure was the session being lost, the backup is skipped and the fixed answer
        // returned.
        if (registerDown(call)) {
            down();
            result = std::move(local);
            return;
        }
        try {
            run(procedureNames().TestBU);
            readResult(call, local, BesNr, FriTekst, Mvodyrnr);
        } catch (const oracle::OracleError &e) {
            local = ValideringsResultat();
            // An error box with the backup's error text; TEST's own error is not shown.
            xlib::xfMsgError(e.text());
            local.FarveKode = QStringLiteral("RED");
            local.SvarStatus = QStringLiteral("A");
        }
    }
    // Neither procedure answers Markedsnummer, so every path that reaches here ends with it empty.
    local.Markedsnummer.clear();
    result = std::move(local);
}

} // namespace reg::Validering
