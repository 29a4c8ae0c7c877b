// Date parser: no crash; a success is a real date after 1900 that reads back the same.
#include "FuzzCommon.h"
#include "xlib/Helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    fuzz::Reader in(data, size);
    const QString text = in.rest();

    TDateTime date = -1;
    const bool ok = xlib::xfStrToDate(text, date);
    if (!ok) {
        fuzz::check(date == 0);
        return 0;
    }
    const QDate d = xlib::dateOf(date);
    fuzz::check(d.isValid() && d.year() > 1900 && d.year() <= 9999);
    fuzz::check(xlib::timeOf(date) == QTime(0, 0));
    bool allDigits = text.size() == 8;
    for (QChar c : text)
        allDigits = allDigits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (allDigits)
        fuzz::check(xlib::xfDateText(date) == text);
    return 0;
}
