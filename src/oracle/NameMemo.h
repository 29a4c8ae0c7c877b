#pragma once
// A small memo of parameter-name look-ups for code that asks for the same names on every
// call: the names asked for are mostly literals, whose characters never move, so the memo
// is keyed by where those characters live. A hit is only a candidate: the caller confirms
// it by comparing the text, so an address reused by another string cannot give a wrong answer.
#include <QString>
#include <array>
#include <cstdint>

namespace oracle {

// Names mostly come from the same literal or copies of one, so the same characters settle
// it without comparing them.
inline bool sameName(const QString &a, const QString &b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

// Names match without regard to case, as the database's do. Names are nearly all ASCII:
// those are compared here, anything else as QString compares it.
inline bool sameNameIgnoringCase(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    const char16_t *x = reinterpret_cast<const char16_t *>(a.constData());
    const char16_t *y = reinterpret_cast<const char16_t *>(b.constData());
    if (x == y)
        return true;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t c = x[i], d = y[i];
        if (c == d)
            continue;
        if (c >= 0x80 || d >= 0x80)
            return a.compare(b, Qt::CaseInsensitive) == 0;
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        if (d >= u'A' && d <= u'Z')
            d = char16_t(d + 32);
        if (c != d)
            return false;
    }
    return true;
}

class NameMemo {
public:
    // The index remembered for this name's characters, or -1.
    int candidate(const QString &name) const
    {
        const QChar *chars = name.constData();
        for (std::size_t i = slot(chars);; i = (i + 1) % slotCount) {
            const Entry &e = m_entries[i];
            if (e.chars == chars)
                return e.index;
            if (!e.chars)
                return -1;
        }
    }
    void remember(const QString &name, int index)
    {
        const QChar *chars = name.constData();
        if (m_used >= slotCount * 3 / 4)
            clear();                // many strings come and went: start again
        for (std::size_t i = slot(chars);; i = (i + 1) % slotCount) {
            Entry &e = m_entries[i];
            if (e.chars == chars) {
                e.index = index;
                return;
            }
            if (!e.chars) {
                e = {chars, index};
                ++m_used;
                return;
            }
        }
    }
    void clear()
    {
        m_entries.fill(Entry());
        m_used = 0;
    }

private:
    // Open addressing: names that meet in a slot both stay, so a name asked for on every
    // call is always found once remembered.
    static constexpr std::size_t slotCount = 256;
    struct Entry {
        const QChar *chars = nullptr;
        int index = -1;
    };
    static std::size_t slot(const QChar *chars)
    {
        const auto a = std::uint64_t(reinterpret_cast<std::uintptr_t>(chars));
        return std::size_t((a * 0x9E3779B97F4A7C15ull) >> 56);     // the top 8 bits
    }
    std::array<Entry, slotCount> m_entries{};
    std::size_t m_used = 0;
};

} // namespace oracle
