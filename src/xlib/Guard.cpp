#include "xlib/Guard.h"

#include "xlib/Errors.h"
#include "xlib/MsgBox.h"

#include <QString>

namespace xlib {

void guard(const std::function<void()> &slot)
{
    try {
        if (slot)
            slot();
    } catch (const Abort &) {
        // The silent stop: the user has already been told.
    } catch (const std::exception &e) {
        xfMsgError(exceptionText(e));
    } catch (...) {
        xfMsgError(QStringLiteral("Unknown error"));
    }
}

} // namespace xlib
