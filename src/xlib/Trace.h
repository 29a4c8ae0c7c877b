#pragma once
// The trace log: lists of values written as "| a | b |" lines into a widget-free model,
// optionally copied to the disk log. The system log window is a view of TraceLog.
#include "DateTime.h"
#include <QObject>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <QList>

namespace xlib {

// VARIANT kind codes, plus 256 for the program's own single-byte text.
enum TraceKind : quint16 {
    vtEmpty = 0, vtNull = 1, vtI2 = 2, vtI4 = 3, vtR4 = 4, vtR8 = 5, vtCy = 6, vtDate = 7,
    vtBStr = 8, vtBool = 11, vtI1 = 16, vtUI1 = 17, vtUI2 = 18, vtUI4 = 19, vtI8 = 20,
    vtString = 256, vtArray = 0x2000, vtByRef = 0x4000
};

class TraceValue {
public:
    TraceValue() = default;                                    // unassigned (0)
    TraceValue(const QString &text) : m_kind(vtString), m_value(text) {}
    TraceValue(const char *text) : m_kind(vtString), m_value(QString::fromUtf8(text)) {}
    TraceValue(qint32 v) : m_kind(vtI4), m_value(v) {}
    TraceValue(quint8 v) : m_kind(vtUI1), m_value(uint(v)) {}
    TraceValue(quint16 v) : m_kind(vtUI2), m_value(uint(v)) {}
    TraceValue(quint32 v) : m_kind(vtUI4), m_value(v) {}
    TraceValue(qint64 v) : m_kind(vtI8), m_value(v) {}
    TraceValue(double v) : m_kind(vtR8), m_value(v) {}
    TraceValue(bool v) : m_kind(vtBool), m_value(v) {}
    TraceValue(quint16 kind, const QVariant &value) : m_kind(kind), m_value(value) {}

    static TraceValue dateTime(TDateTime v) { return TraceValue(vtDate, v); }
    static TraceValue currency(double v) { return TraceValue(vtCy, v); }
    static TraceValue null() { return TraceValue(vtNull, QVariant()); }

    quint16 kind() const { return m_kind; }
    const QVariant &value() const { return m_value; }

private:
    quint16 m_kind = vtEmpty;
    QVariant m_value;
};

using TraceList = QList<TraceValue>;

// The view the line writer needs of the system log window.
class TraceView {
public:
    virtual ~TraceView() = default;
    virtual bool isShown() const = 0;
    virtual void showLogPage() = 0;     // show the hidden window with its log page in front
    virtual void raise() = 0;           // bring the shown window to the front
    // The model's text changed: show it; in normal order (not reverseOrder) also give the text
    // area the focus when it is on screen and put the caret at the end of the last line.
    virtual void textChanged() = 0;
};

// Trace log state. One instance per program; it exists once the system log window
// (or the headless runner) has created it.
class TraceLog : public QObject {
    Q_OBJECT
public:
    TraceLog();
    ~TraceLog() override;
    static TraceLog *instance();        // nullptr before creation

    void setView(TraceView *view) { m_view = view; }

    // Text with '\n' line breaks; measured with CR LF (each break counts two).
    const QString &text() const { return m_text; }
    int lineCounter() const { return m_counter; }
    void clear();                       // empties the text, counter back to 1
    void setText(const QString &text);  // the window's own edits (CR LF or '\n' breaks)
    QString prefix() const;
    // A line added as it is: no prefix, no counter change, not copied to the disk log.
    void appendPlainLine(const QString &line);             // prefix of the next line under the current switches

    bool sequenceNumbers = true;
    bool timeStamps = false;
    bool reverseOrder = false;
    bool diskLog = false;
    bool keepTextAfterClosing = true;
    bool mirrorToStderr = false;        // headless: each line also goes to stderr (StderrWriter)

    void writeLine(const QString &line); // the line writer's steps 2 to 8

signals:
    void lineAdded(const QString &prefixedLine);
    void cleared();

private:
    void trim();

    QString m_text;
    int m_counter = 1;
    TraceView *m_view = nullptr;
};

QString xfValueText(const TraceValue &value);
// A double in the general number format: at most 15 significant digits, fixed notation
// from 1e-5 up to 1e15, otherwise "d,dddE-x"; the locale's decimal separator.
QString xfGeneralFloatText(double v);
void xfTrace(const TraceList &values);
void xfTraceError(const QString &text);
void xfTraceNamed(const QString &name, const TraceValue &value);
void xfTraceLine(const QString &line);
QString xfLanguageText(const QString &danish, const QString &english);
// 1 = Danish (the initial value), anything else English. The station never changes it.
void xfSetLibraryLanguage(int language);

void xfDiskLogOpen(const QString &folder, const QString &fileName);
void xfDiskLogWrite(const QString &line);
void xfDiskLogClose();
bool xfDiskLogIsOpen();
QString xfDiskLogFileName();

} // namespace xlib
