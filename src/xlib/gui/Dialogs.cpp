/*
 * Gives each replaceable dialog hook its default, which runs a real Qt dialog modally and turns
 * cancel into an empty text or false. Callers go through the static std::function members, so a
 * test can assign its own lambda before the first call. fontAsShown prepares the font dialog's
 * preset. The print hook builds its document only after the dialog is accepted, so the text
 * callback is never called on cancel.
 */
#include "xlib/gui/Dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontDialog>
#include <QPlainTextDocumentLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextDocument>
#include <QUrl>

namespace xlib {

// QFontInfo reports the family the font database actually matched, and the family list is replaced
// with it so the dialog selects that family. A font sized in pixels has pointSizeF of -1, so the
// matched point size is filled in instead.
QFont fontAsShown(const QFont &font)
{
    QFont shown(font);
    const QFontInfo info(font);
    shown.setFamilies({info.family()});
    if (font.pointSizeF() <= 0)
        shown.setPointSizeF(info.pointSizeF());
    return shown;
}

std::function<QString(QWidget *, const QString &, const QString &, const QString &, const QString &)> Dialogs::openFile =
    [](QWidget *parent, const QString &caption, const QString &folder, const QString &fileName, const QString &filter) {
        // The name is selected, not joined to the folder: a folder may lack its final separator.
        QFileDialog dialog(parent, caption, folder, filter);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (!fileName.isEmpty())
            dialog.selectFile(fileName);
        // Accepted with nothing selected is treated as cancel, so constFirst is never reached on
        // an empty list.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };

std::function<QString(QWidget *, const QString &)> Dialogs::saveFile = [](QWidget *parent, const QString &fileName) {
    return QFileDialog::getSaveFileName(parent, QString(), fileName);
};

std::function<QString(QWidget *, const QString &)> Dialogs::folder = [](QWidget *parent, const QString &start) {
    // Qt's own chooser has "Create New Folder"; some desktops' native ones do not.
    return QFileDialog::getExistingDirectory(parent, QString(), start,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
};

std::function<bool(QWidget *, const QFont &, const std::function<void(const QFont &)> &)> Dialogs::font =
    [](QWidget *parent, const QFont &font, const std::function<void(const QFont &)> &apply) {
        QFontDialog dialog(fontAsShown(font), parent);
        // The connection ends with the dialog, so apply runs for each font browsed only while exec
        // is running.
        QObject::connect(&dialog, &QFontDialog::currentFontChanged, &dialog, [&](const QFont &f) { apply(f); });
        if (dialog.exec() != QDialog::Accepted)
            return false;
        // After OK, apply is called once more with the chosen font, even if it equals the last one
        // browsed.
        apply(dialog.selectedFont());
        return true;
    };

std::function<bool(QWidget *, const QString &, const std::function<QString()> &)> Dialogs::print =
    [](QWidget *parent, const QString &docName, const std::function<QString()> &text) {
        QPrinter printer;
        printer.setDocName(docName);
        QPrintDialog dialog(&printer, parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        QTextDocument doc;
        // The plain-text layout lays the text out as unformatted lines; the document owns the
        // layout as its parent.
        doc.setDocumentLayout(new QPlainTextDocumentLayout(&doc));
        // 9-point Courier New with the TypeWriter hint, so a fixed-width substitute is chosen
        // where that family is missing and columns stay aligned.
        QFont f(QStringLiteral("Courier New"), 9);
        f.setStyleHint(QFont::TypeWriter);
        doc.setDefaultFont(f);
        doc.setPlainText(text());
        doc.print(&printer);
        return true;
    };

// True when at least one printer name is listed; no dialog is shown.
std::function<bool()> Dialogs::hasPrinter = [] { return !QPrinterInfo::availablePrinterNames().isEmpty(); };

std::function<int(QDialog &)> Dialogs::printPreview = [](QDialog &preview) { return preview.exec(); };

// The result of openUrl is dropped, so a failure gives the caller no sign.
std::function<void(const QString &)> Dialogs::openDocument = [](const QString &file) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
};

} // namespace xlib
