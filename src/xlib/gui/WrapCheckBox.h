#pragma once
// A tick box whose caption wraps onto as many lines as the width needs, so a long warning is
// read whole before it is confirmed. Its height follows its width (heightForWidth).
#include <QCheckBox>

namespace xlib {

class WrapCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Where the caption is drawn at the current size.
    QRect captionRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    QRect indicatorRect() const;
    int captionLeft() const;
    QRect captionRectFor(int width) const;
};

} // namespace xlib
