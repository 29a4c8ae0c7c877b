#include "xlib/Guard.h"

#include "xlib/Errors.h"
#include "xlib/MsgBox.h"

#include <QString>

namespace xlib {

namespace {
void report(const QString &text) noexcept
{
    try {
        xfMsgError(text);
    } catch (...) {
        // A sink that fails must not carry the exception into the event loop.
    }
}
} // namespace

void guard(const std::function<void()> &slot)
{
    try {
        if (slot)
            slot();
    } catch (const Abort &) {
        // The silent stop: the user has already been told.
    } catch (const std::exception &e) {
        report(exceptionText(e));
    } catch (...) {
        report(QStringLiteral("Unknown error"));
    }
}

} // namespace xlib
