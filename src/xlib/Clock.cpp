#include "xlib/Clock.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <unistd.h>

namespace xlib {

namespace {
std::optional<QDateTime> &fixedTime()
{
    static std::optional<QDateTime> fixed;
    return fixed;
}
// getenv("TZ"): getenv walks the whole environment, some 300 instructions on every
// reading. The entry found is kept, and looked for again only when the environment may
// have changed: setenv, putenv and unsetenv replace an entry, move the array, or change
// its end when they add or remove a variable.
const char *zoneSetting()
{
    thread_local char **array = nullptr;
    thread_local qsizetype count = -1;
    thread_local char *last = nullptr;      // the array's last entry
    thread_local qsizetype at = -1;         // TZ's entry, or -1
    thread_local char *entry = nullptr;
    thread_local std::string value;         // its text, should the entry change in place
    char **env = environ;
    if (env && env == array && env[count] == nullptr && (count == 0 || env[count - 1] == last)
        && (at < 0 || (env[at] == entry && value == entry)))
        return at < 0 ? nullptr : entry + 3;
    array = env;
    count = 0;
    at = -1;
    for (; env && env[count]; ++count)
        if (std::strncmp(env[count], "TZ=", 3) == 0 && at < 0)
            at = count;
    last = count > 0 ? env[count - 1] : nullptr;
    entry = at < 0 ? nullptr : env[at];
    value = entry ? entry : "";
    if (!env)
        count = -1;     // no environment: looked at again next time
    const char *tz = at < 0 ? nullptr : entry + 3;
    Q_ASSERT(tz == ::getenv("TZ") || (tz && std::strcmp(tz, ::getenv("TZ")) == 0));
    return tz;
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
    const char *tz = zoneSetting();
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
