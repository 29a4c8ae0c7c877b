/*
 * Helpers shared by the register services, plus their process-wide setup. AnimalAnswerAt looks up,
 * once per shape, the position of each animal-answer parameter by name. Three function-local Call
 * objects serve validation, movement and validate-and-move, and each is bound to a session through
 * its service's bind. sessionOf and rollbackQuietly give the services that session, or a rollback
 * whose failure is ignored.
 */
#include "register/RegisterServices.h"

#include "register/Omsaet.h"
#include "register/ProcedureNames.h"
#include "register/ServiceSupport.h"
#include "register/ValOms.h"
#include "register/Validering.h"

#include <cmath>
#include <limits>

namespace reg {

namespace detail {

AnimalAnswerAt::AnimalAnswerAt(const oracle::CallShape &shape)
{
    // Every index is found by parameter name, so the reads do not depend on where a parameter sits
    // in the shape.
    const auto at = [&shape](const char16_t *name) { return shape.require(name); };
    TestDato = at(u"pTestDato");
    AdvFlag1 = at(u"pAdvFlag1");
    AdvTekst1 = at(u"pAdvTekst1");
    AdvFlag2 = at(u"pAdvFlag2");
    AdvTekst2 = at(u"pAdvTekst2");
    AktBes = at(u"pAktBes");
    FoedDato = at(u"pFoedDato");
    MaerkeFarve = at(u"pMaerkeFarve");
    OmsDato = at(u"pOmsDato");
    OmsKode = at(u"pOmsKode");
    OmsBes = at(u"pOmsBes");
    TilsynsmarkBes = at(u"pTilsynsmarkBes");
    TilsynsmarkDyr = at(u"pTilsynsmarkDyr");
    MeddelelsesTekst = at(u"pMeddelelsesTekst");
    MeddelelsesKode = at(u"pMeddelelsesKode");
    SvarStatus = at(u"pSvarStatus");
    FarveKode = at(u"pFarveKode");
    AlderMdr = at(u"pAlderMdr");
    DyrStatusKode = at(u"pDyrStatusKode");
    DyrStatusTekst = at(u"pDyrStatusTekst");
    Kon = at(u"pKon");
    Database = at(u"pDatabase");
    Race = at(u"pRace");
    SenesteBes = at(u"pSenesteBes");
    BesNavn = at(u"pBesNavn");
    BesAdr = at(u"pBesAdr");
    BesAdr2 = at(u"pBesAdr2");
    BesPostNr = at(u"pBesPostNr");
    BesBy = at(u"pBesBy");
    BesKommunenr = at(u"pBesKommunenr");
    SalmonellaNiveau = at(u"pSalmonellaNiveau");
    SalmonellaTekst = at(u"pSalmonellaTekst");
    Blodproeve = at(u"pBlodproeve");
    PraksisNr = at(u"pPraksisNr");
    PraksisNavn = at(u"pPraksisNavn");
    PraksisAdr = at(u"pPraksisAdr");
    // Index 0 to 4 holds pNatKode1 to pNatKode5 and pNation1 to pNation5.
    for (int i = 0; i < 5; ++i) {
        NatKode[i] = shape.require(QStringLiteral("pNatKode%1").arg(i + 1));
        Nation[i] = shape.require(QStringLiteral("pNation%1").arg(i + 1));
    }
}

qint32 truncMonths(double value)
{
    // NaN gives 0. Otherwise the value is truncated toward zero and clamped to the qint32 range,
    // because converting an out-of-range double to an integer is undefined. For example, 25.9
    // gives 25, -3.7 gives -3, and 3e9 gives 2147483647.
    if (std::isnan(value))
        return 0;
    const double t = std::trunc(value);
    if (t >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (t <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(t);
}

oracle::Call &validationCall()
{
    // Each Call is created on first use and shared by every caller of its service.
    static oracle::Call call;
    return call;
}

oracle::Call &movementCall()
{
    static oracle::Call call;
    return call;
}

oracle::Call &valOmsCall()
{
    static oracle::Call call;
    return call;
}

oracle::Session &sessionOf(oracle::Call &call)
{
    // A Call that was never bound becomes a ClientError instead of a null dereference.
    if (!call.session())
        throw oracle::ClientError(QStringLiteral("Ingen forbindelse til databasen"));
    return *call.session();
}

void rollbackQuietly(oracle::Call &call)
{
    try {
        // Only an OracleError is swallowed; the ClientError for a missing session still
        // propagates.
        sessionOf(call).rollback();
    } catch (const oracle::OracleError &) {
        // The transaction is lost either way; the error being handled is the one to report.
    }
}

} // namespace detail

void initRegisterServices()
{
    initProcedureNames(QString::fromLatin1(InterfaceVersion));
    // Touching each Call constructs it now, at start, and not inside the first service call.
    detail::validationCall();
    detail::movementCall();
    detail::valOmsCall();
}

void bindRegisterServices(oracle::Session *session)
{
    Validering::bind(session);
    Omsaet::bind(session);
    ValOms::bind(session);
}

void syncRegisterServices()
{
    // Omsaet and ValOms may share one session, so the pointers are compared to sync it only once;
    // the validation session is not synced here.
    oracle::Session *const moving[] = {Omsaet::session(), ValOms::session()};
    if (moving[0])
        moving[0]->sync();
    if (moving[1] && moving[1] != moving[0])
        moving[1]->sync();
}

} // namespace reg
