#pragma once
// Internals shared by the three services: parameter construction and read-back helpers.
#include "oracle/Session.h"
#include "xlib/DateTime.h"
#include "xlib/Helpers.h"

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <utility>
#include <vector>

namespace reg::detail {

// The parameter names are literals: each becomes a QString once per thread, and every
// request after that shares it (the same characters, which the call's memo keys on).
// Looked up by the literal's address in a table that only grows: some 150 names, each read
// dozens of times a request.
class LiteralNames {
public:
    const QString &operator()(const char *literal)
    {
        for (std::size_t i = slot(literal);; i = (i + 1) & (m_slots.size() - 1)) {
            Slot &s = m_slots[i];
            if (s.literal == literal)
                return *s.name;
            if (!s.literal)
                return add(literal);
        }
    }

private:
    struct Slot {
        const char *literal = nullptr;
        const QString *name = nullptr;
    };
    std::size_t slot(const char *literal) const
    {
        const auto a = std::uint64_t(reinterpret_cast<std::uintptr_t>(literal));
        return std::size_t((a * 0x9E3779B97F4A7C15ull) >> 32) & (m_slots.size() - 1);
    }
    const QString &add(const char *literal)
    {
        if ((m_names.size() + 1) * 4 > m_slots.size() * 3) {
            // Grown, never emptied: a name once given stays where it is (a deque).
            std::vector<Slot> old(m_slots.size() * 2);
            old.swap(m_slots);
            for (const Slot &s : old)
                if (s.literal)
                    place(s);
        }
        m_names.push_back(QString::fromUtf8(literal));
        place({literal, &m_names.back()});
        return m_names.back();
    }
    void place(const Slot &entry)
    {
        for (std::size_t i = slot(entry.literal);; i = (i + 1) & (m_slots.size() - 1)) {
            if (!m_slots[i].literal) {
                m_slots[i] = entry;
                return;
            }
        }
    }

    std::vector<Slot> m_slots = std::vector<Slot>(256);
    std::deque<QString> m_names;
};

inline const QString &paramName(const char *literal)
{
    thread_local LiteralNames names;
    return names(literal);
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
