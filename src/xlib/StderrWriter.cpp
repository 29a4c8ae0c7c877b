#include "xlib/StderrWriter.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

namespace xlib {

namespace {

void toStderr(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

qint64 steadyMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

QByteArray lineBytes(const QString &line)
{
    QByteArray bytes = line.toLocal8Bit();
    bytes.append('\n');
    return bytes;
}

} // namespace

StderrWriter::StderrWriter(Sink sink, Clock clock)
    : m_sink(sink ? std::move(sink) : Sink(toStderr)), m_clock(clock ? std::move(clock) : Clock(steadyMs))
{
}

StderrWriter::~StderrWriter()
{
    flush();
}

void StderrWriter::writeLine(const QString &text, const QString &prefix)
{
    std::lock_guard lock(m_mutex);
    const qint64 now = m_clock();
    if (m_haveLast && text == m_last) {
        if (now - m_lastWrittenAt < IntervalMs) {
            ++m_suppressed;
            return;
        }
    } else {
        m_last = text;
        m_haveLast = true;
    }
    writeNote();
    m_sink(lineBytes(prefix + text));
    m_lastWrittenAt = now;
}

void StderrWriter::flush()
{
    std::lock_guard lock(m_mutex);
    writeNote();
}

void StderrWriter::writeNote()
{
    if (m_suppressed == 0)
        return;
    const qint64 n = m_suppressed;
    m_suppressed = 0;
    m_sink(lineBytes(n == 1 ? QStringLiteral("... 1 similar line suppressed")
                            : QStringLiteral("... %1 similar lines suppressed").arg(n)));
}

void StderrWriter::setSink(Sink sink)
{
    std::lock_guard lock(m_mutex);
    writeNote();
    m_sink = sink ? std::move(sink) : Sink(toStderr);
    m_haveLast = false;
}

void StderrWriter::setClock(Clock clock)
{
    std::lock_guard lock(m_mutex);
    m_clock = clock ? std::move(clock) : Clock(steadyMs);
    m_haveLast = false;
}

StderrWriter &StderrWriter::instance()
{
    // Never destroyed, so a line written late in the program's exit is still safe; the
    // pending note is written at exit.
    static StderrWriter *writer = [] {
        auto *w = new StderrWriter;
        std::atexit([] { instance().flush(); });
        return w;
    }();
    return *writer;
}

void writeStderrLine(const QString &text, const QString &prefix)
{
    StderrWriter::instance().writeLine(text, prefix);
}

} // namespace xlib
