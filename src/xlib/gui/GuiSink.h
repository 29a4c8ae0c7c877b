#pragma once
// Message boxes as modal Qt dialogs: standard icon, the kind's title, one OK button.
#include "xlib/MsgBox.h"

class QWidget;

namespace xlib {

class GuiSink : public PromptSink {
public:
    void message(QChar kind, const QString &text) override;
    // No is the default button: Enter alone does not approve.
    bool question(const QString &text) override;
};

// Installs the GUI sink; call once the QApplication exists.
void installGuiSink();

} // namespace xlib
