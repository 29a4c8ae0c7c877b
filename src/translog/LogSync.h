#pragma once
// Benchmark-only switch for the writers' flush to stable storage. The station never calls
// it: production writes always sync. bench/flush uses it to measure what the sync costs.
namespace translog::bench {

void setSyncEnabled(bool enabled);
bool syncEnabled();

} // namespace translog::bench
