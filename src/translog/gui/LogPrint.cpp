#include "translog/gui/LogPrint.h"

#include "report/gui/ReportPrinter.h"
#include "translog/gui/LogReport.h"
#include "xlib/Clock.h"
#include "xlib/Errors.h"
#include "xlib/Guard.h"
#include "xlib/MsgBox.h"
#include "xlib/gui/Dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QPrintPreviewDialog>
#include <QPointer>
#include <QPrinter>

#include <sys/stat.h>

namespace translog {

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
    return xlib::Dialogs::openFile(parent, QStringLiteral("Udskriv"), folder,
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
    if (!xlib::Dialogs::hasPrinter()) {
        if (report::writePdfWithProgress(report, pdf, parent) == report::Outcome::Cancelled)
            return;
        xlib::xfMsgInfo(QStringLiteral("Der er ingen printer. Listen er gemt som ")
                        + QDir::toNativeSeparators(pdf));
        xlib::Dialogs::openDocument(pdf);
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
    xlib::Dialogs::printPreview(*preview);
    delete preview.data();
}

void WriteLogReportPdf(const QString &logFile, const QString &pdfFile)
{
    // Looked at before it is opened: a FIFO would block the read for ever, a device never
    // end, and the PDF written over the day file would destroy it.
    const QString shown = QDir::toNativeSeparators(logFile);
    struct stat st {};
    if (::stat(QFile::encodeName(logFile).constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            throw xlib::IoError(QStringLiteral("Cannot print \"%1\": it is not a regular file").arg(shown));
        if (quint64(st.st_size) > MaxPrintedLogBytes)
            throw xlib::IoError(QStringLiteral("Cannot print \"%1\": it holds %2 MiB, more than the %3 MiB a day "
                                               "list is printed from")
                                    .arg(shown)
                                    .arg(quint64(st.st_size) >> 20)
                                    .arg(MaxPrintedLogBytes >> 20));
        struct stat out {};
        if (::stat(QFile::encodeName(pdfFile).constData(), &out) == 0 && out.st_dev == st.st_dev
            && out.st_ino == st.st_ino)
            throw xlib::IoError(QStringLiteral("Cannot write the PDF \"%1\": it is the log file itself")
                                    .arg(QDir::toNativeSeparators(pdfFile)));
    }
    LogLines lines;
    LoadLogFile(logFile, lines);
    TqrLogReport report(lines, printTime());
    report::writePdf(report, pdfFile);
}

} // namespace translog
