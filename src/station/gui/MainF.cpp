#include "station/gui/MainF.h"

#include "check/CheckService.h"
#include "station/Station.h"
#include "station/gui/ClickCanceller.h"
#include "station/gui/FrmDivOpsaetning.h"
#include "station/gui/InputFields.h"
#include "station/gui/MenuBarKeys.h"
#include "station/gui/ResultView.h"
#include "station/gui/VognlaesF.h"
#include "netservice/TcpIpForm.h"
#include "translog/gui/LogPrint.h"
#include "xlib/Guard.h"
#include "xlib/Helpers.h"
#include "xlib/Launch.h"
#include "xlib/MsgBox.h"
#include "xlib/VersionInfo.h"
#include "xlib/gui/Dialogs.h"
#include "xlib/gui/XAboutF.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#if __has_include("netservice/gui/Serverport.h")
#include "netservice/gui/Serverport.h"
#define TYRMO_HAVE_SERVERPORT_DIALOG 1
#endif

TMainF::TMainF(station::Station &station, QWidget *parent)
    : QMainWindow(parent), m_station(station)
{
    setObjectName(QStringLiteral("MainF"));
    auto *clickCanceller = new TClickCanceller(this);
    // FormCreate, visual part: caption, window font, layout, fields cleared.
    setWindowTitle(QStringLiteral("Tyrmo-kontrol"));
    QFont windowFont(QStringLiteral("MS Sans Serif"));
    windowFont.setPixelSize(13);
    setFont(windowFont);

    // The building steps in their order, the parts' own objects among them: the system
    // log's listing shows the window's children in the order they were made.
    setupActions(this);
#ifndef TYRMO_HAVE_SERVERPORT_DIALOG
    acServerPortSetup->setEnabled(false);
#endif
    connectCommands();
    setupMenus();
    m_menuKeys = std::make_unique<TMenuBarKeys>(*this, QList<QMenu *>{menuFunktioner, menuOpsaetning, menuHjaelp},
                                                [this] { FormShow(); });
    setupToolBar();
    setupCentral();
    createEnterKeys();
    m_results = std::make_unique<TResultView>(*this);
    m_input = std::make_unique<TInputFields>(*this, *this, m_station, *clickCanceller);
    for (QLineEdit *e : {neBesnr, neLoebeNr, neAflBesnr})
        connect(e, &QLineEdit::textChanged, this, [this] { xlib::guard([this] { pSearchFieldChange(); }); });
    setupStatusBar();
    setUpAtCreation();

    resize(920, 600);
    // The two texts the about box shows above the version record, set once for the program.
    xlib::setProgramHeading(station::ProgramTitle);
    xlib::setCodeVersion(station::CodeVersion);
    connectStation();
    // The creation step's non-visual part lives in the core; its texts reach the window
    // through the signals connected above.
    m_station.FormCreate();
    move(5, 5);
}

TMainF::~TMainF()
{
    // The station outlives the window: its signals must not reach the parts while they go.
    disconnect(&m_station, nullptr, this, nullptr);
}

// ---------------------------------------------------------------------------------------
// Wiring

void TMainF::connectCommands()
{
    // After every command the keyboard is in a field where typing makes sense.
    auto on = [this](QAction *a, void (TMainF::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] {
            QPointer<TMainF> self(this);
            xlib::guard([&] { (this->*handler)(); });
            if (self)
                m_input->ensureTypingFocus();
        });
    };
    on(acValider, &TMainF::acValiderExecute);
    on(acGodkend, &TMainF::acGodkendExecute);
    on(acFontChange, &TMainF::acFontChangeExecute);
    on(acServerPortSetup, &TMainF::acServerPortSetupExecute);
    on(mnReetablerForb, &TMainF::mnReetablerForbClick);
    on(mnRetSlagteri, &TMainF::mnRetSlagteriClick);
    on(mnRetMarked, &TMainF::mnRetMarkedClick);
    on(mnFortrydOms, &TMainF::mnFortrydOmsClick);
    on(mnModtagVognlaes, &TMainF::mnModtagVognlaesClick);
    on(miExit, &TMainF::miExitClick);
    on(acPrintNewest, &TMainF::btnPrintClick);
    on(mnUdskriv, &TMainF::miPrintClick);
    on(mnDivOps, &TMainF::mnDivOpsClick);
    on(miAbout, &TMainF::miAboutClick);
    on(acShowLog, &TMainF::acLogShowExecute);
}

void TMainF::createEnterKeys()
{
    // Enter validates wherever the focus is in the window, as a default button would.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *sc = new QShortcut(QKeySequence(key), this);
        sc->setObjectName(key == Qt::Key_Return ? QStringLiteral("scReturn") : QStringLiteral("scEnter"));
        connect(sc, &QShortcut::activated, this, [this] {
            // A focused button takes Enter itself, as beside a default button.
            if (auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget())) {
                if (button->isEnabled())
                    button->click();
                return;
            }
            if (acValider->isEnabled())
                acValider->trigger();
        });
    }
}

bool TMainF::event(QEvent *event)
{
    // Hints show as tooltips only; a status tip would hide the four panels.
    if (event->type() == QEvent::StatusTip)
        return true;
    // The status panels show the window's font.
    if (event->type() == QEvent::FontChange && StatusPanel[3]) {
        for (int i = 0; i < 4; ++i)
            fitStatusPanel(i);
    }
    return QMainWindow::event(event);
}

void TMainF::setUpAtCreation()
{
    Splitter2->hide();
    setPanelFont(designPanelFont());
    m_input->clearFields();
    memoInfo->clear();
    m_results->ShowWarning1(false, QString());
    m_results->ShowWarning2(false, QString());
    m_results->ClearDisplay(TResultView::AllParts);
    ForgetLastResult();
}

void TMainF::connectStation()
{
    station::Station &st = m_station;
    for (int i = 0; i < 4; ++i) {
        StatusPanel[i]->setText(st.statusText(i));
        fitStatusPanel(i);
    }
    connect(&st, &station::Station::statusTextChanged, this, [this](int panel, const QString &text) {
        StatusPanel[panel & 3]->setText(text);
        fitStatusPanel(panel & 3);
    });
    setOperatorControlsEnabled(st.operatorControlsEnabled());
    connect(&st, &station::Station::operatorControlsEnabledChanged, this, &TMainF::setOperatorControlsEnabled);
    acGodkend->setEnabled(st.approveEnabled());
    connect(&st, &station::Station::approveEnabledChanged, acGodkend, &QAction::setEnabled);
#ifdef TYRMO_HAVE_SERVERPORT_DIALOG
    acServerPortSetup->setEnabled(st.serverPortSetupEnabled());
    connect(&st, &station::Station::serverPortSetupEnabledChanged, acServerPortSetup, &QAction::setEnabled);
#endif
    connect(&st, &station::Station::slagteriFieldChanged, neSlagteri, &QLineEdit::setText);
    // The movements of unknown outcome, once, in one box: shown from the loop, not from
    // inside the handover of the new session.
    connect(&st, &station::Station::unknownMovementsLookedUp, this, [this](const QStringList &lines) {
        QTimer::singleShot(0, this, xlib::guarded([lines] {
            xlib::xfMsgWarning(QStringLiteral("Omsætninger med ukendt udfald, mens forbindelsen til registret "
                                              "var afbrudt (ikke gentaget):\n\n")
                               + lines.join(QLatin1Char('\n')));
        }));
    });
}

void TMainF::setOperatorControlsEnabled(bool enabled)
{
    for (QAction *a : {mnRetSlagteri, mnRetMarked, acValider})
        a->setEnabled(enabled);
    for (QWidget *w : {static_cast<QWidget *>(pan1), static_cast<QWidget *>(pan2),
                       static_cast<QWidget *>(panButtons)})
        w->setEnabled(enabled);
    btnValider->setVisible(enabled);
    btnGodkend->setVisible(enabled);
    btnValider->setEnabled(acValider->isEnabled());
    btnGodkend->setEnabled(acGodkend->isEnabled());
    // Controls that come back after the mode "Server" take the keyboard back too.
    if (enabled)
        m_input->ensureTypingFocus();
}

void TMainF::ForgetLastResult()
{
    LastAdvFlag1 = 0;
    LastAdvFlag2 = 0;
}

void TMainF::pSearchFieldChange()
{
    m_results->ClearDisplay(TResultView::AllParts);
    ForgetLastResult();
}

void TMainF::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only the program's own show; a restore by the window system is not one.
    if (!event->spontaneous())
        FormShow();
}

void TMainF::FormShow()
{
    m_input->focusFirstField();
    // A load left open with animals in it (the program ended or the machine stopped) is
    // shown again at once.
    if (!VognlaesF && !m_station.dataFolder().isEmpty()) {
        const QString saved = check::Load::savedFileName(m_station.dataFolder());
        QByteArray bytes;
        QString error;
        check::Load load;
        if (QFileInfo::exists(saved)
            && (!check::Load::readFile(saved, bytes, error) || !load.fromJson(bytes, error) || load.size() > 0))
            QTimer::singleShot(0, this, [this] { xlib::guard([this] { mnModtagVognlaesClick(); }); });
    }
}

void TMainF::closeEvent(QCloseEvent *event)
{
    // The truckload's unapproved rows are not left without a question.
    if (VognlaesF && !VognlaesF->mayLeave(true)) {
        event->ignore();
        return;
    }
    if (VognlaesF)
        VognlaesF->setLeaving();
    // Leaving an edited field by closing runs no exit check.
    m_input->dropHerdChange();
    QMainWindow::closeEvent(event);
}

void TMainF::miExitClick()
{
    close();
}

// ---------------------------------------------------------------------------------------
// Validate

void TMainF::answers(double animal, qint32 herd, int &adv1, int &adv2)
{
    // A confirmation stays with its animal and herd until another animal is checked: after
    // the confirmed validation the register shows the warning as answered (2), and the
    // approval that follows must answer it as confirmed again.
    if (animal != m_confirmedAnimal || herd != m_confirmedHerd) {
        m_confirmedAnimal = animal;
        m_confirmedHerd = herd;
        m_confirmed1 = m_confirmed2 = false;
    }
    m_confirmed1 = m_confirmed1 || (LastAdvFlag1 == 1 && CheckBox1->isChecked());
    m_confirmed2 = m_confirmed2 || (LastAdvFlag2 == 1 && CheckBox2->isChecked());
    const check::CheckService service(m_station.dayLogs(), m_station.deskSwitches());
    adv1 = m_confirmed1 && (LastAdvFlag1 == 1 || LastAdvFlag1 == 2) ? service.warningAnswer(1, true)
                                                                     : service.warningAnswer(LastAdvFlag1, CheckBox1->isChecked());
    adv2 = m_confirmed2 && (LastAdvFlag2 == 1 || LastAdvFlag2 == 2) ? service.warningAnswer(1, true)
                                                                     : service.warningAnswer(LastAdvFlag2, CheckBox2->isChecked());
}

void TMainF::showWarnings(const reg::DyrResultat &r, bool enableUndo)
{
    if (m_station.AdvFlagUse)
        m_results->showWarnings(r, enableUndo);
    LastAdvFlag1 = r.AdvFlag1;
    LastAdvFlag2 = r.AdvFlag2;
}

void TMainF::acValiderExecute()
{
    if (!m_input->CheckInputFields(true))
        return;
    m_results->ClearDisplay(TResultView::AnimalData | TResultView::InfoText | TResultView::Indicators);
    check::DeskAnimal animal;
    animal.Mvodyrnr = m_input->animalNumber();
    animal.BesNr = m_input->deliveringHerd();
    answers(animal.Mvodyrnr, animal.BesNr, animal.AdvFlag1, animal.AdvFlag2);
    m_results->ClearDisplay(TResultView::AllParts);
    showMoved(QString(), false);

    animal.FriTekst = eFriTekst->text();
    // The answer is shown whole, warnings to confirm included, before it is logged: a log
    // file that cannot be written must not cost the operator the warning's tick box.
    deskCheckService(memoSign()).Validate(animal, lastValidation, [this] {
        m_results->ShowValidationResult(lastValidation);
        showWarnings(lastValidation, false);
        m_input->focusAfterCheck();
    });
}

// ---------------------------------------------------------------------------------------
// Approve and undo

void TMainF::acGodkendExecute()
{
    if (!check::CheckService(m_station.dayLogs(), m_station.deskSwitches()).ApprovalAllowed())
        return;
    m_input->finishHerdChange();
    if (!m_input->CheckInputFields(false))
        return;
    check::CheckService(m_station.dayLogs()).CheckApprovalLoggable();
    m_results->ClearDisplay(TResultView::AnimalData | TResultView::InfoText | TResultView::Indicators);
    check::DeskAnimal animal;
    animal.Mvodyrnr = m_input->animalNumber();
    animal.BesNr = m_input->deliveringHerd();
    animal.Marked = m_input->marketHerd();
    answers(animal.Mvodyrnr, animal.BesNr, animal.AdvFlag1, animal.AdvFlag2);
    m_results->ClearDisplay(TResultView::Warning1 | TResultView::Warning2);
    showMoved(QString(), false);

    animal.FriTekst = eFriTekst->text();
    // Shown whole before it is logged, as a validation is.
    try {
        deskCheckService(memoSign()).Approve(animal, lastValOms, lastValidation, [this] {
            m_results->ShowValOmsResult(lastValOms);
            showWarnings(lastValOms, true);
            m_input->focusAfterCheck();
        });
    } catch (const check::MovementTakenBack &e) {
        // The register's answer on screen says moved; it was taken back: said, and no undo.
        mnFortrydOms->setEnabled(false);
        m_results->showApproveText(QStringLiteral("Dyret er IKKE flyttet: flytningen er taget tilbage"), true);
        showMoved(QStringLiteral("Dyret er IKKE flyttet: registreringen kunne ikke skrives"), true);
        xlib::xfMsgError(QStringLiteral("Dyret er IKKE flyttet. Godkendelsen kunne ikke skrives i dagens logfil (%1), "
                                        "så flytningen er taget tilbage i registret.")
                             .arg(e.text()));
        return;
    }
    if (lastValOms.Fejlkode == 0 && lastValOms.OmsKvit != 0 && lastValOms.FarveKode != QLatin1String("RED"))
        showMoved(QStringLiteral("Flyttet til %1, kvittering %2")
                      .arg(animal.Marked != 0 ? animal.Marked : m_station.Slagtebesnr)
                      .arg(lastValOms.OmsKvit),
                  false);
}

void TMainF::showMoved(const QString &text, bool alarm)
{
    QLabel *panel = StatusPanel[station::PanelEmpty];
    panel->setText(text);
    panel->setToolTip(text);
    QPalette p = panel->palette();
    p.setColor(QPalette::WindowText, alarm ? QColor(0xFF, 0, 0) : palette().color(QPalette::WindowText));
    panel->setPalette(p);
    QFont f = panel->font();
    f.setBold(alarm);
    panel->setFont(f);
    fitStatusPanel(station::PanelEmpty);
}

void TMainF::mnFortrydOmsClick()
{
    m_input->finishHerdChange();
    if (!m_input->CheckInputFields(true))
        return;
    check::DeskAnimal animal;
    animal.Mvodyrnr = m_input->animalNumber();
    animal.BesNr = m_input->deliveringHerd();
    animal.Marked = m_input->marketHerd();
    reg::OmsaetResultat result;
    const QString before = editGodkendTekst->text();
    deskCheckService([this, before](const QString &sign) { editGodkendTekst->setText(sign.isEmpty() ? before : sign); })
        .Undo(animal, result);
    m_results->showApproveText(check::CheckService::undoText(result), result.Fejlkode != 0);
}

void TMainF::mnRetSlagteriClick()
{
    m_input->startSlaughterhouseChange();
}

void TMainF::mnRetMarkedClick()
{
    m_input->startMarketChange();
}

void TMainF::mnModtagVognlaesClick()
{
    if (!VognlaesF) {
        VognlaesF = new TVognlaesF(m_station, [this] { return m_input->marketHerd(); }, this);
        // The font the operator chose with "Skift font".
        if (m_fontChosen)
            VognlaesF->setFont(pan1->font());
    }
    VognlaesF->show();
    VognlaesF->raise();
    VognlaesF->activateWindow();
}

check::CheckService TMainF::deskCheckService(const std::function<void(const QString &)> &sign)
{
    return check::CheckService(m_station.dayLogs(), m_station.deskSwitches(),
                               [this, sign](const std::function<void()> &call) { callRegister(sign, call); });
}

std::function<void(const QString &)> TMainF::memoSign()
{
    return [this](const QString &sign) { memoInfo->setPlainText(sign); };
}

void TMainF::callRegister(const std::function<void(const QString &)> &sign, const std::function<void()> &call)
{
    // The call holds the one thread for as long as the register takes: the operator sees a
    // busy cursor and what the station waits for, not a window that looks frozen.
    sign(QStringLiteral("Venter på svar fra registret …"));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    try {
        call();
    } catch (...) {
        QApplication::restoreOverrideCursor();
        sign(QString());
        throw;
    }
    QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------------------------------
// Connection and set-up

void TMainF::mnReetablerForbClick()
{
    m_station.mnReetablerForbClick();
}

void TMainF::acServerPortSetupExecute()
{
#ifdef TYRMO_HAVE_SERVERPORT_DIALOG
    netservice::TfrmServerport dialog(m_station.settings(), this);
    if (dialog.exec() == QDialog::Accepted && m_station.networkService())
        m_station.networkService()->StartServicePorts();
#endif
}

void TMainF::btnPrintClick()
{
    const QString file = translog::FindNewestLogFile(m_station.dataFolder());
    if (file.isEmpty())
        return;
    translog::LoadLogFile(file, LogLines);
    translog::PrintLogReport(this, LogLines, file);
}

void TMainF::miPrintClick()
{
    const QString file = translog::ChooseLogFileToPrint(this, m_station.dataFolder());
    if (file.isEmpty())
        return;
    translog::LoadLogFile(file, LogLines);
    translog::PrintLogReport(this, LogLines, file);
}

// ---------------------------------------------------------------------------------------
// Settings dialog, about box, log viewer

void TMainF::mnDivOpsClick()
{
    QPointer<TMainF> self(this);
    bool ok = false;
    {
        TfrmDivOpsaetning dialog(m_station, acServerPortSetup, this);
        ok = dialog.exec() == QDialog::Accepted;
    }
    if (ok && self) {
        m_station.ApplySettings();
        m_input->ensureTypingFocus();
    }
}

void TMainF::miAboutClick()
{
    xlib::TxAboutF about(this);
    about.exec();
}

void TMainF::acLogShowExecute()
{
    const QString folder = xlib::xfFolder(m_station.dataFolder().trimmed());
    const QString file = xlib::Dialogs::openFile
                             ? xlib::Dialogs::openFile(this, QStringLiteral("Vælg logfil som skal vises i Notepad"),
                                                       folder, QString(), QStringLiteral("*.* (*)"))
                             : QString();
    if (!file.isEmpty())
        xlib::xfViewWithNotepad(file);
}

void TMainF::acFontChangeExecute()
{
    // The panels change on OK only, not with every font tried.
    QFont font = pan1->font();
    if (!xlib::Dialogs::font || !xlib::Dialogs::font(this, font, [&font](const QFont &f) { font = f; }))
        return;
    setPanelFont(font);
    m_fontChosen = true;
    if (VognlaesF)
        VognlaesF->setFont(font);
}
