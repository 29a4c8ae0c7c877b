#include "xlib/Codec.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xlib {

namespace {

// 0x80-0x9F of Windows-1252. The five unassigned bytes map to the C1 control of the same
// value, so every byte survives a round trip.
const char16_t high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char encodeChar(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (int i = 0; i < 32; ++i)
        if (high[i] == c)
            return char(0x80 + i);
    return '?';
}

} // namespace

QByteArray toCp1252(const QString &text)
{
    // Every record and reply passes here: written in place, at most a byte per character.
    const qsizetype size = text.size();
    const char16_t *src = reinterpret_cast<const char16_t *>(text.constData());
    QByteArray out(size, Qt::Uninitialized);
    char *dst = out.data();
    qsizetype n = 0;
    for (qsizetype i = 0; i < size; ++i) {
#if defined(__SSE2__)
        // Records are nearly all ASCII: eight characters at a time while they are.
        while (i + 8 <= size) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
            const __m128i upper = _mm_and_si128(v, _mm_set1_epi16(short(0xFF80)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(upper, _mm_setzero_si128())) != 0xFFFF)
                break;
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + n), _mm_packus_epi16(v, v));
            i += 8;
            n += 8;
        }
        if (i == size)
            break;
#endif
        const char16_t c = src[i];
        if (c < 0x80) {
            dst[n++] = char(c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(src[i + 1])) {
            dst[n++] = '?';         // a surrogate pair is one character outside the code page
            ++i;
        } else {
            dst[n++] = encodeChar(c);
        }
    }
    out.truncate(n);
    return out;
}

QString fromCp1252(const char *data, qsizetype size)
{
    QString out;
    out.resize(size);
    QChar *dst = out.data();
    for (qsizetype i = 0; i < size; ++i) {
        uchar b = uchar(data[i]);
        dst[i] = (b >= 0x80 && b < 0xA0) ? QChar(high[b - 0x80]) : QChar(b);
    }
    return out;
}

QString fromCp1252(const QByteArray &bytes)
{
    return fromCp1252(bytes.constData(), bytes.size());
}

} // namespace xlib
