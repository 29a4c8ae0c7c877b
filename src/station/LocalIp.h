#pragma once
#include <QString>

namespace station {

// The first IPv4 address of this host's name in dotted form. Any failure is shown in an
// error box with its text and gives an empty result.
QString LocalIpAddress();

} // namespace station
