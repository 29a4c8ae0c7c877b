#include "xlib/Clock.h"

#include <optional>

namespace xlib {

namespace {
std::optional<QDateTime> &fixedTime()
{
    static std::optional<QDateTime> fixed;
    return fixed;
}
} // namespace

QDateTime Clock::now()
{
    if (fixedTime())
        return *fixedTime();
    return QDateTime::currentDateTime();
}

TDateTime Clock::nowValue()
{
    return toTDateTime(now());
}

void Clock::setFixed(const QDateTime &local)
{
    fixedTime() = local;
}

void Clock::clearFixed()
{
    fixedTime().reset();
}

} // namespace xlib
