#pragma once
// The operator's check window: a view and controller over station::Station. Fields, menus
// and actions carry the names the operators' documentation uses, also as object names.
#include "check/CheckService.h"
#include "register/ValOmsResultat.h"
#include "register/ValideringsResultat.h"
#include "translog/LogReader.h"

#include <QFont>
#include <QMainWindow>
#include <QPointer>
#include <functional>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QToolBar;
class QWidget;
class TVognlaesF;

namespace station { class Station; }

class TMainF : public QMainWindow {
    Q_OBJECT
public:
    enum DisplayPart {
        AnimalData = 0x01,
        InfoText = 0x02,
        Warning1 = 0x04,
        Warning2 = 0x08,
        Indicators = 0x10,
        AllParts = 0x1f
    };
    Q_DECLARE_FLAGS(DisplayParts, DisplayPart)

    // The window works on the station core it is given; it does not own it.
    explicit TMainF(station::Station &station, QWidget *parent = nullptr);
    ~TMainF() override;

    station::Station &station() const { return m_station; }

    // Display operations.
    void ClearDisplay(DisplayParts parts);
    void ShowWarning1(bool show, const QString &text);
    void ShowWarning2(bool show, const QString &text);
    void ShowIndicators(const QString &farveKode, int blodproeve);
    void ShowVet(int praksisNr, const QString &praksisNavn, const QString &praksisAdr);
    void ShowValidationResult(const reg::ValideringsResultat &r);
    void ShowValOmsResult(const reg::ValOmsResultat &r);
    void ForgetLastResult();

    // Input checks shared by the validate, approve and undo actions.
    bool CheckInputFields(bool slagteriOptional);
    static bool CheckRequiredNumber(const QString &text, const QString &caption);

    int LastAdvFlag1 = 0;
    int LastAdvFlag2 = 0;
    reg::ValideringsResultat lastValidation;
    reg::ValOmsResultat lastValOms;
    // The lines of the log file printed last, kept until the next print.
    translog::LogLines LogLines;

    // Handlers (also callable by tests and the screenshot tool).
    void acValiderExecute();
    void acGodkendExecute();
    void mnFortrydOmsClick();
    void mnModtagVognlaesClick();
    void mnRetSlagteriClick();
    void mnRetMarkedClick();
    void mnReetablerForbClick();
    void acFontChangeExecute();
    void acServerPortSetupExecute();
    void mnDivOpsClick();
    void miAboutClick();
    void acLogShowExecute();
    void miExitClick();
    void btnPrintClick();
    void miPrintClick();
    void FormShow();

    // The keyboard's way into the menu bar (F10); again leaves it.
    void toggleMenuBarKeyboard();
    // Fields, panels and status panels sized to the fonts they show now.
    void fitToFonts();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createActions();
    void createMenus();
    void createToolBar();
    void createCentral();
    void createStatusBar();
    void connectStation();
    void setUpAtCreation();
    void setOperatorControlsEnabled(bool enabled);
    void setSearchFieldsEditable(QLineEdit *field, bool editable);

    void pSearchFieldChange();
    bool neBesnrExit();
    bool neLoebeNrExit();
    bool neAflBesnrExit();
    bool neSlagteriExit();
    bool neMarkedExit();
    void FormClose();

    // Animal number, delivering herd and market herd as the actions compute them.
    double animalNumber() const;
    qint32 deliveringHerd() const;
    qint32 marketHerd() const;
    void answers(int &adv1, int &adv2) const;
    void showWarnings(int flag1, const QString &text1, int flag2, const QString &text2,
                      bool enableUndo);

    // Runs a field's exit check; a refusal of a move by mouse cancels that click too.
    void leaveField(const std::function<bool()> &exitCheck, Qt::FocusReason reason);
    bool finishHerdChange();
    void fitStatusPanel(int panel);
    void fitWarningLine(QFrame *pan);
    void showWarningLine(QFrame *pan, QCheckBox *box, bool show, const QString &text);
    void showApproveText(const QString &text, bool alarm);
    // Runs a register call with the busy cursor and sign (the text sign shows, emptied when
    // the call fails).
    void callRegister(const std::function<void(const QString &)> &sign, const std::function<void()> &call);
    // The check service with this station's switches, its register calls under a busy sign.
    check::CheckService deskCheckService(const std::function<void(const QString &)> &sign);
    // The busy sign in the information box.
    std::function<void(const QString &)> memoSign();
    // Gives the keyboard to a field as Tab would.
    void focusField(QWidget *field);
    void focusAfterCheck();
    void ensureTypingFocus();
    void menuClosed();
    void leaveMenuBar();

    station::Station &m_station;
    bool m_slagteriEditing = false;
    bool m_markedEditing = false;
    class ClickCanceller;
    ClickCanceller *m_clickCanceller = nullptr;
    QPointer<QWidget> m_menuReturnFocus;
    bool m_enteringMenuBar = false;

public:
    // Controls, named as in the operators' documentation.
    QMenu *menuFunktioner = nullptr;
    QMenu *menuOpsaetning = nullptr;
    QMenu *menuHjaelp = nullptr;
    QAction *mnReetablerForb = nullptr;
    QAction *mnRetSlagteri = nullptr;
    QAction *mnRetMarked = nullptr;
    QAction *mnFortrydOms = nullptr;
    QAction *mnModtagVognlaes = nullptr;
    QAction *mnUdskriv = nullptr;
    QAction *miExit = nullptr;
    QAction *mnDivOps = nullptr;
    QAction *miAbout = nullptr;

    QAction *acValider = nullptr;
    QAction *acGodkend = nullptr;
    QAction *acShowLog = nullptr;
    QAction *acFontChange = nullptr;
    QAction *acServerPortSetup = nullptr;
    QAction *acPrintNewest = nullptr;

    QToolBar *ToolBar1 = nullptr;
    QSplitter *Splitter1 = nullptr;
    QFrame *Splitter2 = nullptr;

    QFrame *pan1 = nullptr;
    QLineEdit *neSlagteri = nullptr;
    QLineEdit *neMarked = nullptr;
    QLineEdit *neBesnr = nullptr;
    QLineEdit *neLoebeNr = nullptr;
    QLineEdit *neAflBesnr = nullptr;
    QLineEdit *eFriTekst = nullptr;

    QFrame *panDyrlage = nullptr;
    QLabel *labDyrlage = nullptr;
    QPlainTextEdit *memoDyrlage = nullptr;

    QFrame *pan2 = nullptr;
    QLineEdit *eKon = nullptr;
    QLineEdit *nAlderMdr = nullptr;
    QLineEdit *eRace = nullptr;
    QLineEdit *eFoeddato = nullptr;
    QLineEdit *eAktBes = nullptr;
    QLineEdit *eBesNavn = nullptr;
    QLineEdit *eBesAdr = nullptr;
    QLineEdit *nBesPostnr = nullptr;
    QLineEdit *eBesBy = nullptr;

    QFrame *panInfoMemo = nullptr;
    QPlainTextEdit *memoInfo = nullptr;
    QFrame *panInfoChk2 = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    QFrame *panInfoChk1 = nullptr;
    QCheckBox *CheckBox1 = nullptr;

    QFrame *panButtons = nullptr;
    QFrame *panBlodProve = nullptr;
    QLabel *labBlodProve = nullptr;
    QFrame *panSalmonella = nullptr;
    QLabel *labSalmonellaTekst = nullptr;
    QPushButton *btnValider = nullptr;
    QPushButton *btnGodkend = nullptr;
    QLineEdit *editGodkendTekst = nullptr;

    QLabel *StatusPanel[4] = {nullptr, nullptr, nullptr, nullptr};
    // The load window, made when first opened; a child of this window.
    TVognlaesF *VognlaesF = nullptr;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TMainF::DisplayParts)
