/*
 * Splits separated columns, finds keyword=value pairs, reads dates and numbers, formats numbers
 * through a picture mask and writes fixed-width date and time digits. Column splitting is one pass
 * of a small state machine that records only where each column begins and ends. The single-column,
 * list and view functions then slice the text by those bounds. Case-insensitive comparisons all go
 * through upperText, which keeps the text's length, so a position found in the upper-cased copy
 * also holds in the original. The user's locale decimal separator is the decimal point that the
 * lenient readers, the strict float reader and xfEdit accept.
 */
#include "xlib/Helpers.h"

#include "xlib/Errors.h"
#include "xlib/MsgBox.h"
#include "xlib/Paths.h"

#include <QLocale>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unistd.h>
#include <pwd.h>

namespace xlib {

namespace {

// QLocale::decimalPoint returns a QString, so its first character is taken. '.' is used when the
// locale gives an empty one, so callers always compare against one character.
QChar decimalSeparator()
{
    const QString p = QLocale().decimalPoint();
    return p.isEmpty() ? QLatin1Char('.') : p.at(0);
}

bool isQuote(QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); }

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Maps 0-9, a-f and A-F to 0..15 and anything else to -1. toLower lets both letter cases share one
// test, so 'C' gives 12.
int hexDigitValue(QChar c)
{
    if (isAsciiDigit(c))
        return c.unicode() - '0';
    const char16_t u = c.toLower().unicode();
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

// By the user's locale (a Turkish user's i becomes İ), one character for one, so lengths
// and positions hold: a character the locale would widen (ß to SS) stays as it is.
QString upperText(const QString &text)
{
    const QLocale locale;
    const QString whole = locale.toUpper(text);
    // The whole-text result is kept when its length did not change. Otherwise each character is
    // upper-cased alone and replaced only by a one-character result, so "straße" becomes "STRAßE"
    // instead of the seven-letter "STRASSE".
    if (whole.size() == text.size())
        return whole;
    QString out = text;
    for (QChar &c : out) {
        const QString one = locale.toUpper(QString(c));
        if (one.size() == 1)
            c = one.at(0);
    }
    return out;
}

// ---------------------------------------------------------------- columns

namespace {

// A quoted column ends at its closing quote and the next character starts the next
// column. With a blank among the separators the gap after it is skipped as at any column
// start; otherwise a separator right after the closing quote ends an extra, empty column
// ("a","b" split on ',' gives a, empty, b).
// Where each of the first `count` columns begins and ends (begin == end: an empty column).
struct ColumnBounds {
    // begin is the index of the column's first character and end is one past its last; both index
    // the original text.
    qsizetype begin = 0, end = 0;
};
using Bounds = QVarLengthArray<ColumnBounds, 16>;

// Reads the text once and stops as soon as column `count` has ended, so the rest of a long line is
// never scanned. Columns the text never reaches keep their default {0, 0} bounds and read as
// empty. count must be at least 1; both callers check this before calling.
Bounds columnBounds(const QString &text, const QString &separators, int count)
{
    Bounds bounds(count);
    // In blank mode a separator at a column start is skipped instead of ending a column, so a run
    // of blanks counts as one gap. Column texts are also trimmed later in this mode.
    const bool blankMode = separators.contains(QLatin1Char(' '));
    // Every request is split on one separator: that case compares directly instead of
    // searching the separators for each character.
    const QChar only = separators.size() == 1 ? separators.at(0) : QChar();
    auto isSeparator = [&](QChar c) {
        return separators.size() == 1 ? c == only : separators.contains(c);
    };
    // Start is before a column's first character, Plain is inside an unquoted column, and Quoted
    // is inside a quoted column, where separators are ordinary characters.
    enum { Start, Plain, Quoted } state = Start;
    QChar quote;
    // A column's characters are one stretch of the text (a doubled quote keeps both of
    // its characters), so only where it begins and ends is followed.
    qsizetype begin = 0, end = 0;
    // The 1-based number of the column being read; it never goes above count.
    int column = 1;

    // Stores the current column and returns true once column `count` is stored, which stops the
    // scan. Otherwise the next column starts empty at the position reached, so a separator met at
    // once gives begin == end.
    auto endColumn = [&]() -> bool {
        bounds[column - 1] = {begin, end};
        if (column == count)
            return true;
        ++column;
        begin = end;
        state = Start;
        return false;
    };

    bool done = false;
    for (qsizetype i = 0; i < text.size() && !done; ++i) {
        const QChar c = text.at(i);
        switch (state) {
        case Start:
            // A quote opens quoting only at a column's start; a quote inside a plain column stays
            // as text. begin moves past the opening quote, so the stored bounds exclude both quote
            // characters.
            if (isQuote(c)) {
                quote = c;
                state = Quoted;
                begin = end = i + 1;
            } else if (isSeparator(c)) {
                if (!blankMode)
                    done = endColumn();
            } else {
                begin = i;
                end = i + 1;
                state = Plain;
            }
            break;
        case Plain:
            if (isSeparator(c))
                done = endColumn();
            else
                end = i + 1;
            break;
        case Quoted:
            if (c != quote) {
                end = i + 1;
            } else if (i + 1 < text.size() && text.at(i + 1) == quote) {
                end = i + 2;        // a doubled quote stays, both characters of it
                ++i;
            } else {
                // The closing quote ends the column; any separator after it is read in Start state
                // by the next column.
                done = endColumn();
            }
            break;
        }
    }
    if (!done)
        bounds[column - 1] = {begin, end};      // the text ended inside this column
    return bounds;
}

// An empty column gives a null view, which toString turns into a null QString. Blank mode trims
// the slice, and for a quoted column this also trims blanks inside the quotes.
QStringView columnText(const QString &text, const ColumnBounds &b, bool blankMode)
{
    if (b.begin == b.end)
        return QStringView();
    const QStringView current = QStringView(text).mid(b.begin, b.end - b.begin);
    return blankMode ? current.trimmed() : current;
}

} // namespace

// n is 1-based and n below 1 gives an empty text. Example: column 2 of "a,'b,c',d" on ',' opens a
// quote at index 2, reads b,c and closes at index 6, giving bounds {3, 6} and the text "b,c".
QString xfColumn(int n, const QString &text, const QString &separators)
{
    if (n < 1)
        return QString();
    return columnText(text, columnBounds(text, separators, n).at(n - 1),
                      separators.contains(QLatin1Char(' ')))
        .toString();
}

// Returns exactly count views when count is at least 1, with empty views for columns past the
// text's end; count below 1 gives none.
ColumnViews xfColumnViews(int count, const QString &text, const QString &separators)
{
    ColumnViews out;
    if (count < 1)
        return out;
    const Bounds bounds = columnBounds(text, separators, count);
    const bool blankMode = separators.contains(QLatin1Char(' '));
    for (const ColumnBounds &b : bounds)
        out.append(columnText(text, b, blankMode));
    return out;
}

// Copies each view into its own QString, so the list no longer depends on text.
QStringList xfColumns(int count, const QString &text, const QString &separators)
{
    QStringList out;
    for (QStringView column : xfColumnViews(count, text, separators))
        out.append(column.toString());
    return out;
}

// Fixed-separator shorthands. Only xfBlankColumn works in blank mode, where runs of spaces count
// as one separator and columns are trimmed.
QString xfCommaColumn(int n, const QString &text) { return xfColumn(n, text, QStringLiteral(",")); }
ColumnViews xfCommaColumnViews(int count, const QString &text)
{
    return xfColumnViews(count, text, QStringLiteral(","));
}
QString xfBlankColumn(int n, const QString &text) { return xfColumn(n, text, QStringLiteral(" ")); }
QString xfSemicolonColumn(int n, const QString &text) { return xfColumn(n, text, QStringLiteral(";")); }

// ---------------------------------------------------------------- keyword finder

namespace {
// The character that closes a value opening with c; null for a plain value.
QChar keyWordValueClose(QChar open)
{
    switch (open.unicode()) {
    case '"': return QLatin1Char('"');
    case '\'': return QLatin1Char('\'');
    case '(': return QLatin1Char(')');
    case '[': return QLatin1Char(']');
    case '{': return QLatin1Char('}');
    default: return QChar();
    }
}
} // namespace

// i must index a character of text. A plain value returns the index of the first separator at or
// after i. Brackets do not nest, so "(a(b)c)" ends after the first ')', at 5. Only single quotes
// use the doubling rule; inside double quotes the first '"' closes.
qsizetype xfKeyWordValueEnd(const QString &text, qsizetype i, const QString &separators, bool *closed)
{
    const QChar close = keyWordValueClose(text.at(i));
    if (closed)
        *closed = true;
    if (close.isNull()) {
        while (i < text.size() && !separators.contains(text.at(i)))
            ++i;
        return i;
    }
    for (++i; i < text.size(); ++i) {
        if (text.at(i) != close)
            continue;
        if (close == QLatin1Char('\'') && i + 1 < text.size() && text.at(i + 1) == close) {
            ++i;        // '' inside single quotes does not close
            continue;
        }
        return i + 1;
    }
    if (closed)
        *closed = false;
    return i;
}

// Reads input as name=value pairs and returns the first pair whose name equals keyword without
// regard to case. A quote, bracket or '=' among the separators is reported and fails. An empty
// separator set fails without a message.
bool xfKeyWordFind(int options, const QString &separators, const QString &keyword,
                   const QString &input, QString &value)
{
    value.clear();
    static const QString reserved = QStringLiteral("\"'()=[]{}");
    for (QChar s : separators) {
        if (reserved.contains(s)) {
            xfMsgError(QStringLiteral("xfKeyWordFind: Invalid sep. char.=") + s);
            return false;
        }
    }
    if (separators.isEmpty())
        return false;     // nothing could end a name or a value

    const QChar first = separators.at(0);
    // The input is wrapped in the first separator on both sides, so the first name starts after a
    // separator. A plain value at the very end still meets a separator, e.g. input a=1 with ';'
    // reads its value as 1.
    const QString work = first + input + first + QLatin1Char('\t');
    auto isSep = [&](QChar c) { return separators.contains(c); };

    QString name;
    bool unterminated = false;
    qsizetype i = 0;
    while (i < work.size()) {
        const QChar c = work.at(i++);
        // Every character other than '=' adds to the name and a separator clears it, so the name
        // is what follows the last separator before '='. For example, "x y=1" on ' ' gives the
        // name y.
        if (c != QLatin1Char('=')) {
            if (isSep(c))
                name.clear();
            else
                name += c;
            continue;
        }

        // Value state.
        while (i < work.size() && work.at(i) == QLatin1Char(' '))
            ++i;
        if (i >= work.size())
            break;
        const QChar open = work.at(i);
        const QChar close = keyWordValueClose(open);
        const bool enclosed = !close.isNull();
        bool closed = true;
        // An enclosed value still holds its opening and closing characters here; they are removed
        // only when the name matches.
        const qsizetype end = xfKeyWordValueEnd(work, i, separators, &closed);
        QString v = work.mid(i, end - i);
        i = end;
        // The first unclosed value stops the search, so no later pair is examined. The message is
        // shown after the loop.
        if (!closed) {
            unterminated = true;
            break;
        }
        if (!enclosed && i < work.size())
            ++i;                         // the separator that ends a plain value

        // The value of a name that does not match is skipped whole, so a separator or '=' inside a
        // quoted or bracketed value never starts a new pair.
        if (xfSameText(name.trimmed(), keyword)) {
            v = v.trimmed();
            if (enclosed && !(options & kwKeepEnclosing)) {
                // A quoted value loses its quotes, and its own quote character, doubled, becomes
                // single, so 'it''s' gives it's. A bracketed value loses its brackets only when
                // the trimmed text still starts and ends with them.
                if (isQuote(open)) {
                    v = v.mid(1, v.size() - 2);
                    v.replace(QString(2, open), QString(open));
                } else if (v.size() >= 2 && v.at(0) == open && v.at(v.size() - 1) == close) {
                    v = v.mid(1, v.size() - 2);
                }
            }
            value = v;
            return true;
        }
        name.clear();
    }

    if (unterminated)
        xfMsgError(QStringLiteral("xfKeyWordFind is unterminated: ") + work);
    // With kwReportNotFound an unterminated search shows two messages, the unterminated one and
    // then the not-found one.
    if (options & kwReportNotFound)
        xfMsgError(QStringLiteral("Keyword=") + keyword + QStringLiteral("\r\nnot found\r\nInput=") + input);
    return false;
}

// ---------------------------------------------------------------- dates

bool xfStrToDate(const QString &text, TDateTime &date)
{
    // date is cleared first, so it is 0 on every false return.
    date = 0;
    QString y, m, d;
    auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    // Eight characters read as yyyymmdd. Ten read as dd?mm?yyyy or yyyy?mm?dd, where ? is one
    // non-digit used at both separator places. Any other length leaves every part empty.
    if (text.size() == 8) {
        y = text.mid(0, 4);
        m = text.mid(4, 2);
        d = text.mid(6, 2);
    } else if (text.size() == 10) {
        // Both separator places must hold the same character, so a text mixing '-' and '/' fails
        // both layouts.
        if (text.at(2) == text.at(5) && !isDigit(text.at(2))) {
            d = text.mid(0, 2);
            m = text.mid(3, 2);
            y = text.mid(6, 4);
        } else if (text.at(4) == text.at(7) && !isDigit(text.at(4))) {
            y = text.mid(0, 4);
            m = text.mid(5, 2);
            d = text.mid(8, 2);
        }
    }
    // A part that is not a number counts as 0 (toInt gives 0 on failure).
    const int year = y.toInt(), month = m.toInt(), day = d.toInt();
    // Years up to 1900 are refused, as is any impossible calendar day, so empty parts, which read
    // as year 0, also fail.
    if (year <= 1900 || !QDate::isValid(year, month, day))
        return false;
    date = encodeDate(year, month, day);
    return true;
}

// ---------------------------------------------------------------- numbers

bool xfIsNumeric(int options, const QString &text)
{
    // Empty text passes only with numEmpty.
    if (text.isEmpty())
        return (options & numEmpty) != 0;
    const QChar sep = decimalSeparator();
    bool sepSeen = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // With numDecimal one locale separator may stand anywhere, even first or last, and a
        // second one fails. A '-' passes only as the first character and only with numSign, so "-"
        // alone passes too. Any other character must be an ASCII digit.
        if (c == sep && (options & numDecimal) && !sepSeen) {
            sepSeen = true;
            continue;
        }
        if (c == QLatin1Char('-') && i == 0 && (options & numSign))
            continue;
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// No sign and no separator are allowed, and the empty text fails.
bool xfIsDigits(const QString &text)
{
    return xfIsNumeric(numNone, text);
}

// value is 0 on every false return.
bool xfStrToIntStrict(QStringView text, int &value)
{
    value = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Only spaces may come before the sign. No blanks are allowed between the sign, prefix and
    // digits, or after the digits.
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    // '$', 'x' or '0x' after the sign switches to hexadecimal, so "-$1F" gives -31.
    if (i < n && text.at(i) == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i < n && (text.at(i) == QLatin1Char('x') || text.at(i) == QLatin1Char('X'))) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text.at(i) == QLatin1Char('0')
               && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digits after it fails.
    if (i >= n)
        return false;
    // Magnitude limit of the signed 32-bit range for this sign.
    const qint64 limit = negative ? qint64(std::numeric_limits<qint32>::max()) + 1
                                  : qint64(std::numeric_limits<qint32>::max());
    qint64 acc = 0;
    for (; i < n; ++i) {
        // The decimal form accepts only ASCII digits; other Unicode digits fail.
        const int d = base == 10 ? (isAsciiDigit(text.at(i)) ? text.at(i).unicode() - '0' : -1)
                                 : hexDigitValue(text.at(i));
        if (d < 0)
            return false;
        acc = acc * base + d;
        // The check follows each digit, so acc exceeds the limit by at most one step and cannot
        // overflow 64 bits. "-2147483648" passes, while "2147483648" fails.
        if (acc > limit)
            return false;
    }
    value = int(negative ? -acc : acc);
    return true;
}

bool xfStrToFloatStrict(QStringView text, double &value)
{
    value = 0;
    // Blanks only: a tab or a no-break space (0xA0 in the request's code page) is no blank.
    qsizetype from = 0, to = text.size();
    while (from < to && text.at(from) == QLatin1Char(' '))
        ++from;
    while (to > from && text.at(to - 1) == QLatin1Char(' '))
        --to;
    const QStringView t = text.mid(from, to - from);
    if (t.isEmpty())
        return false;
    // Digits only, as every number in a request is: read at once (exact below 1E15).
    if (t.size() <= 15 && std::all_of(t.cbegin(), t.cend(), isAsciiDigit)) {
        qint64 whole = 0;
        for (const QChar c : t)
            whole = whole * 10 + (c.unicode() - '0');
        value = double(whole);
        return true;
    }
    const QChar sep = decimalSeparator();
    // Shape check first: sign, digits with at most one locale separator, optional exponent.
    qsizetype i = 0;
    const qsizetype n = t.size();
    // plain rebuilds the number in C-locale form, with '.' in place of the locale separator, so
    // the final parse does not depend on the user's locale.
    QString plain;
    if (t.at(i) == QLatin1Char('-') || t.at(i) == QLatin1Char('+'))
        plain.append(t.at(i++));
    int digits = 0;
    while (i < n && isAsciiDigit(t.at(i))) {
        plain.append(t.at(i++));
        ++digits;
    }
    if (i < n && t.at(i) == sep) {
        plain.append(QLatin1Char('.'));
        ++i;
        while (i < n && isAsciiDigit(t.at(i))) {
            plain.append(t.at(i++));
            ++digits;
        }
    }
    // digits counts both sides of the separator, so "5." and ".5" (with '.' as separator) pass,
    // while a sign or separator alone fails.
    if (digits == 0)
        return false;
    if (i < n && (t.at(i) == QLatin1Char('e') || t.at(i) == QLatin1Char('E'))) {
        plain.append(QLatin1Char('e'));
        ++i;
        if (i < n && (t.at(i) == QLatin1Char('-') || t.at(i) == QLatin1Char('+')))
            plain.append(t.at(i++));
        int expDigits = 0;
        while (i < n && isAsciiDigit(t.at(i))) {
            plain.append(t.at(i++));
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    // Any leftover character, such as a second separator, a blank inside the number or a trailing
    // letter, fails.
    if (i != n)
        return false;
    bool ok = false;
    const double v = QLocale::c().toDouble(plain, &ok);
    // An exponent too large for a double, such as 1e400, fails here.
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

// Text that fails the locale shape check returns def, and the empty text counts as that. Text that
// passes the shape but holds no digit, such as "-" or the separator alone, throws ConvertError.
double xfStrToFloatDef(const QString &text, double def)
{
    if (!xfIsNumeric(numDecimal | numSign, text))
        return def;
    QString s = text;
    s.replace(decimalSeparator(), QLatin1Char('.'));
    bool hasDigit = false;
    for (QChar c : s)
        hasDigit = hasDigit || c.isDigit();
    bool ok = false;
    double result = 0;
    if (hasDigit) {
        // "5," and ",5" are numbers; pad them so the C parser takes them.
        if (s.endsWith(QLatin1Char('.')))
            s += QLatin1Char('0');
        // With ',' as separator, "-,5" becomes "-.5" and then "-0.5", and "5," becomes "5.0".
        s.replace(QStringLiteral("-."), QStringLiteral("-0."));
        if (s.startsWith(QLatin1Char('.')))
            s.prepend(QLatin1Char('0'));
        result = s.toDouble(&ok);
    }
    if (!ok)
        throw ConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return result;
}

// Passes digits only, or empty text; a sign or decimal separator fails. It never returns false: on
// failure it shows the message, calls focus, then throws Abort, which guard swallows.
bool xfCheckNumericEdit(const QString &text, const QString &caption, const std::function<void()> &focus)
{
    if (xfIsNumeric(numEmpty, text))
        return true;
    xfMsgError(caption + QStringLiteral(" ikke numerisk"));
    if (focus)
        focus();
    throw Abort();
}

// ---------------------------------------------------------------- picture mask

namespace {

// Adds one unit in the last place of a digit string; returns the carry-out.
bool incrementDigits(QString &digits)
{
    // Example: "199" becomes "200" with no carry, and "99" becomes "00" with carry true, which the
    // caller turns into "100".
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] == QLatin1Char('9')) {
            digits[i] = QLatin1Char('0');
        } else {
            digits[i] = QChar(digits[i].unicode() + 1);
            return false;
        }
    }
    return true;
}

} // namespace

// Formats value through a picture mask read from right to left. '9' always prints a digit, or 0
// once digits run out. 'Z' prints a digit or a blank, 'z' prints a digit or nothing, '-' prints
// the sign, and '.' and ',' are separators. Any other character prints as itself. The first ',' in
// the mask marks where decimals begin, and each 9, Z or z after it is one decimal place.
QString xfEdit(const TraceValue &value, const QString &mask)
{
    // A mask of 36 or more characters returns an error text instead of a formatted value.
    if (mask.size() >= 36)
        return QStringLiteral("xfEdit: mask to big");

    int decimals = 0;
    const qsizetype comma = mask.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        for (qsizetype i = comma; i < mask.size(); ++i) {
            const QChar c = mask.at(i);
            if (c == QLatin1Char('9') || c == QLatin1Char('Z') || c == QLatin1Char('z'))
                ++decimals;
        }
    }

    const QChar sep = decimalSeparator();
    // The vtArray and vtByRef bits are cleared before the kind is compared, so only the base kind
    // chooses the conversion.
    const quint16 kind = value.kind() & ~(vtArray | vtByRef);
    const QVariant &v = value.value();
    QString text;
    bool negative = false;
    bool isFloat = false;
    switch (kind) {
    case vtI2: case vtI4: case vtI1:
    case vtI8:
        negative = v.toLongLong() < 0;
        text = QString::number(v.toLongLong());
        break;
    // Unsigned kinds never set negative.
    case vtUI1: case vtUI2: case vtUI4:
        text = QString::number(v.toULongLong());
        break;
    case vtR4: case vtR8: case vtCy: {
        isFloat = true;
        const double d = v.toDouble();
        negative = d < 0;
        QLocale locale;
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        // A float is written with 14 decimals in the user's locale without grouping, so the digit
        // split below finds the locale separator. Text failing the shape check, such as an
        // infinity, is shown and returned as it is.
        text = locale.toString(d, 'f', 14);
        if (!xfIsNumeric(numDecimal | numSign, text)) {
            xfMsgError(QStringLiteral("xfEdit value=") + text);
            return text;
        }
        break;
    }
    // Any other kind uses its display text, and a leading '-' marks it negative.
    default:
        text = xfValueText(value);
        negative = text.trimmed().startsWith(QLatin1Char('-'));
        break;
    }

    QString signText;
    // signText is '-' for a negative value and a blank for a positive one when the mask has 'Z';
    // otherwise it is empty.
    if (negative)
        signText = QStringLiteral("-");
    else if (mask.contains(QLatin1Char('Z')))
        signText = QStringLiteral(" ");

    // Integer and decimal digits of the text; anything else is skipped.
    QString intDigits, fracDigits;
    bool inFraction = false;
    // Digits before the first locale separator are integer digits and those after it are fraction
    // digits; the sign and any other character are dropped.
    for (QChar c : text) {
        if (c == sep && !inFraction)
            inFraction = true;
        else if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            (inFraction ? fracDigits : intDigits) += c;
    }
    // Only floats are rounded. Example with 2 decimals: 9.996 gives kept "999", and its third
    // decimal 6 makes it "1000" with a carry, so the integer digits are "10" and the fraction is
    // "00".
    if (isFloat && fracDigits.size() > decimals && fracDigits.at(decimals) >= QLatin1Char('5')) {
        // Round the magnitude half up at the mask's decimals.
        QString kept = intDigits + fracDigits.left(decimals);
        if (kept.isEmpty())
            kept = QStringLiteral("0");
        if (incrementDigits(kept))
            kept.prepend(QLatin1Char('1'));
        intDigits = kept.left(kept.size() - decimals);
        fracDigits = kept.right(decimals);
    }
    // Leading zeros are dropped, so Z and z positions see no digit for them. A zero value then has
    // no integer digits, and a '9' position prints 0 in their place.
    while (intDigits.startsWith(QLatin1Char('0')))
        intDigits.remove(0, 1);
    // The fraction is cut or zero-padded to exactly `decimals` digits, so the last characters of
    // digits line up with the mask's decimal places.
    fracDigits = fracDigits.left(decimals).leftJustified(decimals, QLatin1Char('0'));
    const QString digits = intDigits + fracDigits;

    QString out;
    qsizetype next = digits.size();     // digits are taken from the right
    QChar lastZ;
    // Example: float 1234.5 with mask ZZZ.ZZ9,99 has 2 decimals and digits "123450". Read from the
    // right this gives "  1.234,50", two leading blanks from the Z positions left without digits.
    for (qsizetype i = mask.size() - 1; i >= 0; --i) {
        const QChar c = mask.at(i);
        const bool remain = next > 0;
        switch (c.unicode()) {
        case '9':
            out.prepend(remain ? digits.at(--next) : QLatin1Char('0'));
            break;
        case 'Z':
            lastZ = c;
            out.prepend(remain ? digits.at(--next) : QLatin1Char(' '));
            break;
        case 'z':
            lastZ = c;
            if (remain)
                out.prepend(digits.at(--next));
            break;
        // A separator with digits still to its left is printed. Once digits run out, it is kept
        // only when a '9' stands just before it in the mask. A blank is added when the nearest Z
        // or z to its right is 'Z'.
        case '.':
        case ',':
            if (remain) {
                out.prepend(c);
            } else {
                QString piece;
                if (i > 0 && mask.at(i - 1) == QLatin1Char('9'))
                    piece += c;
                if (lastZ == QLatin1Char('Z'))
                    piece += QLatin1Char(' ');
                out.prepend(piece);
            }
            break;
        // '-' prints signText, which may be '-', a blank or nothing.
        case '-':
            out.prepend(signText);
            break;
        default:
            out.prepend(c);
            break;
        }
    }
    return out;
}

// ---------------------------------------------------------------- small conversions

namespace {
// Zero-padded decimal digits, written backwards from `end`: every record carries several
// dates, and the general formatter parses its pattern on each call.
void putDigits(QChar *end, int value, int width)
{
    // Writes the lowest `width` decimal digits of value right to left, ending just before end. So
    // 7 with width 2 gives "07", and a wider value keeps only its low digits.
    for (int i = 0; i < width; ++i, value /= 10)
        *--end = QLatin1Char(char('0' + value % 10));
}
} // namespace

bool xfDateDigits(TDateTime value, QChar *to)
{
    if (value == 0)
        return false;
    const QDate date = dateOf(value);
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    if (!date.isValid() || y < 1 || y > 9999)
        return false;
    putDigits(to + 4, y, 4);
    putDigits(to + 6, m, 2);
    putDigits(to + 8, d, 2);
    return true;
}

// to needs room for 6 characters, written hhmmss only when true is returned.
bool xfTimeDigits(TDateTime value, QChar *to)
{
    if (value == 0)
        return false;
    const QTime time = timeOf(value);
    if (!time.isValid())
        return false;
    putDigits(to + 2, time.hour(), 2);
    putDigits(to + 4, time.minute(), 2);
    putDigits(to + 6, time.second(), 2);
    return true;
}

QString xfDateText(TDateTime value)
{
    if (value == 0)
        return QString();
    QChar digits[8];
    // A date with no four-digit form falls back to QDate::toString, which gives an empty text for
    // an invalid date.
    if (!xfDateDigits(value, digits))
        return dateOf(value).toString(QStringLiteral("yyyyMMdd"));
    return QString(digits, 8);
}

QString xfTimeText(TDateTime value)
{
    if (value == 0)
        return QString();
    QChar digits[6];
    if (!xfTimeDigits(value, digits))
        return timeOf(value).toString(QStringLiteral("HHmmss"));
    return QString(digits, 6);
}

// This is the earliest year xfStrToDate accepts, since it refuses years up to 1900.
TDateTime xfMinDate()
{
    return encodeDate(1901, 1, 1);
}

QString xfSexText(int code)
{
    // Codes 1 and 3 share one text and 2 and 4 another; any other code, 0 included, gets the last
    // text.
    switch (code) {
    case 1: case 3: return QStringLiteral("Han");
    case 2: case 4: return QStringLiteral("Hun");
    default: return QStringLiteral("Ukendt køn");
    }
}

QString xfCodeText(int value)
{
    // 0 gives an empty text, so an unset code shows as a blank field.
    return value == 0 ? QString() : QString::number(value);
}

bool xfInRange(int low, int value, int high)
{
    return low <= value && value <= high;
}

bool xfSameText(const QString &a, const QString &b)
{
    // Both sides are upper-cased with the user's locale, so the same pair can compare differently
    // under a Turkish locale.
    return upperText(a) == upperText(b);
}

int xfPosNoCase(const QString &part, const QString &whole)
{
    // Returns a 1-based position, or 0 when part is absent or empty; -1 from indexOf becomes 0.
    // Because upperText keeps lengths, the position found also holds in whole.
    if (part.isEmpty())
        return 0;
    return int(upperText(whole).indexOf(upperText(part))) + 1;
}

QString xfReplaceAll(const QString &text, const QString &oldText, const QString &newText)
{
    // An empty oldText returns text unchanged, since QString::replace would insert newText between
    // every character.
    if (oldText.isEmpty())
        return text;
    QString out = text;
    return out.replace(oldText, newText, Qt::CaseSensitive);
}

QString xfFolder(const QString &path)
{
    // A path of blanks only gives an empty text instead of going to withSeparator.
    const QString p = path.trimmed();
    return p.isEmpty() ? QString() : withSeparator(p);
}

QString xfQuote(const QString &text)
{
    QString inner = text;
    // Single quotes inside are doubled, the form xfKeyWordFind undoes, so it's becomes 'it''s'.
    inner.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

QString xfDoubleQuote(const QString &text)
{
    QString inner = text;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString xfStripExt(const QString &fileName)
{
    // A dot followed by a '/' or '\\' belongs to a folder name, so "dir.d/file" is returned
    // unchanged.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return fileName;
    const QString after = fileName.mid(dot + 1);
    if (after.contains(QLatin1Char('/')) || after.contains(QLatin1Char('\\')))
        return fileName;
    return fileName.left(dot);
}

QString xfUserName()
{
    // Tries USER, then LOGNAME, then the password entry of the real user id. The result is cut to
    // 255 characters and trimmed, and it is empty when all three fail.
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty())
        name = qEnvironmentVariable("LOGNAME");
    if (name.isEmpty()) {
        if (const passwd *pw = getpwuid(getuid()))
            name = QString::fromLocal8Bit(pw->pw_name);
    }
    return name.left(255).trimmed();
}

} // namespace xlib
