/*
 * Formats trace values as text, holds the library's language switch, and runs both the disk log
 * file and the trace log model. TraceLog::writeLine sends each prefixed line first to the disk log
 * when that is enabled. The line then goes into the model text, trimmed to its size limit
 * beforehand, then optionally to stderr through StderrWriter, and finally to the view and
 * listeners. The xfTrace helpers build lines and fall back to an information box when no TraceLog
 * exists. The disk log is a single file-scope object, opened on its first write if not opened
 * before.
 */
#include "xlib/Trace.h"

#include "xlib/Clock.h"
#include "xlib/Codec.h"
#include "xlib/Errors.h"
#include "xlib/Helpers.h"
#include "xlib/MsgBox.h"
#include "xlib/Paths.h"
#include "xlib/StderrWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <memory>

namespace xlib {

// ---------------------------------------------------------------- values

namespace {

QString varTypeText(quint16 code)
{
    // For example, code 300 gives "VarType=300 0000012C".
    return QStringLiteral("VarType=%1 %2").arg(code).arg(QString::number(code, 16).toUpper().rightJustified(8, QLatin1Char('0')));
}

} // namespace

// Shortest text with at most 15 significant digits, no grouping, the locale's separator.
QString xfGeneralFloatText(double v)
{
    // NaN, infinities and zero are settled first, because the digit parsing below expects a
    // finite, non-zero value.
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (v == 0)
        return QStringLiteral("0");
    // A whole number below 1E15 is written in full, with no separator: animal numbers.
    if (std::fabs(v) < 1e15 && v == std::trunc(v))
        return QString::number(qint64(v));

    // d.dddddddddddddde[+-]xx with a '.' whatever the C library's locale: the separator
    // is the user's, put in below.
    char buf[64];
    // Fourteen digits after the point give 15 significant digits. For example, 1234.5 becomes
    // "1.23450000000000e+03", then digits "12345" and exponent 3, then "1234", the separator and
    // "5".
    const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14).ptr;
    const QString s = QString::fromLatin1(buf, end - buf);
    const bool negative = s.startsWith(QLatin1Char('-'));
    const qsizetype ePos = s.indexOf(QLatin1Char('e'));
    // The digits lie between the sign and the 'e', with the point removed.
    QString digits = s.mid(negative ? 1 : 0, ePos - (negative ? 1 : 0));
    digits.remove(QLatin1Char('.'));
    const int exponent = s.mid(ePos + 1).toInt();
    // Trailing zeros are dropped, but at least one digit always stays.
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);

    // Only the first character of the locale's decimal point is used.
    const QString sep = QLocale().decimalPoint().left(1);
    QString out;
    // Plain notation is used for exponents -5 to 14. For example, 0.00012 has digits "12" and
    // exponent -4, giving "0", the separator, "000" and "12".
    if (exponent >= -5 && exponent < 15) {
        if (exponent < 0) {
            out = QStringLiteral("0") + sep + QString(-exponent - 1, QLatin1Char('0')) + digits;
        } else if (digits.size() <= exponent + 1) {
            out = digits + QString(exponent + 1 - digits.size(), QLatin1Char('0'));
        } else {
            out = digits.left(exponent + 1) + sep + digits.mid(exponent + 1);
        }
    } else {
        // E notation, for example 1.5e20 gives "1", the separator, "5E20", and 1e-7 gives "1E-7".
        out = digits.left(1);
        if (digits.size() > 1)
            out += sep + digits.mid(1);
        out += QLatin1Char('E') + QString::number(exponent);
    }
    return negative ? QLatin1Char('-') + out : out;
}

QString xfValueText(const TraceValue &value)
{
    // The array and by-reference flags are masked off for the switch, but an unknown kind is
    // reported with its full code.
    const quint16 code = value.kind();
    const QVariant &v = value.value();
    switch (code & ~(vtArray | vtByRef)) {
    case vtNull:
        return QString();
    case vtI2:
    case vtI4:
        return QString::number(v.toInt());
    case vtR8:
        return xfGeneralFloatText(v.toDouble());
    case vtCy:
        // Currency is formatted with the picture string and trimmed of surrounding spaces.
        return xfEdit(value, QStringLiteral("-zzz.zzz.zzz.zz9,99")).trimmed();
    case vtDate: {
        // The date and the time are separated by a comma and two spaces.
        const TDateTime d = v.toDouble();
        return dateOf(d).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(",  ")
               + timeOf(d).toString(QStringLiteral("HH:mm:ss"));
    }
    case vtBStr:
    case vtString:
        return v.toString();
    case vtBool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case vtUI1:
    case vtUI2:
    case vtUI4:
        return QString::number(v.toUInt());
    case vtI8:
        return QString::number(v.toLongLong());
    default:
        return varTypeText(code);
    }
}

// ---------------------------------------------------------------- language

namespace {
// Any value other than 1 selects English in xfLanguageText.
int libraryLanguage = 1;   // 1 = Danish
}

void xfSetLibraryLanguage(int language) { libraryLanguage = language; }

QString xfLanguageText(const QString &danish, const QString &english)
{
    return libraryLanguage == 1 ? danish : english;
}

// ---------------------------------------------------------------- disk log

namespace {

struct DiskLog {
    std::unique_ptr<QFile> file;
    bool open = false;
    QString fileName;
};

DiskLog &diskLog()
{
    static DiskLog log;
    return log;
}

QString stampText()
{
    return Clock::now().toString(QStringLiteral("dd-MM-yyyy HH:mm:ss"));
}

void writeRaw(QFile &file, const QString &line)
{
    // A short write or a failed flush throws IoError, so a lost log line is never silent.
    QByteArray bytes = toCp1252(line);
    bytes.append("\r\n", 2);
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw IoError(QStringLiteral("Cannot write file \"%1\": %2").arg(file.fileName(), file.errorString()));
}

} // namespace

void xfDiskLogOpen(const QString &folder, const QString &fileName)
{
    DiskLog &log = diskLog();
    // Opening while already open is ignored, so the first folder and name stay in force.
    if (log.open)
        return;
    QString dir = folder.trimmed();
    // An empty folder means the temporary folder; otherwise built-in Windows prefixes are mapped
    // before xfFolder.
    dir = dir.isEmpty() ? tempDir() : xfFolder(mapBuiltinPath(dir));
    if (!QDir().mkpath(dir)) {
        const QString reason = qt_error_string(errno);
        throw IoError(QStringLiteral("Cannot create folder \"%1\": %2").arg(dir, reason));
    }
    // The default name is the program file name followed by "-log.log".
    log.fileName = dir + (fileName.isEmpty() ? programFileName() + QStringLiteral("-log.log") : fileName);

    auto file = std::make_unique<QFile>(log.fileName);
    // Truncate makes every open start a new file.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw IoError(QStringLiteral("Cannot create file \"%1\": %2").arg(log.fileName, file->errorString()));
    writeRaw(*file, QStringLiteral("Log start ") + stampText());
    // The file joins the log only after its start line is written; on a throw the local pointer
    // closes the file and the log stays closed.
    log.file = std::move(file);
    log.open = true;
}

void xfDiskLogWrite(const QString &line)
{
    DiskLog &log = diskLog();
    // The first write opens the default file in the temporary folder; a failed open throws out of
    // this call.
    if (!log.open)
        xfDiskLogOpen(QString(), QString());
    writeRaw(*log.file, line);
}

void xfDiskLogClose()
{
    DiskLog &log = diskLog();
    if (!log.open)
        return;
    std::unique_ptr<QFile> file = std::move(log.file);
    // The flag is cleared before the closing lines, so a throw still leaves the log closed and the
    // local pointer destroys the file.
    log.open = false;       // closed whatever happens to the closing lines
    writeRaw(*file, xfQuote(log.fileName));
    writeRaw(*file, QStringLiteral("Log closed ") + stampText());
    file->close();
}

bool xfDiskLogIsOpen() { return diskLog().open; }
// The name is kept after close.
QString xfDiskLogFileName() { return diskLog().fileName; }

// ---------------------------------------------------------------- trace log model

namespace {
// Only the first TraceLog constructed becomes the instance; later ones leave it in place.
TraceLog *theLog = nullptr;

qsizetype measuredLength(const QString &text)
{
    // Each '\n' counts twice, as its CR LF form.
    return text.size() + text.count(QLatin1Char('\n'));
}
} // namespace

TraceLog::TraceLog()
{
    if (!theLog)
        theLog = this;
}

TraceLog::~TraceLog()
{
    if (theLog == this)
        theLog = nullptr;
}

TraceLog *TraceLog::instance() { return theLog; }

void TraceLog::clear()
{
    m_text.clear();
    // Numbering restarts at 1 after a clear.
    m_counter = 1;
    emit cleared();
}

void TraceLog::setText(const QString &text)
{
    m_text = text;
    // The model holds LF line breaks only; CR characters are stripped.
    m_text.remove(QLatin1Char('\r'));
}

QString TraceLog::prefix() const
{
    QString p;
    if (sequenceNumbers)
        p = QString::number(m_counter).rightJustified(2, QLatin1Char(' ')) + QLatin1Char(' ');
    if (timeStamps)
        p += Clock::now().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ');
    return p;
}

void TraceLog::trim()
{
    const qsizetype length = measuredLength(m_text);
    const bool toDisk = diskLog;
    // The limits are 4000 with the disk log on and 60000 without it. Trimming happens before the
    // new line is added, so the text can exceed the limit by that one line until the next write.
    if (!(toDisk ? length > 4000 : length > 60000))
        return;
    // The limits count each line break as CR LF, so cut in that form.
    QString crlf = m_text;
    crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // In reverse order the newest lines are at the start, so the start is kept; otherwise the end
    // is kept, and without the disk log "..." marks the cut.
    if (reverseOrder)
        crlf = crlf.left(toDisk ? 2000 : 40000);
    else if (toDisk)
        crlf = crlf.mid(1999);
    else
        crlf = QStringLiteral("...") + crlf.mid(19999);
    crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_text = crlf;
    m_text.remove(QLatin1Char('\r'));  // half a line break left at the cut
}

void TraceLog::appendPlainLine(const QString &line)
{
    // A plain line gets no prefix or number and goes to neither the disk log nor stderr.
    if (!m_text.isEmpty() && !m_text.endsWith(QLatin1Char('\n')))
        m_text += QLatin1Char('\n');
    m_text += line;
    if (m_view)
        m_view->textChanged();
}

void TraceLog::writeLine(const QString &line)
{
    const QString head = prefix();
    const QString prefixed = head + line;
    // The disk log comes first, so a throw leaves the model, the counter and stderr untouched.
    if (diskLog)
        xfDiskLogWrite(prefixed);   // a failure stops here: the line is not added nor counted

    if (m_view) {
        // A visible view is raised; a hidden one switches to its log page.
        if (m_view->isShown())
            m_view->raise();
        else
            m_view->showLogPage();
    }

    trim();
    if (reverseOrder) {
        m_text = prefixed + QLatin1Char('\n') + m_text;
    } else {
        if (!m_text.isEmpty() && !m_text.endsWith(QLatin1Char('\n')))
            m_text += QLatin1Char('\n');
        m_text += prefixed;
    }
    ++m_counter;

    // The text and its prefix are passed separately because StderrWriter compares text only; the
    // prefix changes on every line.
    if (mirrorToStderr)
        writeStderrLine(line, head);    // repeats thinned there; the model keeps every line
    if (m_view)
        m_view->textChanged();
    emit lineAdded(prefixed);

    // Events are processed so the view repaints during long work; user input and socket notifiers
    // are excluded, so neither can run code in the middle of a trace call.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
}

// ---------------------------------------------------------------- trace calls

void xfTraceLine(const QString &line)
{
    // Without a trace log the line becomes an information box; the headless sink's own trace guard
    // depends on this path.
    if (TraceLog *log = TraceLog::instance())
        log->writeLine(line);
    else
        xfMsgInfo(line);
}

void xfTrace(const TraceList &values)
{
    // For example, the values 5, an empty string and "ab" give "| 5 | | ab |".
    QString line = QStringLiteral("|");
    for (const TraceValue &value : values) {
        const QString text = xfValueText(value);
        line += text.isEmpty() ? QStringLiteral(" |") : QLatin1Char(' ') + text + QStringLiteral(" |");
    }
    xfTraceLine(line);
}

void xfTraceError(const QString &text)
{
    xfTraceLine(QStringLiteral("-> ") + xfLanguageText(QStringLiteral("Fejl"), QStringLiteral("Error"))
                + QStringLiteral(": ") + text);
}

void xfTraceNamed(const QString &name, const TraceValue &value)
{
    QString text = xfValueText(value);
    qsizetype end = text.size();
    // Only trailing spaces are removed. The name is padded to 14 characters, so "Count" gives
    // "Count         = 5".
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    text.truncate(end);
    xfTraceLine(name.leftJustified(14, QLatin1Char(' ')) + QStringLiteral("= ") + text);
}

} // namespace xlib
