/*
 * Prints one load as a landscape banded report: a fixed page header with the load's
 * identification, counts and column captions, a page footer with page numbers, and one detail band
 * per animal row. fetchRow points m_row at a row of the copied load, and detailHeight and
 * paintDetail both read that row, so fetchRow must have returned true before either is called.
 * Both use the same wrapping columns, widths and fonts, so the height measured for a row matches
 * what is painted.
 */
#include "station/gui/VognlaesReport.h"

#include <QLocale>
#include <algorithm>

namespace {

// Printable width: A4 landscape 297 mm less the 15 mm left and right margins set in pageSetup,
// i.e. 267.
constexpr double PageWidth = 297.0 - 2 * 15.0;
constexpr int Columns = 8;
// Left edge of each column, measured from the left margin; each column runs to the next one's
// edge.
const double ColumnLeft[Columns] = {0.0, 25.0, 43.0, 58.0, 136.0, 156.0, 184.0, 202.0};
// The register's text and the approval's outcome wrap within their columns.
constexpr int TextColumn = 3;
constexpr int ReceiptColumn = 6;
constexpr int ResultColumn = 7;
const char *const Captions[Columns] = {"Dyrnummer", "Afl. bes.", "Farve", "Registrets tekst",
                                       "Blodprøve", "Salmonella", "Kvittering", "Godkendelse"};
// Smallest height of a detail row, used when no wrapped cell is taller.
constexpr double RowLine = 4.6;
constexpr double NoteLeft = 25.0;

double columnWidth(int c)
{
    // Leaves a 1-unit gap before the next column, e.g. column 0 gets 25 - 0 - 1 = 24 and the last
    // column 267 - 202 - 1 = 64.
    return (c + 1 < Columns ? ColumnLeft[c + 1] : PageWidth) - ColumnLeft[c] - 1.0;
}

QString registerText(const check::LoadRow &r)
{
    // An unchecked row has no validation yet, so its register cell stays blank.
    return r.state == check::LoadRow::State::Unchecked ? QString() : r.validation.MeddelelsesTekst;
}

QString receiptText(const check::LoadRow &r)
{
    // Only approved or undone rows show a receipt, and a zero receipt prints as blank.
    const bool moved = r.state == check::LoadRow::State::Approved || r.state == check::LoadRow::State::Undone;
    return moved && r.valOms.OmsKvit != 0 ? QString::number(r.valOms.OmsKvit) : QString();
}

} // namespace

TqrVognlaes::TqrVognlaes(const check::Load &load, qint32 slagteri, qint32 marked, const QDateTime &printedAt,
                         const QString &user, const QString &database)
    : m_load(load), m_slagteri(slagteri), m_marked(marked), m_printedAt(printedAt), m_user(user), m_database(database)
    , m_title(QStringLiteral("Arial")), m_font(QStringLiteral("Arial"))
{
    report::ensureFontSubstitutes();
    m_title.setPointSizeF(14);
    m_title.setBold(true);
    m_font.setPointSizeF(9);
    m_bold = m_font;
    m_bold.setBold(true);
}

report::PageSetup TqrVognlaes::pageSetup() const
{
    report::PageSetup s;
    s.orientation = QPageLayout::Landscape;
    s.marginsMm = QMarginsF(15, 10, 15, 10);
    return s;
}

QStringList TqrVognlaes::headerLines() const
{
    QStringList herds;
    for (qint32 h : m_load.deliveringHerds())
        herds << QString::number(h);
    QString receiving = QStringLiteral("Modtaget i besætning ") + QString::number(m_slagteri);
    // A zero market herd means none, so the market part is left out.
    if (m_marked != 0)
        receiving += QStringLiteral(", marked ") + QString::number(m_marked);
    QString who = QStringLiteral("Bruger ") + (m_user.isEmpty() ? QStringLiteral("-") : m_user)
                  + QStringLiteral(", register ") + (m_database.isEmpty() ? QStringLiteral("-") : m_database);
    return {
        QStringLiteral("Vognlæs  ") + (m_load.id().isEmpty() ? QStringLiteral("(uden nummer)") : m_load.id())
            + QStringLiteral("  ") + QLocale().toString(m_printedAt.date(), QLocale::ShortFormat) + QLatin1Char(' ')
            + m_printedAt.time().toString(QStringLiteral("HH:mm:ss")),
        who + QStringLiteral("   ") + receiving + QStringLiteral("   Leverandører: ") + herds.join(QStringLiteral(", ")),
        m_load.approvalCountsText(),
    };
}

void TqrVognlaes::paintPageHeader(report::Canvas &canvas, const report::PageInfo &)
{
    const QStringList lines = headerLines();
    // The lines sit at fixed offsets (0, 8, 13, 18) with the captions at 25.5, all within the
    // 32-unit header height.
    canvas.text(0, 0, lines.at(0), m_title);
    canvas.text(0, 8.0, lines.at(1), m_font, PageWidth);
    canvas.text(0, 13.0, lines.at(2), m_bold, PageWidth);
    canvas.text(0, 18.0, QStringLiteral("Godkendt og flyttet: dyret er flyttet ind i besætningen (kvitteringen er "
                                        "registrets); grøn, ikke godkendt: kun valideret, ikke flyttet"),
                m_font, PageWidth);
    for (int c = 0; c < Columns; ++c)
        canvas.text(ColumnLeft[c], 25.5, QString::fromUtf8(Captions[c]), m_bold);
}

void TqrVognlaes::paintPageFooter(report::Canvas &canvas, const report::PageInfo &info)
{
    canvas.textRight(0, PageWidth, 1.0, QStringLiteral("Side %1 / %2").arg(info.page).arg(info.pageCount), m_font);
}

bool TqrVognlaes::fetchRow(qsizetype index)
{
    // Any index outside the load returns false, which ends the rows.
    if (index < 0 || index >= m_load.size())
        return false;
    // Points into m_load's own copy, so it stays valid only while that copy is unchanged.
    m_row = &m_load.rows().at(index);
    return true;
}

double TqrVognlaes::detailHeight(report::Canvas &canvas)
{
    const QString warnings = m_row->warningsText();
    // Only the register text and approval columns wrap; a row is as tall as the tallest of them,
    // at least RowLine.
    const double cells = std::max({RowLine, canvas.wrappedHeight(columnWidth(TextColumn), registerText(*m_row), m_font),
                                   canvas.wrappedHeight(columnWidth(ResultColumn), m_row->approvalText(), m_bold)});
    // Warnings wrap across the width right of NoteLeft (267 - 25 = 242), below the cells, and 1
    // unit separates rows.
    return cells + (warnings.isEmpty() ? 0 : canvas.wrappedHeight(PageWidth - NoteLeft, warnings, m_font)) + 1.0;
}

void TqrVognlaes::paintDetail(report::Canvas &canvas, double)
{
    const check::LoadRow &r = *m_row;
    const QString cells[Columns] = {r.animalText(), QString::number(r.BesNr), r.colourText(), registerText(r),
                                    r.bloodText(), r.salmonellaText(), receiptText(r), r.approvalText()};
    double height = RowLine;
    for (int c = 0; c < Columns; ++c) {
        // The colour and approval columns are bold, matching the font detailHeight measures the
        // approval with.
        const QFont &font = c == 2 || c == ResultColumn ? m_bold : m_font;
        if (c == TextColumn || c == ResultColumn)
            height = std::max(height, canvas.wrappedText(ColumnLeft[c], 0, columnWidth(c), cells[c], font));
        else
            canvas.text(ColumnLeft[c], 0, cells[c], font, columnWidth(c));
    }
    const QString warnings = r.warningsText();
    // Warnings start under the tallest wrapped cell, the same offset detailHeight added them at.
    if (!warnings.isEmpty())
        canvas.wrappedText(NoteLeft, height, PageWidth - NoteLeft, warnings, m_font);
}
