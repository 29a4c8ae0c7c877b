/*
 * Implements the prompt sink with modal QMessageBoxes parented to the active window.
 * installGuiSink hands a new instance to setPromptSink.
 */
#include "xlib/gui/GuiSink.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

namespace xlib {

void GuiSink::message(QChar kind, const QString &text)
{
    QMessageBox::Icon icon = QMessageBox::Critical;
    // 'i', 'w' and 'p' choose information, warning and no icon; any other kind gets the critical
    // icon.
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

bool GuiSink::question(const QString &text)
{
    QMessageBox box(QMessageBox::Question, messageTitle(QLatin1Char('p')), text,
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    // The buttons get Danish captions, with '&' marking the Alt shortcut letter. Only Yes returns
    // true, so closing the box any other way counts as No.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Ja"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&Nej"));
    return box.exec() == QMessageBox::Yes;
}

void installGuiSink()
{
    setPromptSink(std::make_unique<GuiSink>());
}

} // namespace xlib
