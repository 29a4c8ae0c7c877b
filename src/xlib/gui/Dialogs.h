#pragma once
// The file, folder, font and print dialogs, each replaceable so tests answer them without
// blocking. An empty text means the operator cancelled.
#include <QFont>
#include <QString>
#include <functional>

class QWidget;

namespace xlib {

struct Dialogs {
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
};

// The font as the screen shows it: the family that stands in for a missing one ("Arial" is
// Liberation Sans here), so a font dialog opens on the font in use, and OK without a change
// keeps it.
QFont fontAsShown(const QFont &font);

} // namespace xlib
