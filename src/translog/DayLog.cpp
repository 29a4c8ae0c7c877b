#include "translog/DayLog.h"

#include "translog/TakenBack.h"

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
#include <QHash>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace translog {

namespace {

QString systemText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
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

} // namespace

QString logFileName(const QString &folder, TDateTime when, const QString &extension)
{
    return folderPart(folder) + xlib::xfDateText(effectiveDate(when)) + extension;
}

DayLog::DayLog(const char *kind, const QString &extension, const QString &headerLine, const LogDisk &disk)
    : m_kind(kind), m_extension(extension), m_headerLine(headerLine), m_disk(disk)
{
}

DayLog::~DayLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString DayLog::fileName(TDateTime when) const
{
    return nameIn(m_folder, when);
}

QString DayLog::nameIn(const QString &folder, TDateTime when) const
{
    const TDateTime date = effectiveDate(when);
    const QDate day = xlib::dateOf(date);
    if (!day.isValid() || day != m_namedDay || folder != m_namedFolder) {
        m_name = logFileName(folder, date, m_extension);
        m_namedDay = day;
        m_namedFolder = folder;
    }
    return m_name;
}

int DayLog::syncData(int fd)
{
    int rc;
    do {
        rc = m_disk.syncData ? m_disk.syncData(fd) : ::fdatasync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// A file whose last byte is no line end holds the start of a record whose write was cut off
// (a crash, a full disk before this log truncated). Only the bytes after the last line end
// (LF, so a file whose line ends were changed to LF alone is whole) are appended to
// name + ".torn" and cut from the day's file, so the next record starts a line of its own.
void DayLog::moveTornTail(int fd, const QString &name)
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

void DayLog::forgetFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_openName.clear();
    m_openPath.clear();
    m_end = -1;
}

// Flushes the records that wait for it. When the flush fails they are cut from the file (a
// file they created is removed) and the file is opened again for the next record (a
// descriptor whose flush failed is not trusted again). Returns the failure, empty when none.
QString DayLog::syncWaiting(QList<Deferred> *lost)
{
    if (lost)
        *lost = m_waiting;
    m_waiting.clear();
    m_stayedIn.clear();
    if (!m_unsynced)
        return QString();
    m_unsynced = false;
    const std::shared_ptr<PendingFlush::State> flush = std::exchange(m_flush, nullptr);
    QString what = QStringLiteral("Cannot flush file");
    int err = syncData(m_fd) != 0 ? errno : 0;
    if (err == 0 && m_createdUnsynced) {
        what = QStringLiteral("Cannot flush the folder of file");
        err = syncFolderOf(m_openName);
    }
    if (flush) {
        flush->done = true;
        flush->lost = err != 0;
    }
    if (err == 0)
        return QString();
    // A file system turned read-only refuses the cut too: the records' lines then stay, and
    // sync() says so for each.
    const int cutErr = m_createdUnsynced ? removeOpenFile() : cutBack(m_syncFrom);
    if (cutErr != 0) {
        xlib::xfTraceError(QStringLiteral("Cannot cut the unflushed records from \"%1\": %2")
                               .arg(QDir::toNativeSeparators(m_openName), systemText(cutErr)));
        m_stayedIn = m_openName;
        if (lost)
            for (Deferred &record : *lost)
                record.staysIn = m_openName;
    }
    const QString text = failureText(what, m_openName, err);
    forgetFile();
    return text;
}

// 0, or the errno of a failed cut.
int DayLog::cutBack(off_t length)
{
    if (m_disk.refuse)
        if (const int err = m_disk.refuse(m_openName))
            return err;
    return ::ftruncate(m_fd, length) != 0 ? errno : 0;
}

int DayLog::removeOpenFile()
{
    if (m_disk.refuse)
        if (const int err = m_disk.refuse(m_openName))
            return err;
    return ::unlink(m_openPath.constData()) != 0 && errno != ENOENT ? errno : 0;
}

// Flushes the waiting records, keeping a failure for sync() to report.
void DayLog::keepLost()
{
    QList<Deferred> lost;
    const QString failure = syncWaiting(&lost);
    if (failure.isEmpty() || lost.isEmpty())
        return;
    m_lost += lost;
    if (m_lostText.isEmpty())
        m_lostText = failure;
}

// Makes fd the log's open file. One whose records still wait for a flush is flushed first;
// a failure there is kept for sync().
void DayLog::adoptFile(int fd, const QString &name)
{
    if (m_fd >= 0) {
        keepLost();
        forgetFile();
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        raise(QStringLiteral("Cannot read file"), name, e);
    }
    m_fd = fd;
    m_openName = name;
    m_openPath = QFile::encodeName(name);
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    m_end = -1;
}

// The log's file for a record of this date, opened or created when it is not the open one.
// True when the file was created now. `size` gets the open file's size when the check that
// it is still the named file read it (-1 otherwise).
bool DayLog::useFile(TDateTime date, off_t &size)
{
    size = -1;
    QString name = nameIn(m_folder, date);
    if (m_fd >= 0 && name == m_openName) {
        struct stat st {};
        if (::stat(m_openPath.constData(), &st) == 0 && st.st_dev == m_dev
            && st.st_ino == m_ino) {
            size = st.st_size;
            return false;
        }
    }
    int fd = openAppend(name);
    int err = errno;
    if (fd < 0 && !folderExists(m_folder)) {
        // Switch before the box: it runs the event loop, and a record this log writes
        // meanwhile must go to the program's folder without a second message.
        const QString missing = m_folder;
        const QString fallback = xlib::programDir();
        m_folder = fallback;
        xlib::xfMsgError(QStringLiteral("Biblioteket ") + missing + QStringLiteral(" findes ikke."));
        name = nameIn(fallback, date);
        if (m_fd >= 0 && name == m_openName)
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
    adoptFile(fd, name);
    return created;
}

// The record is built by the caller before this runs: building paints the data trace at
// once, and no other request may write between this log's open and its write (a header
// could otherwise land below another request's record).
PendingFlush DayLog::writeRecord(TDateTime when, const QByteArray &record, const QString &request, Flush flush,
                                 OnLost &onLost, const TakenBackKey &takenBack)
{
    const TDateTime date = effectiveDate(when);
    bool created;
    off_t before = 0;
    for (;;) {
        off_t size = -1;
        created = useFile(date, size);
        if (created)
            break;
        const int fd = m_fd;
        // The end of the file, from the check just made when it read it.
        before = size >= 0 ? size : ::lseek(fd, 0, SEEK_END);
        if (before < 0)
            raise(QStringLiteral("Cannot read file"), m_openName, errno);
        if (before == m_end)
            break;
        // Opened now, or changed by someone else since this log's last record.
        moveTornTail(fd, m_openName);
        // The torn-record line runs the event loop; a record written meanwhile may have
        // moved the end or even switched the file.
        if (m_fd != fd)
            continue;
        before = ::lseek(fd, 0, SEEK_END);
        if (before < 0)
            raise(QStringLiteral("Cannot read file"), m_openName, errno);
        break;
    }
    const QString name = m_openName;

    QByteArray bytes;
    if (created && m_header == 1) {
        bytes += xlib::toCp1252(m_headerLine);
        bytes += "\r\n";
    }
    bytes += record;
    bytes += "\r\n";

    // One write of the whole line; anything less is undone, so the file never holds part
    // of a record and the next record starts on a line of its own.
    errno = 0;
    const ssize_t n = m_disk.write ? ssize_t(m_disk.write(m_fd, bytes.constData(), bytes.size())) : writeOnce(m_fd, bytes);
    if (n != bytes.size()) {
        // Nothing written (n <= 0) leaves nothing to cut; a part of the line is cut.
        const int e = n < 0 && errno ? errno : ENOSPC;
        if (created) {
            ::unlink(QFile::encodeName(name).constData());
            forgetFile();
        } else if (n > 0 && ::ftruncate(m_fd, before) != 0) {
            xlib::xfTraceError(QStringLiteral("Cannot cut the unfinished record (%1) from \"%2\": %3")
                                   .arg(request, QDir::toNativeSeparators(name), systemText(errno)));
            forgetFile();
        }
        raise(QStringLiteral("Cannot write file"), name, e);
    }
    m_end = before + n;
    if (!m_disk.sync)
        return PendingFlush();
    if (!m_unsynced) {
        m_unsynced = true;
        m_syncFrom = before;
        m_createdUnsynced = created;
    }
    if (flush == Flush::Deferred) {
        m_waiting.append({request, std::move(onLost), takenBack, QString()});
        if (!m_flush)
            m_flush = std::make_shared<PendingFlush::State>();
        return PendingFlush(m_flush);
    }
    QList<Deferred> lost;
    const QString failure = syncWaiting(&lost);
    if (failure.isEmpty())
        return PendingFlush();
    // Records of a deferred flush were cut with this one.
    if (!lost.isEmpty()) {
        m_lost += lost;
        if (m_lostText.isEmpty())
            m_lostText = failure;
    }
    if (onLost) {
        // Its loss is dealt with here, as a deferred record's is by sync().
        settleLost({request, std::move(onLost), takenBack, m_stayedIn}, failure);
        throw RecordUndone(failure);
    }
    throw xlib::IoError(failure);
}

// A record that could not be stored is an error line of its own, whatever the caller then
// shows: the trace must say which record was lost.
void DayLog::traceLost(const QString &request, const QString &text) const
{
    try {
        xlib::xfTraceError(QLatin1String(m_kind) + QStringLiteral(" record not written (") + request
                           + QStringLiteral("): ") + text);
    } catch (...) {
        // The trace's own disk log may sit on the same full disk; the caller still gets
        // the record's failure.
    }
}

PendingFlush DayLog::write(TDateTime when, const QByteArray &record, const QString &request, Flush flush,
                           OnLost onLost, const TakenBackKey &takenBack)
{
    try {
        return writeRecord(when, record, request, flush, onLost, takenBack);
    } catch (const RecordUndone &) {
        throw;      // its error line is written
    } catch (const xlib::IoError &e) {
        traceLost(request, e.text());
        throw;
    }
}

QString DayLog::sync()
{
    keepLost();
    // Taken out first: a nested loop below may run another sync().
    const QList<Deferred> lost = std::exchange(m_lost, {});
    const QString text = std::exchange(m_lostText, QString());
    for (const Deferred &record : lost)
        settleLost(record, text);
    return text;
}

// A lost record's error line and its undo. A record cut from the file gets its line first; one
// whose line stays gets it after the undo, so that it can say what the line now stands for.
void DayLog::settleLost(const Deferred &record, const QString &text)
{
    if (record.staysIn.isEmpty())
        traceLost(record.request, text);
    bool takenBack = false;
    if (record.onLost) {
        try {
            takenBack = record.onLost(!record.staysIn.isEmpty());
        } catch (...) {
            // Its own error line may fail on the same full disk; the other records' undo
            // still runs, and the caller still gets the failure.
        }
    }
    if (record.staysIn.isEmpty())
        return;
    // The line is in the file though no reply went out: what it stands for is said here, and
    // a movement taken back is noted beside the file for the day list.
    const QString where = QStringLiteral("; stays in ") + QDir::toNativeSeparators(record.staysIn);
    if (!record.onLost)
        traceLost(record.request, text + where + QStringLiteral(": its request was not answered"));
    else if (takenBack)
        traceLost(record.request, text + where + QStringLiteral(": movement taken back"));
    else
        traceLost(record.request, text + where + QStringLiteral(": the movement stands (taking it back failed)"));
    if (takenBack && m_takenBack && record.takenBack.receipt != 0) {
        try {
            m_takenBack->add(record.staysIn, takenBackEntry(record.takenBack));
        } catch (...) {
        }
    }
}

void DayLog::checkWritable(quint64 minFreeBytes)
{
    struct stat st {};
    struct statvfs fs {};
    int rc;
    // The open file still under today's name: appending to it works and its folder exists.
    QString name = nameIn(m_folder, 0);
    if (m_fd >= 0 && name == m_openName && ::stat(m_openPath.constData(), &st) == 0
        && st.st_dev == m_dev && st.st_ino == m_ino) {
        rc = ::fstatvfs(m_fd, &fs);
    } else {
        // Where the next record goes: the program's folder when this log's own is missing.
        name = nameIn(folderExists(m_folder) ? m_folder : xlib::programDir(), 0);
        const QFileInfo info(name);
        if (info.exists()) {
            const int fd = openAppend(name);
            if (fd < 0)
                raise(QStringLiteral("Cannot open file"), name, errno);
            // Kept when this log has no file open, so the next check is the quick one.
            if (m_fd < 0)
                adoptFile(fd, name);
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
    const quint64 freeBytes = m_disk.freeBytes ? m_disk.freeBytes(fs) : quint64(fs.f_bavail) * quint64(fs.f_frsize);
    if (freeBytes < minFreeBytes)
        throw xlib::IoError(QStringLiteral("Kun %1 KiB ledigt til \"%2\" (der skal være %3 KiB)")
                                .arg(freeBytes / 1024)
                                .arg(QDir::toNativeSeparators(name))
                                .arg(minFreeBytes / 1024));
}

} // namespace translog
