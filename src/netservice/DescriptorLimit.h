#pragma once
// Open-files limit and the connection cap derived from it.
#include <QtGlobal>

namespace netservice {

// Raises the soft open-files limit to the hard limit; the soft limit now in force.
qint64 raiseOpenFilesLimit();

// The soft open-files limit now in force.
qint64 openFilesLimit();

// Descriptors kept free for the log files, the register, the listeners and the runtime.
constexpr qint64 ReservedDescriptors = 64;
// No station serves more lines than this; it also bounds the memory of buffered requests.
constexpr int MaxConnectionsCeiling = 1000;

// The most client connections served at once under an open-files limit.
int connectionCapFor(qint64 openFilesLimit);

} // namespace netservice
