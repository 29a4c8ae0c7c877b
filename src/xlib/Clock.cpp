#include "xlib/Clock.h"

#include <ctime>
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
    if (fixedTime())
        return toTDateTime(*fixedTime());
    // The same value as from currentDateTime(), without building a QDateTime: it is read
    // several times for every request.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    tzset();        // localtime_r alone would keep the zone it first read
    if (!localtime_r(&ts.tv_sec, &local))
        return toTDateTime(QDateTime::currentDateTime());
    return encodeDateTime(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                          QTime(local.tm_hour, local.tm_min, qMin(local.tm_sec, 59),
                                int(ts.tv_nsec / 1000000)));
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
