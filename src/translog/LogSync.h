#pragma once
#include <QtGlobal>
// Benchmark-only switch for the writers' flush to stable storage. The station never calls
// it: production writes always sync. bench/flush uses it to measure what the sync costs.
namespace translog::bench {

void setSyncEnabled(bool enabled);
bool syncEnabled();

} // namespace translog::bench

// Test hooks: the next `count` flushes fail with `err` (after the sync, as a failing disk
// would report it), and the number of data flushes the system confirmed so far.
struct statvfs;
namespace translog::testing {

void failSyncs(int count, int err);
int syncCalls();
// The system call that flushes a file's data (nullptr: fdatasync again), so a test can see
// that the day file itself is flushed.
void setSyncCall(int (*call)(int));
// The free bytes a folder's file system reports before a movement (nullptr: the real ones).
void setFreeBytes(quint64 (*freeBytes)(const struct statvfs &));

} // namespace translog::testing
