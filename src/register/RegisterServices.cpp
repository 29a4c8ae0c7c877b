#include "register/RegisterServices.h"

#include "register/Omsaet.h"
#include "register/ProcedureNames.h"
#include "register/ServiceSupport.h"
#include "register/ValOms.h"
#include "register/Validering.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace reg {

namespace detail {

void appendNations(oracle::ParamList &list)
{
    static const oracle::ParamList nations = [] {
        oracle::ParamList l;
        for (int i = 1; i <= 5; ++i) {
            l.append(outParam(QStringLiteral("pNatKode%1").arg(i), oracle::ParamType::Integer));
            l.append(outParam(QStringLiteral("pNation%1").arg(i), oracle::ParamType::String));
        }
        return l;
    }();
    list.append(nations);
}

oracle::ParamList ParamShape::with(
    std::initializer_list<std::pair<const char *, QVariant>> inputs) const
{
    oracle::ParamList list = m_list;
    for (const auto &[name, value] : inputs) {
        const QChar *chars = paramName(name).constData();
        const auto it = std::find_if(list.begin(), list.end(), [chars](const oracle::Param &p) {
            return p.name.constData() == chars;
        });
        Q_ASSERT(it != list.end());
        if (it != list.end())
            it->value = value;
    }
    return list;
}

qint32 truncMonths(double value)
{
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
    if (!call.session())
        throw oracle::ClientError(QStringLiteral("Ingen forbindelse til databasen"));
    return *call.session();
}

void rollbackQuietly(oracle::Call &call)
{
    try {
        sessionOf(call).rollback();
    } catch (const oracle::OracleError &) {
        // The transaction is lost either way; the error being handled is the one to report.
    }
}

} // namespace detail

void initRegisterServices()
{
    initProcedureNames(QString::fromLatin1(InterfaceVersion));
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

} // namespace reg
