/*
 * Collects the database aliases that the logon dialog offers. The first source is tnsnames.ora in
 * the TNS_ADMIN folder, or else in ORACLE_HOME/network/admin, with the sqlnet.ora default domain
 * stripped from each name. The second is every registered backend's aliases. parseFile scans the
 * tnsnames text with a two-state scanner and follows ifile entries into other files.
 * netServiceNames computes the merged list, and whether a readable source was found, only once,
 * and keeps both until resetNetServiceNames clears them.
 */
#include "oracle/NetServiceNames.h"

#include "oracle/BackendFactory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <optional>

namespace oracle {

namespace {

// nullopt means not yet computed, which is the state resetNetServiceNames returns to.
std::optional<QStringList> &cachedNames()
{
    static std::optional<QStringList> names;
    return names;
}

bool &cachedFound()
{
    static bool found = false;
    return found;
}

QString unquote(QString s)
{
    s = s.trimmed();
    // Quotes are removed only when the same quote ends the text: 'abc' gives abc, while 'abc" is
    // kept as it is. A lone quote stays because of the size check.
    if (s.size() >= 2 && (s.startsWith(QLatin1Char('"')) || s.startsWith(QLatin1Char('\'')))
        && s.endsWith(s.at(0)))
        s = s.mid(1, s.size() - 2);
    return s;
}

// Sorts case-insensitively and keeps the first spelling of each name.
QStringList sortedUnique(const QStringList &names)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &n : names) {
        // The upper-case key makes "Orcl" and "ORCL" one name, and the spelling met first is the
        // one kept.
        const QString key = n.toUpper();
        if (!seen.contains(key)) {
            seen.insert(key);
            out << n;
        }
    }
    std::sort(out.begin(), out.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        // Names equal apart from case fall back to exact order, so the result does not depend on
        // input order.
        return c != 0 ? c < 0 : a < b;
    });
    return out;
}

QString stripDomain(const QString &name, const QString &domain)
{
    if (domain.isEmpty())
        return name;
    const QString suffix = QLatin1Char('.') + domain;
    // A name longer than the suffix loses it: with domain "world", "ORCL.WORLD" becomes "ORCL". A
    // name that is only ".world" is kept.
    if (name.size() > suffix.size() && name.endsWith(suffix, Qt::CaseInsensitive))
        return name.left(name.size() - suffix.size());
    return name;
}

void parseFile(const QString &file, const QString &domain, QSet<QString> &visited,
               QStringList &names, bool &readable)
{
    const QFileInfo info(file);
    const QString key = info.canonicalFilePath();
    // canonicalFilePath is empty for a missing file, so a missing file is skipped without being
    // marked unreadable. Two spellings of one path are read only once.
    if (key.isEmpty() || visited.contains(key))
        return;                                 // missing, or already read (an ifile cycle)
    visited.insert(key);
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        // Only ever set to false here, so one unreadable file anywhere in the ifile chain marks
        // the whole result unreadable.
        readable = false;
        return;
    }
    // Latin-1 decoding accepts every byte, so no file content fails to decode.
    const QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'));

    // Name gathers text up to '='. Value then skips the descriptor by counting parentheses: in
    // "ORCL = (DESCRIPTION=(ADDRESS=...))" the depth goes 1, 2, 1, 0, and the scan returns to
    // Name.
    enum { Name, Value } state = Name;
    int depth = 0;
    bool valueHadParen = false;
    bool valueHadText = false;
    QString buffer;
    for (const QString &raw : lines) {
        QString line = QString(raw).remove(QLatin1Char('\r'));
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);        // a comment runs to the end of its line
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line.at(i);
            if (state == Name) {
                if (c == QLatin1Char('=')) {
                    const QString entry = buffer.trimmed();
                    buffer.clear();
                    if (entry.compare(QLatin1String("ifile"), Qt::CaseInsensitive) == 0) {
                        QString path = unquote(line.mid(i + 1));
                        if (QFileInfo(path).isRelative())
                            path = info.absoluteDir().filePath(path);
                        parseFile(path, domain, visited, names, readable);
                        break;                  // the rest of the line is the path
                    }
                    // One entry may name several aliases: "A, B = (...)" yields both A and B.
                    for (const QString &n : entry.split(QLatin1Char(','))) {
                        const QString name = n.trimmed();
                        if (!name.isEmpty())
                            names << stripDomain(name, domain);
                    }
                    state = Value;
                    valueHadParen = false;
                    valueHadText = false;
                    depth = 0;
                } else if (c == QLatin1Char('(') || c == QLatin1Char(')')) {
                    buffer.clear();             // stray parentheses end whatever came before
                } else {
                    buffer += c;
                }
            } else {
                if (c == QLatin1Char('(')) {
                    ++depth;
                    valueHadParen = true;
                } else if (c == QLatin1Char(')')) {
                    // A ')' before any '(' in a value is ignored instead of driving the depth
                    // below zero.
                    if (depth > 0 && --depth == 0) {
                        state = Name;
                        buffer.clear();
                    }
                } else if (!valueHadParen && !c.isSpace()) {
                    valueHadText = true;
                }
            }
        }
        // A name that runs onto the next line is joined with a blank, which the later trim removes
        // at the ends.
        if (state == Name)
            buffer += QLatin1Char(' ');
        else if (!valueHadParen && valueHadText)
            state = Name;                       // a bare value ends with its line
    }
}

} // namespace

QString tnsAdminFolder()
{
    // TNS_ADMIN wins over ORACLE_HOME. An empty result means there is no folder to read.
    const QString tnsAdmin = qEnvironmentVariable("TNS_ADMIN");
    if (!tnsAdmin.isEmpty())
        return tnsAdmin;
    const QString home = qEnvironmentVariable("ORACLE_HOME");
    if (!home.isEmpty())
        return QDir(home).filePath(QStringLiteral("network/admin"));
    return QString();
}

QString readDefaultDomain(const QString &folder)
{
    QFile f(QDir(folder).filePath(QStringLiteral("sqlnet.ora")));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        // Only whole-line comments are skipped here; a comment after the value is cut off below.
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // The first NAMES.DEFAULT_DOMAIN line decides the domain; later ones are never read.
        if (line.left(eq).trimmed().compare(QLatin1String("NAMES.DEFAULT_DOMAIN"), Qt::CaseInsensitive) == 0) {
            QString value = unquote(line.mid(eq + 1));
            const qsizetype hash = value.indexOf(QLatin1Char('#'));
            if (hash >= 0)
                value = value.left(hash).trimmed();
            return value;
        }
    }
    return QString();
}

QStringList readTnsNames(const QString &file, const QString &defaultDomain, bool *readable)
{
    QStringList names;
    QSet<QString> visited;
    bool ok = true;
    parseFile(file, defaultDomain, visited, names, ok);
    if (readable)
        *readable = ok;
    return sortedUnique(names);
}

QStringList netServiceNames(bool *found)
{
    if (!cachedNames()) {
        QStringList names;
        bool haveSource = false;
        bool readable = true;
        const QString folder = tnsAdminFolder();
        // An existing folder counts as a source even without a tnsnames.ora, since a missing file
        // leaves readable true.
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
            haveSource = true;
            const QString file = QDir(folder).filePath(QStringLiteral("tnsnames.ora"));
            names << readTnsNames(file, readDefaultDomain(folder), &readable);
        }
        bool backendSource = false;
        // Backend aliases are merged with the file's names, and the merged list is deduplicated
        // and sorted again.
        names << backendAliases(&backendSource);
        haveSource = haveSource || backendSource;
        cachedNames() = sortedUnique(names);
        // found needs both a source and every opened file readable, and it is cached together with
        // the names.
        cachedFound() = haveSource && readable;
    }
    if (found)
        *found = cachedFound();
    return *cachedNames();
}

void resetNetServiceNames()
{
    // The next netServiceNames call reads the files and asks the backends again.
    cachedNames().reset();
    cachedFound() = false;
}

} // namespace oracle
