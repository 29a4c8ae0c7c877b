#pragma once
// A procedure parameter's value: null, a whole number, a number or a text. Numbers are held
// in place (no allocation); null is a flag. Reads convert the way the parameter list always
// has: a whole number reads as a number, a text as the number it spells.
#include <QLocale>
#include <QString>

namespace oracle {

class ParamValue {
public:
    enum class Kind : unsigned char { Null, Whole, Number, Text };

    ParamValue() = default;
    ParamValue(int v) : m_kind(Kind::Whole), m_whole(v) {}
    ParamValue(qint64 v) : m_kind(Kind::Whole), m_whole(v) {}
    ParamValue(double v) : m_kind(Kind::Number), m_number(v) {}
    ParamValue(const QString &v) : m_kind(Kind::Text), m_text(v) {}
    ParamValue(QString &&v) : m_kind(Kind::Text), m_text(std::move(v)) {}
    ParamValue(bool) = delete;      // a flag is sent as 0 or 1, said so by the caller

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    // Back to null; a text's buffer is let go only when one was held.
    void clear()
    {
        if (m_kind == Kind::Text)
            m_text = QString();
        m_kind = Kind::Null;
    }

    // The number held, a whole number as a number, or the number a text spells (blanks
    // around it allowed); ok false for null and for a text that is no number.
    double toDouble(bool *ok = nullptr) const
    {
        switch (m_kind) {
        case Kind::Whole: if (ok) *ok = true; return double(m_whole);
        case Kind::Number: if (ok) *ok = true; return m_number;
        case Kind::Text: return m_text.toDouble(ok);
        case Kind::Null: break;
        }
        if (ok)
            *ok = false;
        return 0.0;
    }
    // The text held, or a number written out (shortest exact form); null gives a null text.
    QString toString() const
    {
        switch (m_kind) {
        case Kind::Whole: return QString::number(m_whole);
        case Kind::Number: return QString::number(m_number, 'g', QLocale::FloatingPointShortest);
        case Kind::Text: return m_text;
        case Kind::Null: break;
        }
        return QString();
    }
    // The whole number held; 0 for anything else.
    qint64 whole() const { return m_kind == Kind::Whole ? m_whole : 0; }
    // The text held; empty for anything else.
    const QString &text() const { return m_text; }

    friend bool operator==(const ParamValue &a, const ParamValue &b)
    {
        if (a.m_kind != b.m_kind)
            return false;
        switch (a.m_kind) {
        case Kind::Whole: return a.m_whole == b.m_whole;
        case Kind::Number: return a.m_number == b.m_number;
        case Kind::Text: return a.m_text == b.m_text;
        case Kind::Null: break;
        }
        return true;
    }

private:
    Kind m_kind = Kind::Null;
    union {
        qint64 m_whole = 0;
        double m_number;
    };
    QString m_text;
};

} // namespace oracle
