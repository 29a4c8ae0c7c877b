#pragma once
// The exception boundary of every slot the event loop calls: the silent stop is swallowed,
// any other exception becomes an error box with its text. Nothing crosses into Qt.
#include <functional>

namespace xlib {

void guard(const std::function<void()> &slot);

} // namespace xlib
