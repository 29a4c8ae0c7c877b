#include "xlib/Clock.h"

#include <ctime>
#include <limits>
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
    // localtime_r alone keeps the zone it first read; tzset looks at the zone's file again
    // (a system call), so a change of the machine's zone is seen within a second.
    thread_local qint64 zoneReadAt = std::numeric_limits<qint64>::min();
    thread_local QByteArray zoneVariable;
    const qint64 second = qint64(ts.tv_sec);
    const QByteArray tz = qgetenv("TZ");
    if (second != zoneReadAt || tz != zoneVariable) {
        tzset();
        zoneReadAt = second;
        zoneVariable = tz;
    }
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
