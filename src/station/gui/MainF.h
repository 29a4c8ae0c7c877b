#pragma once
// The operator's check window: a view and controller over station::Station. It is built by
// TMainUi (whose named controls it carries), shows answers through TResultView, leaves the
// fields and the keyboard to TInputFields and the menu bar's keys to TMenuBarKeys; it wires
// them together and runs the commands, each through the check service or the station.
#include "register/ValOmsResultat.h"
#include "register/ValideringsResultat.h"
#include "station/gui/MainUi.h"
#include "translog/LogReader.h"

#include <QMainWindow>
#include <functional>
#include <memory>

class TInputFields;
class TMenuBarKeys;
class TResultView;
class TVognlaesF;

namespace check { class CheckService; }
namespace station { class Station; }

class TMainF : public QMainWindow, public TMainUi {
    Q_OBJECT
public:
    // The window works on the station core it is given; it does not own it.
    explicit TMainF(station::Station &station, QWidget *parent = nullptr);
    ~TMainF() override;

    station::Station &station() const { return m_station; }
    TResultView &results() const { return *m_results; }
    TInputFields &inputFields() const { return *m_input; }

    // What the operator was shown last: the warnings' kinds decide what their tick boxes
    // answer on the next call.
    int LastAdvFlag1 = 0;
    int LastAdvFlag2 = 0;
    // The status line's middle panel: an approval's movement and receipt, or (alarm) that a
    // movement was taken back; empty clears it.
    void showMoved(const QString &text, bool alarm);
    reg::ValideringsResultat lastValidation;
    reg::ValOmsResultat lastValOms;
    void ForgetLastResult();
    // The lines of the log file printed last, kept until the next print.
    translog::LogLines LogLines;

    // Commands (also called by tests and the screenshot tool).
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

    // The load window, made when first opened; a child of this window.
    TVognlaesF *VognlaesF = nullptr;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void connectCommands();
    void createEnterKeys();
    void connectStation();
    void setUpAtCreation();
    void setOperatorControlsEnabled(bool enabled);
    void pSearchFieldChange();

    // The answers to the warnings shown last for `animal` of `herd` (a confirmation kept).
    void answers(double animal, qint32 herd, int &adv1, int &adv2);
    // An answer's warnings shown (when the station uses them) and kept for the next call.
    void showWarnings(const reg::DyrResultat &r, bool enableUndo);
    // Runs a register call with the busy cursor and sign (the text sign shows, emptied when
    // the call fails).
    void callRegister(const std::function<void(const QString &)> &sign, const std::function<void()> &call);
    // The check service with this station's switches, its register calls under a busy sign.
    check::CheckService deskCheckService(const std::function<void(const QString &)> &sign);
    // The busy sign in the information box.
    std::function<void(const QString &)> memoSign();

    station::Station &m_station;
    // Owned here, not as the window's children: the system log lists the window's children,
    // and those are its controls.
    std::unique_ptr<TMenuBarKeys> m_menuKeys;
    std::unique_ptr<TResultView> m_results;
    std::unique_ptr<TInputFields> m_input;
    bool m_fontChosen = false;
    // The animal and herd whose warnings the operator confirmed, until another is checked.
    double m_confirmedAnimal = -1;
    qint32 m_confirmedHerd = 0;
    bool m_confirmed1 = false;
    bool m_confirmed2 = false;      // "Skift font" used: the load window takes that font too
};
