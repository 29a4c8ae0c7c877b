/*
 * Loads the Oracle client shared library at run time and fills its function table through dlsym.
 * find looks in an explicit path, then the folders of LD_LIBRARY_PATH and $ORACLE_HOME/lib, then
 * the dynamic loader's own search, and hands the first file it finds to open. shared keeps one
 * process-wide result behind a mutex, so every logon uses the same loaded library. A failure at
 * any stage is a ClientError that names the path or the places searched.
 */
#include "oracle/oci/OciLibrary.h"

#include "oracle/Errors.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>

#include <dlfcn.h>

namespace oracle::oci {

namespace {

const char *const kBaseName = "libclntsh.so";
// Some client installations carry only the versioned name.
const char *const kVersionedNames[] = {"libclntsh.so.23.1", "libclntsh.so.21.1", "libclntsh.so.19.1",
                                       "libclntsh.so.18.1", "libclntsh.so.12.1", "libclntsh.so.11.1"};

QString dlError()
{
    // dlerror returns null when nothing was recorded since its last call, hence the fallback text.
    const char *e = dlerror();
    return e ? QString::fromLocal8Bit(e) : QStringLiteral("unknown error");
}

void *tryOpen(const QString &file)
{
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here and not in
    // mid-call; RTLD_LOCAL keeps the client's symbols out of the global namespace.
    return dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
}

} // namespace

Library::~Library()
{
    if (m_handle)
        dlclose(m_handle);
}

std::shared_ptr<Library> Library::open(const QString &path)
{
    // Clears any earlier message so the one reported belongs to this dlopen.
    dlerror();
    void *handle = tryOpen(path);
    if (!handle)
        throw ClientError(QStringLiteral("Oracle client library %1 cannot be loaded: %2")
                              .arg(path, dlError()));
    // The constructor is private, so make_shared cannot reach it; new is used from inside the
    // class.
    std::shared_ptr<Library> lib(new Library);
    lib->m_handle = handle;
    lib->m_path = path;
    QStringList missing;
// Expands once per entry of TYRMO_OCI_FUNCTIONS, casting each symbol to its signature and
// collecting every name not found, so the error lists all of them at once.
#define TYRMO_OCI_RESOLVE(ret, name, args)                                                    \
    lib->m_api.name = reinterpret_cast<ret(*) args>(dlsym(handle, #name));                    \
    if (!lib->m_api.name)                                                                      \
        missing << QStringLiteral(#name);
    TYRMO_OCI_FUNCTIONS(TYRMO_OCI_RESOLVE)
#undef TYRMO_OCI_RESOLVE
    if (!missing.isEmpty()) {
        // All or nothing: a half-resolved table would fail in the middle of a call.
        throw ClientError(QStringLiteral("Oracle client library %1 cannot be used: it lacks %2 "
                                         "(release 11.2 or later is needed)")
                              .arg(path, missing.join(QStringLiteral(", "))));
    }
    return lib;
}

std::shared_ptr<Library> Library::find()
{
    const QString explicitPath = qEnvironmentVariable("TYRMO_OCI_LIB");
    if (!explicitPath.isEmpty()) {
        // Named on purpose: no silent fall-back to some other client.
        if (!QFileInfo(explicitPath).isFile())
            throw ClientError(QStringLiteral("Oracle client library not found: TYRMO_OCI_LIB names "
                                             "%1, which does not exist; set it to the full path of "
                                             "%2 of an installed Oracle client")
                                  .arg(explicitPath, QLatin1String(kBaseName)));
        return open(explicitPath);
    }

    QStringList folders;
    // LD_LIBRARY_PATH order is kept and empty entries are skipped; $ORACLE_HOME/lib is appended
    // last, so a library on LD_LIBRARY_PATH wins.
    for (const QString &dir : qEnvironmentVariable("LD_LIBRARY_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << dir;
    const QString home = qEnvironmentVariable("ORACLE_HOME");
    if (!home.isEmpty())
        folders << QDir(home).filePath(QStringLiteral("lib"));

    for (const QString &dir : std::as_const(folders)) {
        // Within a folder the base name comes before the versioned names, and a folder's versioned
        // file still beats a later folder's base name.
        const QString file = QDir(dir).filePath(QLatin1String(kBaseName));
        if (QFileInfo(file).isFile())
            return open(file);
        for (const char *name : kVersionedNames) {
            const QString versioned = QDir(dir).filePath(QLatin1String(name));
            if (QFileInfo(versioned).isFile())
                return open(versioned);
        }
    }

    // The system's own search (ld.so.conf and its cache).
    dlerror();
    QStringList names{QLatin1String(kBaseName)};
    for (const char *name : kVersionedNames)
        names << QLatin1String(name);
    for (const QString &name : std::as_const(names)) {
        // The probe only tests whether the loader can resolve the name; open then loads it again
        // and keeps that handle, with the bare name as its path.
        if (void *h = tryOpen(name)) {
            dlclose(h);
            return open(name);
        }
    }

    // Only reached when every search failed; TYRMO_OCI_LIB is reported as not set because a set
    // one returns or throws above.
    QStringList searched;
    searched << QStringLiteral("TYRMO_OCI_LIB (not set)");
    searched << (qEnvironmentVariableIsEmpty("LD_LIBRARY_PATH")
                     ? QStringLiteral("LD_LIBRARY_PATH (not set)")
                     : QStringLiteral("LD_LIBRARY_PATH (%1)").arg(qEnvironmentVariable("LD_LIBRARY_PATH")));
    searched << (home.isEmpty() ? QStringLiteral("$ORACLE_HOME/lib (ORACLE_HOME not set)")
                                : QStringLiteral("%1/lib").arg(home));
    searched << QStringLiteral("the system library paths");
    throw ClientError(QStringLiteral("Oracle client library %1 not found; searched %2. Install an "
                                     "Oracle client (11.2 or later) and set TYRMO_OCI_LIB to the "
                                     "full path of its %1, or add its folder to LD_LIBRARY_PATH")
                          .arg(QLatin1String(kBaseName), searched.join(QStringLiteral(", "))));
}

std::shared_ptr<Library> Library::shared()
{
    // Function-local statics are initialised once even across threads; the mutex makes concurrent
    // first logons wait for one search instead of each running find.
    static QMutex mutex;
    // Never closed: a client library unloaded during the exit handlers may still have
    // threads of its own running.
    static auto *lib = new std::shared_ptr<Library>();
    QMutexLocker lock(&mutex);
    // A failing find throws before the assignment, so the pointer stays empty and the next call
    // searches again.
    if (!*lib)
        *lib = find();
    return *lib;
}

} // namespace oracle::oci
