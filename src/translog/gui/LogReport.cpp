/*
 * Turns loaded log lines into the printed day list as a band report. fetchRow loads one line into
 * m_row, and detailHeight and paintDetail both read m_row, so they depend on fetchRow having been
 * called for the same row first. rowOf maps a line's fields to eleven column texts and a note, and
 * markTakenBack puts a warning at the front of that note. The page header and footer are painted
 * from fixed positions in mm.
 */
#include "translog/gui/LogReport.h"

#include <QLocale>

namespace translog {

namespace {

// 297 - 2 × 20 = 257 mm, the same side margins that pageSetup sets.
constexpr double PageWidth = 297.0 - 2 * 20.0;   // A4 landscape inside the side margins
constexpr double CellTop = 0.3;
constexpr double HeaderRow1 = 2.0;
constexpr double HeaderRow2 = 7.0;

// The header of each column, in two rows; a single-row header sits in the lower row.
const char *const Captions[11][2] = {
    {nullptr, "Dato"},      {nullptr, "Tid"},      {nullptr, "MVO-dyrnr"},
    {"Indb.", "bes."},      {"Leve-", "randør"},   {nullptr, "Køn"},
    {"Fødsels-", "dato"},   {"Mærke", "farve"},    {"Tilsyn", "dyr"},
    {"Tilsyn", "bes."},     {"Afvist/", "Slagtes"},
};

// The log field (1-based) shown in each column; the sex column is mapped.
constexpr int ColumnField[11] = {1, 2, 3, 4, 20, 17, 6, 7, 12, 11, 14};
constexpr int SexColumn = 5;

QString field(const QStringList &fields, int number)
{
    // Field numbers are 1-based. A number past the end of a short line gives an empty text, so
    // that cell prints blank.
    return number <= fields.size() ? fields.at(number - 1) : QString();
}

double columnWidth(int column)
{
    // Runs to the next column's left edge, or to the page width for the last column, less a 0.5 mm
    // gap. Column 0 gets 29.9 - 3.7 - 0.5 = 25.7 mm and column 10 gets 257 - 232.8 - 0.5 = 23.7
    // mm.
    const double right = column + 1 < 11 ? TqrLogReport::ColumnLeft[column + 1] : PageWidth;
    return right - TqrLogReport::ColumnLeft[column] - 0.5;
}

} // namespace

const double TqrLogReport::ColumnLeft[11] = {3.7, 29.9, 48.2, 82.0, 106.4, 127.0,
                                             145.0, 170.9, 189.4, 210.6, 232.8};

// A negative lastRow means through the last line, and a larger one is cut to it: with 10 lines and
// lastRow 50, m_last is 9. With no lines, m_last is -1, so fetchRow finds no row.
TqrLogReport::TqrLogReport(const LogLines &lines, const QDateTime &printedAt, qsizetype firstRow,
                           qsizetype lastRow)
    : m_lines(lines)
    , m_printedAt(printedAt)
    , m_first(firstRow)
    , m_last(lastRow < 0 ? lines.count() - 1 : std::min(lastRow, lines.count() - 1))
    , m_font(QStringLiteral("Courier New"))
{
    m_font.setPointSizeF(12);
    m_font.setStyleHint(QFont::Courier);
    m_bold = m_font;
    m_bold.setBold(true);
    m_footer = m_font;
    m_footer.setPointSizeF(10);
}

report::PageSetup TqrLogReport::pageSetup() const
{
    report::PageSetup s;
    s.size = QPageSize::A4;
    s.orientation = QPageLayout::Landscape;
    s.marginsMm = QMarginsF(20, 10, 20, 10);
    return s;
}

TqrLogReport::Row TqrLogReport::rowOf(const QStringList &fields)
{
    Row row;
    for (int c = 0; c < 11; ++c)
        row.cells[c] = field(fields, ColumnField[c]);
    const QString sex = row.cells[SexColumn];
    // "1" becomes "Han", "2" becomes "Hun", and any other value is left blank.
    row.cells[SexColumn] = sex == QLatin1String("1")   ? QStringLiteral("Han")
                           : sex == QLatin1String("2") ? QStringLiteral("Hun")
                                                       : QString();
    row.note = field(fields, 13);
    // Index 26 is field 27. It becomes a second note line only when the line has that field and it
    // is not empty.
    if (fields.size() > 26 && !fields.at(26).isEmpty())
        row.note += QLatin1Char('\n') + fields.at(26);
    return row;
}

void TqrLogReport::markTakenBack(Row &row, const QStringList &fields)
{
    QString mark = QStringLiteral("TAGET TILBAGE: dyret er ikke flyttet (kvittering ") + field(fields, 32)
                   + QStringLiteral(" er ført tilbage i registret)");
    // The mark comes first, so the row cannot be read as a movement before its other note lines.
    row.note = row.note.isEmpty() ? mark : mark + QLatin1Char('\n') + row.note;
}

void TqrLogReport::paintPageHeader(report::Canvas &canvas, const report::PageInfo &)
{
    for (int c = 0; c < 11; ++c) {
        if (Captions[c][0])
            canvas.text(ColumnLeft[c], HeaderRow1, QString::fromUtf8(Captions[c][0]), m_bold);
        canvas.text(ColumnLeft[c], HeaderRow2, QString::fromUtf8(Captions[c][1]), m_bold);
    }
}

void TqrLogReport::paintPageFooter(report::Canvas &canvas, const report::PageInfo &info)
{
    const double y = 0.6;
    canvas.text(3.7, y, QStringLiteral("Udskrevet pr."), m_footer);
    const QString when = QLocale().toString(m_printedAt.date(), QLocale::ShortFormat) + QLatin1Char(' ')
                         + m_printedAt.time().toString(QStringLiteral("HH:mm:ss"));
    canvas.text(32.8, y, when, m_footer);
    canvas.text(202.7, y, QStringLiteral("Side"), m_footer);
    // The page number is right-aligned up to 225.7, so numbers of different widths all end just
    // before the "/".
    canvas.textRight(210.6, 225.7, y, QString::number(info.page), m_footer);
    canvas.text(227.0, y, QStringLiteral("/"), m_footer);
    canvas.text(230.7, y, QString::number(info.pageCount), m_footer);
}

bool TqrLogReport::fetchRow(qsizetype index)
{
    const qsizetype line = m_first + index;
    // The first test also rejects a negative index. The second ends the report after m_last.
    if (line < m_first || line > m_last)
        return false;
    const QStringList fields = m_lines.fields(line);
    m_row = rowOf(fields);
    if (m_lines.takenBack(line))
        markTakenBack(m_row, fields);
    return true;
}

double TqrLogReport::detailHeight(report::Canvas &canvas)
{
    // The note wraps from NoteLeft to the page's right edge. An empty note gives max(14.6, 6.3) =
    // 14.6, and a 12 mm note gives 5.3 + 12 + 1 = 18.3.
    const double note = canvas.wrappedHeight(PageWidth - NoteLeft, m_row.note, m_font);
    // A grown row keeps a gap under its last note line, as the fixed height gives one line.
    return std::max(MinRowHeight, NoteTop + note + 1.0);
}

void TqrLogReport::paintDetail(report::Canvas &canvas, double)
{
    for (int c = 0; c < 11; ++c)
        canvas.text(ColumnLeft[c], CellTop, m_row.cells[c], m_font, columnWidth(c));
    canvas.wrappedText(NoteLeft, NoteTop, PageWidth - NoteLeft, m_row.note, m_font);
}

} // namespace translog
