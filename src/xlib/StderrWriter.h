#pragma once
// stderr for the headless station. One client sending garbage makes an error line per
// request, thousands a second, which would bury every other line: a run of identical lines
// is written at most once a second, and the lines left out are counted in one note
// ("... N similar lines suppressed") written before the next line and at exit. Lines that
// differ (two errors taking turns) are thinned by kind: at most MaxLinesPerInterval lines of
// one priority a second, the rest counted in a note ("... N more lines suppressed") written
// before the next line of that kind and at exit. Only stderr is thinned; the trace log and
// the disk log keep every line.
// When stderr is the journal's stream (the service manager's JOURNAL_STREAM names it), each
// line starts with its syslog priority ("<3>" error, "<4>" warning, "<6>" information), so
// the journal shows errors as errors.
#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>

namespace xlib {

class StderrWriter {
public:
    using Sink = std::function<void(const QByteArray &)>;  // one line with its '\n'
    using Clock = std::function<qint64()>;                  // monotonic milliseconds

    // Syslog priorities; Auto takes it from the text (an error or warning box line).
    enum class Priority { Auto = -1, Error = 3, Warning = 4, Notice = 5, Info = 6 };

    // Empty arguments: the process's stderr and a steady clock.
    explicit StderrWriter(Sink sink = {}, Clock clock = {});
    ~StderrWriter();    // writes a pending note

    // Writes prefix + text. Lines are compared by text only: a trace prefix (sequence
    // number, time stamp) differs on every line.
    void writeLine(const QString &text, const QString &prefix = QString(), Priority priority = Priority::Auto);
    // Writes the note of the lines left out so far, if any.
    void flush();

    // For tests: a new sink or clock starts afresh (a pending note goes to the old sink).
    void setSink(Sink sink);
    void setClock(Clock clock);
    // Priority prefixes on or off; the process's writer turns them on when stderrIsJournal().
    void setPriorityPrefixes(bool on);

    // True when stderr is the stream JOURNAL_STREAM ("device:inode") names.
    static bool stderrIsJournal();
    static Priority priorityOf(const QString &text);

    static constexpr qint64 IntervalMs = 1000;
    static constexpr int MaxLinesPerInterval = 10;

    // The writer of the process's stderr, shared by the trace mirror and the headless sink.
    static StderrWriter &instance();

private:
    void writeNote();   // with the lock held
    void writeKindNote(int kind);

    // Lines of one priority written in the current interval, and those left out.
    struct Budget {
        qint64 since = 0;
        int written = 0;
        qint64 suppressed = 0;
    };
    static constexpr int Kinds = 8;     // syslog priorities 0..7
    Budget m_budget[Kinds];

    std::mutex m_mutex;
    Sink m_sink;
    Clock m_clock;
    QString m_last;
    bool m_haveLast = false;
    qint64 m_lastWrittenAt = 0;
    qint64 m_suppressed = 0;
    bool m_priorities = false;
};

// A line on the process's stderr through StderrWriter::instance().
void writeStderrLine(const QString &text, const QString &prefix = QString(),
                     StderrWriter::Priority priority = StderrWriter::Priority::Auto);

} // namespace xlib
