/*
 * Writes stderr lines through a thinning filter. writeLine first drops a line identical to the
 * last text if the last written line is less than IntervalMs old. It then applies a per-priority
 * budget of MaxLinesPerInterval lines per interval. The counts of lines left out are written as
 * Notice notes before the next written line, and also on flush, setSink and destruction. Every
 * public member takes the mutex; writeNote and writeKindNote expect it to be held already.
 */
#include "xlib/StderrWriter.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <sys/stat.h>

namespace xlib {

namespace {

void toStderr(const QByteArray &bytes)
{
    // The flush pushes each line out at once, so a line is not lost in a buffer if the process
    // dies.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

qint64 steadyMs()
{
    // The timer starts on first use; only differences between readings matter.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

QByteArray lineBytes(const QString &line, bool priorities, StderrWriter::Priority priority)
{
    QByteArray bytes;
    // With priorities on, a line reads like "<3>-> Error: ...", the syslog form the journal
    // parses.
    if (priorities)
        bytes = '<' + QByteArray::number(int(priority)) + '>';
    bytes += line.toLocal8Bit();
    bytes.append('\n');
    return bytes;
}

} // namespace

// An empty std::function would throw when called, so empty arguments are replaced by the defaults.
StderrWriter::StderrWriter(Sink sink, Clock clock)
    : m_sink(sink ? std::move(sink) : Sink(toStderr)), m_clock(clock ? std::move(clock) : Clock(steadyMs))
{
}

StderrWriter::~StderrWriter()
{
    flush();
}

void StderrWriter::writeLine(const QString &text, const QString &prefix, Priority priority)
{
    std::lock_guard lock(m_mutex);
    const qint64 now = m_clock();
    // m_lastWrittenAt only moves when a line is actually written. For example, with "X" written at
    // t=0, a second "X" at t=400 is counted, and a third "X" at t=1000 is written after the note
    // "... 1 similar line suppressed".
    if (m_haveLast && text == m_last) {
        if (now - m_lastWrittenAt < IntervalMs) {
            ++m_suppressed;
            return;
        }
    } else {
        m_last = text;
        m_haveLast = true;
    }
    if (priority == Priority::Auto)
        priority = priorityOf(text);
    // The clamp keeps the index inside m_budget for any enum value; priorityOf never yields Auto.
    const int kind = qBound(0, int(priority), Kinds - 1);
    Budget &budget = m_budget[kind];
    // A window opens with the first line written after a reset. For example, with ten lines at
    // t=0..100, an eleventh at t=500 is counted, and a line at t=1000 opens a new window after its
    // note.
    if (budget.written == 0 || now - budget.since >= IntervalMs) {
        budget.since = now;
        budget.written = 0;
    } else if (budget.written >= MaxLinesPerInterval) {
        ++budget.suppressed;
        return;
    }
    // The notes go out before the line itself, so the counts appear where the gap was.
    writeNote();
    writeKindNote(kind);
    ++budget.written;
    m_sink(lineBytes(prefix + text, m_priorities, priority));
    m_lastWrittenAt = now;
}

void StderrWriter::writeKindNote(int kind)
{
    // std::exchange reads the count and zeroes it in one step, so a note is written only once.
    const qint64 n = std::exchange(m_budget[kind].suppressed, 0);
    if (n == 0)
        return;
    // Notes are written at Notice and are not charged to any budget, so they are never suppressed
    // themselves.
    m_sink(lineBytes(n == 1 ? QStringLiteral("... 1 more line suppressed (over %1 a second)").arg(MaxLinesPerInterval)
                            : QStringLiteral("... %1 more lines suppressed (over %2 a second)")
                                  .arg(n)
                                  .arg(MaxLinesPerInterval),
                     m_priorities, Priority::Notice));
}

void StderrWriter::flush()
{
    std::lock_guard lock(m_mutex);
    writeNote();
    for (int kind = 0; kind < Kinds; ++kind)
        writeKindNote(kind);
}

void StderrWriter::writeNote()
{
    if (m_suppressed == 0)
        return;
    const qint64 n = m_suppressed;
    m_suppressed = 0;
    m_sink(lineBytes(n == 1 ? QStringLiteral("... 1 similar line suppressed")
                            : QStringLiteral("... %1 similar lines suppressed").arg(n),
                     m_priorities, Priority::Notice));
}

void StderrWriter::setSink(Sink sink)
{
    std::lock_guard lock(m_mutex);
    writeNote();
    for (int kind = 0; kind < Kinds; ++kind)
        writeKindNote(kind);
    // Pending notes go to the old sink before the swap; the new sink then starts with no repeat
    // text and fresh budgets.
    m_sink = sink ? std::move(sink) : Sink(toStderr);
    m_haveLast = false;
    for (Budget &b : m_budget)
        b = Budget();
}

void StderrWriter::setClock(Clock clock)
{
    std::lock_guard lock(m_mutex);
    // Resetting the budgets also discards their per-kind counts, while m_suppressed stays pending
    // for the next note.
    m_clock = clock ? std::move(clock) : Clock(steadyMs);
    m_haveLast = false;
    for (Budget &b : m_budget)
        b = Budget();
}

void StderrWriter::setPriorityPrefixes(bool on)
{
    std::lock_guard lock(m_mutex);
    m_priorities = on;
}

bool StderrWriter::stderrIsJournal()
{
    // Inherited by children whose stderr is something else: compare, do not just test it.
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const int colon = stream.indexOf(':');
    // A colon that is missing or first means there is no device part to compare.
    if (colon <= 0)
        return false;
    bool okDev = false, okIno = false;
    const qulonglong dev = stream.left(colon).toULongLong(&okDev);
    const qulonglong ino = stream.mid(colon + 1).toULongLong(&okIno);
    struct stat st = {};
    // Descriptor 2 is stderr; the comparison needs both numbers parsed and fstat to succeed.
    if (!okDev || !okIno || ::fstat(2, &st) != 0)
        return false;
    return qulonglong(st.st_dev) == dev && qulonglong(st.st_ino) == ino;
}

StderrWriter::Priority StderrWriter::priorityOf(const QString &text)
{
    // The box lines of the headless sink and the trace's error lines.
    if (text.startsWith(QLatin1String("-> Fejl: ")) || text.startsWith(QLatin1String("-> Error: ")))
        return Priority::Error;
    if (text.startsWith(QLatin1String("-> Warning: ")))
        return Priority::Warning;
    return Priority::Info;
}

StderrWriter &StderrWriter::instance()
{
    // Never destroyed, so a line written late in the program's exit is still safe; the
    // pending note is written at exit.
    static StderrWriter *writer = [] {
        // The writer is allocated on the heap and never deleted, so it outlives static
        // destructors.
        auto *w = new StderrWriter;
        w->setPriorityPrefixes(stderrIsJournal());
        // The handler runs only at exit, when the pointer has long been assigned, so calling
        // instance() inside it does not re-enter the initialisation.
        std::atexit([] { instance().flush(); });
        return w;
    }();
    return *writer;
}

void writeStderrLine(const QString &text, const QString &prefix, StderrWriter::Priority priority)
{
    StderrWriter::instance().writeLine(text, prefix, priority);
}

} // namespace xlib
