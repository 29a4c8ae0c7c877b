#pragma once
// Shared setup of the fuzz targets: a silent message sink and input splitting.
#include "xlib/Codec.h"
#include "xlib/MsgBox.h"

#include <QLocale>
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

} // namespace fuzz
