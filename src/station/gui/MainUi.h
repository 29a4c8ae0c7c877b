#pragma once
// The operator's window as it is built: its controls, named as in the operators'
// documentation (also as object names), and their sizes at the fonts they show. It holds no
// behaviour beyond the buttons following their actions; TMainF wires the rest.
#include <QFont>

class QAction;
class QCheckBox;
class QColor;
class QFrame;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QToolBar;
class QWidget;

class TMainUi {
public:
    // The building steps, in the order the window calls them: the window's children keep
    // that order, which the system log's listing of them shows.
    void setupActions(QMainWindow *window);
    void setupMenus();
    void setupToolBar();
    void setupCentral();
    void setupStatusBar();

    // A panel filled with a background colour of its own.
    static void setBackground(QWidget *w, const QColor &colour);
    // The panels' font as designed.
    static QFont designPanelFont();
    // The panels take the font, and fields, bands and status panels fit it.
    void setPanelFont(const QFont &font);
    // Fields, panels and status panels sized to the fonts they show now.
    void fitToFonts();
    // A status panel at least its design width and as wide as its longest text.
    void fitStatusPanel(int panel);
    // A warning line as high as its text needs at the window's width; 0 when hidden.
    void fitWarningLine(QFrame *pan);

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

private:
    QMainWindow *m_window = nullptr;
};
