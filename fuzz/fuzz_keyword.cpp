// Keyword finder: no crash, and a miss never leaves a value behind.
#include "FuzzCommon.h"
#include "xlib/Helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    fuzz::Reader in(data, size);
    // Each option value from 0 to 3 is tried.
    const int options = in.byte() % 4;
    const QString seps = in.text(4);
    const QString keyword = in.text(16);
    const QString input = in.rest();

    // The value starts non-empty, so a miss that leaves it untouched fails the check below.
    QString value = QStringLiteral("stale");
    const bool found = xlib::xfKeyWordFind(options, seps, keyword, input, value);
    fuzz::check(found || value.isEmpty());
    fuzz::check(value.size() <= input.size());
    // With kwKeepEnclosing, a found value must appear in the input exactly as written.
    if (found && (options & xlib::kwKeepEnclosing))
        fuzz::check(value.isEmpty() || input.contains(value));
    return 0;
}
