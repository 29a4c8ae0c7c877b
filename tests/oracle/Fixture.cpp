/*
 * Builds the demo register once per run in a temporary folder and gives each DemoRegister a copy
 * of its two files, with TYRMO_REGISTER_DIR naming that copy while the object lives. demoSession
 * grants the demo user a logon on that register and logs a new Session on, so a DemoRegister must
 * outlive the sessions it hands out. The parameter-list builders give each parameter a name, a
 * type and an in value, and out parameters get null values; renamed changes or drops one entry so
 * a test can send a list that differs from what the procedure expects.
 */
#include "Fixture.h"

#include "xlib/Clock.h"

#include <QFile>
#include <QTest>

using namespace oracle;

namespace fixture {

namespace {

// The demo register is built once per run and copied for each test.
struct Template {
    QTemporaryDir dir;
    // Generated once, so every DemoRegister copies the same access settings that the template
    // register was created with.
    AccessConf conf = AccessConf::generate();
    Template() { embedded::createDemoRegister(dir.path(), conf); }
};

Template &demoTemplate()
{
    // Built on first use and kept until the program ends, so the register is created only once
    // however many tests copy it.
    static Template t;
    return t;
}

} // namespace

// conf is copied from the template, so it matches the copied register files.
DemoRegister::DemoRegister() : conf(demoTemplate().conf)
{
    // Only these two files are copied into this object's own temporary folder.
    for (const char *name : {"demo.db", "demo.auto"})
        QFile::copy(demoTemplate().dir.filePath(QString::fromLatin1(name)),
                    m_dir.filePath(QString::fromLatin1(name)));
    // Set before the Register is made, which is given no folder of its own.
    qputenv("TYRMO_REGISTER_DIR", m_dir.path().toUtf8());
    m_reg = std::make_unique<embedded::Register>(QStringLiteral("DEMO"));
}

DemoRegister::~DemoRegister()
{
    // The register is released before the variable is unset. m_dir, declared first, is destroyed
    // after the body, which removes the copied files.
    m_reg.reset();
    qunsetenv("TYRMO_REGISTER_DIR");
}

std::unique_ptr<Session> DemoRegister::demoSession()
{
    // The grant comes before the logon. The result of logon is not checked here; callers can test
    // connected().
    m_reg->grantLogon(QStringLiteral("demo"));
    auto s = std::make_unique<Session>();
    s->logon(QStringLiteral("demo"), QStringLiteral("demo1234"), QStringLiteral("DEMO"));
    return s;
}

namespace {

Param in(const char *name, ParamType type, const ParamValue &v) { return {QString::fromUtf8(name), type, v}; }
Param out(const char *name, ParamType type) { return {QString::fromUtf8(name), type, ParamValue()}; }
// Zero becomes a null value, so slaughterhouse 0 sends a null pSlagteri and 7 sends 7.
ParamValue herdOrNull(int v) { return v == 0 ? ParamValue() : ParamValue(v); }

// Appends five pairs, pNatKode1/pNation1 through pNatKode5/pNation5, with null values, then the
// three practice out parameters.
void addNationsAndPractice(ParamList &l)
{
    using T = ParamType;
    for (int i = 1; i <= 5; ++i) {
        l << Param{QStringLiteral("pNatKode%1").arg(i), T::Integer, ParamValue()};
        l << Param{QStringLiteral("pNation%1").arg(i), T::String, ParamValue()};
    }
    l << out("pPraksisNr", T::Integer) << out("pPraksisNavn", T::String) << out("pPraksisAdr", T::String);
}

} // namespace

ParamList testParams(double animal, int herd, int blood, int adv1, int adv2, int logning)
{
    using T = ParamType;
    ParamList l;
    l << in("pMvodyrnr", T::Float, animal) << in("pBesNr", T::Integer, herd)
      << out("pTyrmonr", T::Integer) << out("pSlagteri", T::Integer)
      << in("pBlod", T::Integer, blood) << in("pAdvFlag1", T::Integer, adv1)
      << out("pAdvTekst1", T::String) << in("pAdvFlag2", T::Integer, adv2)
      << out("pAdvTekst2", T::String)
      << in("pTestDato", T::DateTime, xlib::Clock::nowValue());
    l << out("pAktBes", T::String);
    l << out("pFoedDato", T::DateTime) << out("pMaerkeFarve", T::String)
      << out("pOmsDato", T::DateTime) << out("pOmsKode", T::String) << out("pOmsBes", T::String)
      << out("pTilsynsmarkBes", T::String) << out("pTilsynsmarkDyr", T::String)
      << out("pMeddelelsesTekst", T::String) << out("pMeddelelsesKode", T::String)
      << out("pSvarStatus", T::String) << out("pFarveKode", T::String)
      << out("pAlderMdr", T::Float) << out("pDyrStatusKode", T::Integer)
      << out("pDyrStatusTekst", T::String) << out("pDatabase", T::String)
      << in("pLogning", T::Integer, logning) << out("pKon", T::Integer) << out("pRace", T::String)
      << out("pSenesteBes", T::Integer) << out("pBesNavn", T::String) << out("pBesAdr", T::String)
      << out("pBesAdr2", T::String) << out("pBesPostNr", T::Integer) << out("pBesBy", T::String)
      << out("pBesKommunenr", T::Integer) << out("pSalmonellaNiveau", T::Integer)
      << out("pSalmonellaTekst", T::String) << out("pBlodproeve", T::Integer);
    addNationsAndPractice(l);
    return l;
}

ParamList omsaetParams(double animal, int herd, int slaughterhouse, int market, const QString &type,
                       int mass)
{
    using T = ParamType;
    // Both dates go in as 0.0, and null slaughterhouse and market come from herdOrNull.
    return {in("pMvodyrnr", T::Float, animal), in("pBesNr", T::Integer, herd),
            in("pSlagteri", T::Integer, herdOrNull(slaughterhouse)),
            in("pMarked", T::Integer, herdOrNull(market)), in("pOmsdato", T::DateTime, 0.0),
            in("pSlagteDato", T::DateTime, 0.0), in("pMasseOms", T::Integer, mass),
            in("pHndType", T::String, type), out("pOmsKvit", T::Integer),
            out("pFejlkode", T::Integer), out("pFejltekst", T::String)};
}

ParamList valomsParams(double animal, int herd, int slaughterhouse, int market, int adv1, int adv2,
                       int logning)
{
    using T = ParamType;
    ParamList l;
    l << in("pMvodyrnr", T::Float, animal) << in("pBesNr", T::Integer, herd)
      << out("pTyrmonr", T::Integer) << in("pSlagteri", T::Integer, herdOrNull(slaughterhouse))
      << in("pMarked", T::Integer, herdOrNull(market)) << in("pOmsdato", T::DateTime, 0.0)
      << in("pSlagtedato", T::DateTime, 0.0) << in("pMasseOms", T::Integer, 1)
      << in("pTestDato", T::DateTime, xlib::Clock::nowValue());
    l << out("pAktBes", T::String);
    l << out("pFoedDato", T::DateTime) << out("pMaerkeFarve", T::String)
      << out("pOmsKode", T::String) << out("pOmsBes", T::String)
      << out("pTilsynsmarkBes", T::String) << out("pTilsynsmarkDyr", T::String)
      << out("pMeddelelsesTekst", T::String) << out("pMeddelelsesKode", T::String)
      << out("pSvarStatus", T::String) << out("pFarveKode", T::String)
      << out("pAlderMdr", T::Float) << out("pDyrStatusKode", T::Integer)
      << out("pDyrStatusTekst", T::String) << out("pDatabase", T::String)
      << in("pLogning", T::Integer, logning) << out("pSlagteribesaetning", T::Integer)
      << out("pMarkedsnummer", T::Integer) << out("pOmsætningsdato", T::DateTime)
      << out("pKon", T::Integer) << out("pRace", T::String) << out("pSenesteBes", T::Integer)
      << out("pBesnavn", T::String) << out("pBesAdr", T::String) << out("pBesadr2", T::String)
      << out("pBespostnr", T::Integer) << out("pBesby", T::String)
      << out("pBeskommunenr", T::Integer) << out("POmsKvit", T::Integer)
      << out("pFejlkode", T::Integer) << out("pFejlTekst", T::String)
      << in("pBlod", T::Integer, 1) << in("pAdvFlag1", T::Integer, adv1)
      << out("pAdvTekst1", T::String) << in("pAdvFlag2", T::Integer, adv2)
      << out("pAdvTekst2", T::String) << out("pSalmonellaNiveau", T::Integer)
      << out("pSalmonellaTekst", T::String) << out("pBlodproeve", T::Integer);
    addNationsAndPractice(l);
    return l;
}

// The list is taken by value, so the caller's list is left unchanged. Only the first entry with
// that name changes; for example, renamed(l, "pBesNr", "") drops pBesNr.
ParamList renamed(ParamList params, const QString &name, const QString &newName)
{
    for (qsizetype i = 0; i < params.size(); ++i) {
        if (params[i].name == name) {
            if (newName.isEmpty())
                params.removeAt(i);
            else
                params[i].name = newName;
            return params;
        }
    }
    // qFatal ends the run, so a name that is not in the list stops the tests instead of passing
    // unnoticed.
    qFatal("no parameter %s", qPrintable(name));
}

} // namespace fixture
