#pragma once
// TqrVognlaes: the printed load, to be filed with the load's papers. A4 landscape; a header
// on every page with the load's identification and the time of printing, the user and the
// register, the receiving herd, the delivering herds and the counts (moved apart from only
// GREEN, refused and undone apart) above the column captions; a row per animal with its
// verdict, the approval's receipt or what became of it, its warnings under it; "Side n / N".
#include "check/Load.h"
#include "report/BandReport.h"

#include <QDateTime>

class TqrVognlaes : public report::BandReport {
public:
    // `rows`: the load as shown (copied); marked: the market herd, 0 for none.
    // user, database: the register session's, printed in the heading.
    TqrVognlaes(const check::Load &load, qint32 slagteri, qint32 marked, const QDateTime &printedAt,
                const QString &user = QString(), const QString &database = QString());

    report::PageSetup pageSetup() const override;
    double pageHeaderHeight() const override { return 32.0; }
    void paintPageHeader(report::Canvas &canvas, const report::PageInfo &info) override;
    double pageFooterHeight() const override { return 6.0; }
    void paintPageFooter(report::Canvas &canvas, const report::PageInfo &info) override;
    bool fetchRow(qsizetype index) override;
    double detailHeight(report::Canvas &canvas) override;
    void paintDetail(report::Canvas &canvas, double height) override;

    // The heading's lines, as printed.
    QStringList headerLines() const;

private:
    check::Load m_load;
    qint32 m_slagteri;
    qint32 m_marked;
    QDateTime m_printedAt;
    QString m_user;
    QString m_database;
    const check::LoadRow *m_row = nullptr;
    QFont m_title;
    QFont m_font;
    QFont m_bold;
};
