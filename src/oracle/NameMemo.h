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

class NameMemo {
public:
    // The index remembered for this name's characters, or -1.
    int candidate(const QString &name) const
    {
        const Entry &e = m_entries[slot(name)];
        return e.chars == name.constData() ? e.index : -1;
    }
    void remember(const QString &name, int index)
    {
        m_entries[slot(name)] = {name.constData(), index};
    }
    void clear() { m_entries.fill(Entry()); }

private:
    struct Entry {
        const QChar *chars = nullptr;
        int index = -1;
    };
    static std::size_t slot(const QString &name)
    {
        const auto a = reinterpret_cast<std::uintptr_t>(name.constData());
        return (a >> 3 ^ a >> 10) % 128;
    }
    std::array<Entry, 128> m_entries{};
};

} // namespace oracle
