#include "xlib/DateTime.h"

#include <cmath>

namespace xlib {

namespace {

constexpr qint64 msPerDay = 86400000;

// Made once: building a date from its parts is a calendar calculation.
QDate epoch()
{
    static const QDate day(1899, 12, 30);
    return day;
}

// Whole days and milliseconds of the day. Negative values keep the time as a positive
// fraction (-1.25 is 29 Dec 1899 06:00), the usual convention of this date format.
void split(TDateTime value, qint64 &days, qint64 &ms)
{
    double whole = std::trunc(value);
    double frac = std::fabs(value - whole);
    days = qint64(whole);
    ms = qint64(std::llround(frac * double(msPerDay)));
    if (ms >= msPerDay) {           // rounding reached midnight: carry into the next day
        ms -= msPerDay;
        days += value < 0 ? -1 : 1;
    }
}

} // namespace

TDateTime encodeDateTime(const QDate &date, const QTime &time)
{
    if (!date.isValid())
        return 0;
    return encodeDays(daysOf(date), time.isValid() ? time.msecsSinceStartOfDay() : 0);
}

TDateTime encodeDays(qint64 days, qint64 msOfDay)
{
    const double d = double(days);
    const double frac = double(msOfDay) / double(msPerDay);
    return d >= 0 ? d + frac : d - frac;
}

qint64 daysOf(const QDate &date)
{
    return epoch().daysTo(date);
}

TDateTime encodeDate(int year, int month, int day)
{
    return encodeDateTime(QDate(year, month, day), QTime(0, 0));
}

TDateTime toTDateTime(const QDateTime &local)
{
    if (!local.isValid())
        return 0;
    return encodeDateTime(local.date(), local.time());
}

QDate dateOf(TDateTime value)
{
    qint64 days, ms;
    split(value, days, ms);
    return epoch().addDays(days);
}

QTime timeOf(TDateTime value)
{
    qint64 days, ms;
    split(value, days, ms);
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

QDateTime fromTDateTime(TDateTime value)
{
    if (value == 0 || !std::isfinite(value))
        return QDateTime();
    return QDateTime(dateOf(value), timeOf(value));
}

} // namespace xlib
