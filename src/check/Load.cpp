#include "check/Load.h"

#include "xlib/Codec.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>

namespace check {

namespace {

// The longest whole number a double holds exactly has 15 digits everywhere.
constexpr int MaxAnimalDigits = 15;
constexpr int SerialDigits = 5;

bool asciiDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// A file's field: blanks around it and a spreadsheet's quotes go.
QString field(const QString &text)
{
    QString f = text.trimmed();
    if (f.size() >= 2 && f.startsWith(u'"') && f.endsWith(u'"'))
        f = f.mid(1, f.size() - 2).trimmed();
    return f;
}

QStringList fields(const QString &line)
{
    static const QRegularExpression separators(QStringLiteral("[;,\\t]"));
    QStringList out;
    for (const QString &f : line.split(separators))
        out << field(f);
    // Empty columns at the end (a spreadsheet's trailing separators) are no data.
    while (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

int colourRank(const QString &colour)
{
    if (colour == QLatin1String("RED"))
        return 0;
    if (colour == QLatin1String("YELLOW"))
        return 1;
    if (colour == QLatin1String("GREEN"))
        return 3;
    return 2;
}

} // namespace

bool LoadRow::awaitsConfirmation() const
{
    return state == State::Validated
        && ((validation.AdvFlag1 == 1 && !confirmed1) || (validation.AdvFlag2 == 1 && !confirmed2));
}

QString LoadRow::animalText() const
{
    return QString::number(qint64(Mvodyrnr));
}

QString LoadRow::colourText() const
{
    const QString c = colour();
    if (c == QLatin1String("GREEN"))
        return QStringLiteral("Grøn");
    if (c == QLatin1String("YELLOW"))
        return QStringLiteral("Gul");
    if (c == QLatin1String("RED"))
        return QStringLiteral("Rød");
    return c;
}

QString LoadRow::warningsText() const
{
    if (state == State::Unchecked)
        return QString();
    QStringList out;
    auto one = [&](int flag, const QString &text, bool confirmed) {
        if (text.isEmpty() || flag == 0)
            return;
        if (flag == 1 && !confirmed)
            out << QStringLiteral("Skal bekræftes: ") + text;
        else if (flag == 1 || flag == 2)
            out << QStringLiteral("Bekræftet: ") + text;
        else
            out << text;
    };
    one(validation.AdvFlag1, validation.AdvTekst1, confirmed1);
    one(validation.AdvFlag2, validation.AdvTekst2, confirmed2);
    return out.join(QStringLiteral(" / "));
}

QString LoadRow::bloodText() const
{
    return state != State::Unchecked && validation.Blodproeve == 1 ? QStringLiteral("Blodprøves") : QString();
}

QString LoadRow::salmonellaText() const
{
    return state != State::Unchecked && validation.SalmonellaNiveau != 0 ? validation.SalmonellaTekst : QString();
}

bool Load::parseAnimalNumber(const QString &text, double &number, QString &error)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        error = QStringLiteral("dyrnummeret mangler");
        return false;
    }
    QString herdPart, serial;
    const qsizetype dash = t.indexOf(u'-');
    if (dash >= 0) {
        herdPart = t.left(dash).trimmed();
        serial = t.mid(dash + 1).trimmed();
        if (!asciiDigits(herdPart) || !asciiDigits(serial) || serial.size() > SerialDigits) {
            error = QStringLiteral("'%1' er ikke et dyrnummer").arg(t);
            return false;
        }
    } else {
        if (!asciiDigits(t)) {
            error = QStringLiteral("'%1' er ikke et dyrnummer").arg(t);
            return false;
        }
        if (t.size() <= SerialDigits) {
            error = QStringLiteral("'%1' er for kort til et dyrnummer (besætning og 5 cifre løbenummer)").arg(t);
            return false;
        }
        herdPart = t.left(t.size() - SerialDigits);
        serial = t.right(SerialDigits);
    }
    if (herdPart.size() + SerialDigits > MaxAnimalDigits) {
        error = QStringLiteral("'%1' er for langt til et dyrnummer").arg(t);
        return false;
    }
    number = herdPart.toDouble() * 100000.0 + serial.toInt();
    return true;
}

bool Load::parseHerd(const QString &text, qint32 &herd, QString &error)
{
    bool ok = asciiDigits(text);
    const qint32 v = ok ? text.toInt(&ok) : 0;
    if (!ok) {
        error = QStringLiteral("'%1' er ikke et besætningsnummer").arg(text);
        return false;
    }
    herd = v;
    return true;
}

bool Load::parseLine(const QString &text, qint32 defaultHerd, LoadRow &row, QString &error)
{
    const QStringList f = fields(text);
    if (f.size() > 2) {
        error = QStringLiteral("for mange felter (%1); ventet dyrnummer og besætning").arg(f.size());
        return false;
    }
    double number = 0;
    if (!parseAnimalNumber(f.value(0), number, error))
        return false;
    qint32 herd = defaultHerd;
    if (f.size() == 2 && !f.at(1).isEmpty()) {
        if (!parseHerd(f.at(1), herd, error))
            return false;
    } else if (defaultHerd == 0) {
        error = QStringLiteral("besætningen mangler");
        return false;
    }
    row = LoadRow();
    row.Mvodyrnr = number;
    row.BesNr = herd;
    return true;
}

QString Load::decode(const QByteArray &bytes)
{
    static const QByteArray bom("\xEF\xBB\xBF");
    if (bytes.startsWith(bom))
        return QString::fromUtf8(bytes.mid(bom.size()));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return xlib::fromCp1252(bytes);
}

QString Load::duplicateOf(const LoadRow &row, qsizetype sameFileFrom) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).Mvodyrnr != row.Mvodyrnr)
            continue;
        return i >= sameFileFrom ? QStringLiteral("dyr %1 står også i linje %2").arg(row.animalText()).arg(m_rows.at(i).line)
                                 : QStringLiteral("dyr %1 er allerede i vognlæsset").arg(row.animalText());
    }
    return QString();
}

LoadProblem Load::addLine(const QString &text, qint32 defaultHerd)
{
    LoadRow row;
    QString error;
    if (!parseLine(text, defaultHerd, row, error))
        return {0, error};
    error = duplicateOf(row, m_rows.size());
    if (!error.isEmpty())
        return {0, error};
    m_rows << row;
    return {};
}

QList<LoadProblem> Load::addFile(const QByteArray &bytes, qint32 defaultHerd)
{
    static const QRegularExpression lineEnds(QStringLiteral("\\r\\n|\\n|\\r"));
    const QStringList lines = decode(bytes).split(lineEnds);
    QList<LoadProblem> problems;
    const qsizetype before = m_rows.size();

    // First pass: the header and the herd line, which may stand anywhere before the end.
    enum class Kind { Blank, Header, Herd, Animal };
    QList<Kind> kinds(lines.size(), Kind::Animal);
    qint32 herd = defaultHerd;
    int herdLine = 0;
    bool seenData = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList f = fields(lines.at(i));
        if (f.isEmpty()) {
            kinds[i] = Kind::Blank;
            continue;
        }
        const bool first = !seenData;
        seenData = true;
        // The herd line names the herd ("Besætning", "Afl. bes.") before its number; the
        // header has no digit at all. Anything else is an animal line, checked as one.
        static const QRegularExpression herdLabel(QStringLiteral("^(afl[\\w.]*\\s*)?bes"),
                                                  QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression digit(QStringLiteral("\\d"));
        qint32 given = 0;
        QString error;
        if (f.size() == 2 && herdLabel.match(f.at(0)).hasMatch() && parseHerd(f.at(1), given, error)) {
            kinds[i] = Kind::Herd;
            if (herdLine > 0) {
                problems << LoadProblem{int(i + 1),
                                        QStringLiteral("besætningen er allerede angivet i linje %1").arg(herdLine)};
                continue;
            }
            herdLine = int(i + 1);
            herd = given;
        } else if (first && !lines.at(i).contains(digit)) {
            kinds[i] = Kind::Header;
        }
    }

    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (kinds.at(i) != Kind::Animal)
            continue;
        const int lineNo = int(i + 1);
        LoadRow row;
        QString error;
        if (!parseLine(lines.at(i), herd, row, error)) {
            problems << LoadProblem{lineNo, error};
            continue;
        }
        row.line = lineNo;
        error = duplicateOf(row, before);
        if (!error.isEmpty()) {
            problems << LoadProblem{lineNo, error};
            continue;
        }
        m_rows << row;
    }
    std::sort(problems.begin(), problems.end(),
              [](const LoadProblem &a, const LoadProblem &b) { return a.line < b.line; });
    return problems;
}

int Load::count(const QString &colour) const
{
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(),
                             [&](const LoadRow &r) { return r.colour() == colour; }));
}

QList<int> Load::approvable() const
{
    QList<int> rows;
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).state == LoadRow::State::Validated && m_rows.at(i).colour() == QLatin1String("GREEN"))
            rows << i;
    return rows;
}

QList<qint32> Load::deliveringHerds() const
{
    QList<qint32> herds;
    for (const LoadRow &r : m_rows)
        if (!herds.contains(r.BesNr))
            herds << r.BesNr;
    return herds;
}

QString Load::countsText() const
{
    int green = 0, yellow = 0, red = 0, unchecked = 0;
    for (const LoadRow &r : m_rows) {
        const QString c = r.colour();
        green += c == QLatin1String("GREEN");
        yellow += c == QLatin1String("YELLOW");
        red += c == QLatin1String("RED");
        unchecked += c.isEmpty();
    }
    return QStringLiteral("Grøn: %1   Gul: %2   Rød: %3   Ikke valideret: %4   I alt: %5")
        .arg(green).arg(yellow).arg(red).arg(unchecked).arg(m_rows.size());
}

void Load::sortByColour()
{
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const LoadRow &a, const LoadRow &b) {
        return colourRank(a.colour()) < colourRank(b.colour());
    });
}

} // namespace check
