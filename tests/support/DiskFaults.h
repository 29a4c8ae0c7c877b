#pragma once
// Disk operations for the day logs that a test steers: flushes that fail, a count of the
// flushes the system confirmed, and the free space the disk reports.
#include "translog/LogDisk.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <sys/statvfs.h>
#include <unistd.h>

struct DiskFaults {
    // The next `failures` flushes fail with `error`, after the real flush (as a failing disk
    // reports it); when `onlyEnding` is set, only those of files whose name ends so.
    int failures = 0;
    int error = 0;
    QByteArray onlyEnding;
    // Flushes the system confirmed and no failure replaced.
    int confirmed = 0;
    // The flush itself (the real one unless a test watches the descriptors).
    int (*call)(int) = ::fdatasync;
    // The free bytes reported for the day files' folders; 0: the file system's own figure.
    quint64 freeBytes = 0;
    // Files under this folder cannot be cut, removed or appended to by the day logs' own
    // repairs (EROFS), as on a file system turned read-only; empty: none.
    QString readOnlyUnder;
    // Bytes a record's write takes at most (-1: what the system takes). 0 is a write that
    // stores nothing and reports no error, as some file systems do when full.
    qint64 writeTakes = -1;

    void failNext(int count, int err, const QByteArray &ending = {})
    {
        failures = count;
        error = err;
        onlyEnding = ending;
    }

    bool chosen(int fd) const
    {
        if (onlyEnding.isEmpty())
            return true;
        char name[4096];
        const ssize_t n = ::readlink(("/proc/self/fd/" + QByteArray::number(fd)).constData(), name, sizeof name);
        return n > 0 && QByteArray(name, n).endsWith(onlyEnding);
    }

    // Operations that read this object's fields when they run: it must outlive the logs.
    translog::LogDisk disk()
    {
        translog::LogDisk d;
        d.syncData = [this](int fd) {
            const int rc = call(fd);
            if (rc == 0 && failures > 0 && chosen(fd)) {
                --failures;
                errno = error;
                return -1;
            }
            if (rc == 0)
                ++confirmed;
            return rc;
        };
        d.refuse = [this](const QString &path) {
            return !readOnlyUnder.isEmpty() && path.startsWith(readOnlyUnder) ? EROFS : 0;
        };
        d.write = [this](int fd, const char *data, qint64 size) -> qint64 {
            return ::write(fd, data, size_t(writeTakes >= 0 ? qMin(size, writeTakes) : size));
        };
        d.freeBytes = [this](const struct statvfs &fs) {
            return freeBytes ? freeBytes : quint64(fs.f_bavail) * quint64(fs.f_frsize);
        };
        return d;
    }
};
