// tnsnames.ora reader: no crash; the names come back sorted, unique, trimmed and free of the
// file's syntax, and the default domain only ever removes a ".domain" ending.
// The input is up to four files separated by NUL: tnsnames.ora, b.ora, c.ora (for ifile)
// and sqlnet.ora.
#include "FuzzCommon.h"
#include "oracle/NetServiceNames.h"

// The register folder is not read here; these keep the SQLite register out of the target.
namespace oracle::embedded {
QString registerFolder() { return QString(); }
QStringList registerAliases(const QString &) { return QStringList(); }
} // namespace oracle::embedded

namespace {

// A name with blanks before its domain keeps them once the domain is gone: only the names
// as written are trimmed.
void checkNames(const QStringList &names, bool trimmed)
{
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString &n = names.at(i);
        fuzz::check(!n.isEmpty() && (!trimmed || n == n.trimmed()));
        for (QChar c : {u'(', u')', u'=', u'#', u',', u'\n', u'\r'})
            fuzz::check(!n.contains(c));
        if (i > 0)
            fuzz::check(names.at(i - 1).compare(n, Qt::CaseInsensitive) < 0);
    }
}

bool containsName(const QStringList &names, const QString &name)
{
    return names.contains(name, Qt::CaseInsensitive);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // An ifile stays inside the scratch folder: no path may reach the rest of the system.
    if (bytes.contains('/'))
        return 0;
    static const QString folder = fuzz::scratchDir();
    const QList<QByteArray> parts = bytes.split('\0');
    const char *files[] = {"tnsnames.ora", "b.ora", "c.ora", "sqlnet.ora"};
    for (int i = 0; i < 4; ++i)
        fuzz::writeFile(folder + QLatin1Char('/') + QLatin1String(files[i]),
                        i < parts.size() ? parts.at(i) : QByteArray());
    const QString main = folder + QStringLiteral("/tnsnames.ora");

    const QString sqlnetDomain = oracle::readDefaultDomain(folder);
    fuzz::check(!sqlnetDomain.contains(QLatin1Char('#')) && !sqlnetDomain.contains(QLatin1Char('\n')));
    const QString domain = sqlnetDomain.isEmpty() ? QStringLiteral("dk") : sqlnetDomain;

    bool readable = false;
    const QStringList plain = oracle::readTnsNames(main, QString(), &readable);
    checkNames(plain, true);
    if (!bytes.toLower().contains("ifile"))
        fuzz::check(readable);

    const QStringList stripped = oracle::readTnsNames(main, domain);
    checkNames(stripped, false);
    const QString suffix = QLatin1Char('.') + domain;
    for (const QString &n : stripped)
        fuzz::check(containsName(plain, n) || containsName(plain, n + suffix));
    for (const QString &n : plain) {
        const bool hasSuffix = n.size() > suffix.size() && n.endsWith(suffix, Qt::CaseInsensitive);
        fuzz::check(containsName(stripped, hasSuffix ? n.left(n.size() - suffix.size()) : n));
    }
    return 0;
}
