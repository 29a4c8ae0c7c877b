#pragma once
// The file, folder, font and print dialogs and the platform parts of printing, each
// replaceable so tests answer them without blocking or probing the print system. An empty
// text means the operator cancelled.
#include <QFont>
#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace xlib {

struct Dialogs {
    // Opens in folder with fileName (a name in folder, or a full path) selected when given.
    static std::function<QString(QWidget *parent, const QString &caption, const QString &folder,
                                 const QString &fileName, const QString &filter)> openFile;
    static std::function<QString(QWidget *parent, const QString &fileName)> saveFile;
    // The chooser offers to create a folder that does not exist yet.
    static std::function<QString(QWidget *parent, const QString &startFolder)> folder;
    // Preset with font; apply is called for OK and for every font tried while it is open.
    // False when cancelled (the caller's font is then put back).
    static std::function<bool(QWidget *parent, const QFont &font,
                              const std::function<void(const QFont &)> &apply)> font;
    // Shows the print dialog; when confirmed, calls text() and prints what it returns as a
    // document named docName. False when cancelled.
    static std::function<bool(QWidget *parent, const QString &docName,
                              const std::function<QString()> &text)> print;
    // Whether the machine has a printer; without one, reports are written as PDF files.
    static std::function<bool()> hasPrinter;
    // Runs the print preview the caller has built; returns its result.
    static std::function<int(QDialog &preview)> printPreview;
    // Opens a written document (a PDF) with the desktop's handler.
    static std::function<void(const QString &file)> openDocument;
};

// The font as the screen shows it: the family that stands in for a missing one ("Arial" is
// Liberation Sans here), so a font dialog opens on the font in use, and OK without a change
// keeps it.
QFont fontAsShown(const QFont &font);

} // namespace xlib
