// The operator's window and the logon dialog, driven offscreen on a demo register.
#include "dialogs/gui/FrmLogon.h"
#include "netservice/TcpIpForm.h"
#include "oracle/AccessConf.h"
#include "oracle/Session.h"
#include "check/UnknownMovements.h"
#include "oracle/embedded/Register.h"
#include "oracle/BackendFactory.h"
#include "oracle/oci/OciBackend.h"
#include "register/RegisterServices.h"
#include "station/SettingsStore.h"
#include "station/Station.h"
#include "station/gui/MainF.h"
#include "station/gui/ResultView.h"
#include "netservice/gui/Serverport.h"
#include "translog/Records.h"
#include "xlib/Clock.h"
#include "xlib/MsgBox.h"
#include "xlib/Trace.h"
#include "xlib/VersionInfo.h"
#include "xlib/gui/Dialogs.h"
#include "xlib/gui/WrapCheckBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QSet>
#include "support/WindowFixture.h"

#include <QTest>
#include <QTimer>
#include <QScopeGuard>

using station::Station;

namespace {

// The register name used in two ways: the embedded register is opened under it, and the logon
// dialog tests pass it as the database. The logon panel text that makeWindow checks ends in " /
// DEMO (Test)".
const QString Demo = QStringLiteral("DEMO");
// The approve rows split this number with /100000 and %100000. That gives 12345 for the left field
// and 690 for the right one, since QString::number drops the leading zeros of 00690.
const qint64 TwoWarnings = 1234500690;     // added by the fixture: two warnings of kind 1

} // namespace

// The members the tests use but do not declare (m_sandbox, m_w, m_station, m_sink, m_regDir,
// m_storeFile) come from the privately inherited WindowFixture. So do the helpers boxes, vLines,
// voLines, openWindow, closeWindow, freshWorld and enterSandbox.
class TestGui : public QObject, private WindowFixture {
    Q_OBJECT
private slots:
    // Qt Test runs this once before any test function; if a check fails here, no test function
    // runs.
    void initTestCase();
    // Qt Test runs this before every test function, and before every data row of a data-driven
    // one.
    void init();
    // Runs after every test function or data row, even when that row failed a check.
    void cleanup();

    void layout();
    // Each name_data slot builds the rows for the slot of the same name, which Qt Test then runs
    // once per row with QFETCH reading that row's columns.
    void validate_data();
    void validate();
    void warningAnswers_data();
    void warningAnswers();
    void showVet_data();
    void showVet();
    void typingClearsTheResult();
    void exitCheck_data();
    void exitCheck();
    void inputRefused_data();
    void inputRefused();
    void approve_data();
    void approve();
    void undo_data();
    void undo();
    void approveNeedsWritableLog_data();
    void approveNeedsWritableLog();
    void approveRefused_data();
    void approveRefused();
    void approveDuringOutage();
    void serverModeDisablesOperatorControls();
    void focusAfterCheck();
    void warningShownWhenLogFails();
    void busyDuringRegisterCall();
    void keyboard_data();
    void keyboard();
    void reestablishCancelled();
    void serverPortSetup();
    void validateFailures_data();
    void validateFailures();
    void changeSlaughterhouseHerd();
    void changeMarketHerd();
    void fontChange();
    void menuByKeyboard_data();
    void menuByKeyboard();
    void menuClosedByEscape();
    void menuItemsReachable();
    void statusPanels_data();
    void statusPanels();
    void layoutAtFont_data();
    void layoutAtFont();
    void focusAfterHerdChange_data();
    void focusAfterHerdChange();

    // The logon tests from here on build their own oracle::Session and logon dialog rather than
    // going through the operator's window.
    void logonRetryAfterWrongPassword();
    void interactiveStartup();
    void logonEnterInDatabaseField();
    void logonEnterKey_data();
    void logonEnterKey();

private:
    // The map goes from a setting key to an integer value and is handed on to the fixture's
    // openWindow; an empty map opens the window with no settings added.
    void makeWindow(const QMap<QString, int> &settings = {});
    // Fills only the left part, the serial and the delivering herd; validation or approval still
    // has to be triggered.
    void enterAnimal(const QString &left, const QString &right, const QString &herd);
    // Returns the information box's base and text colours as "#rrggbb/#rrggbb", for example
    // "#008000/#ffffff" for a green answer with white text.
    QString memoColour() const;
};

void TestGui::initTestCase()
{
    // A failure here stops the whole run, since it happens in initTestCase.
    QVERIFY(m_sandbox.isValid());
    enterSandbox();
}

void TestGui::init()
{
    // Runs first, so the animal added below goes into the register that this row then works on.
    freshWorld();
    {
        // The inner block destroys this Register object at its closing brace, before any test body
        // opens the window or its own Register on m_regDir.
        oracle::embedded::Register reg(Demo, m_regDir);
        oracle::embedded::Animal a;
        a.number = TwoWarnings;
        a.birthHerd = 12345;
        a.birthDate = xlib::encodeDate(2023, 4, 1);
        a.sex = 1;
        a.breed = QStringLiteral("SDM");
        // The animal has to exist in the register before warnings can be attached to its number on
        // the next lines.
        reg.addAnimal(a);
        // Two warnings of kind 1 on one animal. The approve row "both warnings of kind 1" expects
        // both tick lines at 30 px, with the second showing "Anden advarsel".
        reg.addWarning(TwoWarnings, 1, 1, QStringLiteral("Første advarsel"));
        reg.addWarning(TwoWarnings, 2, 1, QStringLiteral("Anden advarsel"));
    }
}

void TestGui::cleanup()
{
    // Closes the window after each row, so the next init and makeWindow start without one.
    closeWindow();
}

void TestGui::makeWindow(const QMap<QString, int> &settings)
{
    // The window's tests need no listeners.
    QVERIFY(openWindow(settings));
    // A failed QVERIFY or QCOMPARE inside this helper returns from makeWindow only. The calling
    // test goes on with the failure already recorded.
    QCOMPARE(m_w->StatusPanel[station::PanelLogon]->text(), QStringLiteral(" Logon: demo / DEMO (Test)"));
}

void TestGui::enterAnimal(const QString &left, const QString &right, const QString &herd)
{
    // Only the text is set and focus does not move, so nothing that runs when a field is left is
    // set off from here.
    m_w->neBesnr->setText(left);
    m_w->neLoebeNr->setText(right);
    m_w->neAflBesnr->setText(herd);
}

QString TestGui::memoColour() const
{
    const QPalette p = m_w->memoInfo->palette();
    // QColor::name gives lower-case "#rrggbb", which is why the expected strings in the rows are
    // written in lower case.
    return p.color(QPalette::Base).name() + QLatin1Char('/') + p.color(QPalette::Text).name();
}

// ---------------------------------------------------------------------------------------

void TestGui::layout()
{
    makeWindow();
    // The title is checked directly; focusAfterCheck checks the same heading through
    // xlib::programHeading.
    QCOMPARE(m_w->windowTitle(), QStringLiteral("Tyrmo-kontrol"));
    // The window is placed at (5, 5) before it is shown.
    QCOMPARE(m_w->pos(), QPoint(5, 5));
    // Separators are recorded as "-", so the expected list below also checks where the separators
    // fall.
    QStringList items;
    for (QAction *a : m_w->menuFunktioner->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // Each caption with its underlined letter; the two tool-bar commands are menu items too.
    QCOMPARE(items, QStringList({"&Genetabler dataforbindelse", "-", "Skift &slagteribesætning", "Skift &markedsbesætning",
                                 "&Fortryd omsætning", "Modtag &vognlæs", "-", "&Udskriv", "Udskriv &nyeste logfil",
                                 "Vis &logfil med NotePad", "Skift f&ont", "-", "&Afslut"}));
    // Three menu titles: Funktioner, Opsætning and Hjælp, the menus walked in the loop below.
    QCOMPARE(m_w->menuBar()->actions().size(), 3);
    // Each title starts with '&', so its first letter is its Alt mnemonic.
    for (QAction *title : m_w->menuBar()->actions())
        QVERIFY2(title->text().startsWith(QLatin1Char('&')), qPrintable(title->text()));
    // A menu's underlined letters differ, so each reaches one item.
    for (QMenu *menu : {m_w->menuFunktioner, m_w->menuOpsaetning, m_w->menuHjaelp}) {
        QSet<QChar> letters;
        for (QAction *a : menu->actions()) {
            if (a->isSeparator())
                continue;
            // Only the first '&' in a caption counts. For "Skift &slagteribesætning" the letter is
            // 's' and for "Skift &markedsbesætning" it is 'm'; a second 's' in the same menu would
            // fail the check.
            const qsizetype amp = a->text().indexOf(QLatin1Char('&'));
            QVERIFY2(amp >= 0, qPrintable(a->text()));
            const QChar letter = a->text().at(amp + 1).toLower();
            QVERIFY2(!letters.contains(letter), qPrintable(a->text()));
            letters.insert(letter);
        }
    }
    // Opsætning holds exactly two items, one of which is the server-and-client port setup.
    QCOMPARE(m_w->menuOpsaetning->actions().size(), 2);
    // Every command is usable; undo waits for an approval.
    QVERIFY(!m_w->mnFortrydOms->isEnabled());
    for (QAction *a : {m_w->mnDivOps, m_w->miAbout, m_w->acShowLog, m_w->mnUdskriv, m_w->acPrintNewest})
        QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
    QCOMPARE(m_w->acShowLog->text(), QStringLiteral("Vis &logfil med NotePad"));
    QCOMPARE(m_w->acShowLog->toolTip(), QStringLiteral("Vis indhold i logfil"));
    QCOMPARE(m_w->acGodkend->toolTip(), QStringLiteral("Godkend"));
    QVERIFY(m_w->acServerPortSetup->isEnabled());   // "Server og Klient"

    // Design minimum widths of the four status panels, in order; statusPanels uses the same
    // numbers.
    const int widths[4] = {110, 250, 280, 150};
    for (int i = 0; i < 4; ++i)
        QVERIFY(m_w->StatusPanel[i]->width() >= widths[i]);
    // Panel 0 shows the address, panel 2 is empty before any approval, and panel 3 shows the run
    // mode.
    QVERIFY(m_w->StatusPanel[0]->text().startsWith(QStringLiteral(" IP=")));
    QCOMPARE(m_w->StatusPanel[2]->text(), QString());
    QCOMPARE(m_w->StatusPanel[3]->text(), QStringLiteral(" Kører som: Server og Klient"));

    // Tab runs through the four input fields only.
    QCOMPARE(m_w->neBesnr->nextInFocusChain(), static_cast<QWidget *>(m_w->neLoebeNr));
    QWidget *w = m_w->neBesnr;
    QStringList chain;
    // Four steps record the four names. Each do-while first moves on one widget and then skips any
    // that Tab would skip: no TabFocus bit in the policy, or disabled.
    for (int i = 0; i < 4; ++i) {
        chain << w->objectName();
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled());
    }
    QCOMPARE(chain, QStringList({"neBesnr", "neLoebeNr", "neAflBesnr", "eFriTekst"}));
    // The display-only fields are read-only and take no focus, which keeps them out of the Tab
    // chain checked above.
    for (QLineEdit *e : {m_w->neSlagteri, m_w->neMarked, m_w->eKon, m_w->eFoeddato, m_w->editGodkendTekst}) {
        QVERIFY(e->isReadOnly());
        QCOMPARE(e->focusPolicy(), Qt::NoFocus);
    }
    QCOMPARE(m_w->memoInfo->focusPolicy(), Qt::NoFocus);

    // The fixed bands keep their heights; the information box takes what is left.
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    QCOMPARE(m_w->Splitter1->height(), 135);
    QCOMPARE(m_w->pan1->width(), 614);
    QCOMPARE(m_w->pan2->height(), 142);
    QCOMPARE(m_w->panButtons->height(), 87);
    // The information box's height with no warning line shown, used as the baseline for the next
    // check.
    const int free = m_w->panInfoMemo->height();
    m_w->results().ShowWarning1(true, QStringLiteral("x"));
    QTRY_COMPARE(m_w->panInfoMemo->height(), free - 30);
    QCOMPARE(m_w->Splitter1->height(), 135);
    // Hiding the line brings its panel back to height 0.
    m_w->results().ShowWarning1(false, QString());
    QCOMPARE(m_w->panInfoChk1->height(), 0);
    QCOMPARE(m_w->panInfoChk1->palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0x00));
    QCOMPARE(m_w->panInfoChk2->palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0x80));
}

void TestGui::validate_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<bool>("animalShown");
    QTest::addColumn<QString>("warning1");

    // Colour is base/text of the information box. Green and red answers use white text, the yellow
    // one black text; animalShown says whether sex and current herd get filled.
    QTest::newRow("green") << "12345" << "678" << "Dyret kan modtages" << "#008000/#ffffff" << true << "";
    QTest::newRow("blood sample and salmonella") << "23456" << "101" << "Dyret kan modtages" << "#008000/#ffffff"
                                                 << true << "";
    QTest::newRow("yellow with warning") << "12345" << "679" << "Advarsel skal bekræftes" << "#ffff00/#000000" << true
                                         << "Dyret er behandlet med medicin - bekræft at tilbageholdelsestiden er overholdt";
    // A red answer for an animal reported slaughtered leaves the animal fields empty even though
    // the register knows the animal.
    QTest::newRow("red, slaughtered") << "12345" << "681" << "Dyret er meldt slagtet den 10-01-2026 i besætning 90003"
                                      << "#ff0000/#ffffff" << false << "";
    QTest::newRow("red, unknown animal") << "12345" << "999" << "Dyret findes ikke i registret" << "#ff0000/#ffffff" << false
                                         << "";
}

void TestGui::validate()
{
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(QString, message);
    QFETCH(QString, colour);
    QFETCH(bool, animalShown);
    QFETCH(QString, warning1);
    makeWindow();
    // The left part is also used as the delivering herd, so every row delivers from its own herd
    // 12345 or 23456.
    enterAnimal(left, right, left);
    m_w->acValider->trigger();

    // The list must be empty, meaning not even a warning box. On failure the first box's text is
    // printed; QList::value(0) returns an empty entry when there is no box.
    QVERIFY2(m_sink->boxes.isEmpty(), qPrintable(m_sink->boxes.value(0).text));
    QCOMPARE(m_w->memoInfo->toPlainText(), message);
    QCOMPARE(memoColour(), colour);
    QCOMPARE(m_w->eKon->text().isEmpty(), !animalShown);
    QCOMPARE(m_w->eAktBes->text().isEmpty(), !animalShown);
    // The warning line is exactly 30 px high and visible only in the row that expects a warning
    // text.
    QCOMPARE(m_w->panInfoChk1->height() == 30, !warning1.isEmpty());
    QCOMPARE(m_w->panInfoChk1->isVisibleTo(m_w.get()), !warning1.isEmpty());
    QCOMPARE(m_w->CheckBox1->text(), warning1);
    QCOMPARE(m_w->CheckBox1->isEnabled(), !warning1.isEmpty());
    QVERIFY(!m_w->CheckBox1->isChecked());
    QCOMPARE(m_w->panInfoChk2->height(), 0);
    // LastAdvFlag1 is 1 after the yellow row and 0 after every other row.
    QCOMPARE(m_w->LastAdvFlag1, warning1.isEmpty() ? 0 : 1);

    // The V-record of exactly this answer is the day's one line.
    const QStringList lines = vLines();
    QCOMPARE(lines.size(), 1);
    // The V file's one line must equal the record rebuilt from lastValidation, so the log holds
    // exactly the answer on display.
    QCOMPARE(lines.first(), translog::BuildVRecord(m_w->lastValidation, translog::RecordMode::Values, false));
    QVERIFY(lines.first().contains(message));
    // A validation alone writes no VO (approval) line.
    QVERIFY(voLines().isEmpty());

    // The extra checks below run only for the row with this tag.
    if (QByteArray(QTest::currentDataTag()) == "green") {
        QCOMPARE(m_w->eKon->text(), QStringLiteral("Hun"));
        QCOMPARE(m_w->eRace->text(), QStringLiteral("SDM"));
        // The expected date goes through the default locale's short format, which main code sets
        // to Danish in the screenshot program; the test follows whatever QLocale() is.
        QCOMPARE(m_w->eFoeddato->text(), QLocale().toString(QDate(2024, 3, 15), QLocale::ShortFormat));
        QCOMPARE(m_w->eAktBes->text(), QStringLiteral("12345"));
        QCOMPARE(m_w->eBesNavn->text(), QStringLiteral("Jens Hansen"));
        QCOMPARE(m_w->nBesPostnr->text(), QStringLiteral("8920"));
        QCOMPARE(m_w->eBesBy->text(), QStringLiteral("Randers NV"));
        // "##" collapses to one break and the trailing '#' leaves no empty line.
        QCOMPARE(m_w->memoDyrlage->toPlainText(),
                 QStringLiteral("Praksis nr.= 4101\nDyrlægerne Bjerregrav\nHovedgaden 1\n8920 Randers NV"));
        QCOMPARE(m_w->labBlodProve->text(), QString());
        QCOMPARE(m_w->labSalmonellaTekst->text(), QString());
        // With no blood sample due, the panel keeps the application's tooltip base colour; the
        // next row expects red instead.
        QCOMPARE(m_w->panBlodProve->palette().color(QPalette::Window), QApplication::palette().color(QPalette::ToolTipBase));
    }
    if (QByteArray(QTest::currentDataTag()) == "blood sample and salmonella") {
        QCOMPARE(m_w->labBlodProve->text(), QStringLiteral("Blodprøves"));
        QCOMPARE(m_w->panBlodProve->palette().color(QPalette::Window), QColor(0xFF, 0, 0));
        QCOMPARE(m_w->labSalmonellaTekst->text(), QStringLiteral("Salmonella niveau 2"));
        QCOMPARE(m_w->memoDyrlage->toPlainText(),
                 QStringLiteral("Praksis nr.= 4102\nKvægpraksis Syd\nEngvej 4\nHjerting\n6710 Esbjerg V"));
    }
}

void TestGui::warningAnswers_data()
{
    QTest::addColumn<QString>("right");
    QTest::addColumn<bool>("advFlagUse");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<QString>("sent");          // the answers the second validation sends
    QTest::addColumn<QString>("secondColour");

    // The second validation sends the answer to the first one's warning. A ticked kind 1 is sent
    // as 2 and an unticked one as 0, kind 3 as Adv2 3, and with AdvFlagUse off 0 even when ticked.
    QTest::newRow("kind 1 ticked") << "679" << true << true << "| - Adv1 | 2 |" << "GREEN";
    QTest::newRow("kind 1 not ticked") << "679" << true << false << "| - Adv1 | 0 |" << "YELLOW";
    QTest::newRow("kind 3") << "680" << true << false << "| - Adv2 | 3 |" << "GREEN";
    QTest::newRow("AdvFlagUse off") << "679" << false << true << "| - Adv1 | 0 |" << "YELLOW";
}

void TestGui::warningAnswers()
{
    QFETCH(QString, right);
    QFETCH(bool, advFlagUse);
    QFETCH(bool, tick);
    QFETCH(QString, sent);
    QFETCH(QString, secondColour);
    makeWindow();
    // Station fields are changed after the window is open, and before the first validation reads
    // them.
    m_station->AdvFlagUse = advFlagUse;
    // Turned on so that the trace checked below carries what is sent to the register.
    m_station->LogFromToClient = true;
    enterAnimal(QStringLiteral("12345"), right, QStringLiteral("12345"));
    m_w->acValider->trigger();

    if (right == QLatin1String("680")) {
        // Kind 3 is text only: the last line of the information box, no tick box.
        QCOMPARE(m_w->memoInfo->toPlainText(),
                 QStringLiteral("Dyret kan modtages\nDyret er importeret fra Tyskland"));
        QCOMPARE(m_w->panInfoChk2->height(), 0);
        QCOMPARE(m_w->LastAdvFlag2, 3);
    } else {
        QCOMPARE(m_w->panInfoChk1->height(), advFlagUse ? 30 : 0);
        QCOMPARE(m_w->LastAdvFlag1, 1);     // remembered whether shown or not
    }
    // The tick box is clicked 8 px from its left edge at half its height, not at its centre.
    if (tick)
        QTest::mouseClick(m_w->CheckBox1, Qt::LeftButton, {}, QPoint(8, m_w->CheckBox1->height() / 2));
    // A click ticks only when AdvFlagUse is on. With it off the line stays at height 0, and the
    // "AdvFlagUse off" row expects no tick even though it clicks.
    QCOMPARE(m_w->CheckBox1->isChecked(), tick && advFlagUse);

    // The trace is cleared so that only the second validation's lines are searched.
    xlib::TraceLog::instance()->clear();
    m_w->acValider->trigger();
    const QString trace = xlib::TraceLog::instance()->text();
    QVERIFY2(trace.contains(QStringLiteral("Sendt til Oracle (Valider):")), qPrintable(trace));
    QVERIFY2(trace.contains(sent), qPrintable(trace));
    // The animal number is the left part followed by the serial padded to five digits: "679" gives
    // 1234500679.
    QVERIFY(trace.contains(QStringLiteral("| - Mvo | 1234500") + right));
    QCOMPARE(m_w->lastValidation.FarveKode, secondColour);
    // Each of the two validations writes its own V line.
    QCOMPARE(vLines().size(), 2);
}

void TestGui::showVet_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shown");

    // Number 0 leaves out the "Praksis nr.=" line. The name is trimmed, "##" gives one line break
    // and a trailing '#' adds no empty line.
    QTest::newRow("number 0, doubled and final #") << 0 << " Dyrlæge A " << "Vej 1##8000 Aarhus#"
                                                  << "Dyrlæge A\nVej 1\n8000 Aarhus";
    // Three '#' still give one break, an empty name adds no line, and a number other than 0 starts
    // the text with "Praksis nr.= 7".
    QTest::newRow("tripled #") << 7 << "" << "A###B" << "Praksis nr.= 7\nA\nB";
    // A name and an address of blanks only give an empty box.
    QTest::newRow("blanks only") << 0 << "  " << " # " << "";
}

void TestGui::showVet()
{
    QFETCH(int, number);
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QString, shown);
    makeWindow();
    // "old" is put in first, so the comparison also shows that ShowVet replaces the earlier text,
    // including with an empty result.
    m_w->memoDyrlage->setPlainText(QStringLiteral("old"));
    m_w->results().ShowVet(number, name, address);
    QCOMPARE(m_w->memoDyrlage->toPlainText(), shown);
}

void TestGui::typingClearsTheResult()
{
    makeWindow();
    enterAnimal(QStringLiteral("12345"), QStringLiteral("679"), QStringLiteral("12345"));
    m_w->acValider->trigger();
    QCOMPARE(m_w->LastAdvFlag1, 1);
    m_w->CheckBox1->setChecked(true);

    // The window is shown so that the key click reaches the field as a real key event.
    m_w->show();
    m_w->neLoebeNr->setFocus();
    // setText left the cursor at the end, so the '1' is appended: "679" becomes "6791".
    QTest::keyClick(m_w->neLoebeNr, Qt::Key_1);

    QCOMPARE(m_w->neLoebeNr->text(), QStringLiteral("6791"));
    QCOMPARE(m_w->memoInfo->toPlainText(), QString());
    // The cleared information box takes the panel's own background colour instead of an answer
    // colour.
    QCOMPARE(m_w->memoInfo->palette().color(QPalette::Base), m_w->panInfoMemo->palette().color(QPalette::Window));
    QCOMPARE(m_w->eKon->text(), QString());
    QCOMPARE(m_w->memoDyrlage->toPlainText(), QString());
    QCOMPARE(m_w->panInfoChk1->height(), 0);
    QVERIFY(!m_w->CheckBox1->isChecked());
    // The remembered flag is reset together with the display, and the undo item is still disabled.
    QCOMPARE(m_w->LastAdvFlag1, 0);
    QVERIFY(!m_w->mnFortrydOms->isEnabled());
    // Free text changes clear nothing.
    m_w->acValider->trigger();
    m_w->eFriTekst->setText(QStringLiteral("note"));
    QVERIFY(!m_w->memoInfo->toPlainText().isEmpty());
}

void TestGui::exitCheck_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("next");

    // Each row gives the field, its text, the keys pressed, the expected error box (empty means
    // none) and the field expected to have focus afterwards.
    const QList<int> tab{Qt::Key_Tab};
    QTest::newRow("letter in left part") << "neBesnr" << "12a45" << tab << "Dyr-nr. (venstre del af dyrnummeret) ikke numerisk" << "neBesnr";
    QTest::newRow("empty left part") << "neBesnr" << "" << tab << "" << "neLoebeNr";
    QTest::newRow("digits in right part") << "neLoebeNr" << "678" << tab << "" << "neAflBesnr";
    // A minus sign is not a digit, so "-6" is refused and focus stays in the serial field.
    QTest::newRow("sign in right part") << "neLoebeNr" << "-6" << tab << "Dyr-nr. (højre del af dyrnummeret) ikke numerisk" << "neLoebeNr";
    QTest::newRow("letter in herd") << "neAflBesnr" << "x1" << tab << "Besætning/ejendom ikke numerisk" << "neAflBesnr";
    // Alt into the menu bar and back is not leaving the field; the Tab after it is.
    QTest::newRow("menu bar by keyboard") << "neBesnr" << "12a45" << QList<int>{Qt::Key_Alt, Qt::Key_Alt, Qt::Key_Tab}
                                          << "Dyr-nr. (venstre del af dyrnummeret) ikke numerisk" << "neBesnr";
}

void TestGui::exitCheck()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QList<int>, keys);
    QFETCH(QString, error);
    QFETCH(QString, next);
    makeWindow();
    m_w->show();
    // The window has to be active for setFocus and the key clicks to reach the field.
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    auto *edit = m_w->findChild<QLineEdit *>(field);
    QVERIFY(edit);
    edit->setText(text);
    edit->setFocus(Qt::OtherFocusReason);
    // Confirms that focus really landed before any key is sent.
    QCOMPARE(QApplication::focusWidget(), edit);

    // Each key goes to whatever holds focus at that moment, since Alt moves focus into the menu
    // bar and back between keys.
    for (int key : keys)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    // boxes('e') lists the texts of the boxes of kind 'e'; a row with an empty error expects none.
    QCOMPARE(boxes(QLatin1Char('e')), error.isEmpty() ? QStringList() : QStringList{error});
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), next);
}

void TestGui::inputRefused_data()
{
    QTest::addColumn<bool>("approve");
    QTest::addColumn<QString>("slagteri");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<QString>("herd");
    QTest::addColumn<QString>("warning");

    // Each row gives the action (approve or validate), the slaughterhouse, left, serial and herd
    // texts, and the one warning box expected.
    QTest::newRow("validate, empty herd") << false << "" << "12345" << "678" << "" << "'Besætning/ejendom' skal udfyldes";
    QTest::newRow("validate, letter in slaughterhouse") << false << "9a" << "12345" << "678" << "12345"
                                                        << "'Slagteri nummer' er ikke numerisk";
    QTest::newRow("validate, empty left part") << false << "" << "" << "678" << "12345"
                                               << "'Dyrnummer (venstre del af nummeret)' skal udfyldes";
    QTest::newRow("approve, empty slaughterhouse") << true << "" << "12345" << "678" << "12345"
                                                   << "'Slagteri nummer' skal udfyldes";
    // Numbers that would name another animal, or none.
    QTest::newRow("approve, six-digit serial") << true << "90001" << "12345" << "100678" << "12345"
                                               << "'Dyrnummer (højre del af nummeret)' må højst være 99999";
    // Eleven digits on the left give a number above 9999999999.
    QTest::newRow("approve, eleven-digit left part") << true << "90001" << "12345678901" << "00678" << "12345"
                                                  << "Dyrnummeret skal være et tal fra 1 til 9999999999";
    // Left 0 and serial 0 make animal number 0, below the lower limit of 1.
    QTest::newRow("validate, animal 0") << false << "" << "0" << "0" << "12345"
                                        << "Dyrnummeret skal være et tal fra 1 til 9999999999";
}

void TestGui::inputRefused()
{
    QFETCH(bool, approve);
    QFETCH(QString, slagteri);
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(QString, herd);
    QFETCH(QString, warning);
    makeWindow();
    enterAnimal(QStringLiteral("12345"), QStringLiteral("678"), QStringLiteral("12345"));
    // A green validation first, so that there is a display whose survival can be checked.
    m_w->acValider->trigger();
    const QString shown = m_w->memoInfo->toPlainText();
    QVERIFY(!shown.isEmpty());

    // Changing the slaughterhouse field clears nothing; the refused action changes nothing.
    m_w->neSlagteri->setText(slagteri);
    QCOMPARE(m_w->memoInfo->toPlainText(), shown);
    // Signals are blocked while the animal fields are set, so the clearing that changes to these
    // fields bring does not run and the refused action alone is tested.
    for (QLineEdit *e : {m_w->neBesnr, m_w->neLoebeNr, m_w->neAflBesnr})
        e->blockSignals(true);
    m_w->neBesnr->setText(left);
    m_w->neLoebeNr->setText(right);
    m_w->neAflBesnr->setText(herd);
    for (QLineEdit *e : {m_w->neBesnr, m_w->neLoebeNr, m_w->neAflBesnr})
        e->blockSignals(false);
    (approve ? m_w->acGodkend : m_w->acValider)->trigger();

    // Exactly one warning box, with the row's text.
    QCOMPARE(boxes(QLatin1Char('w')), QStringList{warning});
    QCOMPARE(m_w->memoInfo->toPlainText(), shown);
    // The single V line comes from the first validation; the refused action added neither a V nor
    // a VO line.
    QCOMPARE(vLines().size(), 1);
    QVERIFY(voLines().isEmpty());
}

void TestGui::approve_data()
{
    QTest::addColumn<qint64>("animal");
    QTest::addColumn<QString>("market");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<int>("voRecords");
    QTest::addColumn<bool>("undoEnabled");
    QTest::addColumn<bool>("bothWarnings");

    // Green: one VO record and undo enabled. A red answer writes no VO record but still leaves
    // undo enabled.
    QTest::newRow("green") << qint64(1234500678) << "" << "GREEN" << 1 << true << false;
    // Both herds given: the register refuses the movement, and the answer is no green light.
    QTest::newRow("refused: slaughterhouse and market") << qint64(1234500678) << "90002" << "YELLOW" << 1 << true << false;
    QTest::newRow("red") << qint64(1234500681) << "" << "RED" << 0 << true << false;
    // The animal with two kind-1 warnings comes back yellow with both lines shown and undo
    // disabled.
    QTest::newRow("both warnings of kind 1") << TwoWarnings << "" << "YELLOW" << 1 << false << true;
}

void TestGui::approve()
{
    QFETCH(qint64, animal);
    QFETCH(QString, market);
    QFETCH(QString, colour);
    QFETCH(int, voRecords);
    QFETCH(bool, undoEnabled);
    QFETCH(bool, bothWarnings);
    // The slaughterhouse herd comes from the settings, and the next line checks that it is shown
    // in its field.
    makeWindow({{station::setting::Slagtebesnr, 90001}});
    QCOMPARE(m_w->neSlagteri->text(), QStringLiteral("90001"));
    m_w->neMarked->setText(market);
    m_station->LogFromToClient = true;
    // 1234500678 splits into 12345 and 678, which are typed into the left and serial fields.
    enterAnimal(QString::number(animal / 100000), QString::number(animal % 100000), QStringLiteral("12345"));
    m_w->acGodkend->trigger();

    QCOMPARE(boxes(QLatin1Char('e')), QStringList());
    QCOMPARE(m_w->lastValOms.FarveKode, colour);
    // A refusal shows its code, in the alarm colour.
    const int code = m_w->lastValOms.Fejlkode;
    // A nonzero code is shown in front of the text: code 5 with text "x" gives "(5) x". Code 0
    // shows the text alone.
    QCOMPARE(m_w->editGodkendTekst->text(),
             code ? QStringLiteral("(%1) %2").arg(code).arg(m_w->lastValOms.FejlTekst) : m_w->lastValOms.FejlTekst);
    // The field's base turns red exactly when the register returned a nonzero code.
    QCOMPARE(m_w->editGodkendTekst->palette().color(QPalette::Base) == QColor(0xFF, 0, 0), code != 0);
    QCOMPARE(m_w->mnFortrydOms->isEnabled(), undoEnabled);
    QCOMPARE(m_w->panInfoChk1->height(), bothWarnings ? 30 : 0);
    QCOMPARE(m_w->panInfoChk2->height(), bothWarnings ? 30 : 0);
    if (bothWarnings)
        QCOMPARE(m_w->CheckBox2->text(), QStringLiteral("Anden advarsel"));

    const QStringList vo = voLines();
    QCOMPARE(vo.size(), voRecords);
    if (voRecords)
        QCOMPARE(vo.first(), translog::BuildVORecord(m_w->lastValOms, false));
    const QStringList v = vLines();
    // An approval also writes one V record of the validation answer.
    QCOMPARE(v.size(), 1);
    QCOMPARE(v.first(), translog::BuildVRecord(m_w->lastValidation, translog::RecordMode::Values, false));
    // The market number is carried the same in both the validation and the approval answers.
    QCOMPARE(m_w->lastValidation.Markedsnummer, m_w->lastValOms.Markedsnummer);

    const QString trace = xlib::TraceLog::instance()->text();
    QVERIFY(trace.contains(QStringLiteral("Sendt til Oracle (ValOms):")));
    QVERIFY(trace.contains(QStringLiteral("| - SlagNr | 90001 |")));
    // An empty market field is sent as 0.
    QVERIFY2(trace.contains(QStringLiteral("| - Marked | %1 |").arg(market.isEmpty() ? QStringLiteral("0") : market)),
             qPrintable(trace));
}

void TestGui::undo_data()
{
    QTest::addColumn<bool>("clientLibrary");
    QTest::newRow("embedded") << false;
    // The same desk through the client library: its stand-in carries the demo register.
    QTest::newRow("client library") << true;
}

void TestGui::undo()
{
    QFETCH(bool, clientLibrary);
    // A second sandbox, created only for the client-library row and held until the function
    // returns.
    std::unique_ptr<StationSandbox> client;
    if (clientLibrary) {
        client = std::make_unique<StationSandbox>();
        // The library path comes from the FAKE_OCI_LIB build definition; the sandbox is entered
        // and given a register before the backend is installed.
        client->useClientLibrary(QStringLiteral(FAKE_OCI_LIB));
        client->enter();
        client->makeRegister();
        // The backend is installed before makeWindow, so the station's session is created on it,
        // as the kind check below confirms.
        oracle::oci::installOciBackend();
    }
    // The other tests know the embedded register only.
    const auto uninstall = qScopeGuard([] { oracle::registerBackend({oracle::BackendKind::Client, {}, {}}); });
    // The window goes before the stand-in's world does.
    const auto close = qScopeGuard([this] { closeWindow(); });
    // One moment for both rows, so their day files can be compared.
    xlib::Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(10, 15, 0)));
    // Scope guards run in reverse order of declaration: this one first, then close, then
    // uninstall, and the client sandbox declared before them all is destroyed after them.
    const auto restore = qScopeGuard([] { xlib::Clock::clearFixed(); });
    makeWindow({{station::setting::Slagtebesnr, 90001}});
    QCOMPARE(m_station->osOVO().backend().kind(),
             clientLibrary ? oracle::BackendKind::Client : oracle::BackendKind::Embedded);
    enterAnimal(QStringLiteral("12345"), QStringLiteral("678"), QStringLiteral("12345"));
    m_w->acValider->trigger();
    // The validation must answer "G" before the approval, so that the approval moves the animal.
    QCOMPARE(m_w->lastValidation.SvarStatus, QStringLiteral("G"));
    m_w->acGodkend->trigger();
    QCOMPARE(m_w->lastValOms.Fejlkode, 0);
    QVERIFY(m_w->mnFortrydOms->isEnabled());
    // The display and the V count are noted now, to show afterwards that the undo leaves them
    // alone.
    const QString shown = m_w->memoInfo->toPlainText();
    const int vBefore = vLines().size();

    m_w->mnFortrydOms->trigger();
    QCOMPARE(boxes(QLatin1Char('e')), QStringList());
    QCOMPARE(m_w->editGodkendTekst->text(), QStringLiteral("Fortryd gik godt"));
    // The rest of the display, the undo item and the logs stay as they were.
    QCOMPARE(m_w->memoInfo->toPlainText(), shown);
    // A successful undo leaves the undo item enabled; the second undo below tests what happens
    // when nothing is left to undo.
    QVERIFY(m_w->mnFortrydOms->isEnabled());
    QCOMPARE(vLines().size(), vBefore);

    // Nothing left to undo: the register's code in parentheses, a blank and its text.
    // The slaughterhouse field may be empty for an undo.
    m_w->neSlagteri->clear();
    // A second undo of the same movement is refused. The text must start with "(" and a nonzero
    // code, followed by ") " and the register's text.
    m_w->mnFortrydOms->trigger();
    // No warning box even though the slaughterhouse field is now empty.
    QCOMPARE(boxes(QLatin1Char('w')), QStringList());
    const QString refused = m_w->editGodkendTekst->text();
    QVERIFY2(refused.startsWith(QLatin1Char('(')) && !refused.startsWith(QStringLiteral("(0)")), qPrintable(refused));
    QVERIFY(refused.contains(QStringLiteral(") ")));

    // Both backends wrote the same day files.
    static QStringList first;
    // The "--" line marks where the V lines end and the VO lines begin, so a line that moves
    // between the two files changes the comparison.
    const QStringList lines = vLines() + QStringList{QStringLiteral("--")} + voLines();
    QCOMPARE(lines.size(), 4);
    // The static list keeps the embedded row's lines for the client row. With the clock fixed,
    // both rows write equal times; if only the client row runs, nothing is compared.
    if (!clientLibrary)
        first = lines;
    else if (!first.isEmpty())
        QCOMPARE(lines, first);
}

void TestGui::approveNeedsWritableLog_data()
{
    QTest::addColumn<QString>("fault");
    // Today's VO file cannot be appended: the animal is not sent to the register.
    QTest::newRow("day file cannot be opened") << "folder";
    // The file opens but refuses the write (a device that takes no byte stands for a disk that
    // fails every write): the register has moved the animal, so the movement is taken back.
    QTest::newRow("day file refuses the write") << "write";
}

void TestGui::approveNeedsWritableLog()
{
    // Either way no movement exists that the day's log would miss.
    QFETCH(QString, fault);
    makeWindow({{station::setting::Slagtebesnr, 90001}});
    // The VO file's name for today, taken from the clock, so the fault is put exactly where the
    // approval will write.
    const QString vo = m_station->dayLogs().vo().fileName(xlib::Clock::nowValue());
    // A directory at the file's path makes the open fail.
    if (fault == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(vo));
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), vo));
    const oracle::embedded::Register reg(QStringLiteral("DEMO"), m_regDir);
    // The animal's movements are counted before the approval, to show afterwards that none was
    // added or none was left behind.
    const qsizetype movements = reg.movements(1234500678).size();
    enterAnimal(QStringLiteral("12345"), QStringLiteral("678"), QStringLiteral("12345"));
    m_w->acGodkend->trigger();
    const QStringList errors = boxes(QLatin1Char('e'));
    QCOMPARE(errors.size(), 1);
    // The single error box names the file in the platform's native separators.
    QVERIFY2(errors.first().contains(QDir::toNativeSeparators(vo)), qPrintable(errors.first()));
    QCOMPARE(reg.movements(1234500678).size(), movements);
    // Neither fault leaves a V line, so the V record goes only with a movement that was logged.
    QVERIFY(vLines().isEmpty());
    const QString trace = xlib::TraceLog::instance()->text();
    // The approval and taking-back lines appear in the trace only when the register had moved the
    // animal, which is the write case.
    QCOMPARE(trace.contains(QStringLiteral("Approval of animal 1234500678, herd 12345, receipt ")), fault == QLatin1String("write"));
    QCOMPARE(trace.contains(QStringLiteral("the movement was taken back in the register (DEL)")), fault == QLatin1String("write"));
    if (fault == QLatin1String("write")) {
        // Taken back: told as NOT moved, in the alarm colour, and nothing left to undo.
        QVERIFY2(errors.first().startsWith(QStringLiteral("Dyret er IKKE flyttet.")), qPrintable(errors.first()));
        QCOMPARE(m_w->StatusPanel[station::PanelEmpty]->text(),
                 QStringLiteral("Dyret er IKKE flyttet: registreringen kunne ikke skrives"));
        QCOMPARE(m_w->StatusPanel[station::PanelEmpty]->palette().color(QPalette::WindowText), QColor(0xFF, 0, 0));
        QVERIFY(!m_w->mnFortrydOms->isEnabled());
        QCOMPARE(m_w->editGodkendTekst->text(), QStringLiteral("Dyret er IKKE flyttet: flytningen er taget tilbage"));
        QCOMPARE(m_w->editGodkendTekst->palette().color(QPalette::Base), QColor(0xFF, 0, 0));
    }

    // The fault is removed, and the same approval is tried again on the same animal.
    if (fault == QLatin1String("folder"))
        QVERIFY(QDir().rmdir(vo));
    else
        QVERIFY(QFile::remove(vo));
    m_w->acGodkend->trigger();
    // Boxes accumulate over the row (changeMarketHerd clears m_sink->boxes by hand), so a count of
    // 1 here means the retry added none.
    QCOMPARE(boxes(QLatin1Char('e')).size(), 1);
    QCOMPARE(m_w->lastValOms.FarveKode, QStringLiteral("GREEN"));
    // The retry adds exactly one movement and one VO line.
    QCOMPARE(reg.movements(1234500678).size(), movements + 1);
    QCOMPARE(voLines().size(), 1);
    // A movement made is said in the status line with its receipt, until the next check.
    QCOMPARE(m_w->StatusPanel[station::PanelEmpty]->text(),
             QStringLiteral("Flyttet til 90001, kvittering %1").arg(m_w->lastValOms.OmsKvit));
    QVERIFY(m_w->mnFortrydOms->isEnabled());
    m_w->acValider->trigger();
    // The next validation clears the receipt from the status panel.
    QCOMPARE(m_w->StatusPanel[station::PanelEmpty]->text(), QString());
}

void TestGui::approveRefused_data()
{
    QTest::addColumn<bool>("medio");
    QTest::addColumn<QString>("warning");

    // With DanOmsaetning off, approving is refused with a hint to the setting.
    QTest::newRow("DanOmsaetning off") << false << "Der mangler et 'fluebene' på 'Godkend-knap aktiv' under opsætning";
    // With DanOmsaetning on but a medio database, approving is refused for that database.
    QTest::newRow("medio database") << true << "Du kan ikke godkende, når du er logget ind på medio-databasen";
}

void TestGui::approveRefused()
{
    QFETCH(bool, medio);
    QFETCH(QString, warning);
    makeWindow({{station::setting::Slagtebesnr, 90001}, {station::setting::DanOmsaetning, medio ? 1 : 0}});
    // The approve action is enabled exactly when DanOmsaetning is on.
    QCOMPARE(m_w->acGodkend->isEnabled(), medio);
    if (medio)
        m_station->databaseKind = station::DatabaseKind::Medio;
    enterAnimal(QStringLiteral("12345"), QStringLiteral("678"), QStringLiteral("12345"));
    // The handler is called directly, so the refusal in both rows comes from its own checks and
    // not from the action's enabled state.
    m_w->acGodkendExecute();
    QCOMPARE(boxes(QLatin1Char('w')), QStringList{warning});
    QVERIFY(vLines().isEmpty());
    QVERIFY(voLines().isEmpty());
}

// The register lost under an approval: RED without a box, the logon panel counting down;
// once back, the panel as before and the movement of unknown outcome in one box.
void TestGui::approveDuringOutage()
{
    makeWindow({{station::setting::Slagtebesnr, 90001}});
    // A retry schedule with a single entry.
    m_station->osOVO().setRetrySchedule({20});
    // The shared list of movements with unknown outcome is emptied, so earlier rows add nothing to
    // the box counted below.
    check::UnknownMovements::instance().clear();
    oracle::embedded::Register reg(Demo, m_regDir);
    // The register stays unreachable until setOutage(0) further down.
    reg.setOutage(3600);
    enterAnimal(QStringLiteral("12345"), QStringLiteral("678"), QStringLiteral("12345"));
    m_w->acGodkendExecute();
    // The outage produces no box of any kind; the red display and the counting-down panel say it
    // instead.
    QVERIFY2(m_sink->boxes.isEmpty(), qPrintable(m_sink->boxes.value(0).text));
    QCOMPARE(memoColour(), QStringLiteral("#ff0000/#ffffff"));
    QVERIFY(voLines().isEmpty());
    QVERIFY(m_w->StatusPanel[station::PanelLogon]->text().startsWith(
        QStringLiteral(" Forbindelsen til registret er afbrudt – prøver igen om ")));

    reg.setOutage(0);
    // QTRY_VERIFY waits while the retry reconnects and reports the movement whose outcome was
    // unknown.
    QTRY_VERIFY(!boxes(QLatin1Char('w')).isEmpty());
    const QStringList shown = boxes(QLatin1Char('w'));
    QCOMPARE(shown.size(), 1);
    // The report names the desk, the action, the animal, both herds and the finding that the
    // animal does not stand in the target herd.
    QVERIFY2(shown[0].contains(QStringLiteral("desk (Godkend), animal 1234500678, herd 12345, target herd 90001: it "
                                              "does not stand in the target herd 90001")),
             qPrintable(shown[0]));
    QCOMPARE(m_w->StatusPanel[station::PanelLogon]->text(), QStringLiteral(" Logon: demo / DEMO (Test)"));
    // After a short wait there is still one box: the same movement is not reported twice.
    QTest::qWait(50);
    QCOMPARE(boxes(QLatin1Char('w')).size(), 1);
}

void TestGui::serverModeDisablesOperatorControls()
{
    // The mode panel checked next shows that this setting value runs the station as server only.
    makeWindow({{station::setting::ProgramRunAs, 3}});
    m_w->show();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    QCOMPARE(m_w->StatusPanel[station::PanelMode]->text(), QStringLiteral(" Kører som: Server"));
    QVERIFY(!m_w->acValider->isEnabled());
    // Only validating is switched off; the approve action stays enabled in server mode.
    QVERIFY(m_w->acGodkend->isEnabled());
    QVERIFY(!m_w->pan1->isEnabled());
    QVERIFY(!m_w->pan2->isEnabled());
    QVERIFY(!m_w->panButtons->isEnabled());
    QVERIFY(!m_w->btnValider->isVisibleTo(m_w.get()));
    QVERIFY(!m_w->btnGodkend->isVisibleTo(m_w.get()));
    QVERIFY(!m_w->mnRetSlagteri->isEnabled());
    QVERIFY(!m_w->mnRetMarked->isEnabled());

    // Back to the client mode: everything usable again.
    m_station->runAsMode = station::RunAsMode::Klient;
    m_station->ApplySettings();
    QVERIFY(m_w->acValider->isEnabled());
    QVERIFY(m_w->pan1->isEnabled());
    QVERIFY(m_w->btnValider->isVisibleTo(m_w.get()));
    QVERIFY(m_w->btnValider->isEnabled());
    QVERIFY(m_w->mnRetSlagteri->isEnabled());
    // The keyboard comes back with the fields.
    QCOMPARE(QApplication::focusWidget(), m_w->neBesnr);
}

void TestGui::focusAfterCheck()
{
    makeWindow({{station::setting::Slagtebesnr, 90001}});
    m_w->show();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    QCOMPARE(xlib::programHeading(), QStringLiteral("Tyrmo-kontrol"));   // for the about box
    enterAnimal(QStringLiteral("12345"), QStringLiteral("679"), QStringLiteral("12345"));
    // Return in the herd field validates, as the keyboard test also shows.
    m_w->neAflBesnr->setFocus(Qt::TabFocusReason);
    QTest::keyClick(m_w->neAflBesnr, Qt::Key_Return);
    // A warning to confirm has the keyboard: Space ticks it, Enter answers with the tick.
    QCOMPARE(QApplication::focusWidget(), m_w->CheckBox1);
    QTest::keyClick(m_w->CheckBox1, Qt::Key_Space);
    QVERIFY(m_w->CheckBox1->isChecked());
    QTest::keyClick(m_w->CheckBox1, Qt::Key_Return);
    // Enter on the ticked box revalidates with the answer, and the answer comes back green.
    QCOMPARE(m_w->lastValidation.FarveKode, QStringLiteral("GREEN"));
    // The line is gone; the next number is typed over the last one.
    QCOMPARE(QApplication::focusWidget(), m_w->neBesnr);
    // The whole left part is selected, so the next digits replace it.
    QCOMPARE(m_w->neBesnr->selectedText(), QStringLiteral("12345"));
    // The window is marked as having had a keyboard focus change, which Qt uses to decide whether
    // to draw focus indicators.
    QVERIFY(m_w->testAttribute(Qt::WA_KeyboardFocusChange));

    // A digit typed on a warning's tick box starts the next animal number. (The warning is
    // asked again once another animal has been checked: a confirmation stays with its
    // animal until then.)
    m_w->neLoebeNr->setText(QStringLiteral("679"));
    // The same animal validated again right after its confirmation stays green; only after 678 has
    // been checked is 679's warning asked again.
    m_w->acValider->trigger();
    QCOMPARE(m_w->lastValidation.FarveKode, QStringLiteral("GREEN"));
    m_w->neLoebeNr->setText(QStringLiteral("678"));
    m_w->acValider->trigger();
    m_w->neLoebeNr->setText(QStringLiteral("679"));
    m_w->acValider->trigger();
    QCOMPARE(QApplication::focusWidget(), m_w->CheckBox1);
    // The '2' typed on the tick box moves focus to the left part and is typed there over the
    // selection; the '3' after it gives "23".
    QTest::keyClick(m_w->CheckBox1, Qt::Key_2);
    QCOMPARE(QApplication::focusWidget(), m_w->neBesnr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_3);
    QCOMPARE(m_w->neBesnr->text(), QStringLiteral("23"));
    // Leaving the warning by typing disables its tick box.
    QVERIFY(!m_w->CheckBox1->isEnabled());
}

void TestGui::busyDuringRegisterCall()
{
    // While the register answers, the window says so and shows the busy cursor; both go
    // once it has answered.
    makeWindow();
    enterAnimal(QStringLiteral("12345"), QStringLiteral("678"), QStringLiteral("12345"));
    QString shown;
    int cursor = -1;
    // A zero-time timer fires only when events are processed. It therefore runs while acValider's
    // handler is still waiting on the register and records what the window shows at that moment.
    QTimer::singleShot(0, m_w.get(), [&] {
        shown = m_w->memoInfo->toPlainText();
        // The cursor shape is stored as an int, with -1 when there is no override cursor.
        cursor = QApplication::overrideCursor() ? int(QApplication::overrideCursor()->shape()) : -1;
    });
    m_w->acValider->trigger();
    QCOMPARE(shown, QStringLiteral("Venter på svar fra registret …"));
    QCOMPARE(cursor, int(Qt::WaitCursor));
    // The override cursor is gone once the handler returns, and the answer has replaced the
    // waiting text.
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(m_w->memoInfo->toPlainText(), QStringLiteral("Dyret kan modtages"));
}

void TestGui::warningShownWhenLogFails()
{
    // The day's V file cannot be written: the error is shown, and so is the whole answer,
    // its warning to confirm included.
    makeWindow();
    const QString v = m_station->dayLogs().v().fileName(xlib::Clock::nowValue());
    // A directory at the V file's path makes the file impossible to open.
    QVERIFY(QDir().mkpath(v));
    enterAnimal(QStringLiteral("12345"), QStringLiteral("679"), QStringLiteral("12345"));
    m_w->acValider->trigger();
    const QStringList errors = boxes(QLatin1Char('e'));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("Kan ikke ")), qPrintable(errors.first()));
    // The yellow answer is still shown, with its tick box enabled and captioned and its flag
    // remembered, despite the error box.
    QCOMPARE(m_w->lastValidation.FarveKode, QStringLiteral("YELLOW"));
    QVERIFY(m_w->CheckBox1->isEnabled());
    QVERIFY(!m_w->CheckBox1->text().isEmpty());
    QCOMPARE(m_w->LastAdvFlag1, 1);
}

void TestGui::keyboard_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("vRecords");
    QTest::addColumn<int>("voRecords");

    // Each row names the widget given focus, the key and modifiers, and the V and VO line counts
    // expected.
    QTest::newRow("Enter in the herd field validates") << "neAflBesnr" << int(Qt::Key_Return) << 0 << 1 << 0;
    QTest::newRow("keypad Enter in the free text validates") << "eFriTekst" << int(Qt::Key_Enter) << 0 << 1 << 0;
    QTest::newRow("Alt+V validates") << "neBesnr" << int(Qt::Key_V) << int(Qt::AltModifier) << 1 << 0;
    // Alt+D approves, so the row expects a VO line as well as the V line.
    QTest::newRow("Alt+D approves") << "neBesnr" << int(Qt::Key_D) << int(Qt::AltModifier) << 1 << 1;
    QTest::newRow("Enter on the approve button approves") << "btnGodkend" << int(Qt::Key_Return) << 0 << 1 << 1;
}

void TestGui::keyboard()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, vRecords);
    QFETCH(int, voRecords);
    makeWindow({{station::setting::Slagtebesnr, 90001}});
    m_w->show();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    enterAnimal(QStringLiteral("12345"), QStringLiteral("678"), QStringLiteral("12345"));
    auto *target = m_w->findChild<QWidget *>(focus);
    QVERIFY(target);
    target->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // A mnemonic animates the button's click first.
    QTRY_COMPARE(vLines().size(), vRecords);
    QCOMPARE(boxes(QLatin1Char('e')), QStringList());
    QCOMPARE(voLines().size(), voRecords);
    QCOMPARE(m_w->memoInfo->toPlainText(), QStringLiteral("Dyret kan modtages"));
}

void TestGui::reestablishCancelled()
{
    makeWindow();
    // A prompt that shows the real logon dialog, parented to the window.
    m_station->setLogonPrompt(std::make_unique<dialogs::GuiLogonPrompt>(m_w.get()));
    QString shownUser;
    // The timer runs once the modal dialog's event loop is spinning. A failed check inside the
    // lambda returns only from the lambda.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<dialogs::TfrmLogon *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        shownUser = dialog->GetUserName();
        QTest::mouseClick(dialog->btnAnnuller, Qt::LeftButton);
    });
    // Reestablishing the connection opens the dialog, which the timer then cancels.
    m_w->mnReetablerForb->trigger();
    QCOMPARE(shownUser, QStringLiteral("demo"));
    QCOMPARE(boxes(QLatin1Char('e')), QStringList{QStringLiteral("Kunne ikke genetablere adgang til database")});
    // After the cancel, the session is not connected and the logon panel says so.
    QVERIFY(!m_station->osOVO().connected());
    QCOMPARE(m_w->StatusPanel[station::PanelLogon]->text(), QStringLiteral(" Er ikke logget på."));
}

void TestGui::serverPortSetup()
{
    makeWindow();
    QString seen;
    // Runs inside the port dialog's modal loop: reads the shown port, types 2100 and presses OK.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<netservice::TfrmServerport *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        seen = dialog->neServerVport->text();
        dialog->neServerVport->setText(QStringLiteral("2100"));
        QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    m_w->acServerPortSetup->trigger();
    QCOMPARE(seen, QStringLiteral("2000"));
    int port = 0;
    // OK writes the new port to the settings store.
    QVERIFY(m_station->store().readInteger(station::setting::ServerVport, port));
    QCOMPARE(port, 2100);
    // No modal dialog is left open after OK.
    QVERIFY(!QApplication::activeModalWidget());

    // In client-only mode the server and client port item is disabled.
    m_station->runAsMode = station::RunAsMode::Klient;
    m_station->ApplySettings();
    QVERIFY(!m_w->acServerPortSetup->isEnabled());
}

void TestGui::validateFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    // Both procedures fail; the box shows the second one's error, with its code padded to five
    // digits: 4068 becomes "ORA-04068".
    QTest::newRow("register fails in both procedures") << "register" << "ORA-04068: existing state of packages has been discarded";
    // The operator reads Danish, also where the text comes from below the window.
    QTest::newRow("not logged on") << "logged off" << "Ikke logget på databasen";
    // Eleven digits in the serial field cannot be read as an integer, and the box quotes the text.
    QTest::newRow("serial part too large") << "too large" << "'99999999999' er ikke et gyldigt heltal";
}

void TestGui::validateFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    makeWindow();
    enterAnimal(QStringLiteral("12345"), QStringLiteral("679"), QStringLiteral("12345"));
    // A yellow first answer sets flag 1 and writes one V line, so the failures below can be told
    // apart from it.
    m_w->acValider->trigger();
    QCOMPARE(m_w->LastAdvFlag1, 1);
    QCOMPARE(vLines().size(), 1);

    if (kind == QLatin1String("register")) {
        oracle::embedded::Register reg(Demo, m_regDir);
        // Register errors: a lost connection would take the session down instead (no box).
        reg.setFault(QStringLiteral("S4720.K_OVOSLAGTNING_2.TEST"), 1, 6550, QStringLiteral("PLS-00201: identifier must be declared"));
        reg.setFault(QStringLiteral("S4720.K_OVOSLAGTNING_BU_2.TEST"), 1, 4068, QStringLiteral("existing state of packages has been discarded"));
        m_w->acValider->trigger();
        QCOMPARE(boxes(QLatin1Char('e')), QStringList{error});
        QCOMPARE(memoColour(), QStringLiteral("#ff0000/#ffffff"));
        QCOMPARE(m_w->eKon->text(), QString());
        const QStringList lines = vLines();
        // A failing register answer is still logged, as a second V line matching the red answer
        // shown.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.last(), translog::BuildVRecord(m_w->lastValidation, translog::RecordMode::Values, false));
        // After a register failure the remembered flag goes back to 0.
        QCOMPARE(m_w->LastAdvFlag1, 0);
        return;
    }
    if (kind == QLatin1String("logged off"))
        m_station->osOVO().logoff();
    else
        m_w->neLoebeNr->setText(QStringLiteral("99999999999"));
    // Noted so the check below can show that these failures leave the flag as it was.
    const int flagBefore = m_w->LastAdvFlag1;
    m_w->acValider->trigger();
    QCOMPARE(boxes(QLatin1Char('e')), QStringList{error});
    // The display stays cleared, nothing is logged and the remembered flags stay.
    QCOMPARE(m_w->memoInfo->toPlainText(), QString());
    // These failures write no V line and keep the flag, unlike the register failure above.
    QCOMPARE(vLines().size(), 1);
    QCOMPARE(m_w->LastAdvFlag1, flagBefore);
}

void TestGui::changeSlaughterhouseHerd()
{
    makeWindow({{station::setting::Slagtebesnr, 90001}});
    m_w->show();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    // Outside editing, the slaughterhouse field is read-only and takes no focus.
    QVERIFY(m_w->neSlagteri->isReadOnly());
    QCOMPARE(m_w->neSlagteri->focusPolicy(), Qt::NoFocus);

    // The menu item unlocks the field and puts the keyboard in it.
    m_w->mnRetSlagteri->trigger();
    QVERIFY(!m_w->neSlagteri->isReadOnly());
    QCOMPARE(QApplication::focusWidget(), m_w->neSlagteri);
    m_w->neSlagteri->setText(QStringLiteral("90x"));
    // Tab leaves the field and runs its check. "90x" is refused, and the field stays open and
    // keeps focus.
    QTest::keyClick(m_w->neSlagteri, Qt::Key_Tab);
    QCOMPARE(boxes(QLatin1Char('e')), QStringList{QStringLiteral("Slagteri-nr. ikke numerisk")});
    QCOMPARE(QApplication::focusWidget(), m_w->neSlagteri);
    QVERIFY(!m_w->neSlagteri->isReadOnly());

    // Eleven digits are refused too, as a second error box, and the station keeps 90001.
    m_w->neSlagteri->setText(QStringLiteral("99999999999"));
    QTest::keyClick(m_w->neSlagteri, Qt::Key_Tab);
    QCOMPARE(boxes(QLatin1Char('e')).size(), 2);
    QCOMPARE(QApplication::focusWidget(), m_w->neSlagteri);
    QCOMPARE(m_station->Slagtebesnr, 90001);

    m_w->neSlagteri->setText(QStringLiteral("90003"));
    QTest::keyClick(m_w->neSlagteri, Qt::Key_Tab);
    // A valid herd locks the field again, and is written to both the station and the settings
    // store.
    QVERIFY(m_w->neSlagteri->isReadOnly());
    QCOMPARE(m_w->neSlagteri->focusPolicy(), Qt::NoFocus);
    QCOMPARE(m_station->Slagtebesnr, 90003);
    int stored = 0;
    QVERIFY(m_station->store().readInteger(station::setting::Slagtebesnr, stored));
    QCOMPARE(stored, 90003);

    // The next approval carries the new herd.
    m_station->LogFromToClient = true;
    enterAnimal(QStringLiteral("12345"), QStringLiteral("678"), QStringLiteral("12345"));
    // The trace shows the new herd in the next approval.
    m_w->acGodkend->trigger();
    QVERIFY(xlib::TraceLog::instance()->text().contains(QStringLiteral("| - SlagNr | 90003 |")));

    // An approval by toolbar or Alt+D while the field is still being changed takes the herd
    // on display, as leaving the field would.
    m_w->mnRetSlagteri->trigger();
    m_w->neSlagteri->setText(QStringLiteral("90004"));
    // Approving with the field still open takes 90004 from the display, stores it and locks the
    // field.
    m_w->acGodkend->trigger();
    QVERIFY(xlib::TraceLog::instance()->text().contains(QStringLiteral("| - SlagNr | 90004 |")));
    QCOMPARE(m_station->Slagtebesnr, 90004);
    QVERIFY(m_w->neSlagteri->isReadOnly());

    // An empty field stores 0 and stays empty.
    m_w->mnRetSlagteri->trigger();
    m_w->neSlagteri->clear();
    // Moving focus out of the empty field stores 0, while the field itself stays empty rather than
    // showing "0".
    m_w->neBesnr->setFocus(Qt::TabFocusReason);
    QCOMPARE(m_station->Slagtebesnr, 0);
    QVERIFY(m_station->store().readInteger(station::setting::Slagtebesnr, stored));
    QCOMPARE(stored, 0);
    QCOMPARE(m_w->neSlagteri->text(), QString());
}

void TestGui::changeMarketHerd()
{
    makeWindow({{station::setting::Slagtebesnr, 90001}});
    enterAnimal(QStringLiteral("12345"), QStringLiteral("678"), QStringLiteral("12345"));
    m_w->show();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    m_w->mnRetMarked->trigger();
    QCOMPARE(QApplication::focusWidget(), m_w->neMarked);
    // The blank inside the digits makes the text not numeric.
    m_w->neMarked->setText(QStringLiteral("9000 2"));
    // Clicking "Godkend" leaves the field: the refusal cancels the click with the move, so
    // the animal is not approved into the slaughterhouse herd in the market's place.
    QTest::mouseClick(m_w->btnGodkend, Qt::LeftButton);
    QCOMPARE(boxes(QLatin1Char('e')), QStringList{QStringLiteral("Marked ikke numerisk")});
    QCOMPARE(QApplication::focusWidget(), m_w->neMarked);
    // No warning box: the click was cancelled before any approval checks ran.
    QCOMPARE(boxes(QLatin1Char('w')), QStringList());
    // The toolbar and Alt+D move no focus: the approval leaves the field itself.
    m_w->acGodkend->trigger();
    QCOMPARE(boxes(QLatin1Char('e')).size(), 2);
    // The refused exits wrote nothing.
    QVERIFY(vLines().isEmpty());
    QTest::keyClick(m_w->neMarked, Qt::Key_Tab);
    QCOMPARE(boxes(QLatin1Char('e')).size(), 3);
    QCOMPARE(QApplication::focusWidget(), m_w->neMarked);
    // The box list is emptied, so the counts below start again from zero.
    m_sink->boxes.clear();

    // Digits only, but too large for a herd number: refused too, not sent as "no market".
    m_w->neMarked->setText(QStringLiteral("99999999999"));
    QTest::keyClick(m_w->neMarked, Qt::Key_Tab);
    // One box, quoting the eleven digits.
    QCOMPARE(boxes(QLatin1Char('e')).size(), 1);
    QVERIFY(boxes(QLatin1Char('e')).last().contains(QStringLiteral("99999999999")));
    QCOMPARE(QApplication::focusWidget(), m_w->neMarked);
    QVERIFY(!m_w->neMarked->isReadOnly());

    m_w->neMarked->setText(QStringLiteral("90002"));
    QTest::keyClick(m_w->neMarked, Qt::Key_Tab);
    QVERIFY(m_w->neMarked->isReadOnly());
    QCOMPARE(m_w->neMarked->text(), QStringLiteral("90002"));
    // The market herd is not written to the settings store file, unlike the slaughterhouse herd.
    QFile f(m_storeFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(!f.readAll().contains("90002"));

    // A click after a valid exit goes ahead, to the market typed.
    m_station->LogFromToClient = true;
    QTest::mouseClick(m_w->btnGodkend, Qt::LeftButton);
    // The earlier error count stays at 1, and one V line and a trace line with market 90002 show
    // that the approval went ahead.
    QCOMPARE(boxes(QLatin1Char('e')).size(), 1);
    QCOMPARE(vLines().size(), 1);
    QVERIFY(xlib::TraceLog::instance()->text().contains(QStringLiteral("| - Marked | 90002 |")));
}

void TestGui::fontChange()
{
    makeWindow();
    // Panels start at 14 point Arial, while the window's own font is 13 pixels.
    QCOMPARE(m_w->pan1->font().pointSize(), 14);
    QCOMPARE(m_w->pan1->font().family(), QStringLiteral("Arial"));
    QCOMPARE(m_w->font().pixelSize(), 13);
    // The font dialog hook is saved here and put back after the two triggers.
    const auto previous = xlib::Dialogs::font;
    // A font tried while the dialog is open, or one tried and then cancelled, leaves the
    // panels as they were; OK applies the font chosen last.
    QFont offered;
    int triedSizeSeen = 0;
    bool ok = false;
    // The hook gets the parent, the current font and an apply callback, and returns whether OK was
    // pressed. This one tries 11 pt, reads pan1, then tries 18 pt.
    xlib::Dialogs::font = [&](QWidget *, const QFont &font, const std::function<void(const QFont &)> &apply) {
        offered = font;
        apply(QFont(QStringLiteral("Liberation Mono"), 11));
        triedSizeSeen = m_w->pan1->font().pointSize();
        apply(QFont(QStringLiteral("Liberation Mono"), 18));
        return ok;
    };
    // First run with ok false, as a cancel.
    m_w->acFontChange->trigger();
    const int triedWhenCancelled = triedSizeSeen;
    const int afterCancel = m_w->pan1->font().pointSize();
    ok = true;
    m_w->acFontChange->trigger();
    xlib::Dialogs::font = previous;
    // The dialog is offered the panels' 14 pt. Neither the try inside the dialog nor the cancel
    // changed pan1; after OK, the last font tried, 18 pt, is applied.
    QCOMPARE(offered.pointSize(), 14);
    QCOMPARE(triedWhenCancelled, 14);
    QCOMPARE(afterCancel, 14);
    QCOMPARE(triedSizeSeen, 14);
    for (QWidget *p : {static_cast<QWidget *>(m_w->pan1), static_cast<QWidget *>(m_w->pan2),
                       static_cast<QWidget *>(m_w->panButtons), static_cast<QWidget *>(m_w->panInfoChk1),
                       static_cast<QWidget *>(m_w->panInfoChk2), static_cast<QWidget *>(m_w->panInfoMemo)})
        QCOMPARE(p->font().pointSize(), 18);
    // The vet panel follows the window font, not the font chosen for the panels.
    QCOMPARE(m_w->panDyrlage->font().pointSize(), m_w->font().pointSize());
}

namespace {

// The window the popup came from is active again, as the window system makes it (the
// offscreen platform leaves the closed popup active).
QWidget *focusAfterPopup(QWidget *window)
{
    // Only changes the active window when it differs, then returns whatever widget has focus.
    if (QApplication::activeWindow() != window)
        QApplication::setActiveWindow(window);
    return QApplication::focusWidget();
}

} // namespace

void TestGui::menuByKeyboard_data()
{
    QTest::addColumn<bool>("f10");
    QTest::newRow("F10") << true;
    QTest::newRow("a lone Alt press") << false;
}

void TestGui::menuByKeyboard()
{
    QFETCH(bool, f10);
    makeWindow();
    m_w->show();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    QMenuBar *bar = m_w->menuBar();
    // Opens the menu bar by F10, or by pressing and releasing Alt alone.
    auto open = [&](QWidget *from) {
        if (f10) {
            QTest::keyClick(from, Qt::Key_F10);
        } else {
            // The press carries AltModifier and the release none, as a real lone Alt press does.
            QTest::keyPress(from, Qt::Key_Alt, Qt::AltModifier);
            QTest::keyRelease(from, Qt::Key_Alt, Qt::NoModifier);
        }
    };
    // A half-typed animal number: leaving for the menu runs no exit check.
    m_w->neLoebeNr->setFocus(Qt::TabFocusReason);
    // The half-typed "6x" would fail the exit check if going into the menu bar counted as leaving
    // the field.
    QTest::keyClicks(m_w->neLoebeNr, QStringLiteral("6x"));
    open(m_w->neLoebeNr);
    QVERIFY(bar->hasFocus());
    QCOMPARE(bar->activeAction(), m_w->menuFunktioner->menuAction());
    // Left and Right move between the three titles without opening a menu.
    QTest::keyClick(bar, Qt::Key_Right);
    QCOMPARE(bar->activeAction(), m_w->menuOpsaetning->menuAction());
    QTest::keyClick(bar, Qt::Key_Right);
    QCOMPARE(bar->activeAction(), m_w->menuHjaelp->menuAction());
    QTest::keyClick(bar, Qt::Key_Left);
    QCOMPARE(bar->activeAction(), m_w->menuOpsaetning->menuAction());
    QTest::keyClick(bar, Qt::Key_Escape);
    // Escape from the menu bar gives focus back to the field, with no title left active and no
    // error box.
    QCOMPARE(QApplication::focusWidget(), m_w->neLoebeNr);
    QVERIFY(!bar->activeAction());
    QCOMPARE(boxes(QLatin1Char('e')), QStringList());

    // Into a menu and out by Esc: one Esc gives the field its keyboard back.
    open(m_w->neLoebeNr);
    QTest::keyClick(bar, Qt::Key_Down);
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget *>(m_w->menuFunktioner));
    QTest::keyClick(m_w->menuFunktioner, Qt::Key_Escape);
    QTRY_COMPARE(m_w->focusWidget(), m_w->neLoebeNr);
    QCOMPARE(focusAfterPopup(m_w.get()), m_w->neLoebeNr);
    QVERIFY(!bar->activeAction());
    // Backspace removes the 'x' and "78" is appended: "6x" becomes "6", then "678".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("78"));
    QCOMPARE(m_w->neLoebeNr->text(), QStringLiteral("678"));

    // The same key again leaves the menu bar.
    open(m_w->neLoebeNr);
    QVERIFY(bar->hasFocus());
    // Opening from the menu bar itself closes it and returns focus to the field.
    open(bar);
    QCOMPARE(QApplication::focusWidget(), m_w->neLoebeNr);
    QCOMPARE(boxes(QLatin1Char('e')), QStringList());
}

void TestGui::menuClosedByEscape()
{
    makeWindow();
    m_w->show();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    m_w->neBesnr->setFocus(Qt::TabFocusReason);
    // As a click on the menu title opens it.
    m_w->menuBar()->setActiveAction(m_w->menuFunktioner->menuAction());
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget *>(m_w->menuFunktioner));
    QTest::keyClick(m_w->menuFunktioner, Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QTRY_COMPARE(m_w->focusWidget(), m_w->neBesnr);
    QCOMPARE(focusAfterPopup(m_w.get()), m_w->neBesnr);
    QVERIFY(!m_w->menuBar()->activeAction());
    // The typed digits go into the field, so it has the keyboard again.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12345"));
    QCOMPARE(m_w->neBesnr->text(), QStringLiteral("12345"));
}

void TestGui::menuItemsReachable()
{
    makeWindow();
    m_w->show();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    m_w->neBesnr->setFocus(Qt::TabFocusReason);
    QMenuBar *bar = m_w->menuBar();
    const QList<QMenu *> menus{m_w->menuFunktioner, m_w->menuOpsaetning, m_w->menuHjaelp};
    QStringList reached;
    QStringList enabled;
    for (int m = 0; m < menus.size(); ++m) {
        // Enabled items are gathered before the menu is opened, for comparison with those reached
        // by keyboard.
        for (QAction *item : menus[m]->actions())
            if (!item->isSeparator() && item->isEnabled())
                enabled << item->text();
        // F10, right to the menu, down into it, then down through its items.
        QTest::keyClick(m_w->neBesnr, Qt::Key_F10);
        for (int i = 0; i < m; ++i)
            QTest::keyClick(bar, Qt::Key_Right);
        QTest::keyClick(bar, Qt::Key_Down);
        QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget *>(menus[m]));
        QAction *first = menus[m]->activeAction();
        // The walk stops when Down comes back to the first item or reaches a caption already
        // recorded; reached is shared across all three menus.
        for (QAction *a = first; a && !reached.contains(a->text());) {
            reached << a->text();
            QTest::keyClick(menus[m], Qt::Key_Down);
            a = menus[m]->activeAction();
            if (a == first)
                break;
        }
        QTest::keyClick(menus[m], Qt::Key_Escape);
        QTRY_COMPARE(m_w->focusWidget(), m_w->neBesnr);
        // Focus has to be back in neBesnr before the next menu, since F10 is sent there.
        QCOMPARE(focusAfterPopup(m_w.get()), m_w->neBesnr);
    }
    reached.sort();
    enabled.sort();
    // Sorted lists equal: the keyboard reached exactly the enabled items, across all three menus.
    QCOMPARE(reached, enabled);

    // Enter runs the item: the slaughterhouse herd opens for editing.
    QTest::keyClick(m_w->neBesnr, Qt::Key_F10);
    QTest::keyClick(bar, Qt::Key_Down);
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget *>(m_w->menuFunktioner));
    // Down is pressed until the slaughterhouse item is active.
    while (m_w->menuFunktioner->activeAction() != m_w->mnRetSlagteri)
        QTest::keyClick(m_w->menuFunktioner, Qt::Key_Down);
    QTest::keyClick(m_w->menuFunktioner, Qt::Key_Return);
    // Enter ran the item: the field is open and has focus.
    QTRY_COMPARE(m_w->focusWidget(), m_w->neSlagteri);
    QCOMPARE(focusAfterPopup(m_w.get()), m_w->neSlagteri);
    QVERIFY(!m_w->neSlagteri->isReadOnly());
}

void TestGui::statusPanels_data()
{
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("panel");
    QTest::addColumn<QString>("text");
    // Each pair is a panel index and a text to show, including the longest ones expected for logon
    // and mode.
    const QList<QPair<int, QString>> texts{
        {station::PanelAddress, " IP=192.168.100.200"},
        {station::PanelLogon, " Logon: demo / DEMO (Test)"},
        {station::PanelLogon, " Logon: slagteri_operatoer / OVOPROD (Produktion)"},
        {station::PanelLogon, " Er ikke logget på."},
        {station::PanelMode, " Kører som: Klient"},
        {station::PanelMode, " Kører som: Server"},
        {station::PanelMode, " Kører som: Server og Klient"},
    };
    // Each text at 13 and 20 pixels gives 14 rows; the row name starts with the size, e.g. "20px
    // Kører som: Server".
    for (int pixels : {13, 20})
        for (const auto &t : texts)
            QTest::addRow("%dpx %s", pixels, qPrintable(t.second)) << pixels << t.first << t.second;
}

void TestGui::statusPanels()
{
    QFETCH(int, pixels);
    QFETCH(int, panel);
    QFETCH(QString, text);
    makeWindow();
    QFont font = m_w->font();
    font.setPixelSize(pixels);
    // The pixel size is set on the window, and the labels inherit it.
    m_w->setFont(font);
    m_station->setStatusText(panel, text);
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    // A short wait so that the status bar lays out the new text.
    QTest::qWait(20);

    const int design[4] = {110, 250, 280, 150};
    QLabel *label = m_w->StatusPanel[panel];
    QCOMPARE(label->text(), text);
    QCOMPARE(label->font().pixelSize(), pixels);
    QVERIFY(label->width() >= design[panel]);
    // Qt's own measure of the label: text, frame and indent.
    QVERIFY2(label->width() >= label->sizeHint().width(),
             qPrintable(QStringLiteral("%1 < %2").arg(label->width()).arg(label->sizeHint().width())));
    // Width at least the design width and the size hint, and the contents rect wide enough for the
    // whole text at this font.
    QVERIFY(label->contentsRect().width() >= QFontMetrics(label->font()).horizontalAdvance(text));
    // Keep their order.
    for (int i = 1; i < 4; ++i)
        QVERIFY(m_w->StatusPanel[i - 1]->geometry().right() < m_w->StatusPanel[i]->geometry().left());

    // A toolbar button's hint is a tooltip; the panels stay as they are.
    auto *button = qobject_cast<QToolButton *>(m_w->ToolBar1->widgetForAction(m_w->acValider));
    QVERIFY(button);
    QCOMPARE(button->toolTip(), QStringLiteral("Valider"));
    QCOMPARE(button->statusTip(), QString());
    // A status tip is sent straight to the button. The status bar must still show no message, and
    // every panel must stay visible with its text.
    QStatusTipEvent tip(QStringLiteral("Valider"));
    QApplication::sendEvent(button, &tip);
    QCOMPARE(m_w->statusBar()->currentMessage(), QString());
    for (QLabel *p : m_w->StatusPanel)
        QVERIFY(p->isVisible());
    QCOMPARE(label->text(), text);
}

namespace {

// The visible labels, fields and buttons of a panel, each in the panel's coordinates.
QList<QPair<QWidget *, QRect>> controlsOf(QWidget *panel)
{
    QList<QPair<QWidget *, QRect>> out;
    // findChildren searches all depths, so nested controls are included, each mapped to the
    // panel's coordinates.
    for (QWidget *w : panel->findChildren<QWidget *>()) {
        if (!w->isVisible() || !(qobject_cast<QLabel *>(w) || qobject_cast<QLineEdit *>(w)
                                 || qobject_cast<QPushButton *>(w)))
            continue;
        out << qMakePair(w, QRect(w->mapTo(panel, QPoint(0, 0)), w->size()));
    }
    return out;
}

} // namespace

void TestGui::layoutAtFont_data()
{
    QTest::addColumn<int>("points");
    QTest::newRow("14 pt, as created") << 14;
    QTest::newRow("20 pt") << 20;
}

void TestGui::layoutAtFont()
{
    QFETCH(int, points);
    makeWindow({{station::setting::Slagtebesnr, 90001}});
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    const auto previous = xlib::Dialogs::font;
    // The hook takes the offered font, changes only its point size, applies it and reports OK.
    xlib::Dialogs::font = [points](QWidget *, const QFont &font, const std::function<void(const QFont &)> &apply) {
        QFont chosen(font);
        chosen.setPointSize(points);
        apply(chosen);
        return true;
    };
    m_w->acFontChange->trigger();
    xlib::Dialogs::font = previous;
    QCOMPARE(m_w->pan1->font().pointSize(), points);

    // A warning of kind 1 shows its line; the window keeps its width.
    enterAnimal(QStringLiteral("12345"), QStringLiteral("679"), QStringLiteral("12345"));
    m_w->acValider->trigger();
    QCOMPARE(m_w->LastAdvFlag1, 1);
    QVERIFY(m_w->panInfoChk1->isVisible());
    const int width = m_w->width();
    // 300 'W's with no blanks make one word wider than the line, and the window width must not
    // change.
    m_w->results().ShowWarning2(true, QString(300, QLatin1Char('W')));
    QTest::qWait(50);
    QCOMPARE(m_w->width(), width);
    // Each warning is read whole: wrapped (a word wider than the line, too) inside its box,
    // and its line as high as the wrapped text.
    for (QCheckBox *box : {m_w->CheckBox1, m_w->CheckBox2}) {
        auto *wrap = qobject_cast<xlib::WrapCheckBox *>(box);
        QVERIFY(wrap);
        // The caption lies within the box, and the box is at least as high as its wrapped text
        // needs.
        QVERIFY2(box->rect().contains(wrap->captionRect()), qPrintable(box->objectName()));
        QVERIFY(box->height() >= box->heightForWidth(box->width()));
    }
    // The wrapped word needs more than three text lines at this width.
    QVERIFY(m_w->panInfoChk2->height() > 3 * QFontMetrics(m_w->CheckBox2->font()).height());

    // At the smallest size the window allows, and with the longest values.
    m_w->resize(1, 1);
    QTest::qWait(50);
    QCOMPARE(m_w->size(), m_w->minimumSize());
    QVERIFY(m_w->minimumWidth() > 0 && m_w->minimumHeight() > 0);
    const QString herd = QStringLiteral("12345678");
    const QList<QPair<QLineEdit *, QString>> longest{
        {m_w->neSlagteri, herd}, {m_w->neMarked, herd}, {m_w->neBesnr, herd},
        {m_w->neLoebeNr, QStringLiteral("99999")}, {m_w->neAflBesnr, herd}, {m_w->eAktBes, herd},
        {m_w->nAlderMdr, QStringLiteral("240")}, {m_w->nBesPostnr, QStringLiteral("9990")},
        {m_w->eFoeddato, QLocale().toString(QDate(2024, 12, 28), QLocale::ShortFormat)}};
    for (const auto &[field, value] : longest) {
        // Signals are blocked while the longest values are set, so no handler reacts to them.
        const QSignalBlocker block(field);
        field->setText(value);
        // With the cursor at the end the first digit is still in view: nothing scrolled away.
        field->setCursorPosition(value.size());
        // grab() paints the field, which is when the line edit settles its horizontal scroll.
        // Position 0 at x=1 means the first character is still in view with the cursor at the end.
        field->grab();
        QVERIFY2(field->cursorPositionAt(QPoint(1, field->height() / 2)) == 0,
                 qPrintable(field->objectName() + QStringLiteral(" clips ") + value));
    }
    for (QWidget *panel : {static_cast<QWidget *>(m_w->pan1), static_cast<QWidget *>(m_w->pan2),
                           static_cast<QWidget *>(m_w->panButtons)}) {
        const auto controls = controlsOf(panel);
        for (int i = 0; i < controls.size(); ++i) {
            const auto &[w, r] = controls[i];
            QVERIFY2(panel->rect().contains(r), qPrintable(w->objectName() + QStringLiteral(" outside ") + panel->objectName()));
            if (auto *label = qobject_cast<QLabel *>(w))
                QVERIFY2(label->width() >= QFontMetrics(label->font()).horizontalAdvance(label->text()),
                         qPrintable(label->text()));
            // Each pair of controls is checked once, and nested pairs are skipped because a child
            // always lies inside its parent.
            for (int j = i + 1; j < controls.size(); ++j) {
                const auto &[other, otherRect] = controls[j];
                if (w->isAncestorOf(other) || other->isAncestorOf(w))
                    continue;
                QVERIFY2(!r.intersects(otherRect),
                         qPrintable(w->objectName() + QLatin1Char('/') + other->objectName() + QStringLiteral(" overlap")));
            }
        }
    }
    // The information box keeps some room between the bands.
    QVERIFY(m_w->memoInfo->height() > 0);
}

void TestGui::focusAfterHerdChange_data()
{
    QTest::addColumn<bool>("undo");
    QTest::addColumn<bool>("market");
    QTest::newRow("approval by Alt+D ends a slaughterhouse change") << false << false;
    QTest::newRow("undo ends a slaughterhouse change") << true << false;
    QTest::newRow("approval by Alt+D ends a market change") << false << true;
}

void TestGui::focusAfterHerdChange()
{
    QFETCH(bool, undo);
    QFETCH(bool, market);
    makeWindow({{station::setting::Slagtebesnr, 90001}});
    m_w->show();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    enterAnimal(QStringLiteral("12345"), QStringLiteral("678"), QStringLiteral("12345"));
    // The row picks the field to edit: the market field or the slaughterhouse field.
    QLineEdit *herd = market ? m_w->neMarked : m_w->neSlagteri;
    (market ? m_w->mnRetMarked : m_w->mnRetSlagteri)->trigger();
    QCOMPARE(QApplication::focusWidget(), herd);
    herd->setText(market ? QStringLiteral("90002") : QStringLiteral("90003"));
    if (undo)
        m_w->mnFortrydOmsClick();   // the menu item is enabled by an approval only
    else
        QTest::keyClick(herd, Qt::Key_D, Qt::AltModifier);
    QTRY_VERIFY(herd->isReadOnly());
    // Slaughterhouse rows store 90003; the market row leaves the slaughterhouse at 90001.
    QCOMPARE(m_station->Slagtebesnr, market ? 90001 : 90003);
    // The action itself went ahead.
    if (undo)
        QCOMPARE(m_w->editGodkendTekst->text().isEmpty(), false);
    else
        QCOMPARE(vLines().size(), 1);
    // Whichever action ended the change, the keyboard goes back to the left part of the animal
    // number.
    QCOMPARE(QApplication::focusWidget(), m_w->neBesnr);
    // What is typed next goes into the animal number.
    m_w->neBesnr->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("23456"));
    QCOMPARE(m_w->neBesnr->text(), QStringLiteral("23456"));
}

// ---------------------------------------------------------------------------------------

void TestGui::logonRetryAfterWrongPassword()
{
    oracle::Session session;
    // The demo user is granted logon in the register before the session logs on.
    oracle::embedded::Register(Demo, m_regDir).grantLogon(QStringLiteral("demo"));
    session.logon(QStringLiteral("demo"), QStringLiteral("demo1234"), Demo);
    dialogs::TfrmLogon dialog(session);
    // Opening the dialog logs the session off at once.
    QVERIFY(!session.connected());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Tyrmo kontrol logon"));
    // OK is the default button, so Enter in an ordinary field accepts.
    QVERIFY(dialog.btnOK->isDefault());
    QCOMPARE(dialog.ePassWord->echoMode(), QLineEdit::Password);
    QVERIFY(dialog.comboxDB->isEditable());
    QVERIFY(dialog.comboxDB->findText(Demo) >= 0);

    dialog.SetUserName(QStringLiteral("demo"));
    dialog.SetPassword(QStringLiteral("wrong"));
    dialog.SetDatabase(Demo);
    dialog.show();
    // A wrong password gives one ORA-01017 box. The dialog stays open with result 0 and keeps
    // every field as typed.
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    const QStringList errors = boxes(QLatin1Char('e'));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("ORA-01017")), qPrintable(errors.first()));
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), 0);
    QCOMPARE(dialog.GetUserName(), QStringLiteral("demo"));
    QCOMPARE(dialog.GetPassword(), QStringLiteral("wrong"));
    QCOMPARE(dialog.GetDatabase(), Demo);
    QVERIFY(!session.connected());

    // Enter in the database field is one more attempt, and only one.
    dialog.comboxDB->setFocus();
    // Enter in the database field makes one attempt: the count goes from 1 to 2, not higher.
    QTest::keyClick(dialog.comboxDB, Qt::Key_Return);
    QCOMPARE(boxes(QLatin1Char('e')).size(), 2);
    QVERIFY(dialog.isVisible());

    dialog.ePassWord->clear();
    QTest::keyClicks(dialog.ePassWord, QStringLiteral("demo1234"));
    // The right password and Enter accept the dialog and leave the session connected as demo on
    // DEMO.
    QTest::keyClick(dialog.ePassWord, Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(session.connected());
    QCOMPARE(session.logonUsername(), QStringLiteral("demo"));
    QCOMPARE(session.logonDatabase(), Demo);
}

void TestGui::logonEnterInDatabaseField()
{
    oracle::Session session;
    // The interactive prompt: Enter in the database field, typed by hand, acts as OK.
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<dialogs::TfrmLogon *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->comboxDB->setFocus();
        dialog->comboxDB->lineEdit()->selectAll();
        QTest::keyClicks(dialog->comboxDB->lineEdit(), QStringLiteral("demo"));
        QTest::keyClick(dialog->comboxDB->lineEdit(), Qt::Key_Enter);
    });
    dialogs::GuiLogonPrompt prompt;
    const bool ok = prompt.run(session, QStringLiteral("demo"), QStringLiteral("demo1234"), QStringLiteral("OVOPROD"));
    QCOMPARE(boxes(QLatin1Char('e')), QStringList());
    QVERIFY(ok);
    QVERIFY(session.connected());
    // The database was typed in lower case, so it is compared in upper case.
    QCOMPARE(session.logonDatabase().toUpper(), Demo);
}

void TestGui::interactiveStartup()
{
    // No command line and an empty store: the dialog with an empty user and the production
    // alias; a refused attempt keeps it open, the next one starts the station.
    m_station = std::make_unique<Station>(std::make_unique<station::JsonSettingsStore>(m_storeFile));
    // The service factory returns an empty pointer, so no service object is created.
    m_station->setServiceFactory([](Station &) { return std::unique_ptr<netservice::TTcpIpForm>(); });
    m_w = std::make_unique<TMainF>(*m_station);
    m_station->setLogonPrompt(std::make_unique<dialogs::GuiLogonPrompt>(m_w.get()));
    QStringList offered;
    int errorsAfterFirst = -1;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<dialogs::TfrmLogon *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        // Records what the dialog first offers: user, password and database.
        offered << dialog->GetUserName() << dialog->GetPassword() << dialog->GetDatabase();
        QTest::keyClicks(dialog->ebrugernavn, QStringLiteral("demo"));
        QTest::keyClicks(dialog->ePassWord, QStringLiteral("demo"));
        dialog->comboxDB->setEditText(Demo);
        // The first attempt uses the password "demo" and is refused, leaving the dialog open.
        QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
        errorsAfterFirst = boxes(QLatin1Char('e')).size();
        QVERIFY(dialog->isVisible());
        // "1234" is appended, so the password becomes "demo1234" for the second attempt.
        QTest::keyClicks(dialog->ePassWord, QStringLiteral("1234"));
        QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    // Startup gets an empty argument list, so the logon comes only from the dialog.
    QVERIFY(m_station->Startup({}));
    QCOMPARE(offered, QStringList({"", "", "OVOPROD"}));
    QCOMPARE(errorsAfterFirst, 1);
    // The user name of the successful logon is written to the store.
    QCOMPARE(m_station->store().readText(station::setting::Username), QStringLiteral("demo"));
    QCOMPARE(m_w->StatusPanel[station::PanelLogon]->text(), QStringLiteral(" Logon: demo / DEMO (Test)"));
    QCOMPARE(m_w->StatusPanel[station::PanelMode]->text(), QStringLiteral(" Kører som: Server og Klient"));
    enterAnimal(QStringLiteral("12345"), QStringLiteral("678"), QStringLiteral("12345"));
    m_w->acValider->trigger();
    QCOMPARE(m_w->lastValidation.FarveKode, QStringLiteral("GREEN"));
}

void TestGui::logonEnterKey_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("outcome");       // "OK", "cancel" or "open"
    QTest::addColumn<QString>("usedDatabase");
    QTest::addColumn<QStringList>("errors");

    // Enter on the cancel button cancels even though OK is the default.
    QTest::newRow("on the cancel button: cancels") << Demo << "btnAnnuller" << "" << "cancel" << Demo
                                                   << QStringList();
    QTest::newRow("in the user field after the cancel button had focus: OK")
        << Demo << "ebrugernavn" << "" << "OK" << Demo << QStringList();
    // The prefix "DEM" is not completed to DEMO. Logon to DEM fails with ORA-12154, and the dialog
    // stays open showing DEM.
    QTest::newRow("a typed prefix of a listed name is used as typed")
        << "" << "comboxDB" << "DEM" << "open" << "DEM"
        << QStringList{QStringLiteral("ORA-12154: TNS:could not resolve the connect identifier specified")};
}

void TestGui::logonEnterKey()
{
    QFETCH(QString, database);
    QFETCH(QString, focus);
    QFETCH(QString, typed);
    QFETCH(QString, outcome);
    QFETCH(QString, usedDatabase);
    QFETCH(QStringList, errors);
    oracle::Session session;
    dialogs::TfrmLogon dialog(session);
    QVERIFY(dialog.comboxDB->findText(Demo) >= 0);
    dialog.SetUserName(QStringLiteral("demo"));
    dialog.SetPassword(QStringLiteral("demo1234"));
    dialog.SetDatabase(database);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // The cancel button gets focus first, so the second row shows that moving focus away makes
    // Enter mean OK again.
    dialog.btnAnnuller->setFocus();
    // For the database, the combo box's line edit is the target, so typed text goes into its
    // editable part.
    QWidget *target = focus == QLatin1String("comboxDB") ? dialog.comboxDB->lineEdit()
                                                         : dialog.findChild<QWidget *>(focus);
    QVERIFY(target);
    target->setFocus();
    // An empty text sends no key clicks.
    QTest::keyClicks(target, typed);
    QTest::keyClick(target, Qt::Key_Return);

    QCOMPARE(boxes(QLatin1Char('e')), errors);
    QCOMPARE(dialog.isVisible(), outcome == QLatin1String("open"));
    QCOMPARE(dialog.result() == QDialog::Accepted, outcome == QLatin1String("OK"));
    QCOMPARE(session.connected(), outcome == QLatin1String("OK"));
    QCOMPARE(dialog.GetDatabase(), usedDatabase);
}

// QTEST_MAIN supplies main, which creates the application object and runs every private slot of
// TestGui.
QTEST_MAIN(TestGui)
#include "tst_gui.moc"
