#pragma once
// The disk operations of the day logs that a test or a benchmark replaces. The station uses
// the defaults: every record is flushed, the free space is the file system's own figure.
#include <QtGlobal>
#include <QString>
#include <functional>

struct statvfs;

namespace translog {

struct LogDisk {
    // Flushes an open file's data to stable storage: 0, or -1 with errno set (empty:
    // fdatasync). Also flushes the side file that a torn record is moved to.
    std::function<int(int fd)> syncData;
    // The bytes free for the day files, from their folder's file system (empty: the blocks
    // available to an ordinary user).
    std::function<quint64(const struct statvfs &)> freeBytes;
    // Refuses a change to the file `path` (cutting a record back, removing a file, appending
    // to a side or pending file): 0 to go on, or the errno to fail with (empty: never). Stands
    // for a file system that turned read-only.
    std::function<int(const QString &path)> refuse;
    // False only to measure what the flush costs: records are then never flushed.
    bool sync = true;
};

} // namespace translog
