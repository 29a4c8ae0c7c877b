#pragma once
// The numeric field check for a line edit: on failure the box, focus to the field, and the
// silent stop (xlib::Abort) that ends the operator's action.
#include "xlib/Helpers.h"

class QLineEdit;

namespace xlib {

bool xfCheckNumericEdit(QLineEdit *field, const QString &caption);

} // namespace xlib
