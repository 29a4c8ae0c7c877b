#include "xlib/gui/GuiSink.h"

#include <QApplication>
#include <QMessageBox>

namespace xlib {

void GuiSink::message(QChar kind, const QString &text)
{
    QMessageBox::Icon icon = QMessageBox::Critical;
    if (kind == QLatin1Char('i'))
        icon = QMessageBox::Information;
    else if (kind == QLatin1Char('w'))
        icon = QMessageBox::Warning;
    else if (kind == QLatin1Char('p'))
        icon = QMessageBox::NoIcon;

    QMessageBox box(icon, messageTitle(kind), text, QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);   // keeps line breaks, shows '<' and '&' as they are
    box.exec();
}

void installGuiSink()
{
    setPromptSink(std::make_unique<GuiSink>());
}

} // namespace xlib
