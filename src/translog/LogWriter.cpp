#include "translog/LogWriter.h"

#include "translog/LogSync.h"
#include "xlib/Clock.h"
#include "xlib/Codec.h"
#include "xlib/Errors.h"
#include "xlib/Helpers.h"
#include "xlib/MsgBox.h"
#include "xlib/Paths.h"
#include "xlib/Trace.h"

#include <QDir>
#include <QHash>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <utility>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace translog {

namespace {

bool g_sync = true;

// A writer keeps its day's file open between records: opening, checking the end for a torn
// record and closing per record cost more than the record itself. The file is still looked
// up by name for every record (day change, folder change, a file moved away or deleted).
struct Writer {
    QString folder;
    qint32 header = 0;
    QString extension;
    const char *kind = "";

    int fd = -1;
    QString openName;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t end = -1;             // where this writer's last record ended
    // Records written but not yet flushed (a deferred flush): where the first began, and
    // whether the file was created by them (then its folder needs a flush too).
    bool unsynced = false;
    off_t syncFrom = 0;
    bool createdUnsynced = false;
    QStringList waiting;        // the requests whose records wait for the flush
    // Records of a deferred flush lost before SyncLogs() ran (their requests), and why.
    QStringList lost;
    QString lostText;
};

Writer &vWriter()
{
    static Writer w = [] {
        Writer v;
        v.extension = QStringLiteral(".txt");
        v.kind = "V";
        return v;
    }();
    return w;
}

Writer &voWriter()
{
    static Writer w = [] {
        Writer vo;
        vo.extension = QStringLiteral(".vot");
        vo.kind = "VO";
        return vo;
    }();
    return w;
}


QString systemText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString failureText(const QString &what, const QString &fileName, int err);

[[noreturn]] void raise(const QString &what, const QString &fileName, int err)
{
    throw xlib::IoError(failureText(what, fileName, err));
}

QString folderPart(const QString &folder)
{
    const QString f = folder.trimmed();
    if (f.isEmpty() || f.endsWith(QLatin1Char('/')) || f.endsWith(QLatin1Char('\\')))
        return f;
    return f + QDir::separator();
}

// The folder as it will be used: blanks removed, and a blank folder is the current
// directory (a bare file name), which always exists.
bool folderExists(const QString &folder)
{
    const QString f = folder.trimmed();
    if (f.isEmpty())
        return true;
    return QFileInfo(f).isDir();
}

TDateTime effectiveDate(TDateTime when)
{
    return when > xlib::xfMinDate() ? when : xlib::Clock::nowValue();
}

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
private:
    int m_fd;
};

// Read access too: the end of an existing file is checked for a torn record.
int openAppend(const QString &name)
{
    const QByteArray path = QFile::encodeName(name);
    int fd;
    do {
        fd = ::open(path.constData(), O_RDWR | O_APPEND | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Creates the file only if it is not there: an existing day's file is never truncated.
// Day files hold farmers' names and addresses: owner and group only.
int createExclusive(const QString &name)
{
    const QByteArray path = QFile::encodeName(name);
    int fd;
    do {
        fd = ::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

ssize_t writeOnce(int fd, const QByteArray &bytes)
{
    ssize_t n;
    do {
        n = ::write(fd, bytes.constData(), size_t(bytes.size()));
    } while (n < 0 && errno == EINTR);
    return n;
}

int g_failSyncs = 0;
int g_failSyncErr = 0;
int g_syncCalls = 0;
int (*g_syncCall)(int) = ::fdatasync;
quint64 (*g_freeBytes)(const struct statvfs &) = nullptr;

int syncData(int fd)
{
    int rc;
    do {
        rc = g_syncCall(fd);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0 && g_failSyncs > 0) {
        --g_failSyncs;
        errno = g_failSyncErr;
        return -1;
    }
    if (rc == 0)
        ++g_syncCalls;      // only a flush the system has confirmed
    return rc;
}

// A newly created file's directory entry must survive a crash too. errno on failure.
int syncFolderOf(const QString &name)
{
    QString dir = QFileInfo(name).absolutePath();
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    Fd guard(fd);
    return ::fsync(fd) != 0 ? errno : 0;
}

// A file whose last byte is no line end holds the start of a record whose write was cut off
// (a crash, a full disk before this writer truncated). Only the bytes after the last line end
// (LF, so a file whose line ends were changed to LF alone is whole) are appended to
// name + ".torn" and cut from the day's file, so the next record starts a line of its own.
void moveTornTail(int fd, const QString &name)
{
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size <= 0)
        return;
    char last = 0;
    if (::pread(fd, &last, 1, size - 1) != 1)
        raise(QStringLiteral("Cannot read file"), name, errno);
    if (last == '\n')
        return;
    // The end of the last whole line: blocks read backwards once, each searched on its own.
    off_t keep = 0;
    QByteArray block(64 * 1024, Qt::Uninitialized);
    for (off_t end = size; end > 0;) {
        const off_t begin = end > block.size() ? end - block.size() : 0;
        const size_t length = size_t(end - begin);
        if (::pread(fd, block.data(), length, begin) != ssize_t(length))
            raise(QStringLiteral("Cannot read file"), name, errno);
        const void *lf = ::memrchr(block.constData(), '\n', length);
        if (lf) {
            keep = begin + (static_cast<const char *>(lf) - block.constData()) + 1;
            break;
        }
        end = begin;
    }
    QByteArray tail(qsizetype(size - keep), Qt::Uninitialized);
    if (::pread(fd, tail.data(), size_t(tail.size()), keep) != tail.size())
        raise(QStringLiteral("Cannot read file"), name, errno);
    tail += "\r\n";

    const QString tornName = name + QStringLiteral(".torn");
    int tfd;
    do {
        tfd = ::open(QFile::encodeName(tornName).constData(),
                     O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    } while (tfd < 0 && errno == EINTR);
    if (tfd < 0)
        raise(QStringLiteral("Cannot create file"), tornName, errno);
    Fd torn(tfd);
    // The tail is cut only once it is safe in the side file.
    if (writeOnce(torn.get(), tail) != tail.size() || syncData(torn.get()) != 0)
        raise(QStringLiteral("Cannot write file"), tornName, errno ? errno : ENOSPC);
    if (::ftruncate(fd, keep) != 0)
        raise(QStringLiteral("Cannot truncate file"), name, errno);
    xlib::xfTraceError(QStringLiteral("\"%1\" ended in an unfinished record; it was moved to \"%2\"")
                           .arg(QDir::toNativeSeparators(name), QDir::toNativeSeparators(tornName)));
}

// The folder a writer's next record goes to: its own, or the program's folder when its own
// is missing (where writing would fall back after the box).
QString effectiveFolder(const Writer &w)
{
    return folderExists(w.folder) ? w.folder : xlib::programDir();
}

// The operator reads these in a Danish box, next to the system's own reason.
QString danishFailure(const QString &what)
{
    static const QHash<QString, QString> danish = {
        {QStringLiteral("Cannot create a file in folder"), QStringLiteral("Kan ikke oprette en fil i mappen")},
        {QStringLiteral("Cannot create file"), QStringLiteral("Kan ikke oprette filen")},
        {QStringLiteral("Cannot open file"), QStringLiteral("Kan ikke åbne filen")},
        {QStringLiteral("Cannot read file"), QStringLiteral("Kan ikke læse filen")},
        {QStringLiteral("Cannot read the free space of folder"), QStringLiteral("Kan ikke læse den ledige plads i mappen")},
        {QStringLiteral("Cannot truncate file"), QStringLiteral("Kan ikke afkorte filen")},
        {QStringLiteral("Cannot write file"), QStringLiteral("Kan ikke skrive filen")},
    };
    return danish.value(what, what);
}

QString failureText(const QString &what, const QString &fileName, int err)
{
    return danishFailure(what) + QStringLiteral(" \"") + QDir::toNativeSeparators(fileName) + QStringLiteral("\": ")
           + systemText(err);
}

void forgetFile(Writer &w)
{
    if (w.fd >= 0)
        ::close(w.fd);
    w.fd = -1;
    w.openName.clear();
    w.end = -1;
}

// Flushes the writer's records that wait for it. When the flush fails they are cut from the
// file (a file they created is removed) and the file is opened again for the next record (a
// descriptor whose flush failed is not trusted again). Returns the failure, empty when none.
QString syncWriter(Writer &w, QStringList *lost = nullptr)
{
    if (lost)
        *lost = w.waiting;
    w.waiting.clear();
    if (!w.unsynced)
        return QString();
    w.unsynced = false;
    QString what = QStringLiteral("Cannot flush file");
    int err = syncData(w.fd) != 0 ? errno : 0;
    if (err == 0 && w.createdUnsynced) {
        what = QStringLiteral("Cannot flush the folder of file");
        err = syncFolderOf(w.openName);
    }
    if (err == 0)
        return QString();
    if (w.createdUnsynced)
        ::unlink(QFile::encodeName(w.openName).constData());
    else if (::ftruncate(w.fd, w.syncFrom) != 0)
        xlib::xfTraceError(QStringLiteral("Cannot cut the unflushed records from \"%1\": %2")
                               .arg(QDir::toNativeSeparators(w.openName), systemText(errno)));
    const QString text = failureText(what, w.openName, err);
    forgetFile(w);
    return text;
}

// Flushes the writer's waiting records, keeping a failure for SyncLogs() to report.
void keepLost(Writer &w)
{
    QStringList lost;
    const QString failure = syncWriter(w, &lost);
    if (failure.isEmpty() || lost.isEmpty())
        return;
    w.lost += lost;
    if (w.lostText.isEmpty())
        w.lostText = failure;
}

// Makes fd the writer's open file. One whose records still wait for a flush is flushed
// first; a failure there is kept for SyncLogs().
void adoptFile(Writer &w, int fd, const QString &name)
{
    if (w.fd >= 0) {
        keepLost(w);
        forgetFile(w);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        raise(QStringLiteral("Cannot read file"), name, e);
    }
    w.fd = fd;
    w.openName = name;
    w.dev = st.st_dev;
    w.ino = st.st_ino;
    w.end = -1;
}

// The writer's file for a record of this date, opened or created when it is not the open
// one. True when the file was created now. `size` gets the open file's size when the check
// that it is still the named file read it (-1 otherwise).
bool useFile(Writer &w, TDateTime date, off_t &size)
{
    size = -1;
    QString name = logFileName(w.folder, date, w.extension);
    if (w.fd >= 0 && name == w.openName) {
        struct stat st {};
        if (::stat(QFile::encodeName(name).constData(), &st) == 0 && st.st_dev == w.dev
            && st.st_ino == w.ino) {
            size = st.st_size;
            return false;
        }
    }
    int fd = openAppend(name);
    int err = errno;
    if (fd < 0 && !folderExists(w.folder)) {
        // Switch before the box: it runs the event loop, and a record this writer writes
        // meanwhile must go to the program's folder without a second message.
        const QString missing = w.folder;
        const QString fallback = xlib::programDir();
        w.folder = fallback;
        xlib::xfMsgError(QStringLiteral("Biblioteket ") + missing + QStringLiteral(" findes ikke."));
        name = logFileName(fallback, date, w.extension);
        if (w.fd >= 0 && name == w.openName)
            return false;       // a record written during the box opened it
        fd = openAppend(name);
        err = errno;
    }
    bool created = false;
    if (fd < 0) {
        // Only a missing file may be created; one that exists but cannot be opened (locked,
        // no permission) is left as it is and the failure reported.
        if (err != ENOENT)
            raise(QStringLiteral("Cannot open file"), name, err);
        fd = createExclusive(name);
        if (fd >= 0)
            created = true;
        else if (errno == EEXIST)
            fd = openAppend(name);
        if (fd < 0)
            raise(QStringLiteral("Cannot create file"), name, errno);
    }
    adoptFile(w, fd, name);
    return created;
}

// The record is built by the caller before this runs: building paints the data trace at
// once, and no other request may write between this writer's open and its write (a header
// could otherwise land below another request's record).
void writeRecord(Writer &w, TDateTime when, const QString &headerLine, const QByteArray &record,
                 const QString &request, Flush flush)
{
    const TDateTime date = effectiveDate(when);
    bool created;
    off_t before = 0;
    for (;;) {
        off_t size = -1;
        created = useFile(w, date, size);
        if (created)
            break;
        const int fd = w.fd;
        // The end of the file, from the check just made when it read it.
        before = size >= 0 ? size : ::lseek(fd, 0, SEEK_END);
        if (before < 0)
            raise(QStringLiteral("Cannot read file"), w.openName, errno);
        if (before == w.end)
            break;
        // Opened now, or changed by someone else since this writer's last record.
        moveTornTail(fd, w.openName);
        // The torn-record line runs the event loop; a record written meanwhile may have
        // moved the end or even switched the file.
        if (w.fd != fd)
            continue;
        before = ::lseek(fd, 0, SEEK_END);
        if (before < 0)
            raise(QStringLiteral("Cannot read file"), w.openName, errno);
        break;
    }
    const QString name = w.openName;

    QByteArray bytes;
    if (created && w.header == 1) {
        bytes += xlib::toCp1252(headerLine);
        bytes += "\r\n";
    }
    bytes += record;
    bytes += "\r\n";

    // One write of the whole line; anything less is undone, so the file never holds part
    // of a record and the next record starts on a line of its own.
    errno = 0;
    const ssize_t n = writeOnce(w.fd, bytes);
    if (n != bytes.size()) {
        // Nothing written (n <= 0) leaves nothing to cut; a part of the line is cut.
        const int e = n < 0 && errno ? errno : ENOSPC;
        if (created) {
            ::unlink(QFile::encodeName(name).constData());
            forgetFile(w);
        } else if (n > 0 && ::ftruncate(w.fd, before) != 0) {
            xlib::xfTraceError(QStringLiteral("Cannot cut the unfinished record (%1) from \"%2\": %3")
                                   .arg(request, QDir::toNativeSeparators(name), systemText(errno)));
            forgetFile(w);
        }
        raise(QStringLiteral("Cannot write file"), name, e);
    }
    w.end = before + n;
    if (!g_sync)
        return;
    if (!w.unsynced) {
        w.unsynced = true;
        w.syncFrom = before;
        w.createdUnsynced = created;
    }
    if (flush == Flush::Deferred) {
        w.waiting.append(request);
        return;
    }
    QStringList lost;
    const QString failure = syncWriter(w, &lost);
    if (failure.isEmpty())
        return;
    // Records of a deferred flush were cut with this one.
    if (!lost.isEmpty()) {
        w.lost += lost;
        if (w.lostText.isEmpty())
            w.lostText = failure;
    }
    throw xlib::IoError(failure);
}

// Appending to the writer's file of today is possible: the file (or, for a new file, its
// folder) is writable, and its folder has MinFreeBytes free.
void checkWritable(Writer &w)
{
    struct stat st {};
    struct statvfs fs {};
    int rc;
    // The open file still under today's name: appending to it works and its folder exists.
    QString name = logFileName(w.folder, 0, w.extension);
    if (w.fd >= 0 && name == w.openName && ::stat(QFile::encodeName(name).constData(), &st) == 0
        && st.st_dev == w.dev && st.st_ino == w.ino) {
        rc = ::fstatvfs(w.fd, &fs);
    } else {
        name = logFileName(effectiveFolder(w), 0, w.extension);
        const QFileInfo info(name);
        if (info.exists()) {
            const int fd = openAppend(name);
            if (fd < 0)
                raise(QStringLiteral("Cannot open file"), name, errno);
            // Kept when this writer has no file open, so the next check is the quick one.
            if (w.fd < 0)
                adoptFile(w, fd, name);
            else
                ::close(fd);
        } else {
            const QString dir = info.absolutePath();
            if (::access(QFile::encodeName(dir).constData(), W_OK | X_OK) != 0)
                raise(QStringLiteral("Cannot create a file in folder"), dir, errno);
        }
        rc = ::statvfs(QFile::encodeName(info.absolutePath()).constData(), &fs);
    }
    if (rc != 0)
        raise(QStringLiteral("Cannot read the free space of folder"), QFileInfo(name).absolutePath(), errno);
    const quint64 freeBytes = g_freeBytes ? g_freeBytes(fs) : quint64(fs.f_bavail) * quint64(fs.f_frsize);
    if (freeBytes < MinFreeBytes)
        throw xlib::IoError(QStringLiteral("Kun %1 KiB ledigt til \"%2\" (der skal være %3 KiB)")
                                .arg(freeBytes / 1024)
                                .arg(QDir::toNativeSeparators(name))
                                .arg(MinFreeBytes / 1024));
}

} // namespace

QString logFileName(const QString &folder, TDateTime when, const QString &extension)
{
    // Asked for several times a request, and the same all day: the names are kept. A
    // movement asks for both day files in turn, so one kept name would be made anew each time.
    const TDateTime date = effectiveDate(when);
    const QDate day = xlib::dateOf(date);
    struct Kept {
        QDate day;
        QString folder, extension, name;
    };
    thread_local std::array<Kept, 4> kept;
    thread_local std::size_t next = 0;
    if (day.isValid())
        for (const Kept &k : kept)
            if (day == k.day && extension == k.extension && folder == k.folder)
                return k.name;
    Kept &k = kept[next];
    next = (next + 1) % kept.size();
    k.name = folderPart(folder) + xlib::xfDateText(date) + extension;
    k.day = day;
    k.folder = folder;
    k.extension = extension;
    return k.name;
}

namespace {

// A record that could not be stored is an error line of its own, whatever the caller then
// shows: the trace must say which record was lost.
void traceLost(const char *kind, const QString &request, const QString &text)
{
    try {
        xlib::xfTraceError(QLatin1String(kind) + QStringLiteral(" record not written (") + request
                           + QStringLiteral("): ") + text);
    } catch (...) {
        // The trace's own disk log may sit on the same full disk; the caller still gets
        // the record's failure.
    }
}

// Which request a record answers, for the error lines about it.
QString requestText(double animal, qint32 herd)
{
    return QStringLiteral("animal %1, herd %2").arg(QString::number(animal, 'f', 0)).arg(herd);
}

void writeOrTrace(Writer &w, TDateTime when, const QString &headerLine, const QByteArray &record,
                  const QString &request, Flush flush)
{
    try {
        writeRecord(w, when, headerLine, record, request, flush);
    } catch (const xlib::IoError &e) {
        traceLost(w.kind, request, e.text());
        throw;
    }
}

// Flushes the writer's waiting records; every lost record is a trace line. The failure text,
// empty when none was lost.
QString syncAndTrace(Writer &w)
{
    keepLost(w);
    const QStringList lost = std::exchange(w.lost, {});
    const QString text = std::exchange(w.lostText, QString());
    for (const QString &request : lost)
        traceLost(w.kind, request, text);
    return text;
}

} // namespace

void WriteVLog(const reg::ValideringsResultat &result, bool logFromToClient, Flush flush)
{
    const QString record = BuildVRecord(result, RecordMode::Values, logFromToClient);
    writeOrTrace(vWriter(), result.TestDato, VCaptionLine(), xlib::toCp1252(record),
                 requestText(result.Mvodyrnr, result.BesNr), flush);
}

void WriteVOLog(const reg::ValOmsResultat &result, bool logFromToClient, Flush flush)
{
    const QString record = BuildVORecord(result, logFromToClient);
    writeOrTrace(voWriter(), result.TestDato, VOHeaderLine(), xlib::toCp1252(record),
                 requestText(result.Mvodyrnr, result.BesNr), flush);
}

void WriteVLogRecord(const reg::ValideringsResultat &result, const QByteArray &record, Flush flush)
{
    writeOrTrace(vWriter(), result.TestDato, VCaptionLine(), record,
                 requestText(result.Mvodyrnr, result.BesNr), flush);
}

void WriteVOLogRecord(const reg::ValOmsResultat &result, const QByteArray &record, Flush flush)
{
    writeOrTrace(voWriter(), result.TestDato, VOHeaderLine(), record,
                 requestText(result.Mvodyrnr, result.BesNr), flush);
}

bool LogsAwaitSync()
{
    for (const Writer *w : {&vWriter(), &voWriter()})
        if (w->unsynced || !w->lost.isEmpty())
            return true;
    return false;
}

SyncResult SyncLogs()
{
    SyncResult result;
    result.vLost = syncAndTrace(vWriter());
    result.voLost = syncAndTrace(voWriter());
    return result;
}

void CheckLogsWritable()
{
    checkWritable(voWriter());
    checkWritable(vWriter());
}

void SetVLogFolder(const QString &folder) { vWriter().folder = folder; }
void SetVOLogFolder(const QString &folder) { voWriter().folder = folder; }
void SetVLogHeader(qint32 value) { vWriter().header = value; }
void SetVOLogHeader(qint32 value) { voWriter().header = value; }
QString VLogFolder() { return vWriter().folder; }
QString VOLogFolder() { return voWriter().folder; }
qint32 VLogHeader() { return vWriter().header; }
qint32 VOLogHeader() { return voWriter().header; }

namespace bench {
void setSyncEnabled(bool enabled) { g_sync = enabled; }
bool syncEnabled() { return g_sync; }
} // namespace bench

namespace testing {
void failSyncs(int count, int err)
{
    g_failSyncs = count;
    g_failSyncErr = err;
}
int syncCalls() { return g_syncCalls; }
void setSyncCall(int (*call)(int)) { g_syncCall = call ? call : ::fdatasync; }
void setFreeBytes(quint64 (*freeBytes)(const struct statvfs &)) { g_freeBytes = freeBytes; }
} // namespace testing

} // namespace translog
