#pragma once
// Text, number and date helpers shared by every subsystem.
#include "DateTime.h"
#include "Trace.h"
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>
#include <functional>

namespace xlib {

QString xfColumn(int n, const QString &text, const QString &separators);
// The first `count` columns at once, each as xfColumn gives it (the text is read once).
QStringList xfColumns(int count, const QString &text, const QString &separators);
// The same columns as views into `text`, which must outlive them: no copy of each column.
using ColumnViews = QVarLengthArray<QStringView, 16>;
ColumnViews xfColumnViews(int count, const QString &text, const QString &separators);
QString xfCommaColumn(int n, const QString &text);
ColumnViews xfCommaColumnViews(int count, const QString &text);
QString xfBlankColumn(int n, const QString &text);
QString xfSemicolonColumn(int n, const QString &text);

enum KeyWordOption { kwNone = 0, kwReportNotFound = 1, kwKeepEnclosing = 2 };
// Returns found; value receives the value (empty when not found).
bool xfKeyWordFind(int options, const QString &separators, const QString &keyword,
                   const QString &input, QString &value);
// One past the end of the keyword value that starts at i, read as xfKeyWordFind reads it:
// a value opening with " ' ( [ { runs to its closing character ('' inside single quotes
// does not close; *closed is false and the text's end is returned when it is unclosed), a
// plain one to the next separator.
qsizetype xfKeyWordValueEnd(const QString &text, qsizetype i, const QString &separators,
                            bool *closed = nullptr);

bool xfStrToDate(const QString &text, TDateTime &date);

enum NumericOption { numNone = 0, numDecimal = 1, numSign = 2, numEmpty = 4 };
bool xfIsNumeric(int options, const QString &text);
bool xfIsDigits(const QString &text);
double xfStrToFloatDef(const QString &text, double def);     // ConvertError for "-" alone

// Numbers are read two ways on purpose. xfStrToFloatDef reads what an operator types: the
// locale's digits test, a default for a non-number, an error for a sign or separator alone.
// The strict readers below read what a peer sends in a request column: the whole text must
// be the number, false for anything else, no exception, so a bad column becomes that
// column's error reply. Register parameters are read by the call layer's own variant reader,
// which takes a QVariant's native number first.
// Strict 32-bit integer: leading blanks (spaces only), a sign, decimal digits or '$'/'x'/'0x'
// hexadecimal digits, nothing after them; false outside the signed 32-bit range.
bool xfStrToIntStrict(QStringView text, int &value);
// Strict float: spaces around it, a sign, digits with at most one locale decimal separator,
// an optional exponent; false when not finite. value is 0 whenever false is returned.
bool xfStrToFloatStrict(QStringView text, double &value);

// The largest animal number: a herd part of at most five digits and a five-digit serial.
constexpr double xfMaxAnimalNumber = 9999999999.0;
// Whether a number names an animal: whole, above 0 and at most xfMaxAnimalNumber. The
// register rounds what it is given, so 1234500679.5 would name animal 1234500680.
inline bool xfIsAnimalNumber(double value)
{
    return value >= 1.0 && value <= xfMaxAnimalNumber && value == double(qint64(value));
}

// Field check without widgets: on failure shows "<caption> ikke numerisk", calls focus
// and throws Abort. The GUI overload for a line edit lives in xlib_gui.
bool xfCheckNumericEdit(const QString &text, const QString &caption,
                        const std::function<void()> &focus);

QString xfEdit(const TraceValue &value, const QString &mask);
QString xfDateText(TDateTime value);   // "yyyymmdd", empty for 0
QString xfTimeText(TDateTime value);   // "hhnnss", empty for 0
// Their digits written at `to` (room for 8 and 6) when the value has them, without building
// a text: false for 0 and for a date or time that is not one (the texts above say what then).
bool xfDateDigits(TDateTime value, QChar *to);
bool xfTimeDigits(TDateTime value, QChar *to);
TDateTime xfMinDate();                 // 1901-01-01 00:00
QString xfSexText(int code);
QString xfCodeText(int value);
bool xfInRange(int low, int value, int high);
bool xfSameText(const QString &a, const QString &b);
int xfPosNoCase(const QString &part, const QString &whole);
QString xfReplaceAll(const QString &text, const QString &oldText, const QString &newText);
QString xfFolder(const QString &path);
QString xfQuote(const QString &text);
QString xfDoubleQuote(const QString &text);
QString xfStripExt(const QString &fileName);
QString xfUserName();

// Upper-case with the user's locale, as every case-insensitive comparison does.
QString upperText(const QString &text);

} // namespace xlib
