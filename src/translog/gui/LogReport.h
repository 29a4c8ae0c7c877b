#pragma once
// TqrLogReport: the printed day list of a log file, one row per loaded line. A4 landscape,
// the column headers in bold on every page, the note under each row, and a footer with the
// time of printing and "Side n / N" where N is the counted number of pages.
#include "report/BandReport.h"
#include "translog/LogReader.h"

#include <QDateTime>
#include <QStringList>

namespace translog {

class TqrLogReport : public report::BandReport {
public:
    // Prints lines [firstRow, lastRow] of `lines` (all of them by default). `printedAt` is the
    // time shown after "Udskrevet pr.".
    TqrLogReport(const LogLines &lines, const QDateTime &printedAt,
                 qsizetype firstRow = 0, qsizetype lastRow = -1);

    report::PageSetup pageSetup() const override;
    double pageHeaderHeight() const override { return 14.8; }
    void paintPageHeader(report::Canvas &canvas, const report::PageInfo &info) override;
    double pageFooterHeight() const override { return 5.3; }
    void paintPageFooter(report::Canvas &canvas, const report::PageInfo &info) override;
    double spacerHeight() const override { return 0.8; }
    bool fetchRow(qsizetype index) override;
    double detailHeight(report::Canvas &canvas) override;
    void paintDetail(report::Canvas &canvas, double height) override;

    // The texts of a row's columns, left to right, and its note ("\n" between its lines).
    struct Row {
        QString cells[11];
        QString note;
    };
    static Row rowOf(const QStringList &fields);
    // A row whose line stands for a movement taken back (LogLines::takenBack) says so first
    // in its note, so that it cannot be read as a movement.
    static void markTakenBack(Row &row, const QStringList &fields);

    // Left edges of the columns in mm from the left margin, left to right.
    static const double ColumnLeft[11];
    static constexpr double NoteLeft = 3.7;
    static constexpr double NoteTop = 5.3;
    static constexpr double MinRowHeight = 14.6;

private:
    const LogLines &m_lines;
    QDateTime m_printedAt;
    qsizetype m_first;
    qsizetype m_last;
    Row m_row;
    QFont m_font;
    QFont m_bold;
    QFont m_footer;
};

} // namespace translog
