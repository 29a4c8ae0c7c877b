#pragma once
// The windowed program's desktop: documents and addresses (and "WordPad") go through
// QDesktopServices, which follows the desktop's own associations; "Notepad" and programs are
// started as the core's DesktopStarter does.
#include "xlib/Launch.h"

namespace xlib {

class GuiStarter : public DesktopStarter {
public:
    int open(const QString &target, const QString &parameters, const QString &folder) override;
};

// Installs the GUI starter; call once the QApplication exists.
void installGuiStarter();

} // namespace xlib
