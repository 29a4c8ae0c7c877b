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
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace translog {

namespace {

bool g_sync = true;

struct Writer {
    QString folder;
    qint32 header = 0;
    QString extension;
};

Writer &vWriter()
{
    static Writer w{QString(), 0, QStringLiteral(".txt")};
    return w;
}

Writer &voWriter()
{
    static Writer w{QString(), 0, QStringLiteral(".vot")};
    return w;
}

QString systemText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

[[noreturn]] void raise(const QString &what, const QString &fileName, int err)
{
    throw xlib::IoError(what + QStringLiteral(" \"") + QDir::toNativeSeparators(fileName)
                        + QStringLiteral("\": ") + systemText(err));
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

int syncData(int fd)
{
    int rc;
    do {
        rc = ::fdatasync(fd);
    } while (rc != 0 && errno == EINTR);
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

// A file that does not end in CR LF holds the start of a record whose write was cut off
// (a crash, a full disk before this writer truncated). That tail is appended to
// name + ".torn" and cut from the day's file, so the next record starts a line of its own.
void moveTornTail(int fd, const QString &name)
{
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size <= 0)
        return;
    char last[2] = {0, 0};
    const off_t from = size >= 2 ? size - 2 : 0;
    if (::pread(fd, last, size_t(size - from), from) != size - from)
        raise(QStringLiteral("Cannot read file"), name, errno);
    if (size >= 2 && last[0] == '\r' && last[1] == '\n')
        return;
    // The end of the last whole line: read backwards until a CR LF is met.
    off_t keep = 0;
    QByteArray acc;
    for (off_t end = size; end > 0;) {
        const off_t begin = end > 4096 ? end - 4096 : 0;
        QByteArray block(qsizetype(end - begin), Qt::Uninitialized);
        if (::pread(fd, block.data(), size_t(block.size()), begin) != block.size())
            raise(QStringLiteral("Cannot read file"), name, errno);
        acc.prepend(block);
        const qsizetype at = acc.lastIndexOf("\r\n");
        if (at >= 0) {
            keep = begin + at + 2;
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

// The record is built by the caller before this runs: building paints the data trace at
// once, and no other request may write between this writer's open and close (a header
// could otherwise land below another request's record).
void writeRecord(Writer &w, TDateTime when, const QString &headerLine, const QString &record)
{
    const TDateTime date = effectiveDate(when);
    QString name = logFileName(w.folder, date, w.extension);

    int fd = openAppend(name);
    int err = errno;
    bool created = false;
    if (fd < 0) {
        if (!folderExists(w.folder)) {
            // Switch before the box: it runs the event loop, and a record this writer
            // writes meanwhile must go to the program's folder without a second message.
            const QString missing = w.folder;
            const QString fallback = xlib::programDir();
            w.folder = fallback;
            xlib::xfMsgError(QStringLiteral("Biblioteket ") + missing + QStringLiteral(" findes ikke."));
            name = logFileName(fallback, date, w.extension);
            fd = openAppend(name);
            err = errno;
        }
        if (fd < 0) {
            // Only a missing file may be created; one that exists but cannot be opened
            // (locked, no permission) is left as it is and the failure reported.
            if (err != ENOENT)
                raise(QStringLiteral("Cannot open file"), name, err);
            fd = createExclusive(name);
            if (fd >= 0) {
                created = true;
            } else if (errno == EEXIST) {
                fd = openAppend(name);
            }
            if (fd < 0)
                raise(QStringLiteral("Cannot create file"), name, errno);
        }
    }
    Fd file(fd);
    if (!created)
        moveTornTail(file.get(), name);

    QByteArray bytes;
    if (created && w.header == 1) {
        bytes += xlib::toCp1252(headerLine);
        bytes += "\r\n";
    }
    bytes += xlib::toCp1252(record);
    bytes += "\r\n";

    // One write of the whole line; anything less is undone, so the file never holds part
    // of a record and the next record starts on a line of its own.
    const off_t before = created ? 0 : ::lseek(file.get(), 0, SEEK_END);
    const auto undo = [&](const QString &what, int error) {
        if (created)
            ::unlink(QFile::encodeName(name).constData());
        else if (::ftruncate(file.get(), before) != 0)
            xlib::xfTraceError(QStringLiteral("Cannot cut the unfinished record from \"%1\": %2")
                                   .arg(QDir::toNativeSeparators(name), systemText(errno)));
        raise(what, name, error);
    };
    errno = 0;
    const ssize_t n = writeOnce(file.get(), bytes);
    if (n != bytes.size())
        undo(QStringLiteral("Cannot write file"), n < 0 && errno ? errno : ENOSPC);
    if (g_sync) {
        if (syncData(file.get()) != 0)
            undo(QStringLiteral("Cannot flush file"), errno);
        if (created) {
            if (const int e = syncFolderOf(name))
                undo(QStringLiteral("Cannot flush the folder of file"), e);
        }
    }
    if (::close(file.release()) != 0) {
        const int e = errno;
        if (created)
            ::unlink(QFile::encodeName(name).constData());
        else
            [[maybe_unused]] int rc = ::truncate(QFile::encodeName(name).constData(), before);
        raise(QStringLiteral("Cannot close file"), name, e);
    }
}

// Appending to the writer's file of today is possible: the file (or, for a new file, its
// folder) is writable, and its folder has MinFreeBytes free.
void checkWritable(const Writer &w)
{
    const QString folder = effectiveFolder(w);
    const QString name = logFileName(folder, 0, w.extension);
    const QFileInfo info(name);
    if (info.exists()) {
        const int fd = openAppend(name);
        if (fd < 0)
            raise(QStringLiteral("Cannot open file"), name, errno);
        ::close(fd);
    } else {
        const QString dir = info.absolutePath();
        if (::access(QFile::encodeName(dir).constData(), W_OK | X_OK) != 0)
            raise(QStringLiteral("Cannot create a file in folder"), dir, errno);
    }
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(info.absolutePath()).constData(), &fs) != 0)
        raise(QStringLiteral("Cannot read the free space of folder"), info.absolutePath(), errno);
    const quint64 freeBytes = quint64(fs.f_bavail) * quint64(fs.f_frsize);
    if (freeBytes < MinFreeBytes)
        throw xlib::IoError(QStringLiteral("Kun %1 KiB ledigt til \"%2\" (der skal være %3 KiB)")
                                .arg(freeBytes / 1024)
                                .arg(QDir::toNativeSeparators(name))
                                .arg(MinFreeBytes / 1024));
}

} // namespace

QString logFileName(const QString &folder, TDateTime when, const QString &extension)
{
    return folderPart(folder) + xlib::xfDateText(effectiveDate(when)) + extension;
}

namespace {

// A record that could not be stored is an error line of its own, whatever the caller then
// shows: the trace must say which record was lost.
void writeOrTrace(Writer &w, TDateTime when, const QString &headerLine, const QString &record,
                  const QString &kind)
{
    try {
        writeRecord(w, when, headerLine, record);
    } catch (const xlib::IoError &e) {
        try {
            xlib::xfTraceError(kind + QStringLiteral(" record not written: ") + e.text());
        } catch (...) {
            // The trace's own disk log may sit on the same full disk; the caller still
            // gets the record's failure.
        }
        throw;
    }
}

} // namespace

void WriteVLog(const reg::ValideringsResultat &result, bool logFromToClient)
{
    const QString record = BuildVRecord(result, RecordMode::Values, logFromToClient);
    writeOrTrace(vWriter(), result.TestDato, VCaptionLine(), record, QStringLiteral("V"));
}

void WriteVOLog(const reg::ValOmsResultat &result, bool logFromToClient)
{
    const QString record = BuildVORecord(result, logFromToClient);
    writeOrTrace(voWriter(), result.TestDato, VOHeaderLine(), record, QStringLiteral("VO"));
}

void WriteVLogRecord(const reg::ValideringsResultat &result, const QString &record)
{
    writeOrTrace(vWriter(), result.TestDato, VCaptionLine(), record, QStringLiteral("V"));
}

void WriteVOLogRecord(const reg::ValOmsResultat &result, const QString &record)
{
    writeOrTrace(voWriter(), result.TestDato, VOHeaderLine(), record, QStringLiteral("VO"));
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

} // namespace translog
