#pragma once
// Shared setup of the fuzz targets: a silent message sink, input splitting and a scratch
// folder for the readers that only take files.
#include "xlib/Codec.h"
#include "xlib/MsgBox.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzz {

class SilentSink : public xlib::PromptSink {
public:
    void message(QChar, const QString &) override {}
};

inline void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    xlib::setPromptSink(std::make_unique<SilentSink>());
    QLocale::setDefault(QLocale(QLocale::Danish, QLocale::Denmark));
}

// Reads the input as a sequence of fields: one byte, or a byte-length-prefixed text.
class Reader {
public:
    Reader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    QString text(size_t maxLength)
    {
        const size_t n = std::min<size_t>(byte() % (maxLength + 1), m_size - m_pos);
        QString s = xlib::fromCp1252(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(n));
        m_pos += n;
        return s;
    }
    QString rest()
    {
        QString s = xlib::fromCp1252(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(m_size - m_pos));
        m_pos = m_size;
        return s;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

// One folder per process, on tmpfs when there is one: the file readers run once per input.
inline QString scratchDir()
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/tyrmo-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/tyrmo-fuzz-XXXXXX"));
    check(dir.isValid());
    return dir.path();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    check(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    check(f.write(bytes) == bytes.size());
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    check(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// True when f throws E.
template <typename E, typename F>
bool throws(F &&f)
{
    try {
        f();
    } catch (const E &) {
        return true;
    }
    return false;
}

} // namespace fuzz
