#pragma once
// stderr for the headless station. One client sending garbage makes an error line per
// request, thousands a second, which would bury every other line: a run of identical lines
// is written at most once a second, and the lines left out are counted in one note
// ("... N similar lines suppressed") written before the next line and at exit. Only stderr
// is thinned; the trace log and the disk log keep every line.
#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>

namespace xlib {

class StderrWriter {
public:
    using Sink = std::function<void(const QByteArray &)>;  // one line with its '\n'
    using Clock = std::function<qint64()>;                  // monotonic milliseconds

    // Empty arguments: the process's stderr and a steady clock.
    explicit StderrWriter(Sink sink = {}, Clock clock = {});
    ~StderrWriter();    // writes a pending note

    // Writes prefix + text. Lines are compared by text only: a trace prefix (sequence
    // number, time stamp) differs on every line.
    void writeLine(const QString &text, const QString &prefix = QString());
    // Writes the note of the lines left out so far, if any.
    void flush();

    // For tests: a new sink or clock starts afresh (a pending note goes to the old sink).
    void setSink(Sink sink);
    void setClock(Clock clock);

    static constexpr qint64 IntervalMs = 1000;

    // The writer of the process's stderr, shared by the trace mirror and the headless sink.
    static StderrWriter &instance();

private:
    void writeNote();   // with the lock held

    std::mutex m_mutex;
    Sink m_sink;
    Clock m_clock;
    QString m_last;
    bool m_haveLast = false;
    qint64 m_lastWrittenAt = 0;
    qint64 m_suppressed = 0;
};

// A line on the process's stderr through StderrWriter::instance().
void writeStderrLine(const QString &text, const QString &prefix = QString());

} // namespace xlib
