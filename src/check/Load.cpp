/*
 * Builds the list of animals for one load from typed lines and text files, keeps each animal's
 * check state and answer, and saves and restores the list as JSON. Every row lives in m_rows, and
 * m_index maps each animal number to its position there, so every change of order or length must
 * go through append or reindex. LoadImport reads a file in slices: the caller repeats step until
 * it returns true. The first pass classifies every line as header, herd line, blank or animal, and
 * the second pass turns the animal lines into rows through the same parsing that typed lines use.
 * The counts and selections then read the rows' states and colours for the window.
 */
#include "check/Load.h"

#include "xlib/Codec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace check {

namespace {

// An animal number is its herd times 100000 plus a serial of at most this many digits; "1234-56"
// gives 1234 * 100000 + 56 = 123400056.
constexpr int SerialDigits = 5;

// A line's text quoted in a problem: a line of a megabyte would make a box of a megabyte.
constexpr int MaxQuoted = 80;

// Cuts the text to 80 characters plus an ellipsis, turns control characters into '?' and wraps the
// result in single quotes, so a problem text stays one short line.
QString quoted(const QString &text)
{
    QString t = text.size() > MaxQuoted ? text.left(MaxQuoted) + QChar(0x2026) : text;
    for (QChar &c : t)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'?';
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

// Empty text gives false, so a blank field is never taken as a number; only '0' to '9' count as
// digits.
bool asciiDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// A file's field: blanks around it and a spreadsheet's quotes go ("" inside quotes is one ").
QString field(QStringView text)
{
    // Quotes are stripped only when both ends have one; '"12""3"' becomes 12"3.
    QStringView t = text.trimmed();
    if (t.size() >= 2 && t.startsWith(u'"') && t.endsWith(u'"'))
        return t.mid(1, t.size() - 2).toString().replace(QStringLiteral("\"\""), QStringLiteral("\"")).trimmed();
    return t.toString();
}

// One separator per file, the one its header or first line uses: a tab before ';' before
// ','; so a comma in a tab-separated file's text is text.
QChar separatorOf(QStringView line)
{
    if (line.contains(u'\t'))
        return u'\t';
    if (line.contains(u';'))
        return u';';
    return u',';
}

// The loop runs one step past the end so that the last field is closed at i == size. A separator
// inside a quoted field is text, so with ';' the line a;"b;c";d gives a, b;c and d. A quote after
// other text in a field stays plain text, and the quoted state restarts with each field.
QStringList fields(QStringView line, QChar separator)
{
    QStringList out;
    qsizetype from = 0;
    bool quoted = false;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i < line.size() && line[i] == u'"') {
            // A quote opens a field's text only at its start; "" within it is a quote.
            if (!quoted && line.mid(from, i - from).trimmed().isEmpty())
                quoted = true;
            else if (quoted && i + 1 < line.size() && line[i + 1] == u'"')
                ++i;
            else if (quoted)
                quoted = false;
            continue;
        }
        if (i == line.size() || (!quoted && line[i] == separator)) {
            out << field(line.mid(from, i - from));
            from = i + 1;
            quoted = false;
        }
    }
    // Empty columns at the end (a spreadsheet's trailing separators) are no data.
    while (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// The two columns the load needs, found by a header's names.
bool namesAnimal(const QString &name)
{
    // Matches header names that begin with dyr or mvo, in any case.
    static const QRegularExpression re(QStringLiteral("^(dyr|mvo)"), QRegularExpression::CaseInsensitiveOption);
    return re.match(name).hasMatch();
}

// Matches names that begin with bes or chr, and names like "Afl. bes." where afl, word characters
// or dots, and blanks come before bes.
bool namesHerd(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^((afl[\\w.]*\\s*)?bes|chr)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(name).hasMatch();
}

// A whole animal number within the register's range: 1 to 9,999,999,999.
bool wholeAnimalNumber(double number)
{
    // The range test comes first, so the cast to qint64 is always in range; comparing against the
    // cast rejects any fraction.
    return number >= 1 && number <= 9999999999.0 && number == double(qint64(number));
}

// The sort key puts RED first, then YELLOW, then any other or empty colour, and GREEN last.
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

// Only a validated row can wait. A warning of flag 1, one to confirm, that has not been confirmed
// holds the row back, and approvable skips such rows.
bool LoadRow::awaitsConfirmation() const
{
    return state == State::Validated
        && ((validation.AdvFlag1 == 1 && !confirmed1) || (validation.AdvFlag2 == 1 && !confirmed2));
}

// Goes through qint64 so a ten-digit number prints as whole digits with no exponent or decimals.
QString LoadRow::animalText() const
{
    return QString::number(qint64(Mvodyrnr));
}

// The register's colour codes shown in Danish; any other code is shown as it stands.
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

// A warning with flag 0 or with empty text is left out. Flag 1 is marked as to be confirmed until
// it is confirmed, then as confirmed, and flag 2 is always shown as confirmed. Any other flag
// shows its text alone. Both warnings are joined with " / ".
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

// An approved row names the market it went into, or the slaughterhouse when the market is 0, and
// adds the result text in brackets unless that text is empty or just "Godkendt".
QString LoadRow::approvalText() const
{
    switch (state) {
    case State::Approved:
        return QStringLiteral("Godkendt, flyttet til %1").arg(intoMarked != 0 ? intoMarked : intoSlagteri)
               + (resultText.isEmpty() || resultText == QLatin1String("Godkendt") ? QString()
                                                                                  : QStringLiteral(" (") + resultText + u')');
    case State::Undone:
        return QStringLiteral("FORTRUDT: flytningen er taget tilbage");
    case State::Refused:
        // A result that begins with "Afvist" keeps what follows its six letters, so "Afvist: for
        // ung" becomes "AFVIST: for ung".
        return resultText.startsWith(QLatin1String("Afvist")) ? QStringLiteral("AFVIST") + resultText.mid(6)
                                                              : QStringLiteral("AFVIST: ") + resultText;
    default:
        return resultText;
    }
}

// Takes either herd-serial with a dash, or digits only, where the last five digits are the serial.
// "12345-7" and "1234500007" both give 12345 * 100000 + 7 = 1234500007. With a dash, an empty part
// or a serial longer than five digits is rejected. Without one, five digits or fewer are too short
// to hold a herd.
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
            error = QStringLiteral("%1 er ikke et dyrnummer").arg(quoted(t));
            return false;
        }
    } else {
        if (!asciiDigits(t)) {
            error = QStringLiteral("%1 er ikke et dyrnummer").arg(quoted(t));
            return false;
        }
        if (t.size() <= SerialDigits) {
            error = QStringLiteral("%1 er for kort til et dyrnummer (besætning og 5 cifre løbenummer)").arg(quoted(t));
            return false;
        }
        herdPart = t.left(t.size() - SerialDigits);
        serial = t.right(SerialDigits);
    }
    const QString herdDigits = QString(herdPart).remove(QRegularExpression(QStringLiteral("^0+")));
    const double value = herdDigits.size() > 10 ? 1e12 : herdPart.toDouble() * 100000.0 + serial.toInt();
    if (value > 9999999999.0) {
        error = QStringLiteral("%1 er for langt til et dyrnummer").arg(quoted(t));
        return false;
    }
    // Catches the cases that are not too long yet out of range, such as "0-0", which gives 0.
    if (!wholeAnimalNumber(value)) {
        error = QStringLiteral("%1 er ikke et dyrnummer").arg(quoted(t));
        return false;
    }
    number = value;
    return true;
}

bool Load::parseHerd(const QString &text, qint32 &herd, QString &error)
{
    // Digits only, so signs and blanks fail. toInt also fails above the qint32 range, which leaves
    // ok false.
    bool ok = asciiDigits(text);
    const qint32 v = ok ? text.toInt(&ok) : 0;
    // Herd 0 is no herd: it would skip the register's check of the delivering herd.
    if (!ok || v == 0) {
        error = QStringLiteral("%1 er ikke et besætningsnummer").arg(quoted(text));
        return false;
    }
    herd = v;
    return true;
}

// A typed line picks its separator from its own text. The animal comes first and the herd second.
// Trailing empty fields are already gone, so "123;45;" counts as two fields.
bool Load::parseLine(const QString &text, qint32 defaultHerd, LoadRow &row, QString &error)
{
    const QStringList f = fields(text, separatorOf(text));
    if (f.size() > 2) {
        error = QStringLiteral("for mange felter (%1); ventet dyrnummer og besætning").arg(f.size());
        return false;
    }
    return makeRow(f, 0, 1, {}, defaultHerd, row, error);
}

// A missing or empty herd column falls back to defaultHerd, and when that is 0 the row is refused.
// The row is reset before it is filled, so nothing from an earlier use of it stays.
bool Load::makeRow(const QStringList &f, int animalColumn, int herdColumn, const QStringList &names,
                   qint32 defaultHerd, LoadRow &row, QString &error)
{
    double number = 0;
    if (!parseAnimalNumber(f.value(animalColumn), number, error))
        return false;
    qint32 herd = defaultHerd;
    if (!f.value(herdColumn).isEmpty()) {
        if (!parseHerd(f.at(herdColumn), herd, error))
            return false;
    } else if (defaultHerd == 0) {
        error = QStringLiteral("besætningen mangler");
        return false;
    }
    row = LoadRow();
    row.Mvodyrnr = number;
    row.BesNr = herd;
    // The file's other columns go with the animal, named by the header where it has one.
    for (int c = 0; c < f.size(); ++c) {
        if (c == animalColumn || c == herdColumn || f.at(c).isEmpty())
            continue;
        const QString name = names.value(c);
        row.extra << (name.isEmpty() ? f.at(c) : name + QStringLiteral(": ") + f.at(c));
    }
    return true;
}

// A UTF-8 byte order mark decides at once and is dropped. Otherwise the bytes are tried as strict
// UTF-8, and on any invalid sequence the whole file is read as Windows-1252. Plain ASCII decodes
// the same either way.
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

// Fills bytes with the whole file, or leaves it empty and sets error. The file must be a regular
// file of at most MaxFileBytes.
bool Load::readFile(const QString &fileName, QByteArray &bytes, QString &error)
{
    bytes.clear();
    const QString shown = QDir::toNativeSeparators(fileName);
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. The S_ISREG test below then
    // refuses it, along with devices and directories.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = QStringLiteral("Filen %1 kan ikke læses: %2").arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        error = QStringLiteral("Filen %1 kan ikke læses: %2").arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
    } else if (!S_ISREG(st.st_mode)) {
        error = QStringLiteral("%1 er ikke en almindelig fil og kan ikke indlæses som et vognlæs").arg(shown);
        ok = false;
    } else {
        // At most one byte beyond the limit: enough to tell a file that is too big.
        bytes.resize(MaxFileBytes + 1);
        qint64 got = 0;
        while (ok && got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            // A read cut short by a signal is simply repeated.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = QStringLiteral("Filen %1 kan ikke læses: %2")
                            .arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
                ok = false;
            } else if (n == 0) {
                break;
            } else {
                got += n;
            }
        }
        bytes.resize(got);
        if (ok && got > MaxFileBytes) {
            // The limit is shown in MiB, MaxFileBytes shifted right by 20.
            error = QStringLiteral("Filen %1 er for stor til et vognlæs (over %2 MiB)").arg(shown).arg(MaxFileBytes >> 20);
            ok = false;
        }
    }
    ::close(fd);
    if (!ok)
        bytes.clear();
    return ok;
}

// An earlier row at or after sameFileFrom came from the same import, so the error names its line;
// one before it was already in the load. addLine passes the current size, so a typed line always
// gets the second message.
QString Load::duplicateOf(const LoadRow &row, qsizetype sameFileFrom) const
{
    const qsizetype i = indexOf(row.Mvodyrnr);
    if (i < 0)
        return QString();
    return i >= sameFileFrom ? QStringLiteral("dyr %1 står også i linje %2").arg(row.animalText()).arg(m_rows.at(i).line)
                             : QStringLiteral("dyr %1 er allerede i vognlæsset").arg(row.animalText());
}

// The key is the animal number as qint64; an absent animal gives -1.
qsizetype Load::indexOf(double animal) const
{
    return m_index.value(qint64(animal), -1);
}

void Load::append(const LoadRow &row)
{
    // The index entry is made before the append, so it holds the new row's position.
    m_index.insert(qint64(row.Mvodyrnr), m_rows.size());
    m_rows << row;
}

// Rebuilt from scratch because the index holds positions, which change with any removal or
// reorder.
void Load::reindex()
{
    m_index.clear();
    m_index.reserve(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_index.insert(qint64(m_rows.at(i).Mvodyrnr), i);
}

void Load::clear()
{
    m_id.clear();
    m_rows.clear();
    m_index.clear();
}

// Every row after i moves down one place, so the index is rebuilt.
void Load::removeAt(qsizetype i)
{
    m_rows.removeAt(i);
    reindex();
}

QString Load::fullText()
{
    return QStringLiteral("vognlæsset har allerede %1 dyr, det højeste antal").arg(MaxAnimals);
}

LoadProblem Load::addLine(const QString &text, qint32 defaultHerd)
{
    LoadRow row;
    QString error;
    if (!parseLine(text, defaultHerd, row, error))
        return {0, error};
    error = duplicateOf(row, m_rows.size());
    if (error.isEmpty() && m_rows.size() >= MaxAnimals)
        error = fullText();
    if (!error.isEmpty())
        return {0, error};
    append(row);
    return {};
}

QList<LoadProblem> Load::addFile(const QByteArray &bytes, qint32 defaultHerd)
{
    // One call to step with a budget of 2^30 lines finishes both passes for any file that readFile
    // accepts.
    LoadImport import(*this, bytes, defaultHerd);
    while (!import.step(1 << 30)) {
    }
    return import.problems();
}

// m_before remembers how many rows the load had before, so duplicates within this file cite their
// earlier line.
LoadImport::LoadImport(Load &load, const QByteArray &bytes, qint32 defaultHerd)
    : m_load(load), m_before(load.size()), m_text(Load::decode(bytes)), m_herd(defaultHerd)
{
    // Lines end with CR LF, LF or CR alone; a view of each, not a copy.
    qsizetype from = 0;
    const qsizetype n = m_text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = m_text.at(i);
        if (c != u'\n' && c != u'\r')
            continue;
        m_starts << from;
        m_ends << i;
        // CR LF counts as one line break, so it makes no empty line between the two characters.
        if (c == u'\r' && i + 1 < n && m_text.at(i + 1) == u'\n')
            ++i;
        from = i + 1;
    }
    // The text after the last break is a line too; after a final newline it is empty and is later
    // marked Blank.
    m_starts << from;
    m_ends << n;
    m_lineCount = m_starts.size();
    // Every line starts as an animal line until the first pass says otherwise.
    m_kinds.fill(Kind::Animal, m_lineCount);
}

QStringView LoadImport::line(qsizetype i) const
{
    // A view into m_text; it is valid only until step lets the text go at the end.
    return QStringView(m_text).mid(m_starts.at(i), m_ends.at(i) - m_starts.at(i));
}

void LoadImport::problem(int line, const QString &text)
{
    // Every problem is counted, but only the first MaxKeptProblems are kept.
    if (m_problemCount++ < MaxKeptProblems)
        m_problems << LoadProblem{line, text};
}

QList<LoadProblem> LoadImport::problems() const
{
    QList<LoadProblem> out = m_problems;
    // The first pass records its problems before the second pass records any, so they are sorted
    // by line; the stable sort keeps the order within a line.
    std::stable_sort(out.begin(), out.end(), [](const LoadProblem &a, const LoadProblem &b) { return a.line < b.line; });
    if (out.size() > MaxKeptProblems)
        out.resize(MaxKeptProblems);
    return out;
}

// budget is the number of lines handled in this call, over both passes. Because the first pass
// ends before any row is made, a herd line or header anywhere in the file applies to every animal
// line.
bool LoadImport::step(qsizetype budget)
{
    static const QRegularExpression herdLabel(QStringLiteral("^(afl[\\w.]*\\s*)?bes"),
                                              QRegularExpression::CaseInsensitiveOption);
    const qsizetype lines = lineCount();
    while (m_pass < 2 && budget > 0) {
        if (m_next == lines) {
            ++m_pass;
            m_next = 0;
            continue;
        }
        const qsizetype i = m_next++;
        --budget;
        const int lineNo = int(i + 1);
        if (m_pass == 0) {
            // First pass: the header and the herd line, which may stand anywhere before the end.
            // The first line that has a separator chooses it for the whole file.
            if (!m_separatorFound) {
                const QChar separator = separatorOf(line(i));
                // A line that contains none of the three separators, such as a lone animal number,
                // does not fix the choice; a later line that holds one does.
                if (separator != u',' || line(i).contains(u',')) {
                    m_separator = separator;
                    m_separatorFound = true;
                }
            }
            const QStringList f = fields(line(i), m_separator);
            if (f.isEmpty()) {
                m_kinds[i] = Kind::Blank;
                continue;
            }
            const bool first = !m_seenData;
            m_seenData = true;
            // The herd line names the herd ("Besætning", "Afl. bes.") before its number; the
            // header has no digit at all. Anything else is an animal line, checked as one.
            qint32 given = 0;
            QString error;
            // A herd line has exactly two fields: a label that matches herdLabel, and a valid herd
            // number. A second herd line is reported, and the first one's herd stays.
            if (f.size() == 2 && herdLabel.match(f.at(0)).hasMatch() && Load::parseHerd(f.at(1), given, error)) {
                m_kinds[i] = Kind::Herd;
                if (m_herdLine > 0) {
                    problem(lineNo, QStringLiteral("besætningen er allerede angivet i linje %1").arg(m_herdLine));
                    continue;
                }
                m_herdLine = lineNo;
                m_herd = given;
            } else if (first && std::none_of(line(i).cbegin(), line(i).cend(), [](QChar c) { return c.isDigit(); })) {
                m_kinds[i] = Kind::Header;
                // Its names find the animal and the herd when they are not the first two columns.
                m_names = f;
                // Traced: the header "Besætning;Dyrnr" gives animal 1 and herd 0. "Navn;Dyr" names
                // no herd, so the herd column is 0, the first column the animal leaves. The header
                // "Chr" alone gives herd 0 and animal 1.
                const int animal = int(std::find_if(f.cbegin(), f.cend(), namesAnimal) - f.cbegin());
                const int herd = int(std::find_if(f.cbegin(), f.cend(), namesHerd) - f.cbegin());
                const bool animalNamed = animal < f.size(), herdNamed = herd < f.size() && herd != animal;
                // A column not named is the first of the two that the other leaves.
                m_animalColumn = animalNamed ? animal : herdNamed && herd == 0 ? 1 : 0;
                m_herdColumn = herdNamed ? herd : m_animalColumn == 0 ? 1 : 0;
            }
            continue;
        }
        // The second pass makes rows only from lines the first pass left as animal lines.
        if (m_kinds.at(i) != Kind::Animal)
            continue;
        LoadRow row;
        QString error;
        // m_herd holds the file's herd line, or the default herd when the file has none.
        if (!Load::makeRow(fields(line(i), m_separator), m_animalColumn, m_herdColumn, m_names, m_herd, row, error)) {
            problem(lineNo, error);
            continue;
        }
        row.line = lineNo;
        error = m_load.duplicateOf(row, m_before);
        if (error.isEmpty() && m_load.size() >= Load::MaxAnimals)
            error = Load::fullText();
        if (!error.isEmpty()) {
            problem(lineNo, error);
            continue;
        }
        m_load.append(row);
    }
    // Once both passes are done, the text and the line tables are let go; line() must not be
    // called after this.
    if (m_pass == 2 && !m_text.isNull()) {
        // Done: the text and the line table are let go at once.
        m_text = QString();
        m_starts = {};
        m_ends = {};
        m_kinds = {};
    }
    return m_pass == 2;
}

// Counts refused, undone, unchecked and validated rows alike, every row that is not approved.
int Load::unapprovedCount() const
{
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(),
                             [](const LoadRow &r) { return r.state != LoadRow::State::Approved; }));
}

namespace {

// Indexed by int(LoadRow::State) in both toJson and fromJson, so the names must follow the enum's
// order.
const char *const StateNames[] = {"unchecked", "validated", "approved", "refused", "undone"};

} // namespace

// The animal is written as text, so all ten digits come back exactly. The answer fields are
// written only for rows that have been checked.
QByteArray Load::toJson() const
{
    QJsonArray rows;
    for (const LoadRow &r : m_rows) {
        const reg::ValideringsResultat &v = r.validation;
        QJsonObject o{{QStringLiteral("animal"), r.animalText()},
                      {QStringLiteral("herd"), r.BesNr},
                      {QStringLiteral("line"), r.line},
                      {QStringLiteral("state"), QLatin1String(StateNames[int(r.state)])}};
        if (!r.extra.isEmpty())
            o.insert(QStringLiteral("extra"), QJsonArray::fromStringList(r.extra));
        if (r.state != LoadRow::State::Unchecked) {
            // What the window and the print show of the answer, and what the next check sends.
            o.insert(QStringLiteral("colour"), v.FarveKode);
            o.insert(QStringLiteral("text"), v.MeddelelsesTekst);
            o.insert(QStringLiteral("code"), v.MeddelelsesKode);
            o.insert(QStringLiteral("flag1"), v.AdvFlag1);
            o.insert(QStringLiteral("warning1"), v.AdvTekst1);
            o.insert(QStringLiteral("flag2"), v.AdvFlag2);
            o.insert(QStringLiteral("warning2"), v.AdvTekst2);
            o.insert(QStringLiteral("blood"), v.Blodproeve);
            o.insert(QStringLiteral("salmonellaLevel"), v.SalmonellaNiveau);
            o.insert(QStringLiteral("salmonella"), v.SalmonellaTekst);
            o.insert(QStringLiteral("confirmed1"), r.confirmed1);
            o.insert(QStringLiteral("confirmed2"), r.confirmed2);
            o.insert(QStringLiteral("result"), r.resultText);
            o.insert(QStringLiteral("receipt"), r.valOms.OmsKvit);
            o.insert(QStringLiteral("intoSlagteri"), r.intoSlagteri);
            o.insert(QStringLiteral("intoMarked"), r.intoMarked);
        }
        rows.append(o);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), 1}, {QStringLiteral("id"), m_id},
                                     {QStringLiteral("rows"), rows}})
        .toJson(QJsonDocument::Indented);
}

// The version must be 1. A single bad animal number fails the whole load, and the current rows
// stay as they were, since m_rows is replaced only at the end. An unknown state reads as
// unchecked. The herd is not checked here.
bool Load::fromJson(const QByteArray &bytes, QString &error)
{
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
    if (!doc.isObject() || doc.object().value(QStringLiteral("version")).toInt() != 1) {
        error = parse.error != QJsonParseError::NoError ? parse.errorString() : QStringLiteral("ukendt format");
        return false;
    }
    const QJsonObject top = doc.object();
    QList<LoadRow> rows;
    for (const QJsonValue &value : top.value(QStringLiteral("rows")).toArray()) {
        const QJsonObject o = value.toObject();
        LoadRow r;
        QString why;
        if (!parseAnimalNumber(o.value(QStringLiteral("animal")).toString(), r.Mvodyrnr, why)) {
            error = why;
            return false;
        }
        r.BesNr = o.value(QStringLiteral("herd")).toInt();
        r.line = o.value(QStringLiteral("line")).toInt();
        for (const QJsonValue &e : o.value(QStringLiteral("extra")).toArray())
            r.extra << e.toString();
        const QString state = o.value(QStringLiteral("state")).toString();
        const auto *name = std::find_if(std::begin(StateNames), std::end(StateNames),
                                        [&](const char *n) { return state == QLatin1String(n); });
        r.state = name == std::end(StateNames) ? LoadRow::State::Unchecked
                                               : LoadRow::State(int(name - std::begin(StateNames)));
        if (r.state != LoadRow::State::Unchecked) {
            reg::ValideringsResultat &v = r.validation;
            v.Mvodyrnr = r.Mvodyrnr;
            v.BesNr = r.BesNr;
            v.FarveKode = o.value(QStringLiteral("colour")).toString();
            v.MeddelelsesTekst = o.value(QStringLiteral("text")).toString();
            v.MeddelelsesKode = o.value(QStringLiteral("code")).toString();
            v.AdvFlag1 = o.value(QStringLiteral("flag1")).toInt();
            v.AdvTekst1 = o.value(QStringLiteral("warning1")).toString();
            v.AdvFlag2 = o.value(QStringLiteral("flag2")).toInt();
            v.AdvTekst2 = o.value(QStringLiteral("warning2")).toString();
            v.Blodproeve = o.value(QStringLiteral("blood")).toInt();
            v.SalmonellaNiveau = o.value(QStringLiteral("salmonellaLevel")).toInt();
            v.SalmonellaTekst = o.value(QStringLiteral("salmonella")).toString();
            r.confirmed1 = o.value(QStringLiteral("confirmed1")).toBool();
            r.confirmed2 = o.value(QStringLiteral("confirmed2")).toBool();
            r.resultText = o.value(QStringLiteral("result")).toString();
            r.valOms.OmsKvit = o.value(QStringLiteral("receipt")).toInt();
            r.intoSlagteri = o.value(QStringLiteral("intoSlagteri")).toInt();
            r.intoMarked = o.value(QStringLiteral("intoMarked")).toInt();
        }
        rows << r;
    }
    m_id = top.value(QStringLiteral("id")).toString();
    m_rows = rows;
    reindex();
    return true;
}

bool Load::save(const QString &fileName, QString &error) const
{
    // The folder is made first. QSaveFile writes a temporary file and puts it in place on commit,
    // so a failed save leaves the earlier file whole.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(toJson()) < 0 || !f.commit()) {
        error = f.errorString();
        return false;
    }
    return true;
}

QString Load::savedFileName(const QString &dataFolder)
{
    // The load is always saved under this one name in the data folder.
    return QDir(dataFolder).filePath(QStringLiteral("Vognlaes-aabent.json"));
}

// Compares the row's colour code exactly, such as "GREEN".
int Load::count(const QString &colour) const
{
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(),
                             [&](const LoadRow &r) { return r.colour() == colour; }));
}

// Unchecked rows go first. Only when none are left are validated, refused and undone rows sent
// again. Approved rows are never sent.
QList<int> Load::toValidate() const
{
    QList<int> fresh, again;
    for (int i = 0; i < m_rows.size(); ++i) {
        const LoadRow::State state = m_rows.at(i).state;
        if (state == LoadRow::State::Unchecked)
            fresh << i;
        else if (state != LoadRow::State::Approved)
            again << i;
    }
    return fresh.isEmpty() ? again : fresh;
}

// Only validated GREEN or YELLOW rows with no warning still waiting for confirmation; RED rows are
// never approved.
QList<int> Load::approvable() const
{
    QList<int> rows;
    for (int i = 0; i < m_rows.size(); ++i) {
        const LoadRow &r = m_rows.at(i);
        const QString c = r.colour();
        if (r.state == LoadRow::State::Validated && !r.awaitsConfirmation()
            && (c == QLatin1String("GREEN") || c == QLatin1String("YELLOW")))
            rows << i;
    }
    return rows;
}

// Each herd is listed once, in the order it first appears in the load.
QList<qint32> Load::deliveringHerds() const
{
    QList<qint32> herds;
    for (const LoadRow &r : m_rows)
        if (!herds.contains(r.BesNr))
            herds << r.BesNr;
    return herds;
}

// A row with an empty colour counts as not validated. A colour outside the three codes is counted
// only in the total.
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

// Colours are counted only for validated rows; every other state has its own count.
QString Load::approvalCountsText() const
{
    int moved = 0, green = 0, yellow = 0, red = 0, refused = 0, undone = 0, unchecked = 0;
    for (const LoadRow &r : m_rows) {
        const QString c = r.colour();
        switch (r.state) {
        case LoadRow::State::Approved: ++moved; break;
        case LoadRow::State::Refused: ++refused; break;
        case LoadRow::State::Undone: ++undone; break;
        case LoadRow::State::Unchecked: ++unchecked; break;
        case LoadRow::State::Validated:
            green += c == QLatin1String("GREEN");
            yellow += c == QLatin1String("YELLOW");
            red += c == QLatin1String("RED");
            break;
        }
    }
    return QStringLiteral("Godkendt og flyttet: %1   Grøn, ikke godkendt: %2   Gul: %3   Rød: %4   Afvist: %5   "
                          "Fortrudt: %6   Ikke valideret: %7   I alt: %8")
        .arg(moved).arg(green).arg(yellow).arg(red).arg(refused).arg(undone).arg(unchecked).arg(m_rows.size());
}

// The stable sort keeps the rows' order within each colour. The index is rebuilt afterwards
// because every row's position may have changed.
void Load::sortByColour()
{
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const LoadRow &a, const LoadRow &b) {
        return colourRank(a.colour()) < colourRank(b.colour());
    });
    reindex();
}

} // namespace check
