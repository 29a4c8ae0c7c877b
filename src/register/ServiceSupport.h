#pragma once
// Internals shared by the three services: shapes and read-back helpers.
#include "oracle/Session.h"
#include "xlib/DateTime.h"
#include "xlib/Helpers.h"

#include <utility>

namespace reg::detail {

// Shorthands for the services' shapes.
constexpr auto Int = oracle::ParamType::Integer;
constexpr auto Float = oracle::ParamType::Float;
constexpr auto Date = oracle::ParamType::DateTime;
constexpr auto Str = oracle::ParamType::String;
constexpr auto In = oracle::ParamDir::In;
constexpr auto Out = oracle::ParamDir::Out;

// 0 means "none" for a herd number and is sent as a null.
inline oracle::ParamValue intOrNull(qint32 v) { return v == 0 ? oracle::ParamValue() : oracle::ParamValue(v); }

// Age in whole months, truncated toward zero; out-of-range values are clamped rather than
// left to undefined conversion.
qint32 truncMonths(double value);

// The answer fields that a validation and a validate-and-move share, at their positions in
// the service's shape (found once, names matched ignoring case).
struct AnimalAnswerAt {
    explicit AnimalAnswerAt(const oracle::CallShape &shape);
    int TestDato, AdvFlag1, AdvTekst1, AdvFlag2, AdvTekst2, AktBes, FoedDato, MaerkeFarve,
        OmsDato, OmsKode, OmsBes, TilsynsmarkBes, TilsynsmarkDyr, MeddelelsesTekst,
        MeddelelsesKode, SvarStatus, FarveKode, AlderMdr, DyrStatusKode, DyrStatusTekst, Kon,
        Database, Race, SenesteBes, BesNavn, BesAdr, BesAdr2, BesPostNr, BesBy, BesKommunenr,
        SalmonellaNiveau, SalmonellaTekst, Blodproeve, PraksisNr, PraksisNavn, PraksisAdr;
    int NatKode[5], Nation[5];
};

// Reads those fields of the last call back, by position.
template <class Result>
void readAnimalAnswer(const oracle::Call &c, const AnimalAnswerAt &at, Result &r, qint32 BesNr,
                      const QString &FriTekst, double Mvodyrnr)
{
    auto i = [&c](int p) { return c.integerAt(p); };
    auto s = [&c](int p) { return c.stringAt(p); };
    auto d = [&c](int p) { return c.dateTimeAt(p); };

    r.TestDato = d(at.TestDato);
    r.Mvodyrnr = Mvodyrnr;
    r.BesNr = BesNr;
    r.FriTekst = FriTekst;
    r.AdvFlag1 = i(at.AdvFlag1);
    r.AdvTekst1 = s(at.AdvTekst1);
    r.AdvFlag2 = i(at.AdvFlag2);
    r.AdvTekst2 = s(at.AdvTekst2);
    r.AktBes = s(at.AktBes);
    r.FoedDato = d(at.FoedDato);
    r.MaerkeFarve = s(at.MaerkeFarve);
    r.OmsDato = d(at.OmsDato);
    r.OmsKode = s(at.OmsKode);
    r.OmsBes = s(at.OmsBes);
    r.TilsynsmarkBes = s(at.TilsynsmarkBes);
    r.TilsynsmarkDyr = s(at.TilsynsmarkDyr);
    r.MeddelelsesTekst = s(at.MeddelelsesTekst);
    r.MeddelelsesKode = s(at.MeddelelsesKode);
    r.SvarStatus = s(at.SvarStatus);
    r.FarveKode = s(at.FarveKode);
    r.AlderMdr = truncMonths(c.floatAt(at.AlderMdr));
    r.DyrStatusKode = i(at.DyrStatusKode);
    r.DyrStatusTekst = s(at.DyrStatusTekst);
    r.Kon = i(at.Kon);
    r.KonTekst = xlib::xfSexText(r.Kon);
    r.Database = s(at.Database);
    r.Race = s(at.Race);
    r.SenesteBes = i(at.SenesteBes);
    r.BesNavn = s(at.BesNavn);
    r.BesAdr = s(at.BesAdr);
    r.BesAdr2 = s(at.BesAdr2);
    r.BesPostNr = i(at.BesPostNr);
    r.BesBy = s(at.BesBy);
    r.BesKommunenr = i(at.BesKommunenr);
    r.SalmonellaNiveau = i(at.SalmonellaNiveau);
    r.SalmonellaTekst = s(at.SalmonellaTekst);
    r.Blodproeve = i(at.Blodproeve);
    r.NatKode1 = i(at.NatKode[0]);
    r.Nation1 = s(at.Nation[0]);
    r.NatKode2 = i(at.NatKode[1]);
    r.Nation2 = s(at.Nation[1]);
    r.NatKode3 = i(at.NatKode[2]);
    r.Nation3 = s(at.Nation[2]);
    r.NatKode4 = i(at.NatKode[3]);
    r.Nation4 = s(at.Nation[3]);
    r.NatKode5 = i(at.NatKode[4]);
    r.Nation5 = s(at.Nation[4]);
    r.PraksisNr = i(at.PraksisNr);
    r.PraksisNavn = s(at.PraksisNavn);
    r.PraksisAdr = s(at.PraksisAdr);
}

oracle::Call &validationCall();
oracle::Call &movementCall();
oracle::Call &valOmsCall();

// Commit or rollback on the call's session; ClientError when the call has no session.
oracle::Session &sessionOf(oracle::Call &call);

// The session was lost and is being logged on again: the register-down answer, at once.
inline bool registerDown(const oracle::Call &call)
{
    return call.session() && call.session()->isDown();
}
// Counts a register-down answer for the outage's report.
inline void countDownAnswer(const oracle::Call &call)
{
    if (call.session())
        call.session()->countDownAnswer();
}

// Rollback between attempts and before the final failure handling. A register error of
// the rollback itself is not allowed to hide the error being handled.
void rollbackQuietly(oracle::Call &call);

} // namespace reg::detail
