#include "report/BandReport.h"

#include "xlib/Errors.h"

#include <QDir>
#include <QFontDatabase>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextLayout>
#include <vector>

namespace report {

QPageLayout PageSetup::pageLayout() const
{
    return QPageLayout(QPageSize(size), orientation, marginsMm, QPageLayout::Millimeter);
}

Canvas::Canvas(QPainter &painter, QPaintDevice &device)
    : m_painter(painter)
    , m_device(device)
    , m_pxPerMmX(device.logicalDpiX() / 25.4)
    , m_pxPerMmY(device.logicalDpiY() / 25.4)
{
}

const Canvas::Metrics &Canvas::metrics(const QFont &font)
{
    auto it = m_metrics.constFind(&font);
    if (it == m_metrics.constEnd()) {
        QFontMetricsF fm(font, &m_device);
        it = m_metrics.insert(&font, Metrics{fm, fm.ascent(), fm.height()});
    }
    return *it;
}

void Canvas::useFont(const QFont &font)
{
    if (m_current != &font) {
        m_painter.setFont(font);
        m_current = &font;
    }
}

double Canvas::lineHeight(const QFont &font)
{
    return metrics(font).height / m_pxPerMmY;
}

double Canvas::textWidth(const QString &text, const QFont &font)
{
    return metrics(font).fm.horizontalAdvance(text) / m_pxPerMmX;
}

void Canvas::text(double x, double y, const QString &text, const QFont &font, double maxWidth)
{
    if (text.isEmpty())
        return;
    const Metrics &m = metrics(font);
    useFont(font);
    const QPointF at(x * m_pxPerMmX, (m_bandTop + y) * m_pxPerMmY + m.ascent);
    if (maxWidth > 0 && m.fm.horizontalAdvance(text) > maxWidth * m_pxPerMmX) {
        m_painter.save();
        m_painter.setClipRect(QRectF(x * m_pxPerMmX, (m_bandTop + y) * m_pxPerMmY,
                                     maxWidth * m_pxPerMmX, m.height));
        m_painter.drawText(at, text);
        m_painter.restore();
        m_current = nullptr;
        return;
    }
    m_painter.drawText(at, text);
}

void Canvas::textRight(double xLeft, double xRight, double y, const QString &text, const QFont &font)
{
    if (text.isEmpty())
        return;
    const Metrics &m = metrics(font);
    useFont(font);
    const double width = m.fm.horizontalAdvance(text);
    const double right = xRight * m_pxPerMmX;
    const double left = std::max(xLeft * m_pxPerMmX, right - width);
    m_painter.drawText(QPointF(left, (m_bandTop + y) * m_pxPerMmY + m.ascent), text);
}

double Canvas::wrap(double x, double y, double width, const QString &text, const QFont &font, bool paint)
{
    if (text.isEmpty())
        return 0;
    const Metrics &m = metrics(font);
    const double widthPx = width * m_pxPerMmX;
    // One line that fits needs no layout: the common case, and the cheap one.
    if (!text.contains(QLatin1Char('\n')) && m.fm.horizontalAdvance(text) <= widthPx) {
        if (paint) {
            useFont(font);
            m_painter.drawText(QPointF(x * m_pxPerMmX, (m_bandTop + y) * m_pxPerMmY + m.ascent), text);
        }
        return m.height / m_pxPerMmY;
    }
    QString t = text;
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(t, font, &m_device);
    QTextOption option;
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
        h += m.height;
    }
    layout.endLayout();
    if (paint) {
        layout.draw(&m_painter, QPointF(x * m_pxPerMmX, (m_bandTop + y) * m_pxPerMmY));
        m_current = nullptr;
    }
    return h / m_pxPerMmY;
}

double Canvas::wrappedText(double x, double y, double width, const QString &text, const QFont &font)
{
    return wrap(x, y, width, text, font, true);
}

double Canvas::wrappedHeight(double width, const QString &text, const QFont &font)
{
    return wrap(0, 0, width, text, font, false);
}

Outcome render(BandReport &report, QPagedPaintDevice &device, const Progress &progress)
{
    ensureFontSubstitutes();
    QPainter painter;
    if (!painter.begin(&device))
        throw xlib::IoError(QStringLiteral("Cannot start printing"));
    Canvas canvas(painter, device);

    const QSizeF area = device.pageLayout().paintRect(QPageLayout::Millimeter).size();
    const double headerH = report.pageHeaderHeight();
    const double footerTop = area.height() - report.pageFooterHeight();
    const double eps = 1e-6;

    // Layout: the first row of every page. A row taller than a whole page still gets a page
    // of its own (cut at the footer) rather than stopping the report.
    std::vector<qsizetype> firstRow{0};
    double y = headerH + report.spacerHeight();
    bool pageHasRows = false;
    qsizetype rows = 0;
    for (; report.fetchRow(rows); ++rows) {
        const double h = report.detailHeight(canvas);
        if (pageHasRows && y + h > footerTop + eps) {
            firstRow.push_back(rows);
            y = headerH;
        }
        y += h;
        pageHasRows = true;
        if (progress && (rows & 1023) == 1023 && !progress(0, 0)) {
            painter.end();
            return Outcome::Cancelled;
        }
    }
    const int pages = int(firstRow.size());
    firstRow.push_back(rows);

    for (int page = 0; page < pages; ++page) {
        if (page > 0 && !device.newPage())
            throw xlib::IoError(QStringLiteral("Cannot start a new page"));
        const PageInfo info{page + 1, pages};
        canvas.setBandTop(0);
        report.paintPageHeader(canvas, info);
        y = headerH + (page == 0 ? report.spacerHeight() : 0);
        for (qsizetype row = firstRow[size_t(page)]; row < firstRow[size_t(page) + 1]; ++row) {
            if (!report.fetchRow(row))
                break;
            const double h = report.detailHeight(canvas);
            canvas.setBandTop(y);
            report.paintDetail(canvas, h);
            y += h;
        }
        canvas.setBandTop(footerTop);
        report.paintPageFooter(canvas, info);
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
    if (!file.commit())
        fail(QStringLiteral("Cannot write file"));
    return outcome;
}

void ensureFontSubstitutes()
{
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
        if (!families.contains(classic, Qt::CaseInsensitive))
            QFont::insertSubstitution(classic, QLatin1String(p.free));
    }
}

} // namespace report
