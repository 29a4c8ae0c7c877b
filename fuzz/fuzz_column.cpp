// Column extractor: no crash, and without quotes it agrees with a plain split.
#include "FuzzCommon.h"
#include "xlib/Helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    fuzz::Reader in(data, size);
    // n runs from -1 to 8, so columns 0 and -1 are tried too; like any n past the last column,
    // they must give an empty text.
    const int n = int(in.byte() % 10) - 1;
    const QString seps = in.text(4);
    const QString text = in.rest();

    const QString column = xlib::xfColumn(n, text, seps);
    fuzz::check(column.size() <= text.size());

    const bool quotes = text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\''));
    // Quotes could keep a separator inside one column, so only quote-free text is compared with
    // the plain split below.
    if (!quotes && !seps.isEmpty()) {
        const bool blankMode = seps.contains(QLatin1Char(' '));
        QStringList parts;
        QString current;
        bool started = false;
        for (QChar c : text) {
            if (seps.contains(c)) {
                // With a blank among the separators, separators before a column's first character
                // are skipped; e.g. "a  b" with separators " " splits into "a" and "b", not three
                // parts.
                if (blankMode && !started)
                    continue;
                parts << current;
                current.clear();
                started = false;
            } else {
                current += c;
                started = true;
            }
        }
        parts << current;
        // Columns count from 1.
        QString expected = (n >= 1 && n <= parts.size()) ? parts.at(n - 1) : QString();
        if (blankMode)
            expected = expected.trimmed();
        fuzz::check(column == expected);
    }
    return 0;
}
