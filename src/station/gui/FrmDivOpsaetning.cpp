/*
 * Builds the settings dialog, fills it from the station's settings store and run-time fields, and
 * writes the choices back when OK is pressed. The run-mode radio buttons call the station's
 * ChooseRunAsMode at each click. The port-setup button mirrors and triggers the window's QAction.
 * A new log folder is applied to the station as soon as it is chosen, whether the dialog later
 * ends with OK or Annuller. OK stores the checkboxes as 0/1 integers along with the timeout and
 * ProgramRunAs, but sets AdvFlagUse and LogFromToClient only in the station's memory.
 */
#include "station/gui/FrmDivOpsaetning.h"

#include "station/SettingsStore.h"
#include "station/Station.h"
#include "xlib/Guard.h"
#include "xlib/Helpers.h"
#include "xlib/Launch.h"
#include "xlib/gui/Dialogs.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

using station::RunAsMode;
namespace setting = station::setting;
namespace setting_default = station::setting_default;

namespace {

// The object name is taken from the field name so that findChild can locate the box by that name.
QCheckBox *checkBox(const char *name, const QString &caption, QWidget *parent)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

QPushButton *button(const char *name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// The radio items in their order: "Server og Klient", "Klient", "Server" (stored 1, 2, 3).
constexpr RunAsMode itemModes[3] = {RunAsMode::ServerOgKlient, RunAsMode::Klient, RunAsMode::Server};

} // namespace

// The constructor builds three tabs and the button row, wires the handlers, then loads the current
// values, so setChecked calls here fire before the idClicked connection exists.
TfrmDivOpsaetning::TfrmDivOpsaetning(station::Station &st, QAction *portSetup, QWidget *parent)
    // No title-bar buttons: only the dialog's own buttons close it.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_station(st)
{
    setObjectName(QStringLiteral("frmDivOpsaetning"));
    setWindowTitle(QStringLiteral("Opsætning"));

    auto *v = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    v->addWidget(PageControl1, 1);

    // Tab "Diverse".
    tsDiverse = new QWidget(PageControl1);
    tsDiverse->setObjectName(QStringLiteral("tsDiverse"));
    auto *dv = new QVBoxLayout(tsDiverse);
    cbMasseOms = checkBox("cbMasseOms", QStringLiteral("Gem omsætningsfejl i dyreregistrering"), tsDiverse);
    cbBlodproeve = checkBox("cbBlodproeve", QStringLiteral("Beregn om der skal udtages blodprøve"), tsDiverse);
    cbLogfilHeader = checkBox("cbLogfilHeader", QStringLiteral("Skriv header i logfilen"), tsDiverse);
    cbGodkend = checkBox("cbGodkend", QStringLiteral("Godkend-knap aktiv"), tsDiverse);
    chkboxAdvFlagUse = checkBox("chkboxAdvFlagUse", QStringLiteral("Anvend Advarselsflag"), tsDiverse);
    for (QCheckBox *c : {cbMasseOms, cbBlodproeve, cbLogfilHeader, cbGodkend, chkboxAdvFlagUse})
        dv->addWidget(c);
    auto *timeoutRow = new QHBoxLayout;
    auto *timeoutLabel = new QLabel(QStringLiteral("Ventetid på registret pr. kald (ms, 0 = ingen grænse)"), tsDiverse);
    neRegisterCallTimeout = new QSpinBox(tsDiverse);
    neRegisterCallTimeout->setObjectName(QStringLiteral("neRegisterCallTimeout"));
    // The upper bound of 600000 ms is ten minutes. The label gives 0 as no limit, and the arrows
    // step by whole seconds.
    neRegisterCallTimeout->setRange(0, 600000);
    neRegisterCallTimeout->setSingleStep(1000);
    timeoutLabel->setBuddy(neRegisterCallTimeout);
    timeoutRow->addWidget(timeoutLabel);
    timeoutRow->addWidget(neRegisterCallTimeout);
    timeoutRow->addStretch(1);
    dv->addLayout(timeoutRow);

    auto *row = new QHBoxLayout;
    radgrpRunAs = new QGroupBox(QStringLiteral("Kør programmet som"), tsDiverse);
    radgrpRunAs->setObjectName(QStringLiteral("radgrpRunAs"));
    auto *rv = new QVBoxLayout(radgrpRunAs);
    runAsButtons = new QButtonGroup(radgrpRunAs);
    rbServerOgKlient = new QRadioButton(QStringLiteral("Server og Klient"), radgrpRunAs);
    rbServerOgKlient->setObjectName(QStringLiteral("rbServerOgKlient"));
    rbKlient = new QRadioButton(QStringLiteral("Klient"), radgrpRunAs);
    rbKlient->setObjectName(QStringLiteral("rbKlient"));
    rbServer = new QRadioButton(QStringLiteral("Server"), radgrpRunAs);
    rbServer->setObjectName(QStringLiteral("rbServer"));
    // Button ids 0, 1 and 2 follow the order of itemModes, which radgrpRunAsClick and btnOKClick
    // both rely on.
    int id = 0;
    for (QRadioButton *rb : {rbServerOgKlient, rbKlient, rbServer}) {
        runAsButtons->addButton(rb, id++);
        rv->addWidget(rb);
    }
    row->addWidget(radgrpRunAs);

    auto *right = new QVBoxLayout;
    // The button takes the action's own caption when there is one, so the two read the same.
    btnSrvPortSetup = button("btnSrvPortSetup", portSetup ? portSetup->text() : QStringLiteral("Serverport opsætning"),
                             tsDiverse);
    right->addWidget(btnSrvPortSetup);
    grpTest = new QGroupBox(QStringLiteral("Test"), tsDiverse);
    grpTest->setObjectName(QStringLiteral("grpTest"));
    auto *tv = new QVBoxLayout(grpTest);
    chkboxLogFromToClient = checkBox("chkboxLogFromToClient", QStringLiteral("Vis data sendt mellem klient og server"),
                                     grpTest);
    tv->addWidget(chkboxLogFromToClient);
    right->addWidget(grpTest);
    right->addStretch(1);
    row->addLayout(right);
    dv->addLayout(row);
    dv->addStretch(1);
    PageControl1->addTab(tsDiverse, QStringLiteral("Diverse"));

    // Tab "Log fil".
    tsLogFil = new QWidget(PageControl1);
    tsLogFil->setObjectName(QStringLiteral("tsLogFil"));
    auto *lv = new QVBoxLayout(tsLogFil);
    lv->addWidget(new QLabel(QStringLiteral("Mappe hvor logfiler placeres"), tsLogFil));
    editLog = new QLineEdit(tsLogFil);
    editLog->setObjectName(QStringLiteral("editLog"));
    editLog->setReadOnly(true);
    // The TypeWriter hint lets Qt fall back to another fixed-width font where Courier New is not
    // installed.
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::TypeWriter);
    editLog->setFont(mono);
    lv->addWidget(editLog);
    auto *lb = new QHBoxLayout;
    btnLogSelect = button("btnLogSelect", QStringLiteral("Ret placering af logfiler"), tsLogFil);
    bitnLogShow = button("bitnLogShow", QStringLiteral("Vis log"), tsLogFil);
    lb->addWidget(btnLogSelect);
    lb->addWidget(bitnLogShow);
    lb->addStretch(1);
    lv->addLayout(lb);
    lv->addStretch(1);
    PageControl1->addTab(tsLogFil, QStringLiteral("Log fil"));

    // Tab "Test": no function, hidden.
    tsTest = new QWidget(PageControl1);
    tsTest->setObjectName(QStringLiteral("tsTest"));
    // Disabled as well: Ctrl+Tab passes over a disabled tab, not over a hidden one.
    const int testTab = PageControl1->addTab(tsTest, QStringLiteral("Test"));
    PageControl1->setTabVisible(testTab, false);
    PageControl1->setTabEnabled(testTab, false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = button("btnOK", QStringLiteral("&OK"), this);
    btnOK->setDefault(true);
    btnAnnuller = button("btnAnnuller", QStringLiteral("&Annuller"), this);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnAnnuller);
    v->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, xlib::guarded([this] { btnOKClick(); }));
    connect(btnAnnuller, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnLogSelect, &QPushButton::clicked, this, xlib::guarded([this] { btnLogSelectClick(); }));
    connect(bitnLogShow, &QPushButton::clicked, this, xlib::guarded([this] { bitnLogShowClick(); }));
    if (portSetup) {
        // The button is the action: it opens the port dialog and follows its enabled state.
        btnSrvPortSetup->setEnabled(portSetup->isEnabled());
        // With the button as the context object, this connection ends when the dialog's button is
        // destroyed, even though the action lives on.
        connect(portSetup, &QAction::changed, btnSrvPortSetup, [this, portSetup] {
            btnSrvPortSetup->setEnabled(portSetup->isEnabled());
        });
        connect(btnSrvPortSetup, &QPushButton::clicked, portSetup, &QAction::trigger);
    } else {
        // With no action, nothing can open the port dialog from here, so the button stays disabled
        // for the dialog's life.
        btnSrvPortSetup->setEnabled(false);
    }

    // Opening.
    PageControl1->setCurrentWidget(tsDiverse);
    station::SettingsStore &store = st.store();
    cbMasseOms->setChecked(store.flagOrDefault(setting::Masseoms, setting_default::Masseoms));
    cbBlodproeve->setChecked(store.flagOrDefault(setting::Blodproeve, setting_default::Blodproeve));
    cbLogfilHeader->setChecked(store.flagOrDefault(setting::LogfilHeader, setting_default::LogfilHeader));
    // The "Godkend-knap aktiv" box reads the DanOmsaetning key, and btnOKClick writes the same key
    // back.
    cbGodkend->setChecked(store.flagOrDefault(setting::DanOmsaetning, setting_default::DanOmsaetning));
    neRegisterCallTimeout->setValue(
        store.integerOrDefault(setting::RegisterCallTimeout, setting_default::RegisterCallTimeout));

    // Maps the mode to its radio id. For example, Server gives 2, and every mode other than Klient
    // and Server gives 0 (Server og Klient).
    const int item = st.runAsMode == RunAsMode::Klient ? 1 : st.runAsMode == RunAsMode::Server ? 2 : 0;
    runAsButtons->button(item)->setChecked(true);
    // Calling ChooseRunAsMode with the unchanged mode brings the station's port-setup state in
    // line with the mode shown, before any click.
    st.ChooseRunAsMode(st.runAsMode);
    connect(runAsButtons, &QButtonGroup::idClicked, this, [this](int i) { radgrpRunAsClick(i); });

    editLog->setText(st.dataFolder());
    // These two come from the station's fields rather than the store, and OK writes them back only
    // to those fields.
    chkboxAdvFlagUse->setChecked(st.AdvFlagUse);
    chkboxLogFromToClient->setChecked(st.LogFromToClient);
    resize(470, 300);
}

void TfrmDivOpsaetning::radgrpRunAsClick(int item)
{
    // Ids outside 0..2 are ignored, so itemModes is never indexed out of range.
    if (item >= 0 && item < 3)
        m_station.ChooseRunAsMode(itemModes[item]);
}

// Each checkbox is stored as 1 or 0, not as a boolean. The timeout is stored as the spin box value
// in milliseconds.
void TfrmDivOpsaetning::btnOKClick()
{
    station::SettingsStore &store = m_station.store();
    store.writeInteger(setting::Masseoms, cbMasseOms->isChecked() ? 1 : 0);
    store.writeInteger(setting::Blodproeve, cbBlodproeve->isChecked() ? 1 : 0);
    store.writeInteger(setting::LogfilHeader, cbLogfilHeader->isChecked() ? 1 : 0);
    store.writeInteger(setting::DanOmsaetning, cbGodkend->isChecked() ? 1 : 0);
    store.writeInteger(setting::RegisterCallTimeout, neRegisterCallTimeout->value());
    const int item = runAsButtons->checkedId();
    // Converts the button id into the stored ProgramRunAs value. Id 0 gives 1 (Server og Klient),
    // 1 gives 2 (Klient) and 2 gives 3 (Server), matching runAsModeFromSetting. No checked button
    // (-1) also stores 1.
    store.writeInteger(setting::ProgramRunAs, item < 0 ? 1 : item + 1);
    m_station.AdvFlagUse = chkboxAdvFlagUse->isChecked();
    m_station.LogFromToClient = chkboxLogFromToClient->isChecked();
    accept();
}

void TfrmDivOpsaetning::btnLogSelectClick()
{
    // The folder picker is a replaceable callable. When it is unset or the user cancels, the
    // result is empty and nothing changes.
    const QString chosen = xlib::Dialogs::folder ? xlib::Dialogs::folder(this, m_station.dataFolder()) : QString();
    if (chosen.isEmpty())
        return;
    // At once and for good: "Annuller" does not undo a new log folder.
    const QString folder = xlib::xfFolder(chosen);
    m_station.ChangeDataFolder(folder);
    editLog->setText(folder);
}

void TfrmDivOpsaetning::bitnLogShowClick()
{
    // Uses the folder shown in the field, trimmed and normalised the same way, as the starting
    // folder. The field's text is never typed in, so it always holds the station's latest folder.
    const QString folder = xlib::xfFolder(editLog->text().trimmed());
    const QString file = xlib::Dialogs::openFile ? xlib::Dialogs::openFile(this, QStringLiteral("Åben"), folder, QString(),
                                                                          QStringLiteral("*.* (*)"))
                                                 : QString();
    // The viewer is started only when a file was picked. An unset dialog callable or a cancel ends
    // here.
    if (!file.isEmpty())
        xlib::xfViewWithNotepad(file);
}
