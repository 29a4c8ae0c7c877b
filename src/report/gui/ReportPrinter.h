#pragma once
// Printing a banded report with the operator watching: a progress window with a cancel
// button while pages are produced, and a print preview whose print button goes through
// the platform's print dialog.
#include "report/BandReport.h"

class QPrinter;
class QWidget;

namespace report {

// Prints on `printer` (page layout taken from the report) with the progress window.
// A cancelled run is aborted at the printer, so no part of it is printed.
Outcome printWithProgress(BandReport &report, QPrinter &printer, QWidget *parent);

// Writes the PDF with the progress window.
Outcome writePdfWithProgress(BandReport &report, const QString &fileName, QWidget *parent);

} // namespace report
