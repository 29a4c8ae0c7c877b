#pragma once
// The exception boundary of every slot the event loop calls: the silent stop is swallowed,
// any other exception becomes an error box with its text. Nothing crosses into Qt.
#include <functional>

namespace xlib {

void guard(const std::function<void()> &slot);

// The guard wrapped around a slot, for connect(): connect(b, &QPushButton::clicked, this,
// xlib::guarded([this] { ... })). The signal's arguments are not passed on.
template <typename F>
std::function<void()> guarded(F slot)
{
    return [slot = std::move(slot)]() mutable { guard(slot); };
}

} // namespace xlib
