#include "translog/gui/LogPrint.h"

#include "report/gui/ReportPrinter.h"
#include "translog/gui/LogReport.h"
#include "xlib/Clock.h"
#include "xlib/Guard.h"
#include "xlib/MsgBox.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrintPreviewDialog>
#include <QPointer>
#include <QPrinter>
#include <QUrl>

namespace translog {

std::function<bool()> PrintHooks::hasPrinter = [] { return report::printerInstalled(); };

std::function<QString(QWidget *, const QString &, const QString &, const QString &, const QString &)>
    PrintHooks::openFile = [](QWidget *parent, const QString &title, const QString &folder,
                              const QString &proposed, const QString &filter) {
        QFileDialog dialog(parent, title, folder, filter);
        dialog.setObjectName(QStringLiteral("dlgPrintOpen"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (!proposed.isEmpty())
            dialog.selectFile(proposed);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };

std::function<void(const QString &)> PrintHooks::openDocument = [](const QString &file) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
};

std::function<int(QDialog &)> PrintHooks::execDialog = [](QDialog &dialog) { return dialog.exec(); };

namespace {

QDateTime printTime()
{
    return xlib::Clock::now();
}

} // namespace

QString pdfFileFor(const QString &logFile)
{
    const QFileInfo fi(logFile);
    QString base = fi.fileName();
    if (fi.suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0)
        base.chop(4);
    return fi.dir().filePath(base + QStringLiteral(".pdf"));
}

QString ChooseLogFileToPrint(QWidget *parent, const QString &dataFolder)
{
    const QString newest = FindNewestLogFile(dataFolder);
    QString folder = dataFolder.trimmed();
    if (folder.isEmpty())
        folder = QDir::currentPath();
    // "Tekst filer(*.vot,*.txt)|*.VOT;*.TXT" in this platform's filter form (any case).
    const QString filter = QStringLiteral("Tekst filer(*.vot,*.txt) (*.VOT *.TXT *.vot *.txt)");
    return PrintHooks::openFile(parent, QStringLiteral("Udskriv"), folder,
                                newest.isEmpty() ? QString() : QFileInfo(newest).fileName(), filter);
}

void PrintLogReport(QWidget *parent, const LogLines &lines, const QString &logFile)
{
    // The report reads its own copy (shared, not copied) so that nothing a nested loop does
    // to the caller's list or window can pull the lines from under it.
    const LogLines snapshot = lines;
    TqrLogReport report(snapshot, printTime());
    PrintReport(parent, report, QFileInfo(logFile).fileName(), pdfFileFor(logFile));
}

void PrintReport(QWidget *parent, report::BandReport &report, const QString &docName, const QString &pdf)
{
    if (!PrintHooks::hasPrinter()) {
        if (report::writePdfWithProgress(report, pdf, parent) == report::Outcome::Cancelled)
            return;
        xlib::xfMsgInfo(QStringLiteral("Der er ingen printer. Listen er gemt som ")
                        + QDir::toNativeSeparators(pdf));
        PrintHooks::openDocument(pdf);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(docName);
    printer.setPageLayout(report.pageSetup().pageLayout());
    // On the heap: a parent destroyed while the preview is open takes the preview with it.
    QPointer<QPrintPreviewDialog> preview = new QPrintPreviewDialog(&printer, parent);
    preview->setObjectName(QStringLiteral("dlgPrintPreview"));
    preview->setWindowTitle(QStringLiteral("Udskriv ") + docName);
    QObject::connect(preview, &QPrintPreviewDialog::paintRequested, preview, [&report, preview](QPrinter *target) {
        xlib::guard([&] { report::printWithProgress(report, *target, preview); });
    });
    PrintHooks::execDialog(*preview);
    delete preview.data();
}

void WriteLogReportPdf(const QString &logFile, const QString &pdfFile)
{
    LogLines lines;
    LoadLogFile(logFile, lines);
    TqrLogReport report(lines, printTime());
    report::writePdf(report, pdfFile);
}

} // namespace translog
