/*
 * Gives any exception's text, using Error's own text where it has one.
 */
#include "xlib/Errors.h"

namespace xlib {

QString exceptionText(const std::exception &e)
{
    if (auto *own = dynamic_cast<const Error *>(&e))
        return own->text();
    return QString::fromUtf8(e.what());
}

} // namespace xlib
