/*
 * Works out the program's folder and file name, the per-user data folder and the temporary folder,
 * each returned with a trailing separator. mapBuiltinPath rewrites the two built-in Windows folder
 * prefixes onto those folders. makePrivateFolder creates a folder chain from the top down, with
 * restricted permissions.
 */
#include "xlib/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>

namespace xlib {

QString withSeparator(const QString &path)
{
    // Either separator counts, so a Windows-style path keeps its backslash; an empty path gives
    // "/".
    if (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))
        return path;
    return path + QLatin1Char('/');
}

namespace {

QString executablePath()
{
    // applicationFilePath needs the application object; without one the /proc/self/exe link is
    // resolved, which exists on Linux.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    // Before the application object exists (or in tools without one).
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

} // namespace

QString programDir()
{
    // An unset or empty variable falls through to the executable's own folder.
    const QString override = qEnvironmentVariable("TYRMO_PROGRAM_DIR");
    if (!override.isEmpty())
        return withSeparator(override);
    return withSeparator(QFileInfo(executablePath()).absolutePath());
}

QString programFileName()
{
    return QFileInfo(executablePath()).fileName();
}

QString builtinDataDir()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Used when Qt reports no writable generic data location.
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return withSeparator(base) + QStringLiteral("Duraravurere/Data/");
}

QString tempDir()
{
    return withSeparator(QDir::tempPath());
}

QString mapBuiltinPath(const QString &path)
{
    // Each entry pairs a lowercase Windows prefix with the function giving the local folder, which
    // already ends in '/'.
    struct Mapping { const char *windows; QString (*local)(); };
    static const Mapping mappings[] = {
        {"c:\\temp", &tempDir},
        {"c:\\duraravurere\\data", &builtinDataDir},
    };
    for (const Mapping &m : mappings) {
        const QString prefix = QString::fromLatin1(m.windows);
        if (!path.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        const QString rest = path.mid(prefix.size());
        // For example, "C:\Temp\a\b.txt" gives rest "\a\b.txt" and tail "a/b.txt", so the result
        // is tempDir() + "a/b.txt"; a bare "c:\temp" gives tempDir() alone.
        if (!rest.isEmpty() && rest.at(0) != QLatin1Char('\\') && rest.at(0) != QLatin1Char('/'))
            continue;   // "c:\TempFiles" is not "c:\Temp"
        QString tail = rest.mid(rest.isEmpty() ? 0 : 1);
        tail.replace(QLatin1Char('\\'), QLatin1Char('/'));
        return m.local() + tail;
    }
    return path;
}

bool makePrivateFolder(const QString &path)
{
    // cleanPath drops trailing separators and "." or ".." parts, so "a/b/" and "a/b" are handled
    // alike.
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (clean.isEmpty())
        return false;
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).path();
    // The recursion stops at the root, whose parent is itself, and at a relative top folder, whose
    // parent "." already exists.
    if (parent != clean && !makePrivateFolder(parent))
        return false;
    // EEXIST is accepted because another process may create the folder between the check and
    // mkdir; the final isDir check rejects a plain file of that name. The mode is still reduced by
    // the process umask.
    if (::mkdir(QFile::encodeName(clean).constData(), 0750) != 0 && errno != EEXIST)
        return false;
    return QFileInfo(clean).isDir();
}

} // namespace xlib
