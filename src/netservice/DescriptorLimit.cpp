/*
 * Reads and raises the process's soft open-files limit and turns it into a cap on client
 * connections.
 */
#include "netservice/DescriptorLimit.h"

#include <algorithm>
#include <sys/resource.h>

namespace netservice {

qint64 openFilesLimit()
{
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY)
        return 1 << 20;
    return qint64(rl.rlim_cur);
}

qint64 raiseOpenFilesLimit()
{
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &rl);
    }
    return openFilesLimit();
}

int connectionCapFor(qint64 limit)
{
    // Examples: a limit of 1024 gives 960, 65536 gives 1000, and 40 gives 1, never zero or less.
    return int(std::clamp<qint64>(limit - ReservedDescriptors, 1, MaxConnectionsCeiling));
}

} // namespace netservice
