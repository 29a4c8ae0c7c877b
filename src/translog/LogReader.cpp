/*
 * Reads day log files back for the report. LoadLogFile keeps a file's raw bytes and records the
 * start and end offset of each line. It then marks the lines whose receipt, animal and herd appear
 * in the set that readTakenBack returns for that file. LogLines::line decodes one line from
 * Windows-1252 only when it is asked for, and SplitLogLine cuts that text into fields.
 * FindNewestLogFile scans a folder's ".txt" files for the latest modification time.
 */
#include "translog/LogReader.h"

#include "translog/TakenBack.h"

#include "xlib/Codec.h"
#include "xlib/Errors.h"
#include "xlib/Helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>

namespace translog {

// Example: "a;;b" gives "a", "", "b", while "a;b;" gives only "a", "b", because no empty field
// follows the final ';'.
QStringList SplitLogLine(const QString &line)
{
    QStringList fields;
    fields.reserve(64);   // a VO line has 53
    qsizetype start = 0;
    for (;;) {
        const qsizetype semi = line.indexOf(QLatin1Char(';'), start);
        if (semi < 0)
            break;
        fields.append(line.mid(start, semi - start));
        start = semi + 1;
    }
    if (start < line.size())
        fields.append(line.mid(start));
    return fields;
}

QString LogLines::line(qsizetype index) const
{
    const qsizetype start = m_starts.at(index);
    return xlib::fromCp1252(m_bytes.constData() + start, m_ends.at(index) - start);
}

void LogLines::clear()
{
    m_bytes = QByteArray();
    m_starts = QList<qsizetype>();
    m_ends = QList<qsizetype>();
    m_takenBack = QSet<qsizetype>();
}

void LoadLogFile(const QString &fileName, LogLines &lines)
{
    // The list is cleared before anything can throw, so a failed read leaves it empty rather than
    // still holding the previous file.
    lines.clear();
    // Read first: a list that cannot mark its taken-back lines is not printed at all.
    const QSet<QString> takenBack = readTakenBack(fileName);
    QFile file(fileName);
    const auto fail = [&](const QString &what) {
        throw xlib::IoError(what + QStringLiteral(" \"") + QDir::toNativeSeparators(fileName)
                            + QStringLiteral("\": ") + file.errorString());
    };
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot open file"));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("Cannot read file"));
    file.close();

    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype start = 0;
    while (start < size) {
        const char *nl = static_cast<const char *>(memchr(data + start, '\n', size_t(size - start)));
        const qsizetype next = nl ? nl - data : size;
        // A line's end excludes the LF and one CR before it. A file ending in LF gives no trailing
        // empty line, because start then equals size and the loop stops.
        qsizetype end = next;
        if (end > start && data[end - 1] == '\r')
            --end;
        lines.m_starts.append(start);
        lines.m_ends.append(end);
        start = next + 1;
    }
    // The bytes are moved in before the marking below, because fields(i) decodes its line from
    // m_bytes.
    lines.m_bytes = std::move(bytes);
    if (takenBack.isEmpty())
        return;
    for (qsizetype i = 0; i < lines.count(); ++i) {
        const QStringList fields = lines.fields(i);
        if (fields.size() < 32)
            continue;
        // The key is fields 31, 2 and 3 (0-based) joined by ';', matched against the taken-back
        // set. Lines with fewer than 32 fields are never marked.
        const QString key = fields.at(31) + QLatin1Char(';') + fields.at(2) + QLatin1Char(';') + fields.at(3);
        if (takenBack.contains(key))
            lines.m_takenBack.insert(i);
    }
}

void ClearLogLines(LogLines &lines)
{
    lines.clear();
}

QString FindNewestLogFile(const QString &dataFolder)
{
    const QString folder = xlib::xfFolder(dataFolder);
    QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    // Names in order, so that "first met" on equal times does not depend on the file system.
    const QFileInfoList entries = dir.entryInfoList(
        {QStringLiteral("*.txt")}, QDir::Files | QDir::Hidden | QDir::System,
        QDir::Name | QDir::IgnoreCase);
    qint64 newest = 0;
    QString found;
    for (const QFileInfo &fi : entries) {
        if (!fi.fileName().endsWith(QLatin1String(".txt"), Qt::CaseInsensitive) || !fi.isFile())
            continue;
        const qint64 stamp = fi.lastModified().toSecsSinceEpoch();
        // This halves with rounding down, negative times included: 4 and 5 both give 2, and -3
        // gives -2, so times within one two-second step compare equal.
        const qint64 packed = stamp >= 0 ? stamp / 2 : (stamp - 1) / 2;
        // Only a strictly greater time replaces the current one, so on a tie the file earlier in
        // the sorted list stays.
        if (found.isEmpty() || packed > newest) {
            newest = packed;
            found = fi.fileName();
        }
    }
    return found.isEmpty() ? QString() : folder + found;
}

} // namespace translog
