#pragma once
// Internals shared by the three services: parameter construction and read-back helpers.
#include "oracle/Session.h"
#include "xlib/DateTime.h"

namespace reg::detail {

inline oracle::Param inInt(const char *name, qint32 v)
{
    return {QString::fromUtf8(name), oracle::ParamType::Integer, QVariant(v)};
}
// 0 means "none" for a herd number and is sent as a null.
inline oracle::Param inIntOrNull(const char *name, qint32 v)
{
    return {QString::fromUtf8(name), oracle::ParamType::Integer,
            v == 0 ? QVariant() : QVariant(v)};
}
inline oracle::Param inFloat(const char *name, double v)
{
    return {QString::fromUtf8(name), oracle::ParamType::Float, QVariant(v)};
}
inline oracle::Param inDate(const char *name, TDateTime v)
{
    return {QString::fromUtf8(name), oracle::ParamType::DateTime, QVariant(v)};
}
inline oracle::Param inStr(const char *name, const QString &v)
{
    return {QString::fromUtf8(name), oracle::ParamType::String, QVariant(v)};
}
inline oracle::Param outParam(const QString &name, oracle::ParamType type)
{
    return {name, type, QVariant()};
}
inline oracle::Param outInt(const char *name)
{
    return outParam(QString::fromUtf8(name), oracle::ParamType::Integer);
}
inline oracle::Param outFloat(const char *name)
{
    return outParam(QString::fromUtf8(name), oracle::ParamType::Float);
}
inline oracle::Param outDate(const char *name)
{
    return outParam(QString::fromUtf8(name), oracle::ParamType::DateTime);
}
inline oracle::Param outStr(const char *name)
{
    return outParam(QString::fromUtf8(name), oracle::ParamType::String);
}

// pNatKode1, pNation1 ... pNatKode5, pNation5.
void appendNations(oracle::ParamList &list);

// Age in whole months, truncated toward zero; out-of-range values are clamped rather than
// left to undefined conversion.
qint32 truncMonths(double value);

oracle::Call &validationCall();
oracle::Call &movementCall();
oracle::Call &valOmsCall();

// Commit or rollback on the call's session; ClientError when the call has no session.
oracle::Session &sessionOf(oracle::Call &call);

// Rollback between attempts and before the final failure handling. A register error of
// the rollback itself is not allowed to hide the error being handled.
void rollbackQuietly(oracle::Call &call);

} // namespace reg::detail
