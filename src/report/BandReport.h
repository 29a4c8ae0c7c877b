#pragma once
// A small banded report engine. A report is a page setup and four kinds of band: a page
// header and a page footer on every page, a spacer once before the first row, and a detail
// band per row. Rows are asked for one at a time, so a report of any length needs no more
// memory than one row and the list of page breaks.
//
// The engine lays every row out first, so the page count is known before the first page is
// painted ("Side n / N" is exact), and then paints page by page.
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <functional>

class QPagedPaintDevice;
class QPainter;
class QPaintDevice;

namespace report {

struct PageSetup {
    QPageSize::PageSizeId size = QPageSize::A4;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QMarginsF marginsMm;   // left, top, right, bottom

    QPageLayout pageLayout() const;
};

// Page number and page total, for headers and footers.
struct PageInfo {
    int page = 1;
    int pageCount = 1;
};

// Drawing in millimetres inside the current band: x from the page's left margin, y from the
// band's top. Fonts are passed by reference and must outlive the canvas (their metrics are
// cached by address).
//
// Text is drawn from the font's glyphs directly, without shaping: left-to-right text in fonts
// that need no ligatures or kerning (what reports use). A band's texts of one font go to the
// device as one glyph run, which is what keeps a thousand-page report fast.
class Canvas {
public:
    Canvas(QPainter &painter, QPaintDevice &device);
    ~Canvas();
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    // Text whose top is at y. With a positive `maxWidth` (mm), characters that do not fit
    // whole are left out.
    void text(double x, double y, const QString &text, const QFont &font, double maxWidth = 0);
    // Text right-aligned in [xLeft, xRight].
    void textRight(double xLeft, double xRight, double y, const QString &text, const QFont &font);
    // Word-wrapped text (a '\n' starts a new line) in a column `width` mm wide; returns its
    // height in mm. wrappedHeight measures without painting.
    double wrappedText(double x, double y, double width, const QString &text, const QFont &font);
    double wrappedHeight(double width, const QString &text, const QFont &font);
    double lineHeight(const QFont &font);
    double textWidth(const QString &text, const QFont &font);

    // The engine moves the band, sets the line (mm from the top, 0 for none) below which no
    // text line is drawn, and flushes what is drawn when a band is done.
    void setBandTop(double yMm) { m_bandTop = yMm; }
    void setBottom(double yMm) { m_bottom = yMm; }
    void flush();

private:
    struct Face;
    Face &face(const QFont &font);
    double advance(Face &f, const QString &text);
    void place(Face &f, double xPx, double baselinePx, const QString &text, double maxWidthPx);
    double wrap(double x, double y, double width, const QString &text, const QFont &font, bool paint);

    QPainter &m_painter;
    QPaintDevice &m_device;
    double m_pxPerMmX;
    double m_pxPerMmY;
    double m_bandTop = 0;
    double m_bottom = 0;
    QHash<const QFont *, Face *> m_faces;
};

class BandReport {
public:
    virtual ~BandReport() = default;

    virtual PageSetup pageSetup() const = 0;

    virtual double pageHeaderHeight() const { return 0; }
    virtual void paintPageHeader(Canvas &, const PageInfo &) {}
    virtual double pageFooterHeight() const { return 0; }
    virtual void paintPageFooter(Canvas &, const PageInfo &) {}
    virtual double spacerHeight() const { return 0; }

    // Makes row `index` (0, 1, 2, ...) the current row; false when there is no such row.
    virtual bool fetchRow(qsizetype index) = 0;
    // Height in mm of the current row's detail band, and its painting.
    virtual double detailHeight(Canvas &canvas) = 0;
    virtual void paintDetail(Canvas &canvas, double height) = 0;
};

enum class Outcome { Done, Cancelled };

// Called while the report is produced: page 0 of 0 while rows are being laid out, then after
// every painted page. Returning false cancels.
using Progress = std::function<bool(int page, int pageCount)>;

// Lays out and paints the report on a paged device whose page layout the caller has set from
// report.pageSetup(). Raises xlib::IoError when the device cannot be painted on.
Outcome render(BandReport &report, QPagedPaintDevice &device, const Progress &progress = {});

// Writes the report as a PDF file (replaced only when complete; a cancelled or failed run
// leaves any earlier file as it was). Raises xlib::IoError with the system's text.
Outcome writePdf(BandReport &report, const QString &fileName, const Progress &progress = {});

// Resolution of the PDFs written (dots per inch).
constexpr int PdfResolution = 600;

// "Courier New" and the other classic faces resolve to their metric-compatible free faces
// when the classic ones are not installed. Safe to call more than once.
void ensureFontSubstitutes();

} // namespace report
