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
    // Writes a record's bytes to a day file: the bytes taken, or -1 with errno set (empty:
    // write(2)). A test shows a file system that takes fewer, or none.
    std::function<qint64(int fd, const char *data, qint64 size)> write;
    // False only to measure what the flush costs: records are then never flushed.
    bool sync = true;
};

} // namespace translog
