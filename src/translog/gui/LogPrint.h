#pragma once
// The two print actions' common path: the open dialog of "Udskriv", and printing the loaded
// lines (print preview on the default printer, or a PDF next to the log file when the
// machine has no printer). Also the headless PDF of a log file for scripts.
#include "translog/LogReader.h"

namespace report { class BandReport; }

#include <QString>

class QWidget;

namespace translog {

// The PDF written for a log file: its name with ".txt" replaced by ".pdf"; other files
// (VO files) get ".pdf" appended, so a day's V and VO lists do not overwrite each other.
QString pdfFileFor(const QString &logFile);

// The open dialog "Udskriv" in the data folder, proposing the newest V log file. Returns
// the chosen file, or empty.
QString ChooseLogFileToPrint(QWidget *parent, const QString &dataFolder);

// Prints the loaded lines of `logFile`. With a printer: a preview on the default printer,
// from which the operator prints through the print dialog. Without one: the PDF next to
// the log file, the operator told where, and the PDF opened with the desktop's handler.
void PrintLogReport(QWidget *parent, const LogLines &lines, const QString &logFile);

// The same path for any report: the preview titled "Udskriv <docName>" on the default
// printer, or without a printer `pdfFile` written, the operator told where and the PDF opened.
void PrintReport(QWidget *parent, report::BandReport &report, const QString &docName, const QString &pdfFile);

// Writes the PDF of a log file without windows (needs a QGuiApplication). Raises
// xlib::IoError when the log file cannot be read or the PDF cannot be written, when it is
// no regular file or larger than MaxPrintedLogBytes, and when the PDF would replace it.
void WriteLogReportPdf(const QString &logFile, const QString &pdfFile);
// Far above a busy day's file (some 500 bytes a record).
constexpr quint64 MaxPrintedLogBytes = quint64(128) << 20;

} // namespace translog
