#pragma once
// "Opsætning": the station's stored options, the run mode, the log folder and the two
// switches that live for the current run only. Shown modally by the main window, which
// applies the settings again when it ends with OK.
#include <QDialog>

class QAction;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace station { class Station; }

class TfrmDivOpsaetning : public QDialog {
    Q_OBJECT
public:
    // Opening: reads the stored options (writing the defaults of missing ones at once),
    // selects the run mode and shows the data folder and the switches. portSetup is the main
    // window's "Serverport opsætning" action (its enabled state follows the run mode chosen).
    TfrmDivOpsaetning(station::Station &station, QAction *portSetup, QWidget *parent = nullptr);

    void btnOKClick();
    void btnLogSelectClick();
    void bitnLogShowClick();

    QTabWidget *PageControl1 = nullptr;
    QWidget *tsDiverse = nullptr;
    QWidget *tsLogFil = nullptr;
    QWidget *tsTest = nullptr;
    QCheckBox *cbMasseOms = nullptr;
    QCheckBox *cbBlodproeve = nullptr;
    QCheckBox *cbLogfilHeader = nullptr;
    QCheckBox *cbGodkend = nullptr;
    QCheckBox *chkboxAdvFlagUse = nullptr;
    // RegisterCallTimeout: the bound on every register call, in milliseconds.
    QSpinBox *neRegisterCallTimeout = nullptr;
    QGroupBox *grpTest = nullptr;
    QCheckBox *chkboxLogFromToClient = nullptr;
    QGroupBox *radgrpRunAs = nullptr;
    QButtonGroup *runAsButtons = nullptr;
    QRadioButton *rbServerOgKlient = nullptr;
    QRadioButton *rbKlient = nullptr;
    QRadioButton *rbServer = nullptr;
    QPushButton *btnSrvPortSetup = nullptr;
    QLineEdit *editLog = nullptr;
    QPushButton *btnLogSelect = nullptr;
    QPushButton *bitnLogShow = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnAnnuller = nullptr;

private:
    void radgrpRunAsClick(int item);

    station::Station &m_station;
};
