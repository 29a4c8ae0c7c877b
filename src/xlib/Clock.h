#pragma once
// The one clock of the station. Tests fix it so day boundaries and stamps are testable.
#include "DateTime.h"

namespace xlib {

class Clock {
public:
    static QDateTime now();                 // local time
    static TDateTime nowValue();            // the same as TDateTime
    static void setFixed(const QDateTime &local);   // freeze at this instant
    static void clearFixed();               // back to the system clock
};

} // namespace xlib
