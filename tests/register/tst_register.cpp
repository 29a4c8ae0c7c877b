/*
 * Tests the register services Validering::Valider, Omsaet::Omsaet and ValOms::ValOms as they call
 * stored procedures through an oracle::Session. Before each test function a new Session gets a
 * FakeBackend. It logs every procedure call and transaction end, keeps the parameters as sent,
 * fails a named step a set number of times with a chosen ORA code, and fills out parameters
 * through a replaceable answer function; prompt boxes go to a RecordingSink. The checks cover the
 * exact parameter lists, how records are built from in and out values, the switch to backup
 * procedures, commit or rollback by pFejlkode, and the down state after a lost session. A last
 * test drives the same services against the embedded demo register opened through openBackend.
 */
#include "oracle/AccessConf.h"
#include "oracle/BackendFactory.h"
#include "oracle/Session.h"
#include "oracle/embedded/Register.h"
#include "register/Omsaet.h"
#include "register/ProcedureNames.h"
#include "register/RegisterServices.h"
#include "register/ServiceSupport.h"
#include "register/ValOms.h"
#include "register/Validering.h"
#include "support/StationSandbox.h"
#include "translog/Records.h"
#include "xlib/Clock.h"
#include "xlib/MsgBox.h"

#include <QLocale>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace reg;
using oracle::CallShape;
using oracle::ParamList;
using oracle::ParamType;

namespace {

// Expected full names of the TEST procedure in the main package and in the backup package.
const QString kMainTest = QStringLiteral("S4720.K_OVOSLAGTNING_2.TEST");
const QString kBackupTest = QStringLiteral("S4720.K_OVOSLAGTNING_BU_2.TEST");

// Finds a parameter by name regardless of case, or returns nullptr. The tests dereference the
// result directly, so they depend on the name being in the list.
oracle::Param *findParam(ParamList &params, const QString &name)
{
    for (oracle::Param &p : params)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

// A distinct integer per parameter name (case ignored), so a field read from the wrong
// parameter shows.
qint32 code(const QString &name)
{
    // Each character's code is weighted by its 1-based position in the lowercased name: "ab" gives
    // 97×1 + 98×2 = 293, and "AB" gives the same.
    qint32 sum = 0;
    const QString lower = name.toLower();
    for (qsizetype i = 0; i < lower.size(); ++i)
        sum += qint32(lower.at(i).unicode()) * qint32(i + 1);
    return sum;
}

// A register that answers every out parameter with a value derived from its name.
void answerAll(const QString &, ParamList &params)
{
    // Parameters that already hold a value are in values and are left alone, which is why in
    // values come back as sent. Outs get a value by type: Integer code(name), Float
    // code(name)+0.25, DateTime 46000 + code(name)/1000, String the lowercased name. A name with
    // code 1234 therefore gets the date 46001.234.
    for (oracle::Param &p : params) {
        if (!p.value.isNull() || p.name.compare(QLatin1String("pMarkedsnummer"), Qt::CaseInsensitive) == 0)
            continue;
        switch (p.type) {
        case ParamType::Integer: p.value = code(p.name); break;
        case ParamType::Float: p.value = code(p.name) + 0.25; break;
        case ParamType::DateTime: p.value = 46000.0 + code(p.name) / 1000.0; break;
        case ParamType::String: p.value = p.name.toLower(); break;
        }
    }
    // Fixed answers then overwrite whatever the loop set, wherever the parameter exists: 4711,
    // pFejlkode 0 so movements are accepted and committed, pKon 2, pAlderMdr 17.9 and pFarveKode
    // GREEN.
    if (auto *m = findParam(params, QStringLiteral("pMarkedsnummer")))
        m->value = 4711;
    if (auto *f = findParam(params, QStringLiteral("pFejlkode")))
        f->value = 0;
    if (auto *k = findParam(params, QStringLiteral("pKon")))
        k->value = 2;
    if (auto *a = findParam(params, QStringLiteral("pAlderMdr")))
        a->value = 17.9;
    if (auto *c = findParam(params, QStringLiteral("pFarveKode")))
        c->value = QStringLiteral("GREEN");
}

// Scripted register: records the calls and the transaction ends, fails on demand.
class FakeBackend : public oracle::Backend {
public:
    QStringList log;                       // procedure names, "COMMIT", "ROLLBACK"
    QList<ParamList> sent;                 // parameters as the services passed them
    QHash<QString, int> failures;          // name (or COMMIT/ROLLBACK) -> failures left
    // When set, every call throws a ClientError before failures or answers are looked at.
    bool clientErrorInCall = false;
    int failCode = 600;                    // the ORA number of the failures
    QStringList *trail = nullptr;          // a copy of log that outlives this backend
    // Fills out parameters after a call that did not fail; when nullptr, the outs stay typed
    // nulls.
    std::function<void(const QString &, ParamList &)> answer = answerAll;

    // Logs the call and copies the parameters before any failure or answer, so sent shows what the
    // service passed even when the call failed.
    void call(const QString &procedure, const CallShape &, ParamList &params) override
    {
        log << procedure;
        if (trail)
            *trail << procedure;
        sent << params;
        if (clientErrorInCall)
            throw oracle::ClientError(QStringLiteral("Parameter not found: pX"));
        fail(procedure);
        if (answer)
            answer(procedure, params);
    }
    // Transaction ends are logged first and can then fail like a call: a COMMIT entry in failures
    // makes the commit throw after it was logged.
    void commit() override { end(QStringLiteral("COMMIT")); }
    void rollback() override { end(QStringLiteral("ROLLBACK")); }

private:
    void end(const QString &what)
    {
        log << what;
        if (trail)
            *trail << what;
        fail(what);
    }
    // Counts down the failures left for the name. Each one throws once; after that the name
    // passes. failCode 600 gives "ORA-00600: fejl i " followed by the name, with the code padded
    // to five digits.
    void fail(const QString &what)
    {
        auto it = failures.find(what);
        if (it != failures.end() && it.value() > 0) {
            --it.value();
            throw oracle::OracleError(failCode, QStringLiteral("ORA-%1: fejl i ").arg(failCode, 5, 10, QLatin1Char('0')) + what);
        }
    }
};

// Counts the transaction ends of a real backend.
class CountingBackend : public oracle::Backend {
public:
    // Takes ownership of the real backend and forwards every call to it.
    explicit CountingBackend(std::unique_ptr<oracle::Backend> inner) : m_inner(std::move(inner)) {}
    void call(const QString &procedure, const CallShape &shape, ParamList &params) override
    {
        m_inner->call(procedure, shape, params);
    }
    // The count goes up before forwarding, so an end whose inner call throws is still counted.
    void commit() override { ++commits; m_inner->commit(); }
    void rollback() override { ++rollbacks; m_inner->rollback(); }
    int commits = 0;
    int rollbacks = 0;
private:
    std::unique_ptr<oracle::Backend> m_inner;
};

// Writes one entry per parameter, in list order: the name, a type letter (I, F, D, any other type
// S) and * when the parameter holds a value. An in Integer pBesNr gives "pBesNr:I*", and an out
// string pAktBes gives "pAktBes:S".
QString signature(const ParamList &params)
{
    QStringList parts;
    for (const oracle::Param &p : params) {
        const char *t = p.type == ParamType::Integer ? "I"
                      : p.type == ParamType::Float   ? "F"
                      : p.type == ParamType::DateTime ? "D" : "S";
        parts << p.name + QLatin1Char(':') + QLatin1String(t)
                     + (!p.value.isNull() ? QStringLiteral("*") : QString());
    }
    return parts.join(QLatin1Char(','));
}

// The five nation pairs, from pNatKode1:I,pNation1:S to pNatKode5:I,pNation5:S: ten parameters in
// all.
QString nations()
{
    QStringList n;
    for (int i = 1; i <= 5; ++i)
        n << QStringLiteral("pNatKode%1:I,pNation%1:S").arg(i);
    return n.join(QLatin1Char(','));
}

// Validates animal 1234500678 in herd 12345 with the text "fri". When the register leaves them,
// the last two arguments come back as AdvFlag1 2 and AdvFlag2 3 (see nullRegister).
ValideringsResultat callValider()
{
    ValideringsResultat r;
    Validering::Valider(12345, 1, QStringLiteral("fri"), 1234500678, 1, 2, 3, r);
    return r;
}

// By default it sends pSlagteri 90001, pMarked 90002 and 46100 as both dates. Passing 0 as a herd
// sends a null instead (zeroHerdsAreNullDatesAreValues).
OmsaetResultat callOmsaet(qint32 slagteri = 90001, qint32 marked = 90002, TDateTime dates = 46100)
{
    OmsaetResultat r;
    Omsaet::Omsaet(12345, slagteri, marked, 1234500678, dates, dates, 1, QStringLiteral("INS"), r);
    return r;
}

// Same herds and dates as callOmsaet. Its AdvFlag2 comes back as 3 when the register leaves it.
ValOmsResultat callValOms(qint32 slagteri = 90001, qint32 marked = 90002, TDateTime dates = 46100)
{
    ValOmsResultat r;
    ValOms::ValOms(12345, 1, QStringLiteral("fri"), 1234500678, slagteri, marked, dates, dates,
                   1, 1, 2, 3, r);
    return r;
}

} // namespace

// Each test function runs between init and cleanup, so every one starts with an empty fake log, no
// failures, answerAll and no recorded boxes.
class TestRegister : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void procedureNames();
    void parameterLists_data();
    void parameterLists();
    void zeroHerdsAreNullDatesAreValues();
    void validationReadsTheRegister();
    void ageAndSex_data();
    void ageAndSex();
    void nullRegister();
    void movementReadsTheRegister();
    void valOmsMarkedsnummer_data();
    void valOmsMarkedsnummer();
    void backupAndFailure_data();
    void backupAndFailure();
    void verdictEndsTransaction_data();
    void verdictEndsTransaction();
    void otherErrorsPassOn_data();
    void otherErrorsPassOn();
    void valOmsTilValidering();
    void lostSession_data();
    void lostSession();

    void embeddedDemoRegister();

private:
    std::unique_ptr<oracle::Session> m_session;
    // Points into the backend that m_session owns; it is set to nullptr whenever that backend is
    // gone.
    FakeBackend *m_fake = nullptr;
    // Owned by the prompt mechanism once installed; it records the kind and text of each box.
    xlib::RecordingSink *m_boxes = nullptr;
    // The sink that was in place before; cleanup puts it back.
    std::unique_ptr<xlib::PromptSink> m_previousSink;
};

void TestRegister::initTestCase()
{
    // Danish default locale and a set clock for every test: pTestDato and the record timestamps
    // are compared with Clock::nowValue().
    QLocale::setDefault(QLocale(QLocale::Danish, QLocale::Denmark));
    xlib::Clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(10, 11, 12)));
    initRegisterServices();
}

void TestRegister::init()
{
    m_session = std::make_unique<oracle::Session>();
    auto fake = std::make_unique<FakeBackend>();
    m_fake = fake.get();
    // The services reach a backend only through the session bound here.
    m_session->attachBackend(std::move(fake), QStringLiteral("test"), QStringLiteral("FAKE"));
    bindRegisterServices(m_session.get());
    auto sink = std::make_unique<xlib::RecordingSink>();
    m_boxes = sink.get();
    m_previousSink = xlib::setPromptSink(std::move(sink));
}

void TestRegister::cleanup()
{
    // Unbinds before the session is destroyed, so the services keep no pointer to it.
    bindRegisterServices(nullptr);
    m_session.reset();
    m_fake = nullptr;
    xlib::setPromptSink(std::move(m_previousSink));
    m_boxes = nullptr;
}

void TestRegister::procedureNames()
{
    const ProcedureNames n = reg::procedureNames();
    QCOMPARE(n.Test, kMainTest);
    QCOMPARE(n.Omsaet, QStringLiteral("S4720.K_OVOSLAGTNING_2.OMSAET"));
    QCOMPARE(n.ValOms, QStringLiteral("S4720.K_OVOSLAGTNING_2.VALOMS"));
    QCOMPARE(n.TestBU, kBackupTest);
    QCOMPARE(n.OmsaetBU, QStringLiteral("S4720.K_OVOSLAGTNING_BU_2.OMSAET"));
    QCOMPARE(n.ValOmsBU, QStringLiteral("S4720.K_OVOSLAGTNING_BU_2.VALOMS"));
    // The argument replaces the version suffix: "3" gives the package K_OVOSLAGTNING_BU_3.
    QCOMPARE(buildProcedureNames(QStringLiteral("3")).TestBU,
             QStringLiteral("S4720.K_OVOSLAGTNING_BU_3.TEST"));
}

// Each row gives the service, its parameter count and the exact signature in call order. A
// renamed, retyped, reordered, added or dropped parameter fails the row, and spellings such as
// POmsKvit and pOmsætningsdato are part of it.
void TestRegister::parameterLists_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected");
    // '*' marks an in value; the rest are out parameters passed as typed nulls.
    QTest::newRow("TEST") << "V" << 52 << (QStringLiteral(
        "pMvodyrnr:F*,pBesNr:I*,pTyrmonr:I,pSlagteri:I,pBlod:I*,pAdvFlag1:I*,pAdvTekst1:S,"
        "pAdvFlag2:I*,pAdvTekst2:S,pTestDato:D*,pAktBes:S,pFoedDato:D,pMaerkeFarve:S,"
        "pOmsDato:D,pOmsKode:S,pOmsBes:S,pTilsynsmarkBes:S,pTilsynsmarkDyr:S,"
        "pMeddelelsesTekst:S,pMeddelelsesKode:S,pSvarStatus:S,pFarveKode:S,pAlderMdr:F,"
        "pDyrStatusKode:I,pDyrStatusTekst:S,pDatabase:S,pLogning:I*,pKon:I,pRace:S,"
        "pSenesteBes:I,pBesNavn:S,pBesAdr:S,pBesAdr2:S,pBesPostNr:I,pBesBy:S,"
        "pBesKommunenr:I,pSalmonellaNiveau:I,pSalmonellaTekst:S,pBlodproeve:I,")
        + nations() + QStringLiteral(",pPraksisNr:I,pPraksisNavn:S,pPraksisAdr:S"));
    QTest::newRow("OMSAET") << "O" << 11 << QStringLiteral(
        "pMvodyrnr:F*,pBesNr:I*,pSlagteri:I*,pMarked:I*,pOmsdato:D*,pSlagteDato:D*,"
        "pMasseOms:I*,pHndType:S*,pOmsKvit:I,pFejlkode:I,pFejltekst:S");
    QTest::newRow("VALOMS") << "VO" << 61 << (QStringLiteral(
        "pMvodyrnr:F*,pBesNr:I*,pTyrmonr:I,pSlagteri:I*,pMarked:I*,pOmsdato:D*,"
        "pSlagtedato:D*,pMasseOms:I*,pTestDato:D*,pAktBes:S,pFoedDato:D,pMaerkeFarve:S,"
        "pOmsKode:S,pOmsBes:S,pTilsynsmarkBes:S,pTilsynsmarkDyr:S,pMeddelelsesTekst:S,"
        "pMeddelelsesKode:S,pSvarStatus:S,pFarveKode:S,pAlderMdr:F,pDyrStatusKode:I,"
        "pDyrStatusTekst:S,pDatabase:S,pLogning:I*,pSlagteribesaetning:I,pMarkedsnummer:I,"
        "pOmsætningsdato:D,pKon:I,pRace:S,pSenesteBes:I,pBesnavn:S,pBesAdr:S,pBesadr2:S,"
        "pBespostnr:I,pBesby:S,pBeskommunenr:I,POmsKvit:I,pFejlkode:I,pFejlTekst:S,pBlod:I*,"
        "pAdvFlag1:I*,pAdvTekst1:S,pAdvFlag2:I*,pAdvTekst2:S,pSalmonellaNiveau:I,"
        "pSalmonellaTekst:S,pBlodproeve:I,")
        + nations() + QStringLiteral(",pPraksisNr:I,pPraksisNavn:S,pPraksisAdr:S"));
}

void TestRegister::parameterLists()
{
    QFETCH(QString, service);
    QFETCH(int, count);
    QFETCH(QString, expected);
    if (service == QLatin1String("V"))
        callValider();
    else if (service == QLatin1String("O"))
        callOmsaet();
    else
        callValOms();
    // init gave a new fake, so this row's call is the only one recorded.
    QCOMPARE(m_fake->sent.size(), 1);
    const ParamList &sent = m_fake->sent.first();
    QCOMPARE(sent.size(), count);
    QCOMPARE(signature(sent), expected);
}

void TestRegister::zeroHerdsAreNullDatesAreValues()
{
    // No answers: only what the services sent is checked.
    m_fake->answer = nullptr;
    OmsaetResultat o;
    Omsaet::Omsaet(12345, 0, 0, 1234500678, 0, 0, 1, QStringLiteral("DEL"), o);
    callValOms(0, 0, 0);
    ValideringsResultat v;
    Validering::Valider(0, 0, QString(), 1234500678, 0, 0, 0, v);
    // sent[0] is the Omsaet call, sent[1] the ValOms call and sent[2] the Valider call; the loop
    // checks the two movements. Herd 0 goes out as a null and date 0 as the value 0.0. The lookup
    // ignores case, so pSlagteDato also finds ValOms's pSlagtedato.
    QCOMPARE(m_fake->sent.size(), 3);
    for (ParamList &p : m_fake->sent.mid(0, 2)) {
        QVERIFY(findParam(p, QStringLiteral("pSlagteri"))->value.isNull());
        QVERIFY(findParam(p, QStringLiteral("pMarked"))->value.isNull());
        QCOMPARE(findParam(p, QStringLiteral("pOmsdato"))->value, oracle::ParamValue(0.0));
        QCOMPARE(findParam(p, QStringLiteral("pSlagteDato"))->value, oracle::ParamValue(0.0));
    }
    QCOMPARE(findParam(m_fake->sent[0], QStringLiteral("pHndType"))->value.toString(),
             QStringLiteral("DEL"));
    // Zeros that are not herd numbers stay values.
    QCOMPARE(findParam(m_fake->sent[2], QStringLiteral("pBesNr"))->value, oracle::ParamValue(0));
    QCOMPARE(findParam(m_fake->sent[2], QStringLiteral("pAdvFlag1"))->value, oracle::ParamValue(0));
    const TDateTime now = xlib::Clock::nowValue();
    // pTestDato comes from the set clock, not from an argument.
    QCOMPARE(findParam(m_fake->sent[1], QStringLiteral("pTestDato"))->value.toDouble(), now);
    QCOMPARE(findParam(m_fake->sent[2], QStringLiteral("pTestDato"))->value.toDouble(), now);
}

void TestRegister::validationReadsTheRegister()
{
    // The register may change the in values; the record keeps the caller's animal and herd.
    m_fake->answer = [](const QString &proc, ParamList &params) {
        answerAll(proc, params);
        findParam(params, QStringLiteral("pMvodyrnr"))->value = 1.0;
        findParam(params, QStringLiteral("pBesNr"))->value = 1;
        findParam(params, QStringLiteral("pAdvFlag1"))->value = 1;
        findParam(params, QStringLiteral("pTestDato"))->value = 46000.5;
    };
    // Mvodyrnr, BesNr and FriTekst keep the caller's values even though the register changed those
    // in values, while TestDato and AdvFlag1 take the register's.
    const ValideringsResultat r = callValider();
    QCOMPARE(r.Mvodyrnr, 1234500678.0);
    QCOMPARE(r.BesNr, 12345);
    QCOMPARE(r.FriTekst, QStringLiteral("fri"));
    QCOMPARE(r.TestDato, 46000.5);
    QCOMPARE(r.AdvFlag1, 1);                       // read back
    QCOMPARE(r.AdvFlag2, 3);                       // as passed, the register left it
    QCOMPARE(r.Slagteri, code("pSlagteri"));
    QCOMPARE(r.AdvTekst1, QStringLiteral("padvtekst1"));
    QCOMPARE(r.AdvTekst2, QStringLiteral("padvtekst2"));
    QCOMPARE(r.AktBes, QStringLiteral("paktbes"));
    QCOMPARE(r.FoedDato, 46000.0 + code("pFoedDato") / 1000.0);
    QCOMPARE(r.OmsDato, 46000.0 + code("pOmsDato") / 1000.0);
    QCOMPARE(r.MaerkeFarve, QStringLiteral("pmaerkefarve"));
    QCOMPARE(r.OmsKode, QStringLiteral("pomskode"));
    QCOMPARE(r.OmsBes, QStringLiteral("pomsbes"));
    QCOMPARE(r.TilsynsmarkBes, QStringLiteral("ptilsynsmarkbes"));
    QCOMPARE(r.TilsynsmarkDyr, QStringLiteral("ptilsynsmarkdyr"));
    QCOMPARE(r.MeddelelsesTekst, QStringLiteral("pmeddelelsestekst"));
    QCOMPARE(r.MeddelelsesKode, QStringLiteral("pmeddelelseskode"));
    QCOMPARE(r.SvarStatus, QStringLiteral("psvarstatus"));
    QCOMPARE(r.FarveKode, QStringLiteral("GREEN"));
    // 17.9 months become 17.
    QCOMPARE(r.AlderMdr, 17);
    QCOMPARE(r.DyrStatusKode, code("pDyrStatusKode"));
    QCOMPARE(r.DyrStatusTekst, QStringLiteral("pdyrstatustekst"));
    QCOMPARE(r.Kon, 2);
    QCOMPARE(r.KonTekst, QStringLiteral("Hun"));
    QCOMPARE(r.Database, QStringLiteral("pdatabase"));
    QCOMPARE(r.Race, QStringLiteral("prace"));
    QCOMPARE(r.SenesteBes, code("pSenesteBes"));
    QCOMPARE(r.BesNavn, QStringLiteral("pbesnavn"));
    QCOMPARE(r.BesAdr, QStringLiteral("pbesadr"));
    QCOMPARE(r.BesAdr2, QStringLiteral("pbesadr2"));
    QCOMPARE(r.BesPostNr, code("pBesPostNr"));
    QCOMPARE(r.BesBy, QStringLiteral("pbesby"));
    QCOMPARE(r.BesKommunenr, code("pBesKommunenr"));
    QCOMPARE(r.SalmonellaNiveau, code("pSalmonellaNiveau"));
    QCOMPARE(r.SalmonellaTekst, QStringLiteral("psalmonellatekst"));
    QCOMPARE(r.Blodproeve, code("pBlodproeve"));
    // A validation gets no market number, so the text stays empty.
    QCOMPARE(r.Markedsnummer, QString());
    QCOMPARE(r.NatKode1, code("pNatKode1"));
    QCOMPARE(r.Nation3, QStringLiteral("pnation3"));
    QCOMPARE(r.NatKode5, code("pNatKode5"));
    QCOMPARE(r.Nation5, QStringLiteral("pnation5"));
    QCOMPARE(r.PraksisNr, code("pPraksisNr"));
    QCOMPARE(r.PraksisNavn, QStringLiteral("ppraksisnavn"));
    QCOMPARE(r.PraksisAdr, QStringLiteral("ppraksisadr"));
    QCOMPARE(m_fake->log, QStringList{kMainTest});   // no commit, no rollback
    QVERIFY(m_boxes->boxes.isEmpty());
}

// Age is cut toward zero (-0.5 gives 0, -1.5 gives -1), and 1e12 is held at the largest int. Codes
// 1 and 3 read Han, 2 and 4 Hun, 0 and 5 Ukendt køn.
void TestRegister::ageAndSex_data()
{
    QTest::addColumn<double>("age");
    QTest::addColumn<int>("kon");
    QTest::addColumn<int>("months");
    QTest::addColumn<QString>("sexText");
    QTest::newRow("17.9 male") << 17.9 << 1 << 17 << "Han";
    QTest::newRow("-0.5, code 3") << -0.5 << 3 << 0 << "Han";
    QTest::newRow("-1.5 female 4") << -1.5 << 4 << -1 << "Hun";
    QTest::newRow("huge, unknown") << 1e12 << 5 << 2147483647 << QStringLiteral("Ukendt køn");
    QTest::newRow("zero, code 0") << 0.0 << 0 << 0 << QStringLiteral("Ukendt køn");
}

void TestRegister::ageAndSex()
{
    QFETCH(double, age);
    QFETCH(int, kon);
    QFETCH(int, months);
    QFETCH(QString, sexText);
    // Answers only age and sex; Valider and ValOms must map them alike.
    m_fake->answer = [&](const QString &, ParamList &params) {
        findParam(params, QStringLiteral("pAlderMdr"))->value = age;
        findParam(params, QStringLiteral("pKon"))->value = kon;
    };
    const ValideringsResultat v = callValider();
    QCOMPARE(v.AlderMdr, months);
    QCOMPARE(v.KonTekst, sexText);
    const ValOmsResultat vo = callValOms();
    QCOMPARE(vo.AlderMdr, months);
    QCOMPARE(vo.KonTekst, sexText);
}

void TestRegister::nullRegister()
{
    // With no answers every out parameter stays null.
    m_fake->answer = nullptr;
    const TDateTime now = xlib::Clock::nowValue();

    // A validation against a silent register equals a default record apart from the echoed
    // arguments, the clock's test date, the AdvFlags as passed and the text for an unknown sex.
    ValideringsResultat expected;
    expected.Mvodyrnr = 1234500678;
    expected.BesNr = 12345;
    expected.FriTekst = QStringLiteral("fri");
    expected.TestDato = now;
    expected.AdvFlag1 = 2;
    expected.AdvFlag2 = 3;
    expected.KonTekst = QStringLiteral("Ukendt køn");
    QCOMPARE(callValider(), expected);

    // A null pFejlkode reads as 0, so the movement is accepted: after the Valider call above, the
    // log holds the ValOms call and COMMIT.
    ValOmsResultat vo = callValOms(90001, 0, 46100.5);
    QCOMPARE(vo.Markedsnummer, QString());          // a null gives empty text
    QCOMPARE(vo.OmsDato, 46100.5);                  // the date sent comes back
    QCOMPARE(vo.Slagtedato, 46100.5);
    QCOMPARE(vo.Fejlkode, 0);
    QCOMPARE(vo.KonTekst, QStringLiteral("Ukendt køn"));
    QCOMPARE(vo.TestDato, now);
    QCOMPARE(m_fake->log.mid(1), (QStringList{reg::procedureNames().ValOms, "COMMIT"}));

    // Every movement field comes from the register, none from the arguments.
    const OmsaetResultat o = callOmsaet(0, 0, 0);
    QCOMPARE(o.Mvodyrnr, 1234500678.0);   // in values the register left as they were
    QCOMPARE(o.Slagteri, 0);
    QCOMPARE(o.OmsKvit, 0);
    QCOMPARE(o.Fejltekst, QString());
}

void TestRegister::movementReadsTheRegister()
{
    // The register rewrites in values of the movement. Omsaet's record takes them, and the cleared
    // pMarked reads back as 0.
    m_fake->answer = [](const QString &proc, ParamList &params) {
        answerAll(proc, params);
        findParam(params, QStringLiteral("pMvodyrnr"))->value = 1234500679.0;
        findParam(params, QStringLiteral("pSlagteri"))->value = 90003;
        findParam(params, QStringLiteral("pMarked"))->value.clear();
        findParam(params, QStringLiteral("pOmsdato"))->value = 46101.0;
    };
    const OmsaetResultat o = callOmsaet();
    QCOMPARE(o.Mvodyrnr, 1234500679.0);
    QCOMPARE(o.BesNr, 12345);
    QCOMPARE(o.Slagteri, 90003);
    QCOMPARE(o.Marked, 0);
    QCOMPARE(o.OmsDato, 46101.0);
    // pSlagteDato was left unchanged, so the 46100 sent comes back.
    QCOMPARE(o.SlagteDato, 46100.0);
    QCOMPARE(o.OmsKvit, code("pOmsKvit"));
    QCOMPARE(o.Fejlkode, 0);
    QCOMPARE(o.Fejltekst, QStringLiteral("pfejltekst"));

    const ValOmsResultat vo = callValOms();
    // POmsKvit differs from Omsaet's pOmsKvit only in case, and code() lowercases, so the value is
    // the same.
    QCOMPARE(vo.OmsKvit, code("POmsKvit"));
    QCOMPARE(vo.Slagteribesaetning, code("pSlagteribesaetning"));
    QCOMPARE(vo.Omsaetningsdato, 46000.0 + code(QStringLiteral("pOmsætningsdato")) / 1000.0);
    QCOMPARE(vo.OmsDato, 46101.0);
    QCOMPARE(vo.BesNavn, QStringLiteral("pbesnavn"));
    QCOMPARE(vo.BesAdr2, QStringLiteral("pbesadr2"));
    QCOMPARE(vo.BesPostNr, code("pBespostnr"));
    QCOMPARE(vo.FejlTekst, QStringLiteral("pfejltekst"));
    QCOMPARE(vo.Mvodyrnr, 1234500678.0);   // from the argument
    QCOMPARE(vo.AdvFlag2, 3);
}

void TestRegister::valOmsMarkedsnummer_data()
{
    QTest::addColumn<oracle::ParamValue>("value");
    QTest::addColumn<QString>("text");
    // The integer becomes text. Only a null gives empty text; 0 gives "0".
    QTest::newRow("4711") << oracle::ParamValue(4711) << "4711";
    QTest::newRow("null") << oracle::ParamValue() << "";
    QTest::newRow("0") << oracle::ParamValue(0) << "0";
}

void TestRegister::valOmsMarkedsnummer()
{
    QFETCH(oracle::ParamValue, value);
    QFETCH(QString, text);
    m_fake->answer = [&](const QString &, ParamList &params) {
        findParam(params, QStringLiteral("pMarkedsnummer"))->value = value;
    };
    QCOMPARE(callValOms().Markedsnummer, text);
}

// In calls, MAIN and BU stand for the two procedure names. A validation ends no transaction, so
// its backup follows at once. A movement rolls back after a failed main, then ends the backup with
// a commit, or with a rollback if the backup fails too. A failed commit is followed by a rollback
// and the backup. Failing rollbacks change neither the order nor the single box. The box column
// holds the kind letter followed by the backup's error text.
void TestRegister::backupAndFailure_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QStringList>("failing");
    QTest::addColumn<QString>("calls");
    QTest::addColumn<QString>("box");     // kind + text, empty for none
    const QString m = QStringLiteral("MAIN");
    const QString b = QStringLiteral("BU");
    QTest::newRow("V main fails") << "V" << QStringList{m} << "MAIN,BU" << "";
    QTest::newRow("V both fail") << "V" << QStringList{m, b} << "MAIN,BU"
                                 << "e:ORA-00600: fejl i BU";
    QTest::newRow("O main fails") << "O" << QStringList{m} << "MAIN,ROLLBACK,BU,COMMIT" << "";
    QTest::newRow("O both fail") << "O" << QStringList{m, b} << "MAIN,ROLLBACK,BU,ROLLBACK"
                                 << "p:ORA-00600: fejl i BU";
    QTest::newRow("O commit fails") << "O" << QStringList{"COMMIT"}
                                    << "MAIN,COMMIT,ROLLBACK,BU,COMMIT" << "";
    QTest::newRow("O rollbacks fail too") << "O" << QStringList{m, b, "ROLLBACK", "ROLLBACK"}
                                          << "MAIN,ROLLBACK,BU,ROLLBACK"
                                          << "p:ORA-00600: fejl i BU";
    QTest::newRow("VO main fails") << "VO" << QStringList{m} << "MAIN,ROLLBACK,BU,COMMIT" << "";
    QTest::newRow("VO both fail") << "VO" << QStringList{m, b} << "MAIN,ROLLBACK,BU,ROLLBACK"
                                  << "p:ORA-00600: fejl i BU";
}

void TestRegister::backupAndFailure()
{
    QFETCH(QString, service);
    QFETCH(QStringList, failing);
    QFETCH(QString, calls);
    QFETCH(QString, box);

    const ProcedureNames &n = reg::procedureNames();
    const QString main = service == "V" ? n.Test : service == "O" ? n.Omsaet : n.ValOms;
    const QString backup = service == "V" ? n.TestBU : service == "O" ? n.OmsaetBU : n.ValOmsBU;
    for (const QString &f : failing) {
        const QString name = f == "MAIN" ? main : f == "BU" ? backup : f;
        // += 1 counts repeats, so two ROLLBACK entries make the first two rollbacks fail.
        m_fake->failures[name] += 1;
    }

    ValideringsResultat v;
    OmsaetResultat o;
    ValOmsResultat vo;
    if (service == "V")
        v = callValider();
    else if (service == "O")
        o = callOmsaet();
    else
        vo = callValOms();

    QStringList log = m_fake->log;
    // Only whole, anchored names are replaced, so the log can be compared with the row's MAIN/BU
    // spelling.
    log.replaceInStrings(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(backup) + QLatin1Char('$')), QStringLiteral("BU"));
    log.replaceInStrings(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(main) + QLatin1Char('$')), QStringLiteral("MAIN"));
    QCOMPARE(log.join(QLatin1Char(',')), calls);

    const bool bothFailed = !box.isEmpty();
    const QString errorText = QStringLiteral("ORA-00600: fejl i ") + backup;
    if (bothFailed) {
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].kind, box.at(0));
        QCOMPARE(m_boxes->boxes[0].text, errorText);
    } else {
        QVERIFY(m_boxes->boxes.isEmpty());
    }

    // After both fail, a validation or combined call gives a default record with FarveKode RED and
    // SvarStatus A, and a movement gives Fejlkode 1 with the backup's error text. Otherwise the
    // backup's answer comes through as if the main procedure had answered.
    if (service == "V") {
        if (bothFailed) {
            ValideringsResultat fixed;
            fixed.FarveKode = QStringLiteral("RED");
            fixed.SvarStatus = QStringLiteral("A");
            QCOMPARE(v, fixed);
        } else {
            QCOMPARE(v.FarveKode, QStringLiteral("GREEN"));
            QCOMPARE(v.AktBes, QStringLiteral("paktbes"));
            QCOMPARE(v.Mvodyrnr, 1234500678.0);
        }
    } else if (service == "O") {
        if (bothFailed) {
            OmsaetResultat fixed;
            fixed.Fejlkode = 1;
            fixed.Fejltekst = errorText;
            QCOMPARE(o, fixed);
        } else {
            QCOMPARE(o.Fejlkode, 0);
            QCOMPARE(o.OmsKvit, code("pOmsKvit"));
        }
    } else {
        if (bothFailed) {
            ValOmsResultat fixed;
            fixed.FarveKode = QStringLiteral("RED");
            fixed.SvarStatus = QStringLiteral("A");
            QCOMPARE(vo, fixed);
        } else {
            QCOMPARE(vo.FarveKode, QStringLiteral("GREEN"));
            QCOMPARE(vo.Markedsnummer, QStringLiteral("4711"));
        }
    }
}

void TestRegister::verdictEndsTransaction_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<int>("fejlkode");
    QTest::addColumn<QString>("end");
    // pFejlkode 0 commits; the other values here, 17 and -3, roll back.
    QTest::newRow("O accepted") << "O" << 0 << "COMMIT";
    QTest::newRow("O refused") << "O" << 17 << "ROLLBACK";
    QTest::newRow("VO accepted") << "VO" << 0 << "COMMIT";
    QTest::newRow("VO refused") << "VO" << -3 << "ROLLBACK";
}

void TestRegister::verdictEndsTransaction()
{
    QFETCH(QString, service);
    QFETCH(int, fejlkode);
    QFETCH(QString, end);
    m_fake->answer = [&](const QString &proc, ParamList &params) {
        answerAll(proc, params);
        findParam(params, QStringLiteral("pFejlkode"))->value = fejlkode;
    };
    if (service == "O") {
        const OmsaetResultat o = callOmsaet();
        QCOMPARE(o.Fejlkode, fejlkode);
        QCOMPARE(o.Fejltekst, QStringLiteral("pfejltekst"));
    } else {
        const ValOmsResultat vo = callValOms();
        QCOMPARE(vo.Fejlkode, fejlkode);
        QCOMPARE(vo.FejlTekst, QStringLiteral("pfejltekst"));
        QCOMPARE(vo.FarveKode, QStringLiteral("GREEN"));   // validation data kept
    }
    // Two entries, the call and its end: a refusal is not retried on the backup.
    QCOMPARE(m_fake->log.size(), 2);
    QCOMPARE(m_fake->log.at(1), end);
    QVERIFY(m_boxes->boxes.isEmpty());
}

void TestRegister::otherErrorsPassOn_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<int>("how");   // 0 no session, 1 logged off, 2 error inside the call
    for (const char *s : {"V", "O", "VO"}) {
        QTest::addRow("%s no session", s) << s << 0;
        QTest::addRow("%s logged off", s) << s << 1;
        QTest::addRow("%s client error in call", s) << s << 2;
    }
}

// Errors that are not the register's: no session bound, a session logged off, or a ClientError
// raised inside the call. In each case the ClientError must leave the service, the records must
// stay as they were, and no box may be shown.
void TestRegister::otherErrorsPassOn()
{
    QFETCH(QString, service);
    QFETCH(int, how);
    if (how == 0)
        bindRegisterServices(nullptr);
    else if (how == 2)
        m_fake->clientErrorInCall = true;
    if (how == 1) {
        // Logging off discards the backend, so m_fake would dangle.
        m_session->logoff();
        m_fake = nullptr;
    }

    ValideringsResultat v;
    v.AktBes = QStringLiteral("untouched");
    OmsaetResultat o;
    o.Fejltekst = QStringLiteral("untouched");
    ValOmsResultat vo;
    vo.FejlTekst = QStringLiteral("untouched");
    // Copies to compare against afterwards: a thrown error must not touch the record passed in.
    const ValideringsResultat v0 = v;
    const OmsaetResultat o0 = o;
    const ValOmsResultat vo0 = vo;

    if (service == "V")
        QVERIFY_THROWS_EXCEPTION(oracle::ClientError,
            Validering::Valider(1, 0, QString(), 1, 0, 0, 0, v));
    else if (service == "O")
        QVERIFY_THROWS_EXCEPTION(oracle::ClientError,
            Omsaet::Omsaet(1, 0, 0, 1, 0, 0, 1, QStringLiteral("INS"), o));
    else
        QVERIFY_THROWS_EXCEPTION(oracle::ClientError,
            ValOms::ValOms(1, 1, QString(), 1, 0, 0, 0, 0, 1, 1, 0, 0, vo));
    QCOMPARE(v, v0);
    QCOMPARE(o, o0);
    QCOMPARE(vo, vo0);
    QVERIFY(m_boxes->boxes.isEmpty());
    if (m_fake)   // no commit or rollback after an error that is not the register's
        QVERIFY(!m_fake->log.contains(QStringLiteral("COMMIT"))
                && !m_fake->log.contains(QStringLiteral("ROLLBACK")));
}

void TestRegister::lostSession_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("failing");   // MAIN or COMMIT
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("calls");     // what reached the register
    QTest::newRow("V connection lost") << "V" << "MAIN" << 3113 << "MAIN";
    QTest::newRow("V bound ran out") << "V" << "MAIN" << 3156 << "MAIN";
    QTest::newRow("O session killed") << "O" << "MAIN" << 28 << "MAIN";
    QTest::newRow("O lost in the commit") << "O" << "COMMIT" << 3135 << "MAIN,COMMIT";
    QTest::newRow("VO bound ran out") << "VO" << "MAIN" << 3156 << "MAIN";
    QTest::newRow("VO lost in the commit") << "VO" << "COMMIT" << 3113 << "MAIN,COMMIT";
}

// A session-lost error: no backup attempt (it would go over the same broken connection),
// the register-down answer without a box, the movement's outcome unknown; afterwards every
// call gets that answer at once without reaching the register.
void TestRegister::lostSession()
{
    QFETCH(QString, service);
    QFETCH(QString, failing);
    QFETCH(int, code);
    QFETCH(QString, calls);
    const ProcedureNames &n = reg::procedureNames();
    const QString main = service == "V" ? n.Test : service == "O" ? n.Omsaet : n.ValOms;
    // trail is local, so it outlives the backend that the lost session discards.
    QStringList trail;
    m_fake->trail = &trail;
    m_fake->failCode = code;
    // One failure, at the main call or at the commit, with the row's code.
    m_fake->failures[failing == "MAIN" ? main : failing] = 1;
    m_session->setRetrySchedule({3600000});     // no try during the test
    // Counts sessionLost signals; exactly one is expected, and its text must contain the code.
    QSignalSpy lost(m_session.get(), &oracle::Session::sessionLost);

    // The register-down answer: for V and VO the failure record with FarveKode RED and SvarStatus
    // A, for O Fejlkode 1 with OmsKvit 0 and an ORA text.
    const auto run = [&] {
        if (service == "V") {
            ValideringsResultat fixed;
            fixed.FarveKode = QStringLiteral("RED");
            fixed.SvarStatus = QStringLiteral("A");
            QCOMPARE(callValider(), fixed);
        } else if (service == "O") {
            const OmsaetResultat o = callOmsaet();
            QCOMPARE(o.Fejlkode, 1);
            QCOMPARE(o.OmsKvit, 0);
            QVERIFY2(o.Fejltekst.startsWith(QStringLiteral("ORA-")), qPrintable(o.Fejltekst));
        } else {
            ValOmsResultat fixed;
            fixed.FarveKode = QStringLiteral("RED");
            fixed.SvarStatus = QStringLiteral("A");
            QCOMPARE(callValOms(), fixed);
        }
    };
    run();
    m_fake = nullptr;       // gone with the lost session
    QStringList log = trail;
    log.replaceInStrings(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(main) + QLatin1Char('$')),
                         QStringLiteral("MAIN"));
    // No rollback and no backup: only the failing main call, or the main call and its failed
    // commit, reached the register.
    QCOMPARE(log.join(QLatin1Char(',')), calls);
    QVERIFY(m_boxes->boxes.isEmpty());
    // The session is down but still counts as connected, and it has given one down answer so far.
    QVERIFY(m_session->isDown());
    QVERIFY(m_session->connected());
    QCOMPARE(lost.size(), 1);
    QVERIFY(lost.at(0).at(0).toString().contains(QString::number(code)));
    QCOMPARE(m_session->downAnswers(), 1);
    // A movement lost during the call or the commit may or may not have been stored, so its
    // outcome is marked unknown.
    if (service == "O")
        QVERIFY(Omsaet::lastOutcomeUnknown());
    if (service == "VO")
        QVERIFY(ValOms::lastOutcomeUnknown());

    // While down: the same answer at once, nothing sent, not an unknown outcome.
    run();
    // Nothing was added to trail: the second round never reached a backend.
    QCOMPARE(trail.size(), log.size());
    QCOMPARE(m_session->downAnswers(), 2);
    // A down answer clears the unknown-outcome flag of both movement services.
    QVERIFY(!Omsaet::lastOutcomeUnknown());
    QVERIFY(!ValOms::lastOutcomeUnknown());
    QVERIFY(m_boxes->boxes.isEmpty());
}

void TestRegister::valOmsTilValidering()
{
    // A validation and a validate-and-move answered alike convert to the same record,
    // apart from the market herd that only the latter knows.
    const ValideringsResultat validated = callValider();
    // The preset fields show which ones ValOmsTilValidering overwrites and which it leaves alone.
    ValideringsResultat target = validated;
    target.Slagteri = 90001;
    target.Markedsnummer = QStringLiteral("old");
    const ValOmsResultat moved = callValOms();
    ValOms::ValOmsTilValidering(moved, target);

    ValideringsResultat expected = validated;
    expected.Slagteri = 90001;                         // kept: only a validation has it
    expected.Markedsnummer = QStringLiteral("4711");   // copied
    expected.OmsDato = moved.OmsDato;                  // VALOMS reads it from pOmsdato
    QCOMPARE(target, expected);
    // Those ValOms-only fields are non-zero, so their absence from target is a real omission, not
    // two zeros happening to match.
    QVERIFY(moved.OmsKvit != 0 && moved.Slagteribesaetning != 0);
}

void TestRegister::embeddedDemoRegister()
{
    StationSandbox sandbox;
    QVERIFY(sandbox.isValid());
    sandbox.enter();
    sandbox.makeRegister();
    oracle::embedded::Register admin(QStringLiteral("DEMO"), sandbox.regDir());
    admin.setRequireToken(false);

    // A real backend on the demo register, wrapped so its commits and rollbacks are counted.
    auto counting = std::make_unique<CountingBackend>(
        oracle::openBackend(QStringLiteral("demo"), QStringLiteral("demo1234"), QStringLiteral("DEMO")));
    CountingBackend *counts = counting.get();
    oracle::Session session;
    session.attachBackend(std::move(counting), QStringLiteral("demo"), QStringLiteral("DEMO"));
    bindRegisterServices(&session);

    ValideringsResultat v;
    Validering::Valider(12345, 0, QString(), 1234500678, 1, 0, 0, v);
    // RED is the failure answer, so any other colour shows that the demo register answered.
    QVERIFY2(!v.FarveKode.isEmpty() && v.FarveKode != QLatin1String("RED"), qPrintable(v.FarveKode));
    QCOMPARE(v.KonTekst, QStringLiteral("Hun"));
    QCOMPARE(v.Race, QStringLiteral("SDM"));
    QCOMPARE(v.SenesteBes, 12345);
    // The V record in Values mode has 49 semicolons, one of them at the end, so its 49 fields are
    // each closed by ';'. It starts with the set clock's date and time, the animal and the herd.
    const QString line = translog::BuildVRecord(v, translog::RecordMode::Values, false);
    QCOMPARE(line.count(QLatin1Char(';')), 49);
    QVERIFY(line.endsWith(QLatin1Char(';')));
    QVERIFY(line.startsWith(QStringLiteral("20261212;101112;1234500678;12345;")));
    // A validation neither commits nor rolls back.
    QCOMPARE(counts->commits + counts->rollbacks, 0);

    // Main procedure failing: the backup answers and nobody is told.
    admin.setFault(reg::procedureNames().Test, 1, 6550, QStringLiteral("main down"));
    // The fault just set has N 1, so only the next main call fails.
    ValideringsResultat viaBackup;
    Validering::Valider(12345, 0, QString(), 1234500678, 1, 0, 0, viaBackup);
    QCOMPARE(viaBackup, v);
    QVERIFY(m_boxes->boxes.isEmpty());

    // Both failing: one error box with the backup's text.
    admin.setFault(reg::procedureNames().Test, 1, 6550, QStringLiteral("main down"));
    // A register error (a lost connection would take the session down instead).
    admin.setFault(reg::procedureNames().TestBU, 1, 4068, QStringLiteral("existing state of packages has been discarded"));
    // Both faults are set above; the main one again because the previous call used up its single
    // failure.
    Validering::Valider(12345, 0, QString(), 1234500678, 1, 0, 0, v);
    QCOMPARE(m_boxes->boxes.size(), 1);
    QCOMPARE(m_boxes->boxes[0].kind, QChar('e'));
    QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("ORA-04068: existing state of packages has been discarded"));
    QCOMPARE(v.FarveKode, QStringLiteral("RED"));
    // The failure record: RED and an animal number of 0.
    QCOMPARE(v.Mvodyrnr, 0.0);

    // A movement into the slaughterhouse: accepted once (commit), refused the second time.
    ValOmsResultat vo;
    // ValOms into herd 90001 is accepted: one commit, and the register then holds two movements
    // for the animal.
    ValOms::ValOms(12345, 1, QString(), 1234500678, 90001, 0, 0, 0, 1, 1, 0, 0, vo);
    QCOMPARE(vo.Fejlkode, 0);
    QVERIFY(vo.OmsKvit != 0);
    QCOMPARE(counts->commits, 1);
    QCOMPARE(counts->rollbacks, 0);
    QCOMPARE(admin.movements(1234500678).size(), 2);
    OmsaetResultat o;
    // The same movement again through Omsaet is refused: a non-zero Fejlkode, one rollback, and
    // the movement count stays at 2.
    Omsaet::Omsaet(12345, 90001, 0, 1234500678, 0, 0, 1, QStringLiteral("INS"), o);
    QVERIFY2(o.Fejlkode != 0, qPrintable(o.Fejltekst));
    QCOMPARE(counts->commits, 1);
    QCOMPARE(counts->rollbacks, 1);
    QCOMPARE(admin.movements(1234500678).size(), 2);
    // The local session dies at the end of this function; unbinding first leaves the services no
    // pointer to it.
    bindRegisterServices(nullptr);
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestRegister)
#include "tst_register.moc"
