#include "xlib/gui/CheckNumericEdit.h"

#include <QLineEdit>
#include <QPointer>

namespace xlib {

bool xfCheckNumericEdit(QLineEdit *field, const QString &caption)
{
    // The box runs a nested loop; the field may be gone when it closes.
    QPointer<QLineEdit> guarded(field);
    return xfCheckNumericEdit(field ? field->text() : QString(), caption, [guarded] {
        if (guarded)
            guarded->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace xlib
