#pragma once
// "Vognlæs": receiving a truckload. The animals of the load are scanned or typed one a line,
// or read from the transport document's file, then validated together ("Valider alle", one
// animal per turn of the event loop, so the window and the service ports stay responsive),
// their warnings confirmed row by row, the GREEN ones approved in one confirmed step and a
// row's movement undone. Every check goes through the same check service as the main
// window's, so the day files and the traces cannot tell the two apart.
#include "check/CheckService.h"
#include "check/Load.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;

namespace station { class Station; }

class TVognlaesF : public QWidget {
    Q_OBJECT
public:
    // marketHerd: the main window's market herd when an approval starts (0 for none).
    TVognlaesF(station::Station &station, std::function<qint32()> marketHerd, QWidget *parent = nullptr);
    ~TVognlaesF() override;

    check::Load &load() { return m_load; }
    // Before the window closes or the program ends: a run stopped, and the operator asked
    // when rows are not approved. True when it may go; the load is saved.
    bool mayLeave(bool quitting);
    // The program ends: the window closes without asking again.
    void setLeaving() { m_leaving = true; }
    bool running() const { return m_job != Job::None; }

    // Handlers (also called by tests and tools).
    void eScanEnter();
    void btnNytVognlaesClick();
    void btnIndlaesFilClick();
    void addFile(const QString &fileName);
    void btnValiderAlleClick();
    void btnStopClick();
    void btnBekraeftClick();
    void btnGodkendGroenneClick();
    void btnFortrydClick();
    void btnFjernClick();
    void btnSorterClick();
    void btnUdskrivClick();

    enum Column { ColDyr, ColBes, ColFarve, ColTekst, ColAdvarsler, ColBlod, ColSalmonella, ColResultat, ColFil, Columns };

    QLineEdit *eVognlaesId = nullptr;   // the transport document's number
    QLineEdit *neAflBesnr = nullptr;
    QLineEdit *eScan = nullptr;
    QPushButton *btnIndlaesFil = nullptr;
    QTableWidget *tblDyr = nullptr;
    QLabel *labAntal = nullptr;
    QLabel *labBesked = nullptr;
    QLabel *labAfvist = nullptr;        // the last refused scans, kept in sight
    QProgressBar *pbFremdrift = nullptr;
    QLabel *labFremdrift = nullptr;     // "390 af 676" beside the bar
    QLabel *labAdvarsler = nullptr;     // the chosen row's warnings, whole
    QPushButton *btnNytVognlaes = nullptr;
    QPushButton *btnValiderAlle = nullptr;
    QPushButton *btnStop = nullptr;
    QPushButton *btnBekraeft = nullptr;
    QPushButton *btnGodkendGroenne = nullptr;
    QPushButton *btnFortryd = nullptr;
    QPushButton *btnFjern = nullptr;
    QPushButton *btnSorter = nullptr;
    QPushButton *btnUdskriv = nullptr;

signals:
    // A run of "Valider alle" or "Godkend grønne" has ended (done or stopped).
    void jobFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    enum class Job { None, Validate, Approve, Import };

    void startJob(Job job, const QList<int> &rows);
    void step();
    void finishJob();
    // The file's rows shown and its problems said; `stopped` when Stop ended it early.
    void finishImport(bool stopped);
    // One row through the check service; false when the check raised (shown by the guard).
    bool validateRow(int row);
    bool approveRow(int row);
    check::DeskAnimal animalOf(const check::LoadRow &row, const check::CheckService &service) const;
    void showRow(int row);
    void showAll();
    void showCounts();
    void showTitle();
    void showProgress(int value);
    void showChosen();
    void fitColumns();
    void showDirty();
    void showNewRows();
    void updateButtons();
    int currentRow() const;
    // The herd typed for lines without one (0 when none); false, said, when it is no herd.
    bool loadHerd(qint32 &herd);
    void report(const QString &text, bool problem);
    // The scans waiting, added to the load when no check is on the stack and no file is read.
    void takeScans();
    void refuse(const QString &reason);
    // The open load written to the data folder after every change of its rows (during a run
    // by the refresh), and read back when the window is made.
    void saveLoad();
    void restoreLoad();
    QString savedFile() const;

    station::Station &m_station;
    std::function<qint32()> m_marketHerd;
    check::Load m_load;
    Job m_job = Job::None;
    QList<int> m_queue;
    QStringList m_scans;
    QStringList m_refusals;
    std::unique_ptr<check::LoadImport> m_import;
    QString m_importName;
    QTimer *m_stepTimer = nullptr;
    // During a run the rows checked are shown four times a second, not after every animal:
    // painting the table per animal cost more than the animal's check.
    QTimer *m_refreshTimer = nullptr;
    QList<int> m_dirty;
    int m_done = 0;
    qint32 m_jobMarked = 0;
    bool m_stopped = false;     // the run was stopped before its last row
    bool m_unsaved = false;
    bool m_saveFailed = false;
    bool m_leaving = false;
    bool m_busy = false;        // a check is on the stack (its boxes run nested loops)
    bool m_operatorControls = true;
    bool m_approveEnabled = true;
};
