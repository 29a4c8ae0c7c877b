/*
 * Keeps, for each SQLite database, WAL and rollback journal and for each day file flushed through
 * syncData(), the content a power cut would leave. The shim VFS wraps the default one. xOpen
 * samples a file's disk content on its first open, xWrite and xTruncate queue changes, and xSync
 * replays the queued changes into the durable bytes. syncData() instead rereads the whole file
 * after a real flush. Everything shares the files map under files_lock, and image() copies the
 * durable bytes out.
 */
#include "support/PowerCut.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

namespace powercut {

namespace {

// What a power cut would leave of one file, and the changes made since its last flush.
struct Durable {
    // The content taken as durable. exists stays false for a file that was absent when first
    // opened and never flushed, and image() skips such a file.
    QByteArray bytes;
    bool exists = false;
    // A write of data at offset, or, with truncate set, a cut to the size held in offset.
    struct Change {
        bool truncate = false;
        qint64 offset = 0;     // or the new size
        QByteArray data;
    };
    std::vector<Change> pending;

    // Replays the pending changes in order, as a flush would make them durable. A write past the
    // end first grows the file with zero bytes: with 10 bytes held, 4 bytes at offset 12 resize it
    // to 16 and leave bytes 10 and 11 zero. Afterwards the file exists, even if nothing was
    // pending.
    void apply()
    {
        for (const Change &c : pending) {
            if (c.truncate) {
                bytes.resize(c.offset);
                continue;
            }
            if (bytes.size() < c.offset + c.data.size())
                bytes.resize(c.offset + c.data.size(), '\0');
            memcpy(bytes.data() + c.offset, c.data.constData(), size_t(c.data.size()));
        }
        pending.clear();
        exists = true;
    }
};

// Keyed by the path SQLite opened or the descriptor's resolved path; every access holds
// files_lock.
std::mutex files_lock;
std::map<std::string, Durable> files;

// Reads the whole file as it now is on disk; exists reports whether it could be opened, and the
// bytes are empty when it could not.
QByteArray contentOf(const std::string &path, bool &exists)
{
    QFile f(QString::fromStdString(path));
    exists = f.open(QIODevice::ReadOnly);
    return exists ? f.readAll() : QByteArray();
}

// Only the first open of a path samples the disk. A later open keeps the durable state and queued
// changes already held, so reopening never makes unflushed writes durable.
void track(const std::string &path)
{
    std::lock_guard<std::mutex> hold(files_lock);
    if (files.count(path))
        return;
    Durable d;
    d.bytes = contentOf(path, d.exists);
    files.emplace(path, std::move(d));
}

// Changes to a path that is not tracked are dropped.
void note(const std::string &path, Durable::Change change)
{
    std::lock_guard<std::mutex> hold(files_lock);
    const auto it = files.find(path);
    if (it != files.end())
        it->second.pending.push_back(std::move(change));
}

void flushed(const std::string &path)
{
    std::lock_guard<std::mutex> hold(files_lock);
    const auto it = files.find(path);
    if (it != files.end())
        it->second.apply();
}

// --- the SQLite file system: the real one underneath, every change noted ---

sqlite3_vfs *real = nullptr;
sqlite3_vfs shim;

// SQLite gives each file szOsFile bytes: this header first, then the real VFS's file at
// innerOffset().
struct File {
    sqlite3_file base;
    std::string *path;      // null: not tracked (temporary files)
    sqlite3_file *inner() { return reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(this) + innerOffset()); }
    // sizeof(File) rounded up to a multiple of 16 so the inner file is aligned; 24, for example,
    // becomes 32.
    static size_t innerOffset() { return (sizeof(File) + 15) & ~size_t(15); }
};

File *self(sqlite3_file *f) { return reinterpret_cast<File *>(f); }
sqlite3_file *in(sqlite3_file *f) { return self(f)->inner(); }

int xClose(sqlite3_file *f)
{
    // The real file is closed before the path is freed, and the tracked state stays in files for
    // image().
    const int rc = in(f)->pMethods->xClose(in(f));
    delete self(f)->path;
    self(f)->path = nullptr;
    return rc;
}
int xRead(sqlite3_file *f, void *p, int n, sqlite3_int64 off) { return in(f)->pMethods->xRead(in(f), p, n, off); }
int xWrite(sqlite3_file *f, const void *p, int n, sqlite3_int64 off)
{
    // Noted only after the real write succeeds, and only for tracked files.
    const int rc = in(f)->pMethods->xWrite(in(f), p, n, off);
    if (rc == SQLITE_OK && self(f)->path)
        note(*self(f)->path, {false, off, QByteArray(static_cast<const char *>(p), n)});
    return rc;
}
int xTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    const int rc = in(f)->pMethods->xTruncate(in(f), size);
    if (rc == SQLITE_OK && self(f)->path)
        note(*self(f)->path, {true, size, {}});
    return rc;
}
int xSync(sqlite3_file *f, int flags)
{
    // Any successful sync, whatever its flags, makes every queued change durable.
    const int rc = in(f)->pMethods->xSync(in(f), flags);
    if (rc == SQLITE_OK && self(f)->path)
        flushed(*self(f)->path);
    return rc;
}
int xFileSize(sqlite3_file *f, sqlite3_int64 *size) { return in(f)->pMethods->xFileSize(in(f), size); }
int xLock(sqlite3_file *f, int l) { return in(f)->pMethods->xLock(in(f), l); }
int xUnlock(sqlite3_file *f, int l) { return in(f)->pMethods->xUnlock(in(f), l); }
int xCheckReservedLock(sqlite3_file *f, int *r) { return in(f)->pMethods->xCheckReservedLock(in(f), r); }
int xFileControl(sqlite3_file *f, int op, void *arg) { return in(f)->pMethods->xFileControl(in(f), op, arg); }
int xSectorSize(sqlite3_file *f) { return in(f)->pMethods->xSectorSize(in(f)); }
int xDeviceCharacteristics(sqlite3_file *f) { return in(f)->pMethods->xDeviceCharacteristics(in(f)); }
int xShmMap(sqlite3_file *f, int pg, int sz, int ext, void volatile **p) { return in(f)->pMethods->xShmMap(in(f), pg, sz, ext, p); }
int xShmLock(sqlite3_file *f, int off, int n, int flags) { return in(f)->pMethods->xShmLock(in(f), off, n, flags); }
void xShmBarrier(sqlite3_file *f) { in(f)->pMethods->xShmBarrier(in(f)); }
int xShmUnmap(sqlite3_file *f, int del) { return in(f)->pMethods->xShmUnmap(in(f), del); }
int xFetch(sqlite3_file *f, sqlite3_int64 off, int n, void **p) { return in(f)->pMethods->xFetch(in(f), off, n, p); }
int xUnfetch(sqlite3_file *f, sqlite3_int64 off, void *p) { return in(f)->pMethods->xUnfetch(in(f), off, p); }

// A version 3 table, so SQLite may use the shared-memory and fetch methods, each passed straight
// to the real file.
const sqlite3_io_methods methods = {3, xClose, xRead, xWrite, xTruncate, xSync, xFileSize, xLock, xUnlock,
                                    xCheckReservedLock, xFileControl, xSectorSize, xDeviceCharacteristics,
                                    xShmMap, xShmLock, xShmBarrier, xShmUnmap, xFetch, xUnfetch};

int xOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *outFlags)
{
    File *file = self(f);
    // Cleared before the real open: if that open fails, a null pMethods tells SQLite not to call
    // xClose on this file.
    file->path = nullptr;
    file->base.pMethods = nullptr;
    const int rc = real->xOpen(real, name, file->inner(), flags, outFlags);
    if (rc != SQLITE_OK)
        return rc;
    file->base.pMethods = &methods;
    // Temporary and unnamed files pass through untracked, with a null path.
    if (name && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL))) {
        file->path = new std::string(name);
        track(*file->path);
    }
    return rc;
}

int xDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    // A successful delete forgets the file, so image() leaves it out and a later open samples the
    // disk afresh.
    const int rc = real->xDelete(real, name, syncDir);
    if (rc == SQLITE_OK) {
        std::lock_guard<std::mutex> hold(files_lock);
        files.erase(name);
    }
    return rc;
}

} // namespace

void install()
{
    // real also serves as the flag that install() already ran.
    if (real)
        return;
    real = sqlite3_vfs_find(nullptr);
    // The shim keeps every method of the default VFS and replaces only opening and deleting;
    // szOsFile grows by the header placed in front of the real file.
    shim = *real;
    shim.zName = "powercut";
    shim.szOsFile = int(File::innerOffset()) + real->szOsFile;
    shim.xOpen = xOpen;
    shim.xDelete = xDelete;
    sqlite3_vfs_register(&shim, 1);
}

int syncData(int fd)
{
    // A failed flush leaves the durable state untouched.
    const int rc = ::fdatasync(fd);
    if (rc != 0)
        return rc;
    char name[4096];
    // The path comes from /proc. When it cannot be read, the flush still reports success but
    // nothing is recorded.
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name);
    if (n <= 0)
        return 0;
    const std::string path(name, size_t(n));
    // The whole file as it now stands replaces any earlier entry, including changes SQLite had
    // queued for it.
    Durable d;
    d.bytes = contentOf(path, d.exists);
    std::lock_guard<std::mutex> hold(files_lock);
    files[path] = std::move(d);
    return 0;
}

int image(const QString &from, const QString &to)
{
    // The trailing slash keeps a sibling folder whose name merely starts with from's name from
    // matching.
    const std::string prefix = QDir(from).absolutePath().toStdString() + "/";
    std::lock_guard<std::mutex> hold(files_lock);
    int written = 0;
    for (const auto &[path, d] : files) {
        if (!d.exists || path.compare(0, prefix.size(), prefix) != 0)
            continue;
        const QString target = QDir(to).filePath(QString::fromStdString(path.substr(prefix.size())));
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile out(target);
        // The first file that cannot be written in full ends the copy with -1; files already
        // written stay in to.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(d.bytes) != d.bytes.size())
            return -1;
        ++written;
    }
    return written;
}

} // namespace powercut
