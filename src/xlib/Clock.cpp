#include "xlib/Clock.h"

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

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
    // The local date and time of a second are worked out once: localtime_r takes glibc's
    // zone lock. tzset looks at the zone's file again (a system call), so a change of the
    // machine's zone is seen within a second, and a change of TZ at once.
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local std::string zoneVariable;
    thread_local bool zoneVariableSet = false;
    thread_local qint64 days = 0, secondOfDayMs = 0;
    const char *tz = ::getenv("TZ");
    const bool sameZone = tz ? zoneVariableSet && zoneVariable == tz : !zoneVariableSet;
    if (qint64(ts.tv_sec) != second || !sameZone) {
        tzset();
        zoneVariableSet = tz != nullptr;
        zoneVariable = tz ? tz : "";
        second = std::numeric_limits<qint64>::min();
        tm local{};
        if (!localtime_r(&ts.tv_sec, &local))
            return toTDateTime(QDateTime::currentDateTime());
        days = daysOf(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
        secondOfDayMs = (local.tm_hour * 3600 + local.tm_min * 60 + qMin(local.tm_sec, 59)) * qint64(1000);
        second = qint64(ts.tv_sec);
    }
    return encodeDays(days, secondOfDayMs + ts.tv_nsec / 1000000);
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
