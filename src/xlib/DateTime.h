#pragma once
// Date-times are doubles: days since 1899-12-30, time of day as the fraction, 0 = no date.
#include <QDate>
#include <QDateTime>

using TDateTime = double;

namespace xlib {

TDateTime encodeDate(int year, int month, int day);             // 00:00 of that day
TDateTime encodeDateTime(const QDate &date, const QTime &time);
// The same value from the days since the epoch and the milliseconds since midnight.
TDateTime encodeDays(qint64 days, qint64 msOfDay);
// The days from the epoch to date.
qint64 daysOf(const QDate &date);
TDateTime toTDateTime(const QDateTime &local);                  // local time in, no zone math
QDateTime fromTDateTime(TDateTime value);                       // local time; invalid for 0
QDate dateOf(TDateTime value);
QTime timeOf(TDateTime value);                                  // rounded to the millisecond

} // namespace xlib
