/*
 * Notes movements as taken back in a side file beside each day file (<day file>.taken-back, one
 * "receipt;animal;herd" line each) and reads those lines back as a set. TakenBackLines holds the
 * entries still to be written as (day file, entry) pairs. add and setPendingFiles put them in
 * m_entries, and savePending copies that list to the first usable pending file so it outlives a
 * kill. retryWaiting writes each entry with writeSide, drops those written and saves the list
 * again. writeSide skips an entry already present, so writing one twice after a kill adds no
 * second line.
 */
#include "translog/TakenBack.h"

#include "xlib/Errors.h"
#include "xlib/Trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace translog {

namespace {

QString systemText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString native(const QString &name)
{
    return QDir::toNativeSeparators(name);
}

int openFile(const QByteArray &path, int flags, mode_t mode = 0640)
{
    int fd;
    do {
        fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A pending file's bytes, when it is this user's own and nobody else may write it: one in a
// shared temp folder could otherwise have been planted to mark real movements as taken back.
// Empty when there is none; `refusal` says why one found is not read.
QByteArray readPendingFile(const QString &name, QString &refusal)
{
    // O_NOFOLLOW makes the open fail when the name is a symbolic link, so the owner check below is
    // made on the file itself.
    const int fd = openFile(QFile::encodeName(name), O_RDONLY | O_NOFOLLOW);
    if (fd < 0) {
        // A missing file is the normal case and leaves refusal empty; any other open error is
        // reported.
        if (errno != ENOENT)
            refusal = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    QByteArray bytes;
    struct stat st {};
    // The checks run on the open descriptor, so the file checked is the one read. Mode bits 022
    // are the group and other write bits.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
        refusal = QStringLiteral("not a file of this user that only this user may write");
    } else {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                bytes.append(buffer, n);
    }
    ::close(fd);
    return bytes;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    ssize_t n;
    do {
        n = ::write(fd, bytes.constData(), size_t(bytes.size()));
    } while (n < 0 && errno == EINTR);
    // Only one write() is made: a short write counts as a failure with errno set to ENOSPC (10
    // bytes asked, 6 written), so callers report it like a full disk.
    if (n >= 0 && n != bytes.size())
        errno = ENOSPC;
    return n == bytes.size();
}

// A file's new directory entry must survive a crash too.
int syncFolderOf(const QString &name)
{
    const int fd = openFile(QFile::encodeName(QFileInfo(name).absolutePath()), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return errno;
    const int rc = ::fsync(fd) != 0 ? errno : 0;
    ::close(fd);
    return rc;
}

QList<QByteArray> linesOf(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    for (QByteArray line : bytes.split('\n')) {
        // trimmed() also drops the '\r' of CR LF line ends, and blank lines are skipped:
        // "a\r\n\r\nb" gives "a" and "b".
        line = line.trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

} // namespace

QString takenBackFileName(const QString &dayFile)
{
    return dayFile + QStringLiteral(".taken-back");
}

// Receipt 7, animal 12345 and herd 99 give "7;12345;99". The 'f', 0 format keeps a long animal
// number from turning into e notation.
QByteArray takenBackEntry(const TakenBackKey &key)
{
    // The animal as the record writes it: a whole number without exponent.
    return QByteArray::number(key.receipt) + ';' + QByteArray::number(key.animal, 'f', 0) + ';'
           + QByteArray::number(key.herd);
}

QSet<QString> readTakenBack(const QString &dayFile)
{
    QSet<QString> entries;
    QFile file(takenBackFileName(dayFile));
    // No side file means nothing was taken back that day. An unreadable one raises IoError rather
    // than returning a set that misses entries.
    if (!file.exists())
        return entries;
    if (!file.open(QIODevice::ReadOnly))
        throw xlib::IoError(QStringLiteral("Cannot open file \"") + native(file.fileName())
                            + QStringLiteral("\": ") + file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw xlib::IoError(QStringLiteral("Cannot read file \"") + native(file.fileName())
                            + QStringLiteral("\": ") + file.errorString());
    for (const QByteArray &line : linesOf(bytes))
        entries.insert(QString::fromLatin1(line));
    return entries;
}

void TakenBackLines::setPendingFiles(const QStringList &files)
{
    // The names are kept for savePending. m_entries is not cleared, so entries added earlier stay
    // waiting beside those read here.
    m_pendingFiles = files;
    QStringList found;
    for (const QString &name : files) {
        QString refusal;
        const QByteArray bytes = readPendingFile(name, refusal);
        // A refused file is traced and then treated as empty, so the other pending files are still
        // read.
        if (!refusal.isEmpty())
            xlib::xfTraceError(QStringLiteral("Pending taken-back lines in \"%1\" not read: %2").arg(native(name), refusal));
        bool any = false;
        for (const QByteArray &line : linesOf(bytes)) {
            const qsizetype tab = line.indexOf('\t');
            // Each line is the entry, a tab, then the day file. A line without a tab, or with an
            // empty entry (tab at 0), is skipped.
            if (tab <= 0)
                continue;
            const Entry e{QString::fromUtf8(line.mid(tab + 1)), line.left(tab)};
            if (!m_entries.contains(e))
                m_entries.append(e);
            any = true;
        }
        if (any)
            found.append(native(name));
    }
    if (found.isEmpty())
        return;
    xlib::xfTraceLine(QStringLiteral("Taken-back lines of an earlier run still to be noted beside their day files: ")
                      + QString::number(m_entries.size()) + QStringLiteral(" (from ") + found.join(QStringLiteral(", "))
                      + QLatin1Char(')'));
    // The merged list is saved at once, which also removes the other pending files; only then is
    // writing tried.
    savePending();
    retry();
}

void TakenBackLines::add(const QString &dayFile, const QByteArray &entry)
{
    const Entry e{dayFile, entry};
    if (!m_entries.contains(e))
        m_entries.append(e);
    // Saved before the write is tried, so an entry whose write is cut short by a kill is still in
    // a pending file on the next run.
    savePending();
    retry();
}

void TakenBackLines::retryWaiting()
{
    if (m_retrying)
        return;
    m_retrying = true;
    QList<Entry> left;
    QStringList written;
    QString failure;
    for (const Entry &e : std::as_const(m_entries)) {
        QString why;
        if (writeSide(e, why)) {
            written.append(QStringLiteral("Taken-back line (receipt;animal;herd %1) of %2 noted in %3")
                               .arg(QString::fromLatin1(e.entry), native(e.dayFile),
                                    native(takenBackFileName(e.dayFile))));
        } else {
            left.append(e);
            if (failure.isEmpty())
                failure = why;
        }
    }
    const bool changed = left.size() != m_entries.size();
    m_entries = left;
    // The pending file is rewritten only when an entry was written; when all writes failed it
    // already holds the same list.
    if (changed)
        savePending();
    m_retrying = false;
    // Traced last: a trace line runs the event loop, which may add or retry.
    for (const QString &line : std::as_const(written))
        xlib::xfTraceLine(line);
}

bool TakenBackLines::writeSide(const Entry &e, QString &failure) const
{
    const QString side = takenBackFileName(e.dayFile);
    // A nonzero result of refused() is used as an error number for the failure text, and the entry
    // stays waiting.
    if (const int err = refused(side)) {
        failure = systemText(err);
        return false;
    }
    const QByteArray path = QFile::encodeName(side);
    struct stat st {};
    const bool existed = ::stat(path.constData(), &st) == 0;
    const int fd = openFile(path, O_RDWR | O_APPEND | O_CREAT);
    if (fd < 0) {
        failure = systemText(errno);
        return false;
    }
    const auto fail = [&](int err) {
        failure = systemText(err);
        ::close(fd);
        return false;
    };
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    QByteArray content(qsizetype(st.st_size), Qt::Uninitialized);
    if (st.st_size > 0 && ::pread(fd, content.data(), size_t(content.size()), 0) != content.size())
        return fail(errno ? errno : EIO);
    if (linesOf(content).contains(e.entry)) {
        ::close(fd);
        return true;        // written before a kill that kept it pending
    }
    // A line cut off by an earlier failure is closed first, so the entry stands on its own.
    QByteArray bytes;
    // Content "1;2;3\r\n4;5" gets "\r\n" first, so the new entry does not join the cut "4;5".
    if (!content.isEmpty() && !content.endsWith('\n'))
        bytes += "\r\n";
    bytes += e.entry;
    bytes += "\r\n";
    if (!writeAll(fd, bytes))
        return fail(errno);
    int rc;
    do {
        // m_disk.syncData, when set, is used instead of fdatasync. Either one is retried on EINTR,
        // and the entry counts as written only once this succeeds.
        rc = m_disk.syncData ? m_disk.syncData(fd) : ::fdatasync(fd);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return fail(errno);
    ::close(fd);
    if (!existed) {
        // If this folder sync fails the entry stays waiting. The next pass finds its line already
        // in the file and counts it as written without syncing the folder again.
        if (const int err = syncFolderOf(side)) {
            failure = systemText(err);
            return false;
        }
    }
    return true;
}

// The waiting entries go to the first pending file that takes them (written beside it and
// renamed over it, so a kill leaves the old list or the new one); the other pending files
// are removed, so none keeps an entry already written. Nothing waiting: none is left.
void TakenBackLines::savePending()
{
    QByteArray bytes;
    for (const Entry &e : std::as_const(m_entries))
        bytes += e.entry + '\t' + e.dayFile.toUtf8() + '\n';
    bool saved = m_entries.isEmpty();
    QString failure;
    for (const QString &name : std::as_const(m_pendingFiles)) {
        const QByteArray path = QFile::encodeName(name);
        if (!saved) {
            if (const int err = refused(name)) {
                failure = systemText(err);
                continue;
            }
            const QByteArray temp = path + ".new";
            ::unlink(temp.constData());
            const int fd = openFile(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
            bool ok = fd >= 0 && writeAll(fd, bytes) && ::fdatasync(fd) == 0;
            const int err = errno;
            if (fd >= 0)
                ::close(fd);
            ok = ok && ::rename(temp.constData(), path.constData()) == 0 && syncFolderOf(name) == 0;
            // Once one pending file holds the list, each later one is removed. A file that fails
            // is skipped and the next one is tried.
            if (ok) {
                saved = true;
                continue;
            }
            failure = systemText(err ? err : errno);
            ::unlink(temp.constData());
            continue;
        }
        if (!refused(name))
            ::unlink(path.constData());
    }
    if (!saved)
        xlib::xfTraceError(QStringLiteral("Taken-back lines waiting to be noted (%1) are kept in memory only: no "
                                          "pending file could be written (%2)")
                               .arg(m_entries.size())
                               .arg(failure.isEmpty() ? QStringLiteral("none is set") : failure));
}

} // namespace translog
