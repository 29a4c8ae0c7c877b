#include "translog/LogWriter.h"

#include "translog/LogSync.h"
#include "xlib/Clock.h"
#include "xlib/Codec.h"
#include "xlib/Errors.h"
#include "xlib/Helpers.h"
#include "xlib/MsgBox.h"
#include "xlib/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

int openAppend(const QString &name)
{
    const QByteArray path = QFile::encodeName(name);
    int fd;
    do {
        fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Creates the file only if it is not there: an existing day's file is never truncated.
int createExclusive(const QString &name)
{
    const QByteArray path = QFile::encodeName(name);
    int fd;
    do {
        fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void writeAll(int fd, const QByteArray &bytes, const QString &name)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            raise(QStringLiteral("Cannot write file"), name, errno);
        }
        p += n;
        left -= n;
    }
}

// A newly created file's directory entry must survive a crash too.
void syncFolderOf(const QString &name)
{
    QString dir = QFileInfo(name).absolutePath();
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        raise(QStringLiteral("Cannot open folder"), dir, errno);
    Fd guard(fd);
    if (::fsync(fd) != 0)
        raise(QStringLiteral("Cannot flush folder"), dir, errno);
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

    QByteArray bytes;
    if (created && w.header == 1) {
        bytes += xlib::toCp1252(headerLine);
        bytes += "\r\n";
    }
    bytes += xlib::toCp1252(record);
    bytes += "\r\n";
    writeAll(file.get(), bytes, name);

    if (g_sync) {
        int rc;
        do {
            rc = ::fdatasync(file.get());
        } while (rc != 0 && errno == EINTR);
        if (rc != 0)
            raise(QStringLiteral("Cannot flush file"), name, errno);
    }
    if (::close(file.release()) != 0)
        raise(QStringLiteral("Cannot close file"), name, errno);
    if (created && g_sync)
        syncFolderOf(name);
}

} // namespace

QString logFileName(const QString &folder, TDateTime when, const QString &extension)
{
    return folderPart(folder) + xlib::xfDateText(effectiveDate(when)) + extension;
}

void WriteVLog(const reg::ValideringsResultat &result, bool logFromToClient)
{
    const QString record = BuildVRecord(result, RecordMode::Values, logFromToClient);
    writeRecord(vWriter(), result.TestDato, VCaptionLine(), record);
}

void WriteVOLog(const reg::ValOmsResultat &result, bool logFromToClient)
{
    const QString record = BuildVORecord(result, logFromToClient);
    writeRecord(voWriter(), result.TestDato, VOHeaderLine(), record);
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
