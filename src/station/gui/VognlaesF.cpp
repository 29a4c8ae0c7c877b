/*
 * A window of its own for checking a load of animals in one batch: animals come in by scan or from
 * a file into a check::Load, are validated, the green ones approved, and single approvals undone.
 * Long work runs as a job: startJob sets m_job and a queue, a zero-interval single-shot timer
 * calls step for one animal or one file slice per turn of the event loop, and finishJob ends it,
 * while a 250 ms timer repaints changed rows and saves. m_busy marks one check under way; scans
 * arriving meanwhile wait in m_scans for takeScans.
 */
#include "station/gui/VognlaesF.h"

#include "station/Station.h"
#include "station/gui/InputFields.h"
#include "station/gui/VognlaesReport.h"
#include "translog/gui/LogPrint.h"
#include "xlib/Clock.h"
#include "xlib/Guard.h"
#include "xlib/MsgBox.h"
#include "xlib/Trace.h"
#include "xlib/gui/Dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The lines of a file taken per turn of the event loop: some milliseconds.
constexpr qsizetype ImportSlice = 500;
// The refused scans kept in sight, newest first.
constexpr int MaxShownRefusals = 4;
// The problems listed in one box; the rest are counted.
constexpr int MaxListedProblems = 25;

// Verdict colours for the table's colour, warning, blood and result cells and for the refusal
// list.
const QColor clRed(0xFF, 0x00, 0x00);
const QColor clYellow(0xFF, 0xFF, 0x00);
const QColor clGreen(0x00, 0x80, 0x00);

// Not auto-default, so Enter in a line edit never presses a button; the fields' Enter has its own
// handling.
QPushButton *button(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

// Cells are read-only and carry their whole text as tooltip, since fitColumns may cut the column.
QTableWidgetItem *cell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setToolTip(text);
    return item;
}

} // namespace

TVognlaesF::TVognlaesF(station::Station &station, std::function<qint32()> marketHerd, QWidget *parent)
    : QWidget(parent, Qt::Window), m_station(station), m_marketHerd(std::move(marketHerd))
{
    setObjectName(QStringLiteral("VognlaesF"));
    setWindowTitle(QStringLiteral("Vognlæs"));

    auto *v = new QVBoxLayout(this);
    auto *top = new QGridLayout;
    neAflBesnr = new QLineEdit(this);
    neAflBesnr->setObjectName(QStringLiteral("neAflBesnr"));
    neAflBesnr->setMaximumWidth(120);
    neAflBesnr->setToolTip(QStringLiteral("Leverandørens besætning for dyr uden egen besætning"));
    eScan = new QLineEdit(this);
    eScan->setObjectName(QStringLiteral("eScan"));
    eScan->setPlaceholderText(QStringLiteral("Scan eller skriv dyrnummer [; besætning], Enter"));
    btnIndlaesFil = button(QStringLiteral("&Indlæs fil…"), "btnIndlaesFil", this);
    eVognlaesId = new QLineEdit(this);
    eVognlaesId->setObjectName(QStringLiteral("eVognlaesId"));
    eVognlaesId->setMaximumWidth(160);
    eVognlaesId->setToolTip(QStringLiteral("Transportdokumentets nummer, skrevet eller scannet"));
    auto *labId = new QLabel(QStringLiteral("Tr&ansportdok."), this);
    labId->setObjectName(QStringLiteral("labVognlaesId"));
    labId->setBuddy(eVognlaesId);
    auto *labBes = new QLabel(QStringLiteral("&Besætning/ejd."), this);
    labBes->setObjectName(QStringLiteral("labAflBesnr"));
    labBes->setBuddy(neAflBesnr);
    auto *labScan = new QLabel(QStringLiteral("D&yrnummer"), this);
    labScan->setObjectName(QStringLiteral("labScan"));
    labScan->setBuddy(eScan);
    top->addWidget(labId, 0, 0);
    top->addWidget(eVognlaesId, 0, 1);
    top->addWidget(labBes, 0, 2);
    top->addWidget(neAflBesnr, 0, 3);
    top->addWidget(labScan, 0, 4);
    top->addWidget(eScan, 0, 5);
    top->addWidget(btnIndlaesFil, 0, 6);
    top->setColumnStretch(5, 1);
    v->addLayout(top);

    labBesked = new QLabel(this);
    labBesked->setObjectName(QStringLiteral("labBesked"));
    labBesked->setWordWrap(true);
    v->addWidget(labBesked);
    labAfvist = new QLabel(this);
    labAfvist->setObjectName(QStringLiteral("labAfvist"));
    {
        QPalette p = labAfvist->palette();
        p.setColor(QPalette::WindowText, clRed);
        labAfvist->setPalette(p);
    }
    labAfvist->hide();
    v->addWidget(labAfvist);

    tblDyr = new QTableWidget(0, Columns, this);
    tblDyr->setObjectName(QStringLiteral("tblDyr"));
    tblDyr->setHorizontalHeaderLabels({QStringLiteral("Dyrnummer"), QStringLiteral("Afl. besætning"),
                                       QStringLiteral("Farve"), QStringLiteral("Registrets tekst"),
                                       QStringLiteral("Advarsler"), QStringLiteral("Blodprøve"),
                                       QStringLiteral("Salmonella"), QStringLiteral("Godkendelse"),
                                       QStringLiteral("Fra filen")});
    tblDyr->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblDyr->setSelectionMode(QAbstractItemView::SingleSelection);
    tblDyr->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblDyr->setTabKeyNavigation(false);
    tblDyr->verticalHeader()->setDefaultSectionSize(tblDyr->fontMetrics().height() + 8);
    tblDyr->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    tblDyr->horizontalHeader()->setStretchLastSection(true);
    // Starting widths only; fitColumns later sizes the columns to their contents.
    const int widths[Columns] = {110, 100, 60, 230, 260, 80, 110, 160, 200};
    for (int c = 0; c < Columns; ++c)
        tblDyr->setColumnWidth(c, widths[c]);
    v->addWidget(tblDyr, 1);
    // The chosen row's warnings whole: the table's cell cuts them, and Space confirms them.
    labAdvarsler = new QLabel(this);
    labAdvarsler->setObjectName(QStringLiteral("labAdvarsler"));
    labAdvarsler->setWordWrap(true);
    labAdvarsler->setTextInteractionFlags(Qt::TextSelectableByMouse);
    labAdvarsler->setFrameShape(QFrame::StyledPanel);
    labAdvarsler->setMargin(4);
    labAdvarsler->setMinimumHeight(2 * fontMetrics().height() + 10);
    v->addWidget(labAdvarsler);

    auto *status = new QHBoxLayout;
    labAntal = new QLabel(this);
    labAntal->setObjectName(QStringLiteral("labAntal"));
    pbFremdrift = new QProgressBar(this);
    pbFremdrift->setObjectName(QStringLiteral("pbFremdrift"));
    pbFremdrift->setMaximumWidth(260);
    // The count beside the bar, not on it: a style draws the bar's own text under its chunk.
    pbFremdrift->setTextVisible(false);
    pbFremdrift->hide();
    labFremdrift = new QLabel(this);
    labFremdrift->setObjectName(QStringLiteral("labFremdrift"));
    labFremdrift->hide();
    status->addWidget(labAntal, 1);
    status->addWidget(labFremdrift);
    status->addWidget(pbFremdrift);
    v->addLayout(status);

    auto *buttons = new QHBoxLayout;
    btnNytVognlaes = button(QStringLiteral("&Nyt vognlæs"), "btnNytVognlaes", this);
    btnValiderAlle = button(QStringLiteral("&Valider alle"), "btnValiderAlle", this);
    btnStop = button(QStringLiteral("S&top"), "btnStop", this);
    btnBekraeft = button(QStringLiteral("Be&kræft advarsel"), "btnBekraeft", this);
    btnGodkendGroenne = button(QStringLiteral("&Godkend grønne"), "btnGodkendGroenne", this);
    btnFortryd = button(QStringLiteral("&Fortryd"), "btnFortryd", this);
    btnFjern = button(QStringLiteral("F&jern"), "btnFjern", this);
    btnSorter = button(QStringLiteral("&Sorter efter farve"), "btnSorter", this);
    btnUdskriv = button(QStringLiteral("&Udskriv"), "btnUdskriv", this);
    for (QPushButton *b : {btnNytVognlaes, btnValiderAlle, btnStop, btnBekraeft, btnGodkendGroenne, btnFortryd, btnFjern,
                           btnSorter, btnUdskriv}) {
        buttons->addWidget(b);
        // Each button is also filtered so that a scanner typing while a button has the focus still
        // reaches "Dyrnummer".
        b->installEventFilter(this);
    }
    buttons->addStretch();
    v->addLayout(buttons);

    // Every click handler runs inside xlib::guard, as the scan field's Enter and the checks do.
    auto on = [this](QPushButton *b, void (TVognlaesF::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { xlib::guard([&] { (this->*handler)(); }); });
    };
    on(btnIndlaesFil, &TVognlaesF::btnIndlaesFilClick);
    on(btnNytVognlaes, &TVognlaesF::btnNytVognlaesClick);
    on(btnValiderAlle, &TVognlaesF::btnValiderAlleClick);
    on(btnStop, &TVognlaesF::btnStopClick);
    on(btnBekraeft, &TVognlaesF::btnBekraeftClick);
    on(btnGodkendGroenne, &TVognlaesF::btnGodkendGroenneClick);
    on(btnFortryd, &TVognlaesF::btnFortrydClick);
    on(btnFjern, &TVognlaesF::btnFjernClick);
    on(btnSorter, &TVognlaesF::btnSorterClick);
    on(btnUdskriv, &TVognlaesF::btnUdskrivClick);
    connect(eScan, &QLineEdit::returnPressed, this, [this] { xlib::guard([this] { eScanEnter(); }); });
    // Enter chains the fields: document number to herd to scan field, the order a scanner's
    // session follows.
    connect(neAflBesnr, &QLineEdit::returnPressed, eScan, [this] { eScan->setFocus(Qt::TabFocusReason); });
    connect(eVognlaesId, &QLineEdit::returnPressed, neAflBesnr, [this] { neAflBesnr->setFocus(Qt::TabFocusReason); });
    // Each edit renames the load and the window title at once; the save waits for editingFinished,
    // so typing a number writes the file once.
    connect(eVognlaesId, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_load.setId(text);
        showTitle();
    });
    connect(eVognlaesId, &QLineEdit::editingFinished, this, [this] { saveLoad(); });
    connect(tblDyr, &QTableWidget::itemSelectionChanged, this, &TVognlaesF::updateButtons);
    tblDyr->installEventFilter(this);

    // Keys beside the buttons' own Alt letters.
    auto key = [this](const QKeySequence &seq, const char *name, QPushButton *target) {
        auto *sc = new QShortcut(seq, this);
        sc->setObjectName(QLatin1String(name));
        // A shortcut clicks only an enabled button, so it follows the same rules as updateButtons.
        connect(sc, &QShortcut::activated, target, [target] {
            if (target->isEnabled())
                target->click();
        });
    };
    key(QKeySequence(Qt::Key_F5), "scValiderAlle", btnValiderAlle);
    // Esc stops a run, and closes the window when nothing runs, as a dialog would.
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setObjectName(QStringLiteral("scStop"));
    connect(esc, &QShortcut::activated, this, [this] {
        if (btnStop->isEnabled())
            btnStop->click();
        else
            close();
    });
    key(QKeySequence(Qt::CTRL | Qt::Key_O), "scIndlaesFil", btnIndlaesFil);
    key(QKeySequence(Qt::CTRL | Qt::Key_N), "scNytVognlaes", btnNytVognlaes);
    key(QKeySequence(Qt::CTRL | Qt::Key_P), "scUdskriv", btnUdskriv);
    // WidgetShortcut: Delete and Space act only while the table has the focus, not while text is
    // typed in a field.
    auto *del = new QShortcut(QKeySequence(Qt::Key_Delete), tblDyr, nullptr, nullptr, Qt::WidgetShortcut);
    connect(del, &QShortcut::activated, btnFjern, [this] {
        if (btnFjern->isEnabled())
            btnFjern->click();
    });
    auto *space = new QShortcut(QKeySequence(Qt::Key_Space), tblDyr, nullptr, nullptr, Qt::WidgetShortcut);
    connect(space, &QShortcut::activated, btnBekraeft, [this] {
        if (btnBekraeft->isEnabled())
            btnBekraeft->click();
    });

    setTabOrder(eVognlaesId, neAflBesnr);
    setTabOrder(neAflBesnr, eScan);
    setTabOrder(eScan, btnIndlaesFil);
    setTabOrder(btnIndlaesFil, tblDyr);

    // The station's switches are cached and kept current by its signals, and each change
    // re-evaluates the buttons.
    m_operatorControls = station.operatorControlsEnabled();
    m_approveEnabled = station.approveEnabled();
    connect(&station, &station::Station::operatorControlsEnabledChanged, this, [this](bool on) {
        m_operatorControls = on;
        updateButtons();
    });
    connect(&station, &station::Station::approveEnabledChanged, this, [this](bool on) {
        m_approveEnabled = on;
        updateButtons();
    });
    // Each animal is an event of its own: the window repaints and the ports are served
    // between two.
    m_stepTimer = new QTimer(this);
    m_stepTimer->setSingleShot(true);
    m_stepTimer->setInterval(0);
    connect(m_stepTimer, &QTimer::timeout, this, &TVognlaesF::step);
    // While a job runs, changed rows, progress and counts are repainted and an unsaved load
    // written at most every 250 ms, instead of per animal.
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(250);
    connect(m_refreshTimer, &QTimer::timeout, this, &TVognlaesF::showDirty);

    resize(1100, 560);
    // restoreLoad runs before the id field is set, so the textChanged that setText raises hands
    // the restored id back to the load.
    restoreLoad();
    eVognlaesId->setText(m_load.id());
    showTitle();
    showAll();
}

TVognlaesF::~TVognlaesF()
{
    // The children outlive the load while QWidget's destructor runs; their last signals
    // (a field's focus-out saves the load) must not reach it.
    for (QObject *child : findChildren<QObject *>())
        disconnect(child, nullptr, this, nullptr);
}

void TVognlaesF::showTitle()
{
    setWindowTitle(m_load.id().isEmpty() ? QStringLiteral("Vognlæs") : QStringLiteral("Vognlæs ") + m_load.id());
}

// The confirm box runs its own event loop: afterwards the window may be gone or a check or job
// under way, so both are tested again before anything is cleared.
void TVognlaesF::btnNytVognlaesClick()
{
    if (m_busy || running())
        return;
    const int open = m_load.unapprovedCount();
    if (open > 0) {
        QPointer<TVognlaesF> self(this);
        const bool yes = xlib::xfMsgConfirm(
            (open == 1 ? QStringLiteral("1 dyr i vognlæsset er ikke godkendt.")
                       : QStringLiteral("%1 dyr i vognlæsset er ikke godkendt.").arg(open))
            + QStringLiteral(" Start et nyt vognlæs alligevel?\nDe fjernes fra vinduet uden at blive godkendt."));
        if (!self || !yes || m_busy || running())
            return;
    }
    m_load.clear();
    m_scans.clear();
    m_refusals.clear();
    labAfvist->clear();
    labAfvist->hide();
    eVognlaesId->clear();
    neAflBesnr->clear();
    eScan->clear();
    tblDyr->setRowCount(0);
    showAll();
    report(QStringLiteral("Nyt vognlæs: skriv eller scan transportdokumentets nummer, så leverandørens besætning"), false);
    saveLoad();
    eVognlaesId->setFocus(Qt::OtherFocusReason);
}

// Empty when the station has no data folder; every caller then skips reading and writing.
QString TVognlaesF::savedFile() const
{
    // No data folder (a station not started): nothing kept.
    const QString folder = m_station.dataFolder().trimmed();
    return folder.isEmpty() ? QString() : check::Load::savedFileName(folder);
}

// A file that cannot be read or parsed is renamed aside, removing an older aside copy first since
// a rename onto an existing file fails, so the next save starts a fresh file.
void TVognlaesF::restoreLoad()
{
    const QString file = savedFile();
    if (file.isEmpty() || !QFileInfo::exists(file))
        return;
    QByteArray bytes;
    QString error;
    if (check::Load::readFile(file, bytes, error) && m_load.fromJson(bytes, error)) {
        if (m_load.size() > 0)
            report(QStringLiteral("Det åbne vognlæs er hentet igen: %1 dyr").arg(m_load.size()), false);
        return;
    }
    // Kept aside for whoever looks into it; the next change writes a new one.
    const QString aside = file + QStringLiteral(".ulaeselig");
    QFile::remove(aside);
    QFile::rename(file, aside);
    report(QStringLiteral("Det gemte vognlæs kunne ikke læses (%1); det er lagt til side som %2")
               .arg(error, QDir::toNativeSeparators(aside)),
           true);
}

// Outside a run each change is written at once. A failure is traced only on the first of a series,
// while the message line shows each time; one success resets m_saveFailed.
void TVognlaesF::saveLoad()
{
    if (running()) {
        // During a run the refresh writes it, four times a second at most.
        m_unsaved = true;
        return;
    }
    m_unsaved = false;
    QString error;
    if (savedFile().isEmpty())
        return;
    if (!m_load.save(savedFile(), error)) {
        if (!m_saveFailed)
            xlib::xfTraceError(QStringLiteral("Vognlæsset kan ikke gemmes i %1: %2")
                                   .arg(QDir::toNativeSeparators(savedFile()), error));
        m_saveFailed = true;
        report(QStringLiteral("Vognlæsset kan ikke gemmes: ") + error, true);
        return;
    }
    m_saveFailed = false;
}

// Stops a run first, then asks only when unapproved animals remain; with none it returns true
// without a box. The answer is returned even when the window went away during the box.
bool TVognlaesF::mayLeave(bool quitting)
{
    btnStopClick();
    const int open = m_load.unapprovedCount();
    if (open == 0)
        return true;
    const QString what = open == 1 ? QStringLiteral("1 dyr i vognlæsset er ikke godkendt.")
                                   : QStringLiteral("%1 dyr i vognlæsset er ikke godkendt.").arg(open);
    const QString question = quitting ? what + QStringLiteral(" Afslut programmet alligevel?\nVognlæsset bliver gemt og "
                                                              "åbnes igen ved næste start.")
                                      : what + QStringLiteral(" Luk vinduet alligevel?\nVognlæsset bliver gemt og vises "
                                                              "igen med Ctrl+L.");
    QPointer<TVognlaesF> self(this);
    const bool yes = xlib::xfMsgConfirm(question);
    if (self && yes) {
        m_unsaved = true;
        saveLoad();
    }
    return yes;
}

void TVognlaesF::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange && tblDyr) {
        // "Skift font": the rows and columns follow the new font.
        tblDyr->verticalHeader()->setDefaultSectionSize(tblDyr->fontMetrics().height() + 8);
        labAdvarsler->setMinimumHeight(2 * fontMetrics().height() + 10);
        fitColumns();
    }
}

// Only on a show the program asks for, not one from the window system: the focus goes to the
// document number for an empty load without one, else to the herd for an empty load without a
// herd, else to the scan field.
void TVognlaesF::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        QLineEdit *first = m_load.size() == 0 && eVognlaesId->text().trimmed().isEmpty() ? eVognlaesId
                           : neAflBesnr->text().trimmed().isEmpty() && m_load.size() == 0 ? neAflBesnr
                                                                                          : eScan;
        first->setFocus(Qt::OtherFocusReason);
    }
}

// With m_leaving set the window closes without asking.
void TVognlaesF::closeEvent(QCloseEvent *event)
{
    // The window only hides: the load stays for when it is opened again; a run stops.
    if (!m_leaving && !mayLeave(false)) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// An empty field is valid and gives herd 0; only text that does not parse beeps, reports and
// selects the field, and returns false.
bool TVognlaesF::loadHerd(qint32 &herd)
{
    herd = 0;
    const QString text = neAflBesnr->text().trimmed();
    QString error;
    if (text.isEmpty() || check::Load::parseHerd(text, herd, error))
        return true;
    QApplication::beep();
    report(QStringLiteral("Besætning/ejd.: ") + error, true);
    neAflBesnr->setFocus(Qt::OtherFocusReason);
    neAflBesnr->selectAll();
    return false;
}

// The line is red only for a problem; otherwise it takes the window's own text colour back.
void TVognlaesF::report(const QString &text, bool problem)
{
    QPalette p = labBesked->palette();
    p.setColor(QPalette::WindowText, problem ? clRed : palette().color(QPalette::WindowText));
    labBesked->setPalette(p);
    labBesked->setText(text);
}

// ---------------------------------------------------------------------------------------
// Filling the load

void TVognlaesF::eScanEnter()
{
    const QString text = eScan->text();
    if (text.trimmed().isEmpty())
        return;
    // Whatever the window is doing, the scan is kept: taken now, or as soon as the check on
    // the stack or the file being read is done.
    eScan->clear();
    m_scans << text;
    takeScans();
}

// Takes queued scans one at a time while no check runs and no file is read; it is called again
// after each check, step and job end to pick up what waited. A refused line beeps, is listed, and
// the loop goes on with the next scan.
void TVognlaesF::takeScans()
{
    while (!m_scans.isEmpty() && !m_busy && m_job != Job::Import) {
        const QString text = m_scans.takeFirst();
        qint32 herd = 0;
        if (!loadHerd(herd)) {
            // The herd field is to be mended first: the scans wait in the field.
            m_scans.prepend(text);
            // The scans still waiting go back into the field joined by spaces, the one that failed
            // first, so nothing typed is lost.
            eScan->setText(m_scans.join(QLatin1Char(' ')));
            m_scans.clear();
            return;
        }
        const check::LoadProblem problem = m_load.addLine(text, herd);
        if (!problem.text.isEmpty()) {
            // A scanner goes on with the next animal: the refusal stays in sight, without a box.
            QApplication::beep();
            refuse(problem.text);
            continue;
        }
        const int row = int(m_load.size() - 1);
        showNewRows();
        // Example: a run of 10 animals with 4 done gets a scan; the bar's end becomes 11 and the
        // label shows "4 af 11".
        if (m_job == Job::Validate) {
            // Scanned during the run: checked by it too.
            m_queue << row;
            pbFremdrift->setMaximum(pbFremdrift->maximum() + 1);
            showProgress(pbFremdrift->value());
        }
        // Outside a run the table follows the new row; during one the refresh scrolls to the rows
        // it repaints.
        if (m_job == Job::None) {
            updateButtons();
            tblDyr->scrollToItem(tblDyr->item(row, 0));
        }
        report(QStringLiteral("Tilføjet: ") + m_load.rows().at(row).animalText(), false);
        saveLoad();
    }
}

// The list holds the newest refusals first, each with its time; a fifth pushes out the oldest of
// the four shown.
void TVognlaesF::refuse(const QString &reason)
{
    const QString line = xlib::Clock::now().time().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ")
                         + QStringLiteral("Ikke tilføjet: ") + reason;
    m_refusals.prepend(line);
    if (m_refusals.size() > MaxShownRefusals)
        m_refusals.removeLast();
    labAfvist->setText(m_refusals.join(QLatin1Char('\n')));
    labAfvist->show();
    report(QStringLiteral("Ikke tilføjet: ") + reason, true);
}

// Only keys without modifiers or with Shift count, the keypad flag masked out. A digit, ; or -
// moves to the scan field and is appended there; Enter is taken only when the scan field already
// holds text, so a plain Enter on a button or the table keeps its own meaning.
bool TVognlaesF::eventFilter(QObject *watched, QEvent *event)
{
    // A scanner types wherever the keyboard is: digits (and what may follow them in a scan)
    // typed on the table or a button go to "Dyrnummer", and so does their Enter.
    if (event->type() == QEvent::KeyPress && watched != eScan) {
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const QString text = key->text();
        const bool scanChar = text.size() == 1 && (text.at(0).isDigit() || text.at(0) == u';' || text.at(0) == u'-');
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if ((mods == Qt::NoModifier || mods == Qt::ShiftModifier) && (scanChar || (enter && !eScan->text().isEmpty()))) {
            eScan->setFocus(Qt::OtherFocusReason);
            if (enter) {
                xlib::guard([this] { eScanEnter(); });
            } else {
                // The cursor goes to the end without a selection, so the character is added after
                // what the field holds.
                eScan->end(false);
                eScan->insert(text);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// With no openFile dialog set the button does nothing.
void TVognlaesF::btnIndlaesFilClick()
{
    if (m_busy || running() || !xlib::Dialogs::openFile)
        return;
    const QString file = xlib::Dialogs::openFile(this, QStringLiteral("Indlæs fil"), QDir::homePath(), QString(),
                                                 QStringLiteral("Tekstfiler (*.csv *.txt);;Alle filer (*)"));
    if (!file.isEmpty())
        addFile(file);
}

// The herd is checked before the file is read, so a bad herd field stops the import before any
// work.
void TVognlaesF::addFile(const QString &fileName)
{
    if (m_busy || running())
        return;
    qint32 herd = 0;
    if (!loadHerd(herd))
        return;
    QByteArray bytes;
    QString error;
    if (!check::Load::readFile(fileName, bytes, error)) {
        xlib::xfMsgError(error);
        return;
    }
    // The first slice is taken at once; a file that ends in it finishes without starting a job,
    // otherwise an Import job with no rows carries on from m_import.
    m_import = std::make_unique<check::LoadImport>(m_load, bytes, herd);
    m_importName = QFileInfo(fileName).fileName();
    bytes = QByteArray();
    // A transport document's few lines are taken at once; a big file a slice per turn of
    // the event loop, as "Valider alle" runs, so the ports are served meanwhile.
    if (m_import->step(ImportSlice)) {
        finishImport(false);
        return;
    }
    startJob(Job::Import, {});
}

// Moving m_import into a local leaves the member empty and ends the import object with this call.
void TVognlaesF::finishImport(bool stopped)
{
    const std::unique_ptr<check::LoadImport> import = std::move(m_import);
    showNewRows();
    fitColumns();
    updateButtons();
    // Only an import that added animals writes the load.
    if (import->added() > 0)
        saveLoad();
    QString added = QStringLiteral("%1 dyr indlæst fra %2").arg(import->added()).arg(m_importName);
    if (stopped)
        added += QStringLiteral(" (stoppet: resten af filen er ikke indlæst)");
    if (import->problemCount() == 0) {
        report(added, stopped);
        tblDyr->setFocus(Qt::OtherFocusReason);
        return;
    }
    report(added + QStringLiteral(", %1 linjer afvist").arg(import->problemCount()), true);
    QStringList lines;
    const QList<check::LoadProblem> problems = import->problems();
    // At most 25 problems are listed and the rest counted: 30 problems give 25 lines and "… og 5
    // linjer mere".
    for (const check::LoadProblem &p : problems.mid(0, MaxListedProblems))
        lines << QStringLiteral("Linje %1: %2").arg(p.line).arg(p.text);
    if (import->problemCount() > MaxListedProblems)
        lines << QStringLiteral("… og %1 linjer mere").arg(import->problemCount() - MaxListedProblems);
    xlib::xfMsgWarning(QStringLiteral("%1 linjer i %2 er ikke indlæst:\n").arg(import->problemCount()).arg(m_importName)
                       + lines.join(u'\n'));
}

// An approved animal cannot be removed; the warning names the market herd when one was used, else
// the slaughter herd.
void TVognlaesF::btnFjernClick()
{
    const int row = currentRow();
    if (m_busy || running() || row < 0)
        return;
    const check::LoadRow &r = m_load.rows().at(row);
    if (r.state == check::LoadRow::State::Approved) {
        // Its movement would stay in the register without a trace in the load.
        xlib::xfMsgWarning(QStringLiteral("Dyr %1 er godkendt og flyttet ind i besætning %2. Det kan ikke fjernes fra "
                                          "vognlæsset; fortryd godkendelsen først (Alt+F).")
                               .arg(r.animalText())
                               .arg(r.intoMarked != 0 ? r.intoMarked : r.intoSlagteri));
        return;
    }
    QPointer<TVognlaesF> self(this);
    const bool yes = xlib::xfMsgConfirm(QStringLiteral("Fjern dyr %1 fra vognlæsset?").arg(r.animalText()));
    // The box's event loop may have changed the load, so the row is checked against its size
    // again.
    if (!self || !yes || running() || row >= m_load.size())
        return;
    m_load.removeAt(row);
    showAll();
    // The same index stays chosen, or the new last row: removing row 4 of 5 chooses row 3.
    if (m_load.size() > 0)
        tblDyr->selectRow(qMin(row, int(m_load.size() - 1)));
    saveLoad();
}

// The chosen animal is found again by Mvodyrnr after sorting; -1 stands for none chosen. With two
// rows of the same number the later one ends up chosen.
void TVognlaesF::btnSorterClick()
{
    if (m_busy || running())
        return;
    // The chosen animal stays chosen.
    const int current = currentRow();
    const double chosen = current >= 0 ? m_load.rows().at(current).Mvodyrnr : -1;
    m_load.sortByColour();
    tblDyr->clearSelection();
    showAll();
    for (int i = 0; i < m_load.size(); ++i)
        if (m_load.rows().at(i).Mvodyrnr == chosen)
            tblDyr->selectRow(i);
    saveLoad();
}

// ---------------------------------------------------------------------------------------
// Checks

check::DeskAnimal TVognlaesF::animalOf(const check::LoadRow &row, const check::CheckService &service) const
{
    // The answers to the warnings this row showed last, as the main window answers the ones
    // it shows; a confirmation stays with the animal, also after it validated GREEN.
    auto answer = [&](int flag, bool confirmed) {
        // An unchecked row has shown no warnings, so both answers are 0.
        if (row.state == check::LoadRow::State::Unchecked)
            return 0;
        // A confirmed warning of kind 1 or 2 is answered as a confirmed kind 1; any other flag
        // gets the service's answer unconfirmed.
        if (confirmed && (flag == 1 || flag == 2))
            return service.warningAnswer(1, true);
        return service.warningAnswer(flag, false);
    };
    check::DeskAnimal a;
    a.Mvodyrnr = row.Mvodyrnr;
    a.BesNr = row.BesNr;
    a.AdvFlag1 = answer(row.validation.AdvFlag1, row.confirmed1);
    a.AdvFlag2 = answer(row.validation.AdvFlag2, row.confirmed2);
    return a;
}

// m_busy is set around the register call so scans and clicks arriving meanwhile wait. Returns true
// only when the result was stored; a failure inside guard leaves the row as it was and returns
// false.
bool TVognlaesF::validateRow(int i)
{
    QPointer<TVognlaesF> self(this);
    bool done = false;
    m_busy = true;
    xlib::guard([&] {
        const check::CheckService service(m_station.dayLogs(), m_station.deskSwitches());
        const check::DeskAnimal animal = animalOf(m_load.rows().at(i), service);
        reg::ValideringsResultat result;
        service.Validate(animal, result);
        // The window may be destroyed while the register answers; then nothing of it is touched.
        if (!self)
            return;
        check::LoadRow &row = m_load.row(i);
        row.validation = result;
        row.state = check::LoadRow::State::Validated;
        row.resultText.clear();
        done = true;
    });
    if (!self)
        return false;
    m_busy = false;
    return done;
}

// The validation is handed in and taken back, so the approval's own validation replaces the row's.
// The herds the animal went into are kept on the row for Fortryd and for the removal warning.
bool TVognlaesF::approveRow(int i)
{
    QPointer<TVognlaesF> self(this);
    bool done = false;
    m_busy = true;
    xlib::guard([&] {
        const check::CheckService service(m_station.dayLogs(), m_station.deskSwitches());
        service.CheckApprovalLoggable();
        check::DeskAnimal animal = animalOf(m_load.rows().at(i), service);
        animal.Marked = m_jobMarked;
        reg::ValOmsResultat valOms;
        reg::ValideringsResultat validation = m_load.rows().at(i).validation;
        service.Approve(animal, valOms, validation);
        if (!self)
            return;
        check::LoadRow &row = m_load.row(i);
        row.valOms = valOms;
        row.validation = validation;
        row.intoSlagteri = service.switches().Slagtebesnr;
        row.intoMarked = animal.Marked;
        // Accepted means error code 0 and a colour other than RED. Example: code 12 with text "x"
        // gives "Afvist: (12) x"; code 0 under RED gives "Afvist: " with the message.
        const bool accepted = valOms.Fejlkode == 0 && valOms.FarveKode != QLatin1String("RED");
        row.state = accepted ? check::LoadRow::State::Approved : check::LoadRow::State::Refused;
        if (accepted)
            row.resultText = valOms.FejlTekst.isEmpty() ? QStringLiteral("Godkendt") : valOms.FejlTekst;
        else if (valOms.Fejlkode != 0)
            row.resultText = QStringLiteral("Afvist: (%1) %2").arg(valOms.Fejlkode).arg(valOms.FejlTekst);
        else
            row.resultText = QStringLiteral("Afvist: ") + valOms.MeddelelsesTekst;
        done = true;
    });
    if (!self)
        return false;
    m_busy = false;
    return done;
}

// toValidate decides which rows; an empty list makes startJob return without a run.
void TVognlaesF::btnValiderAlleClick()
{
    if (m_busy || running() || !m_operatorControls)
        return;
    startJob(Job::Validate, m_load.toValidate());
}

// Only the warnings at kind 1 are marked confirmed. A failed revalidation keeps the marks but
// leaves the row's earlier result; scans that waited on the check are taken last.
void TVognlaesF::btnBekraeftClick()
{
    const int i = currentRow();
    if (m_busy || running() || i < 0 || !m_load.rows().at(i).awaitsConfirmation())
        return;
    check::LoadRow &row = m_load.row(i);
    if (row.validation.AdvFlag1 == 1)
        row.confirmed1 = true;
    if (row.validation.AdvFlag2 == 1)
        row.confirmed2 = true;
    // Validated again with the confirmation, as the main window does after a ticked box.
    validateRow(i);
    showRow(i);
    showCounts();
    fitColumns();
    updateButtons();
    saveLoad();
    takeScans();
}

// Checks in turn: approval allowed, a slaughter number given, and rows to approve; each failure
// stops before the question.
void TVognlaesF::btnGodkendGroenneClick()
{
    if (m_busy || running() || !m_operatorControls)
        return;
    const check::CheckService service(m_station.dayLogs(), m_station.deskSwitches());
    if (!service.ApprovalAllowed())
        return;
    if (!TInputFields::CheckRequiredNumber(m_station.slagteriFieldText(), QStringLiteral("Slagteri nummer")))
        return;
    const QList<int> greens = m_load.approvable();
    if (greens.isEmpty()) {
        xlib::xfMsgInfo(QStringLiteral("Der er ingen grønne dyr at godkende. Valider vognlæsset først."));
        return;
    }
    // The market herd is read once per run, 0 without a callback, and used for every animal of it.
    m_jobMarked = m_marketHerd ? m_marketHerd() : 0;
    QString into = QStringLiteral("besætning ") + QString::number(service.switches().Slagtebesnr);
    if (m_jobMarked != 0)
        into += QStringLiteral(" (marked ") + QString::number(m_jobMarked) + QLatin1Char(')');
    // Approvable rows may be YELLOW: 10 rows with 3 yellow ask "Godkend 7 grønne og 3 gule dyr …".
    int yellows = 0;
    for (int i : greens)
        yellows += m_load.rows().at(i).colour() == QLatin1String("YELLOW");
    const QString question =
        yellows > 0 ? QStringLiteral("Godkend %1 grønne og %2 gule dyr og flyt dem ind i %3?")
                          .arg(greens.size() - yellows).arg(yellows).arg(into)
        : greens.size() == 1 ? QStringLiteral("Godkend 1 grønt dyr og flyt det ind i %1?").arg(into)
                             : QStringLiteral("Godkend %1 grønne dyr og flyt dem ind i %2?").arg(greens.size()).arg(into);
    QPointer<TVognlaesF> self(this);
    const bool yes = xlib::xfMsgConfirm(question);
    if (!self || !yes || running())
        return;
    service.CheckApprovalLoggable();
    startJob(Job::Approve, greens);
}

// The undo uses the herds stored on the row, not the desk's current slaughter herd, so it reverses
// the movement that was made.
void TVognlaesF::btnFortrydClick()
{
    const int i = currentRow();
    if (m_busy || running() || i < 0 || m_load.rows().at(i).state != check::LoadRow::State::Approved)
        return;
    QPointer<TVognlaesF> self(this);
    m_busy = true;
    reg::OmsaetResultat result;
    bool done = false;
    xlib::guard([&] {
        // The herds the animal was approved into.
        const check::LoadRow &row = m_load.rows().at(i);
        check::DeskSwitches sw = m_station.deskSwitches();
        sw.Slagtebesnr = row.intoSlagteri;
        check::DeskAnimal animal;
        animal.Mvodyrnr = row.Mvodyrnr;
        animal.BesNr = row.BesNr;
        animal.Marked = row.intoMarked;
        check::CheckService(m_station.dayLogs(), sw).Undo(animal, result);
        done = true;
    });
    if (!self)
        return;
    m_busy = false;
    if (done) {
        check::LoadRow &row = m_load.row(i);
        row.resultText = check::CheckService::undoText(result);
        // The result's text is shown either way; only error code 0 makes the row Undone. A failure
        // inside guard leaves the row as it was.
        if (result.Fejlkode == 0)
            row.state = check::LoadRow::State::Undone;
    }
    showRow(i);
    showCounts();
    updateButtons();
    saveLoad();
    takeScans();
}

// ---------------------------------------------------------------------------------------
// The run of checks: one animal per turn of the event loop

void TVognlaesF::startJob(Job job, const QList<int> &rows)
{
    // An empty list starts nothing, except an Import, whose work lies in m_import.
    if (rows.isEmpty() && job != Job::Import)
        return;
    showAll();
    m_job = job;
    m_queue = rows;
    m_done = 0;
    m_stopped = false;
    // The bar counts the file's progress for an import, else the rows of the run.
    pbFremdrift->setRange(0, int(job == Job::Import ? m_import->progressEnd() : rows.size()));
    showProgress(0);
    pbFremdrift->show();
    labFremdrift->show();
    m_refreshTimer->start();
    if (job == Job::Import)
        report(QStringLiteral("Indlæser %1 (%2 linjer)…").arg(m_importName).arg(m_import->lineCount()), false);
    else
        report(job == Job::Validate ? QStringLiteral("Validerer %1 dyr…").arg(rows.size())
                                    : QStringLiteral("Godkender %1 dyr…").arg(rows.size()),
               false);
    updateButtons();
    // The keyboard stays where it was ("Dyrnummer" for a scanner); Esc stops the run.
    m_stepTimer->start();
}

// An import takes one slice per call; a validation or approval one row. validateRow and approveRow
// may lose the window, hence the pointer test.
void TVognlaesF::step()
{
    if (m_job == Job::None)
        return;
    if (m_job == Job::Import) {
        if (m_import->step(ImportSlice))
            finishJob();
        else
            m_stepTimer->start();
        return;
    }
    if (m_queue.isEmpty()) {
        finishJob();
        return;
    }
    const int i = m_queue.takeFirst();
    QPointer<TVognlaesF> self(this);
    const bool ok = m_job == Job::Validate ? validateRow(i) : approveRow(i);
    if (!self)
        return;
    // A failed row still counts as done and dirty; the cleared queue ends the run on the next
    // step.
    if (!ok)
        m_queue.clear();     // a failure already shown stops the run
    m_dirty << i;
    ++m_done;
    m_unsaved = true;
    takeScans();
    // Back to the event loop: the window repaints and the ports are served before the next.
    m_stepTimer->start();
}

// m_stopped is set only when work was left. A validation or approval ends on its next step with
// the empty queue; an import ends here, at once.
void TVognlaesF::btnStopClick()
{
    if (m_job != Job::None && !m_queue.isEmpty())
        m_stopped = true;
    m_queue.clear();
    if (m_job == Job::Import)
        finishJob();
}

// The import branch ends the run itself; finishImport is told it was stopped when the file was not
// read to its end.
void TVognlaesF::finishJob()
{
    if (m_job == Job::Import) {
        m_stepTimer->stop();
        m_refreshTimer->stop();
        m_job = Job::None;
        pbFremdrift->hide();
        labFremdrift->hide();
        finishImport(!m_import->done());
        updateButtons();
        takeScans();
        emit jobFinished();
        return;
    }
    const bool approving = m_job == Job::Approve;
    const int done = m_done;
    m_refreshTimer->stop();
    // showDirty first paints the rows changed since the last refresh and writes an unsaved load.
    showDirty();
    m_job = Job::None;
    pbFremdrift->hide();
    labFremdrift->hide();
    if (approving) {
        int refused = 0;
        for (const check::LoadRow &r : m_load.rows())
            refused += r.state == check::LoadRow::State::Refused;
        // The refused count covers the whole load, including rows refused in earlier runs.
        report(QStringLiteral("%1 dyr sendt til godkendelse, %2 afvist i alt").arg(done).arg(refused), refused > 0);
    } else if (m_stopped) {
        report(QStringLiteral("Stoppet efter %1 af %2").arg(done).arg(pbFremdrift->maximum()), false);
    } else {
        report(QStringLiteral("%1 dyr valideret").arg(done), false);
    }
    fitColumns();
    // The keyboard lands on the first row that waits for the operator, else where it was.
    for (int i = 0; i < m_load.size(); ++i) {
        if (m_load.rows().at(i).awaitsConfirmation()) {
            tblDyr->selectRow(i);
            break;
        }
    }
    // No row waiting for confirmation and none chosen: the first row is chosen, so the table has a
    // row under the keyboard.
    if (currentRow() < 0 && m_load.size() > 0)
        tblDyr->selectRow(0);
    updateButtons();
    tblDyr->setFocus(Qt::OtherFocusReason);
    saveLoad();
    takeScans();
    emit jobFinished();
}

// ---------------------------------------------------------------------------------------
// Display

void TVognlaesF::showRow(int i)
{
    // Every cell is replaced on each call, so colouring from a former state never lingers. The
    // message column stays empty while the row is unchecked.
    const check::LoadRow &r = m_load.rows().at(i);
    const bool answered = r.state != check::LoadRow::State::Unchecked;
    const QString texts[Columns] = {r.animalText(), QString::number(r.BesNr), r.colourText(),
                                    answered ? r.validation.MeddelelsesTekst : QString(), r.warningsText(),
                                    r.bloodText(), r.salmonellaText(), r.resultText,
                                    r.extra.join(QStringLiteral(" · "))};
    for (int c = 0; c < Columns; ++c)
        tblDyr->setItem(i, c, cell(texts[c]));
    const QString colour = r.colour();
    QTableWidgetItem *farve = tblDyr->item(i, ColFarve);
    if (colour == QLatin1String("RED")) {
        farve->setBackground(clRed);
        farve->setForeground(Qt::white);
    } else if (colour == QLatin1String("YELLOW")) {
        farve->setBackground(clYellow);
        farve->setForeground(Qt::black);
    } else if (colour == QLatin1String("GREEN")) {
        farve->setBackground(clGreen);
        farve->setForeground(Qt::white);
    }
    if (r.awaitsConfirmation())
        tblDyr->item(i, ColAdvarsler)->setBackground(clYellow);
    if (r.bloodText().size())
        tblDyr->item(i, ColBlod)->setBackground(clRed);
    if (r.state == check::LoadRow::State::Refused) {
        QTableWidgetItem *res = tblDyr->item(i, ColResultat);
        res->setBackground(clRed);
        res->setForeground(Qt::white);
        QFont bold = res->font();
        bold.setBold(true);
        res->setFont(bold);
    }
}

// Rebuilds every row and keeps the chosen index, not the animal, when it is still in range.
void TVognlaesF::showAll()
{
    const int current = currentRow();
    tblDyr->setRowCount(int(m_load.size()));
    for (int i = 0; i < m_load.size(); ++i)
        showRow(i);
    if (current >= 0 && current < m_load.size())
        tblDyr->selectRow(current);
    showCounts();
    fitColumns();
    updateButtons();
}

// During an import only the new rows and the percentage are shown.
void TVognlaesF::showDirty()
{
    if (m_job == Job::Import) {
        showNewRows();
        showProgress(int(m_import->progress()));
        return;
    }
    for (int i : std::as_const(m_dirty))
        showRow(i);
    if (!m_dirty.isEmpty())
        tblDyr->scrollToItem(tblDyr->item(m_dirty.constLast(), 0));
    m_dirty.clear();
    showProgress(m_done);
    showCounts();
    // A failed write keeps m_unsaved set, so the next refresh tries again, without a message.
    if (m_unsaved && !savedFile().isEmpty()) {
        QString error;
        m_unsaved = !m_load.save(savedFile(), error);
    }
}

// Draws only the rows beyond the table's current row count.
void TVognlaesF::showNewRows()
{
    // Rows are only appended while a file is read or animals are scanned.
    const int shown = tblDyr->rowCount();
    tblDyr->setRowCount(int(m_load.size()));
    for (int i = shown; i < m_load.size(); ++i)
        showRow(i);
    showCounts();
}

void TVognlaesF::showProgress(int value)
{
    pbFremdrift->setValue(value);
    const int end = pbFremdrift->maximum();
    // An import shows a percentage: 1500 of 6000 gives "25 %"; the product is taken in qint64 so a
    // large value cannot overflow int, and an end of 0 shows 0.
    labFremdrift->setText(m_job == Job::Import ? QStringLiteral("%1 %").arg(end > 0 ? 100 * qint64(value) / end : 0)
                                               : QStringLiteral("%1 af %2").arg(value).arg(end));
}

void TVognlaesF::fitColumns()
{
    // To the contents, as far as the window allows: the long texts stay cut in the table
    // and are read whole in the pane under it.
    tblDyr->horizontalHeader()->setResizeContentsPrecision(500);
    tblDyr->resizeColumnsToContents();
    // The cap is a third of the viewport, at least 200: a 900 pixel viewport gives 300, a 450
    // pixel one 200.
    const int widest = qMax(200, tblDyr->viewport()->width() / 3);
    for (int c : {int(ColTekst), int(ColAdvarsler), int(ColFil)})
        if (tblDyr->columnWidth(c) > widest)
            tblDyr->setColumnWidth(c, widest);
}

void TVognlaesF::showChosen()
{
    const int i = currentRow();
    if (i < 0 || i >= m_load.size()) {
        labAdvarsler->setText(QStringLiteral("Vælg et dyr for at se dets advarsler."));
        return;
    }
    const check::LoadRow &r = m_load.rows().at(i);
    QStringList lines;
    QString head = QStringLiteral("Dyr ") + r.animalText();
    if (r.state != check::LoadRow::State::Unchecked && !r.validation.MeddelelsesTekst.isEmpty())
        head += QStringLiteral(": ") + r.validation.MeddelelsesTekst;
    lines << head;
    const QString warnings = r.warningsText();
    // The warnings text is split on " / " into one line each.
    if (!warnings.isEmpty())
        lines << warnings.split(QStringLiteral(" / "));
    else if (r.state != check::LoadRow::State::Unchecked)
        lines << QStringLiteral("Ingen advarsler");
    if (!r.resultText.isEmpty())
        lines << r.resultText;
    labAdvarsler->setText(lines.join(u'\n'));
}

void TVognlaesF::showCounts()
{
    labAntal->setText(m_load.countsText());
}

// With single selection at most one row is chosen; -1 when none.
int TVognlaesF::currentRow() const
{
    const QList<QTableWidgetSelectionRange> ranges = tblDyr->selectedRanges();
    return ranges.isEmpty() ? -1 : ranges.first().topRow();
}

// While running only Stop of the buttons is enabled; validating, confirming, approving and undoing
// also need operator controls, and approving needs approveEnabled too. Called on each selection
// change, so it also refreshes the warnings pane.
void TVognlaesF::updateButtons()
{
    const bool idle = !running();
    const bool any = m_load.size() > 0;
    const int i = currentRow();
    const check::LoadRow *row = i >= 0 && i < m_load.size() ? &m_load.rows().at(i) : nullptr;
    neAflBesnr->setEnabled(idle);
    btnNytVognlaes->setEnabled(idle);
    btnIndlaesFil->setEnabled(idle);
    btnValiderAlle->setEnabled(idle && any && m_operatorControls);
    btnStop->setEnabled(!idle);
    btnBekraeft->setEnabled(idle && m_operatorControls && row && row->awaitsConfirmation());
    btnGodkendGroenne->setEnabled(idle && m_operatorControls && m_approveEnabled
                                  && !m_load.approvable().isEmpty());
    btnFortryd->setEnabled(idle && m_operatorControls && row && row->state == check::LoadRow::State::Approved);
    btnFjern->setEnabled(idle && row);
    btnSorter->setEnabled(idle && any);
    btnUdskriv->setEnabled(idle && any);
    showChosen();
}

// ---------------------------------------------------------------------------------------
// Printing

void TVognlaesF::btnUdskrivClick()
{
    if (m_busy || running() || m_load.size() == 0)
        return;
    const QDateTime now = xlib::Clock::now();
    TqrVognlaes report(m_load, m_station.Slagtebesnr, m_marketHerd ? m_marketHerd() : 0, now,
                       m_station.osOVO().logonUsername(), m_station.osOVO().logonDatabase());
    QString folder = m_station.dataFolder().trimmed();
    if (folder.isEmpty())
        folder = QDir::tempPath();
    // The file is named by the time of printing and lies in the data folder, or in the temporary
    // folder when there is none.
    const QString name = QStringLiteral("Vognlaes-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    translog::PrintReport(this, report, name, QDir(folder).filePath(name + QStringLiteral(".pdf")));
}
