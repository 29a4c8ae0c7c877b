#include "station/gui/VognlaesReport.h"

#include <QLocale>

namespace {

constexpr double PageWidth = 297.0 - 2 * 15.0;
constexpr int Columns = 7;
const double ColumnLeft[Columns] = {0.0, 27.0, 47.0, 63.0, 148.0, 170.0, 205.0};
const char *const Captions[Columns] = {"Dyrnummer", "Afl. bes.", "Farve", "Registrets tekst",
                                       "Blodprøve", "Salmonella", "Godkendelse"};
constexpr double RowLine = 4.6;
constexpr double NoteLeft = 27.0;

double columnWidth(int c)
{
    return (c + 1 < Columns ? ColumnLeft[c + 1] : PageWidth) - ColumnLeft[c] - 1.0;
}

} // namespace

TqrVognlaes::TqrVognlaes(const check::Load &load, qint32 slagteri, qint32 marked, const QDateTime &printedAt)
    : m_load(load), m_slagteri(slagteri), m_marked(marked), m_printedAt(printedAt)
    , m_title(QStringLiteral("Arial")), m_font(QStringLiteral("Arial"))
{
    report::ensureFontSubstitutes();
    m_title.setPointSizeF(14);
    m_title.setBold(true);
    m_font.setPointSizeF(10);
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
    if (m_marked != 0)
        receiving += QStringLiteral(", marked ") + QString::number(m_marked);
    return {
        QStringLiteral("Vognlæs  ") + QLocale().toString(m_printedAt.date(), QLocale::ShortFormat)
            + QLatin1Char(' ') + m_printedAt.time().toString(QStringLiteral("HH:mm:ss")),
        receiving + QStringLiteral("   Leverandører: ") + herds.join(QStringLiteral(", ")),
        m_load.countsText(),
    };
}

void TqrVognlaes::paintPageHeader(report::Canvas &canvas, const report::PageInfo &)
{
    const QStringList lines = headerLines();
    canvas.text(0, 0, lines.at(0), m_title);
    canvas.text(0, 8.0, lines.at(1), m_font, PageWidth);
    canvas.text(0, 13.0, lines.at(2), m_font, PageWidth);
    for (int c = 0; c < Columns; ++c)
        canvas.text(ColumnLeft[c], 20.5, QString::fromUtf8(Captions[c]), m_bold);
}

void TqrVognlaes::paintPageFooter(report::Canvas &canvas, const report::PageInfo &info)
{
    canvas.textRight(0, PageWidth, 1.0, QStringLiteral("Side %1 / %2").arg(info.page).arg(info.pageCount), m_font);
}

bool TqrVognlaes::fetchRow(qsizetype index)
{
    if (index < 0 || index >= m_load.size())
        return false;
    m_row = &m_load.rows().at(index);
    return true;
}

double TqrVognlaes::detailHeight(report::Canvas &canvas)
{
    const QString warnings = m_row->warningsText();
    return RowLine + (warnings.isEmpty() ? 0 : canvas.wrappedHeight(PageWidth - NoteLeft, warnings, m_font)) + 1.0;
}

void TqrVognlaes::paintDetail(report::Canvas &canvas, double)
{
    const check::LoadRow &r = *m_row;
    const QString cells[Columns] = {r.animalText(), QString::number(r.BesNr), r.colourText(),
                                    r.state == check::LoadRow::State::Unchecked ? QString() : r.validation.MeddelelsesTekst,
                                    r.bloodText(), r.salmonellaText(), r.resultText};
    for (int c = 0; c < Columns; ++c)
        canvas.text(ColumnLeft[c], 0, cells[c], c == 2 || c == 6 ? m_bold : m_font, columnWidth(c));
    const QString warnings = r.warningsText();
    if (!warnings.isEmpty())
        canvas.wrappedText(NoteLeft, RowLine, PageWidth - NoteLeft, warnings, m_font);
}
