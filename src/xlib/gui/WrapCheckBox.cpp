#include "xlib/gui/WrapCheckBox.h"

#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextLayout>
#include <QtMath>

namespace xlib {

namespace {

constexpr int margin = 3;       // above the first line and below the last

// The caption laid out in lines of at most width pixels: at word boundaries, and inside a
// word only when the word alone is wider. Returns the height the lines take.
int layOut(QTextLayout &layout, int width)
{
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return qCeil(y);
}

} // namespace

QRect WrapCheckBox::indicatorRect() const
{
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const int w = style()->pixelMetric(QStyle::PM_IndicatorWidth, &opt, this);
    const int h = style()->pixelMetric(QStyle::PM_IndicatorHeight, &opt, this);
    // Beside the first line of the caption.
    const int line = fontMetrics().height();
    return QRect(0, margin + qMax(0, (line - h) / 2), w, h);
}

int WrapCheckBox::captionLeft() const
{
    QStyleOptionButton opt;
    initStyleOption(&opt);
    return indicatorRect().width() + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &opt, this) + 2;
}

QRect WrapCheckBox::captionRectFor(int width) const
{
    const int left = captionLeft();
    const int textWidth = qMax(1, width - left - 2);
    QTextLayout layout(text(), font());
    return QRect(left, margin, textWidth, qMax(layOut(layout, textWidth), fontMetrics().height()));
}

QRect WrapCheckBox::captionRect() const
{
    return captionRectFor(width());
}

int WrapCheckBox::heightForWidth(int width) const
{
    return qMax(indicatorRect().bottom() + 1, captionRectFor(width).bottom() + 1) + margin;
}

QSize WrapCheckBox::sizeHint() const
{
    // As wide as the caption on one line; the layout narrows it and asks for the height.
    const int width = captionLeft() + fontMetrics().horizontalAdvance(text()) + 4;
    return QSize(width, heightForWidth(width));
}

QSize WrapCheckBox::minimumSizeHint() const
{
    const int width = captionLeft() + fontMetrics().averageCharWidth() * 10;
    return QSize(width, heightForWidth(width));
}

void WrapCheckBox::paintEvent(QPaintEvent *)
{
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    opt.text.clear();
    opt.rect = indicatorRect();
    p.drawPrimitive(QStyle::PE_IndicatorCheckBox, opt);

    const QRect caption = captionRect();
    QTextLayout layout(text(), font());
    layOut(layout, caption.width());
    p.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, QPalette::WindowText));
    layout.draw(&p, caption.topLeft());
    // The focus mark shows however the box got the focus.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
        focus.rect = caption.adjusted(-2, -1, 2, 1);
        focus.backgroundColor = palette().color(QPalette::Window);
        p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

} // namespace xlib
