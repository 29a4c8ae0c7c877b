#pragma once
// Benchmark-only switch for the writers' flush to stable storage. The station never calls
// it: production writes always sync. bench/flush uses it to measure what the sync costs.
namespace translog::bench {

void setSyncEnabled(bool enabled);
bool syncEnabled();

} // namespace translog::bench

// Test hooks: the next `count` flushes fail with `err` (after the sync, as a failing disk
// would report it), and the number of data flushes made so far.
namespace translog::testing {

void failSyncs(int count, int err);
int syncCalls();

} // namespace translog::testing
