#pragma once
// Disk operations for the day logs that a test steers: flushes that fail, a count of the
// flushes the system confirmed, and the free space the disk reports.
#include "translog/LogDisk.h"

#include <cerrno>
#include <sys/statvfs.h>
#include <unistd.h>

struct DiskFaults {
    // The next `failures` flushes fail with `error`, after the real flush (as a failing disk
    // reports it).
    int failures = 0;
    int error = 0;
    // Flushes the system confirmed and no failure replaced.
    int confirmed = 0;
    // The flush itself (the real one unless a test watches the descriptors).
    int (*call)(int) = ::fdatasync;
    // The free bytes reported for the day files' folders; 0: the file system's own figure.
    quint64 freeBytes = 0;

    void failNext(int count, int err)
    {
        failures = count;
        error = err;
    }

    // Operations that read this object's fields when they run: it must outlive the logs.
    translog::LogDisk disk()
    {
        translog::LogDisk d;
        d.syncData = [this](int fd) {
            const int rc = call(fd);
            if (rc == 0 && failures > 0) {
                --failures;
                errno = error;
                return -1;
            }
            if (rc == 0)
                ++confirmed;
            return rc;
        };
        d.freeBytes = [this](const struct statvfs &fs) {
            return freeBytes ? freeBytes : quint64(fs.f_bavail) * quint64(fs.f_frsize);
        };
        return d;
    }
};
