#pragma once
// Internals shared by the three services: parameter construction and read-back helpers.
#include "oracle/Session.h"
#include "xlib/DateTime.h"
#include "xlib/Helpers.h"

#include <QHash>

#include <initializer_list>
#include <utility>

namespace reg::detail {

// The parameter names are literals: each becomes a QString once per thread, and every
// request after that shares it.
inline const QString &paramName(const char *literal)
{
    thread_local QHash<const char *, QString> names;
    // Looked up without detaching: the thread's table is only written the first time.
    const auto it = std::as_const(names).constFind(literal);
    if (it != names.cend())
        return *it;
    return *names.insert(literal, QString::fromUtf8(literal));
}

inline oracle::Param inInt(const char *name, qint32 v)
{
    return {paramName(name), oracle::ParamType::Integer, QVariant(v)};
}
inline oracle::Param inFloat(const char *name, double v)
{
    return {paramName(name), oracle::ParamType::Float, QVariant(v)};
}
inline oracle::Param inDate(const char *name, TDateTime v)
{
    return {paramName(name), oracle::ParamType::DateTime, QVariant(v)};
}
inline oracle::Param inStr(const char *name, const QString &v)
{
    return {paramName(name), oracle::ParamType::String, QVariant(v)};
}
inline oracle::Param outParam(const QString &name, oracle::ParamType type)
{
    return {name, type, QVariant()};
}
inline oracle::Param outInt(const char *name)
{
    return outParam(paramName(name), oracle::ParamType::Integer);
}
inline oracle::Param outFloat(const char *name)
{
    return outParam(paramName(name), oracle::ParamType::Float);
}
inline oracle::Param outDate(const char *name)
{
    return outParam(paramName(name), oracle::ParamType::DateTime);
}
inline oracle::Param outStr(const char *name)
{
    return outParam(paramName(name), oracle::ParamType::String);
}

// pNatKode1, pNation1 ... pNatKode5, pNation5.
void appendNations(oracle::ParamList &list);

// A service's parameter list, built once per thread with the helpers above (the inputs'
// values given there do not matter) and copied for each call, which fills in its inputs.
class ParamShape {
public:
    template <typename Build>
    explicit ParamShape(Build build)
    {
        build(m_list);
    }
    // A copy with these inputs set. The names are literals given to paramName, so each is
    // found by the address of its characters, which the shape shares.
    oracle::ParamList with(std::initializer_list<std::pair<const char *, QVariant>> inputs) const;

private:
    oracle::ParamList m_list;
};

// 0 means "none" for a herd number and is sent as a null.
inline QVariant intOrNull(qint32 v) { return v == 0 ? QVariant() : QVariant(v); }

// Age in whole months, truncated toward zero; out-of-range values are clamped rather than
// left to undefined conversion.
qint32 truncMonths(double value);

// The answer fields that a validation and a validate-and-move share, read the same way for
// both (names are matched ignoring case).
template <class Result>
void readAnimalAnswer(const oracle::Call &c, Result &r, qint32 BesNr, const QString &FriTekst,
                      double Mvodyrnr)
{
    auto i = [&c](const char *n) { return c.asInteger(paramName(n)); };
    auto s = [&c](const char *n) { return c.asString(paramName(n)); };
    auto d = [&c](const char *n) { return c.asDateTime(paramName(n)); };

    r.TestDato = d("pTestDato");
    r.Mvodyrnr = Mvodyrnr;
    r.BesNr = BesNr;
    r.FriTekst = FriTekst;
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
    r.KonTekst = xlib::xfSexText(r.Kon);
    r.Database = s("pDatabase");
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

oracle::Call &validationCall();
oracle::Call &movementCall();
oracle::Call &valOmsCall();

// Commit or rollback on the call's session; ClientError when the call has no session.
oracle::Session &sessionOf(oracle::Call &call);

// Rollback between attempts and before the final failure handling. A register error of
// the rollback itself is not allowed to hide the error being handled.
void rollbackQuietly(oracle::Call &call);

} // namespace reg::detail
