#include "report/gui/ReportPrinter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPrinter>
#include <QProgressDialog>

namespace report {

namespace {

// The progress window: a busy bar while rows are laid out, then "page n of N". Window
// modal, so the operator can press cancel but start nothing else meanwhile. Its parent may
// go away in the nested loop of an update; the window then goes with it and the run stops.
class ProgressWindow {
public:
    explicit ProgressWindow(QWidget *parent)
        : m_dialog(new QProgressDialog(QStringLiteral("Forbereder udskrift..."), QStringLiteral("Annuller"), 0, 0, parent))
    {
        m_dialog->setObjectName(QStringLiteral("reportProgress"));
        m_dialog->setWindowTitle(QStringLiteral("Udskriver"));
        m_dialog->setWindowModality(Qt::WindowModal);
        m_dialog->setMinimumDuration(400);
        m_dialog->setAutoReset(false);
        m_dialog->setAutoClose(false);
    }
    ~ProgressWindow() { delete m_dialog.data(); }
    ProgressWindow(const ProgressWindow &) = delete;
    ProgressWindow &operator=(const ProgressWindow &) = delete;

    bool update(int page, int pageCount)
    {
        if (!m_dialog)
            return false;
        if (pageCount > 0) {
            if (m_dialog->maximum() != pageCount)
                m_dialog->setRange(0, pageCount);
            m_dialog->setLabelText(QStringLiteral("Side %1 af %2").arg(page).arg(pageCount));
        }
        m_dialog->setValue(page);
        QCoreApplication::processEvents();
        return m_dialog && !m_dialog->wasCanceled();
    }

private:
    QPointer<QProgressDialog> m_dialog;
};

} // namespace

Outcome printWithProgress(BandReport &report, QPrinter &printer, QWidget *parent)
{
    printer.setPageLayout(report.pageSetup().pageLayout());
    ProgressWindow window(parent);
    return render(report, printer, [&](int page, int pageCount) {
        if (window.update(page, pageCount))
            return true;
        printer.abort();
        return false;
    });
}

Outcome writePdfWithProgress(BandReport &report, const QString &fileName, QWidget *parent)
{
    ProgressWindow window(parent);
    return writePdf(report, fileName, [&](int page, int pageCount) { return window.update(page, pageCount); });
}

} // namespace report
