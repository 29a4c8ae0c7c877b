/*
 * Renders a band report onto a paged device and writes it as a PDF. Canvas takes positions in
 * millimetres from the current band's top, turns them into device pixels, caches each font's
 * glyphs and advances, and collects a band's glyphs per font until flush draws them as one glyph
 * run per font. render first walks every row to find where each page starts, then paints page
 * header, detail rows cut at the footer and page footer, asking progress whether to go on.
 * writePdf runs render into a QPdfWriter over a QSaveFile and commits the file only when rendering
 * finished.
 */
#include "report/BandReport.h"

#include "xlib/Errors.h"

#include <QDir>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QSaveFile>
#include <QTextLayout>
#include <vector>

namespace report {

QPageLayout PageSetup::pageLayout() const
{
    // Margins are taken in millimetres, the unit every Canvas position uses.
    return QPageLayout(QPageSize(size), orientation, marginsMm, QPageLayout::Millimeter);
}

// One font as drawn on the device: its glyphs and advances by character (cached), and the
// glyphs placed in the current band, not yet sent to the device.
struct Canvas::Face {
    // raw supplies glyph indexes and advances for drawing; fm supplies ascent and height in device
    // pixels.
    QRawFont raw;
    QFontMetricsF fm;
    double ascent = 0;   // px
    double height = 0;   // px
    // Characters below 256 are cached in flat arrays with a known flag; all others go in the hash.
    quint32 latinGlyph[256] = {};
    double latinAdvance[256] = {};
    bool latinKnown[256] = {};
    QHash<char16_t, QPair<quint32, double>> other;
    // Glyphs and their absolute device positions waiting for the next flush.
    QList<quint32> glyphs;
    QList<QPointF> positions;

    Face(const QFont &font, QPaintDevice &device)
        : raw(QRawFont::fromFont(font))
        , fm(font, &device)
    {
        // The raw font gets the device's pixel size, points times dpi over 72: 10 pt at 1200 dpi
        // is about 166.7 px. A font without a point size keeps the size fromFont gave it.
        if (font.pointSizeF() > 0)
            raw.setPixelSize(font.pointSizeF() * device.logicalDpiY() / 72.0);
        ascent = fm.ascent();
        height = fm.height();
    }

    QPair<quint32, double> glyph(char16_t c)
    {
        if (c < 256 && latinKnown[c])
            return {latinGlyph[c], latinAdvance[c]};
        if (c >= 256) {
            auto it = other.constFind(c);
            if (it != other.constEnd())
                return *it;
        }
        // On a cache miss the glyph is looked up once; a character the font lacks gets glyph 0,
        // and a missing advance counts as 0.
        const QChar ch(c);
        QList<quint32> g = raw.glyphIndexesForString(QString(ch));
        const quint32 index = g.isEmpty() ? 0 : g.constFirst();
        const QList<QPointF> adv = raw.advancesForGlyphIndexes(QList<quint32>{index});
        const double a = adv.isEmpty() ? 0 : adv.constFirst().x();
        if (c < 256) {
            latinGlyph[c] = index;
            latinAdvance[c] = a;
            latinKnown[c] = true;
        } else {
            other.insert(c, {index, a});
        }
        return {index, a};
    }
};

// Pixels per millimetre from the device dpi: 1200 dpi gives about 47.24 px per mm.
Canvas::Canvas(QPainter &painter, QPaintDevice &device)
    : m_painter(painter)
    , m_device(device)
    , m_pxPerMmX(device.logicalDpiX() / 25.4)
    , m_pxPerMmY(device.logicalDpiY() / 25.4)
{
}

Canvas::~Canvas()
{
    qDeleteAll(m_faces);
}

Canvas::Face &Canvas::face(const QFont &font)
{
    // Faces are keyed by the QFont's address, not its value: the same font object reuses its face,
    // while equal fonts at different addresses each get their own; the canvas owns them and
    // deletes them in its destructor.
    Face *&f = m_faces[&font];
    if (!f)
        f = new Face(font, m_device);
    return *f;
}

double Canvas::advance(Face &f, const QString &text)
{
    // The width is the plain sum of the characters' advances, with no kerning.
    double w = 0;
    for (const QChar c : text)
        w += f.glyph(c.unicode()).second;
    return w;
}

void Canvas::place(Face &f, double xPx, double baselinePx, const QString &text, double maxWidthPx)
{
    // A text whose line would end below the bottom limit (0 meaning none) is dropped whole, with
    // 0.01 px of tolerance for rounding.
    if (m_bottom > 0 && baselinePx - f.ascent + f.height > m_bottom * m_pxPerMmY + 0.01)
        return;
    double x = xPx;
    // A positive maxWidth cuts the text before the first character that would pass the right edge;
    // zero draws it all.
    const double limit = maxWidthPx > 0 ? xPx + maxWidthPx + 0.01 : 0;
    for (const QChar c : text) {
        const auto [index, adv] = f.glyph(c.unicode());
        if (limit > 0 && x + adv > limit)
            break;
        // Spaces only move x and add no glyph.
        if (c != QLatin1Char(' ')) {
            f.glyphs.append(index);
            f.positions.append(QPointF(x, baselinePx));
        }
        x += adv;
    }
}

void Canvas::flush()
{
    // Positions are absolute, so each run is drawn at the origin; emptying the lists lets the next
    // band start afresh.
    for (Face *f : std::as_const(m_faces)) {
        if (f->glyphs.isEmpty())
            continue;
        QGlyphRun run;
        run.setRawFont(f->raw);
        run.setGlyphIndexes(f->glyphs);
        run.setPositions(f->positions);
        m_painter.drawGlyphRun(QPointF(0, 0), run);
        f->glyphs.clear();
        f->positions.clear();
    }
}

double Canvas::lineHeight(const QFont &font)
{
    return face(font).height / m_pxPerMmY;
}

double Canvas::textWidth(const QString &text, const QFont &font)
{
    return advance(face(font), text) / m_pxPerMmX;
}

void Canvas::text(double x, double y, const QString &text, const QFont &font, double maxWidth)
{
    if (text.isEmpty())
        return;
    Face &f = face(font);
    // y counts from the top of the current band; the baseline lies one ascent below that top.
    place(f, x * m_pxPerMmX, (m_bandTop + y) * m_pxPerMmY + f.ascent, text, maxWidth * m_pxPerMmX);
}

void Canvas::textRight(double xLeft, double xRight, double y, const QString &text, const QFont &font)
{
    if (text.isEmpty())
        return;
    Face &f = face(font);
    const double right = xRight * m_pxPerMmX;
    // Text wider than the span starts at xLeft and is cut at xRight, losing its end: a 25 mm text
    // in the span 10 to 30 mm starts at 10 mm and shows its first 20 mm.
    const double left = std::max(xLeft * m_pxPerMmX, right - advance(f, text));
    place(f, left, (m_bandTop + y) * m_pxPerMmY + f.ascent, text, right - left);
}

double Canvas::wrap(double x, double y, double width, const QString &text, const QFont &font, bool paint)
{
    if (text.isEmpty())
        return 0;
    Face &f = face(font);
    const double widthPx = width * m_pxPerMmX;
    // One line that fits needs no layout: the common case, and the cheap one.
    if (!text.contains(QLatin1Char('\n')) && advance(f, text) <= widthPx) {
        if (paint)
            place(f, x * m_pxPerMmX, (m_bandTop + y) * m_pxPerMmY + f.ascent, text, 0);
        return f.height / m_pxPerMmY;
    }
    QString t = text;
    // QTextLayout breaks lines at line separators, so each newline becomes one.
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(t, font, &m_device);
    QTextOption option;
    // Lines break at word boundaries, and a word wider than the line is broken anywhere.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double h = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(widthPx);
        line.setPosition(QPointF(0, h));
        // Lines are stacked one font height apart, the same step the fast path returns, so the
        // measured height agrees with what is painted.
        h += f.height;
    }
    layout.endLayout();
    if (paint) {
        // Each line's glyphs, placed like every other text of the band.
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            // The separator kept at a line's end is removed, so only the line's visible characters
            // are placed.
            const QString part = t.mid(line.textStart(), line.textLength())
                                     .remove(QChar::LineSeparator);
            place(f, x * m_pxPerMmX, (m_bandTop + y) * m_pxPerMmY + line.y() + f.ascent, part, 0);
        }
    }
    return h / m_pxPerMmY;
}

double Canvas::wrappedText(double x, double y, double width, const QString &text, const QFont &font)
{
    return wrap(x, y, width, text, font, true);
}

double Canvas::wrappedHeight(double width, const QString &text, const QFont &font)
{
    // The same measurement without drawing, so a band can be sized before it is painted.
    return wrap(0, 0, width, text, font, false);
}

Outcome render(BandReport &report, QPagedPaintDevice &device, const Progress &progress)
{
    // Set up before any face is made, so classic family names resolve to installed fonts.
    ensureFontSubstitutes();
    QPainter painter;
    if (!painter.begin(&device))
        throw xlib::IoError(QStringLiteral("Cannot start printing"));
    Canvas canvas(painter, device);

    const QSizeF area = device.pageLayout().paintRect(QPageLayout::Millimeter).size();
    const double headerH = report.pageHeaderHeight();
    const double footerTop = area.height() - report.pageFooterHeight();
    // Lets a row that ends exactly on the footer stay on its page despite rounding.
    const double eps = 1e-6;

    // Layout: the first row of every page. A row taller than a whole page still gets a page
    // of its own (cut at the footer) rather than stopping the report.
    std::vector<qsizetype> firstRow{0};
    double y = headerH + report.spacerHeight();
    bool pageHasRows = false;
    qsizetype rows = 0;
    for (; report.fetchRow(rows); ++rows) {
        const double h = report.detailHeight(canvas);
        // Because pageHasRows is only false before the first row, every page takes at least one
        // row however tall. Example: header 20 mm, footer top 270 mm, y 250 mm and a 30 mm row
        // give 280 > 270, so the row opens a new page at y 20.
        if (pageHasRows && y + h > footerTop + eps) {
            firstRow.push_back(rows);
            y = headerH;
        }
        y += h;
        pageHasRows = true;
        // During layout, progress is asked every 1024 rows with (0, 0); a false answer ends the
        // painter and cancels.
        if (progress && (rows & 1023) == 1023 && !progress(0, 0)) {
            painter.end();
            return Outcome::Cancelled;
        }
    }
    // With no rows at all there is still one page, holding only header and footer.
    const int pages = int(firstRow.size());
    // The closing entry lets page p paint rows from firstRow[p] up to firstRow[p + 1].
    firstRow.push_back(rows);

    for (int page = 0; page < pages; ++page) {
        if (page > 0 && !device.newPage())
            throw xlib::IoError(QStringLiteral("Cannot start a new page"));
        const PageInfo info{page + 1, pages};
        canvas.setBandTop(0);
        report.paintPageHeader(canvas, info);
        canvas.flush();
        // The spacer only follows the first page's header, just as in the layout pass.
        y = headerH + (page == 0 ? report.spacerHeight() : 0);
        for (qsizetype row = firstRow[size_t(page)]; row < firstRow[size_t(page) + 1]; ++row) {
            // A row that can no longer be fetched ends the page's rows early.
            if (!report.fetchRow(row))
                break;
            const double h = report.detailHeight(canvas);
            canvas.setBandTop(y);
            // A row taller than the page is cut at the footer: lines below it are left out.
            canvas.setBottom(footerTop);
            report.paintDetail(canvas, h);
            canvas.flush();
            // The limit is lifted again so the page footer is not cut.
            canvas.setBottom(0);
            y += h;
        }
        canvas.setBandTop(footerTop);
        report.paintPageFooter(canvas, info);
        canvas.flush();
        // After each page, progress gets the pages done and the total; a false answer ends the
        // painter and cancels.
        if (progress && !progress(page + 1, pages)) {
            painter.end();
            return Outcome::Cancelled;
        }
    }
    if (!painter.end())
        throw xlib::IoError(QStringLiteral("Cannot finish printing"));
    return Outcome::Done;
}

Outcome writePdf(BandReport &report, const QString &fileName, const Progress &progress)
{
    QSaveFile file(fileName);
    const auto fail = [&](const QString &what) {
        throw xlib::IoError(what + QStringLiteral(" \"") + QDir::toNativeSeparators(fileName)
                            + QStringLiteral("\": ") + file.errorString());
    };
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("Cannot create file"));
    Outcome outcome;
    {
        // The writer lives in its own block, so it is gone before the file is cancelled or
        // committed.
        QPdfWriter writer(&file);
        writer.setResolution(PdfResolution);
        writer.setCreator(QStringLiteral("Tyrmo-kontrol"));
        writer.setPageLayout(report.pageSetup().pageLayout());
        outcome = render(report, writer, progress);
    }
    if (outcome == Outcome::Cancelled) {
        file.cancelWriting();
        return outcome;
    }
    // As private as the day files it is made from: no more than 0640 (less the umask).
    const auto shareable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                           | QFileDevice::WriteUser | QFileDevice::ReadGroup;
    // The mask only takes rights away: 0644 becomes 0640, and 0600 stays 0600.
    if (!file.setPermissions(file.permissions() & shareable))
        fail(QStringLiteral("Cannot set the permissions of file"));
    // Until the commit the target file is left as it was; a cancelled render never replaces it.
    if (!file.commit())
        fail(QStringLiteral("Cannot write file"));
    return outcome;
}

void ensureFontSubstitutes()
{
    // Runs once per process, whatever the outcome.
    static bool done = false;
    if (done)
        return;
    done = true;
    const QStringList families = QFontDatabase::families();
    const struct { const char *classic; const char *free; } pairs[] = {
        {"Courier New", "Liberation Mono"},
        {"Arial", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"},
    };
    for (const auto &p : pairs) {
        const QString classic = QLatin1String(p.classic);
        // A classic family that is installed is kept; only a missing one is mapped to its
        // Liberation counterpart.
        if (!families.contains(classic, Qt::CaseInsensitive))
            QFont::insertSubstitution(classic, QLatin1String(p.free));
    }
}

} // namespace report
