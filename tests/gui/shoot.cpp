// Saves pictures of the operator's window after a GREEN, a YELLOW and a RED validation on a
// throw-away demo register, and of the logon, settings and system log windows. Used by
// scripts/screenshots.sh; not a test.
#include "dialogs/gui/FrmLogon.h"
#include "netservice/TcpIpForm.h"
#include "register/RegisterServices.h"
#include "station/SettingsStore.h"
#include "station/Station.h"
#include "station/gui/FrmDivOpsaetning.h"
#include "station/gui/MainF.h"
#include "station/gui/VognlaesF.h"
#include "station/gui/VognlaesReport.h"
#include "support/StationSandbox.h"
#include "xlib/Clock.h"
#include "xlib/MsgBox.h"
#include "xlib/Trace.h"
#include "xlib/VersionInfo.h"
#include "xlib/gui/XUtil2F.h"

#include <QTabWidget>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QTableWidget>
#include <QTest>
#include <cstdio>

int main(int argc, char **argv)
{
    // Everything the station touches lives in the sandbox.
    StationSandbox sandbox;
    sandbox.enter();
    QApplication app(argc, argv);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QLocale::setDefault(QLocale(QLocale::Danish, QLocale::Denmark));
    sandbox.makeRegister();

    new xlib::TraceLog;
    reg::initRegisterServices();
    auto store = std::make_unique<station::JsonSettingsStore>();
    store->writeInteger(station::setting::ProgramRunAs, 2);
    store->writeInteger(station::setting::Slagtebesnr, 90001);
    station::Station st(std::move(store));
    TMainF w(st);
    if (!st.RegisterLogon(true, QStringLiteral("demo"), QStringLiteral("demo1234"), QStringLiteral("DEMO"))) {
        std::fprintf(stderr, "shoot: logon to the demo register failed\n");
        return 1;
    }
    st.ApplySettings();
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        return 1;

    auto shot = [&](const char *right, const char *file) {
        w.neBesnr->setText(QStringLiteral("12345"));
        w.neLoebeNr->setText(QString::fromLatin1(right));
        w.neAflBesnr->setText(QStringLiteral("12345"));
        w.eFriTekst->setText(QStringLiteral("Vogn 3"));
        w.acValider->trigger();
        QTest::qWait(200);
        const QString path = outDir + QLatin1Char('/') + QString::fromLatin1(file);
        if (!w.grab().save(path)) {
            std::fprintf(stderr, "shoot: cannot write %s\n", qPrintable(path));
            return false;
        }
        std::printf("%s\n", qPrintable(path));
        return true;
    };
    if (!(shot("678", "screenshot-green.png") && shot("679", "screenshot-yellow.png")
          && shot("681", "screenshot-red.png")))
        return 1;

    // The window at 20 points and the about box come from the real program under a window
    // manager (the desk test, scripts/screenshots.sh).

    // The logon dialog as the operator meets it at start.
    oracle::Session other;
    dialogs::TfrmLogon logon(other);
    logon.SetUserName(QStringLiteral("demo"));
    logon.SetPassword(QStringLiteral("demo1234"));
    logon.SetDatabase(QStringLiteral("DEMO"));
    logon.show();
    if (!QTest::qWaitForWindowExposed(&logon))
        return 1;
    QTest::qWait(200);
    const QString path = outDir + QStringLiteral("/screenshot-logon.png");
    if (!logon.grab().save(path))
        return 1;
    std::printf("%s\n", qPrintable(path));
    logon.hide();

    auto save = [&](QWidget &widget, const char *file) {
        widget.show();
        if (!QTest::qWaitForWindowExposed(&widget))
            return false;
        QTest::qWait(200);
        const QString out = outDir + QLatin1Char('/') + QString::fromLatin1(file);
        if (!widget.grab().save(out)) {
            std::fprintf(stderr, "shoot: cannot write %s\n", qPrintable(out));
            return false;
        }
        std::printf("%s\n", qPrintable(out));
        return true;
    };

    // The settings dialog, both tabs.
    {
        TfrmDivOpsaetning settings(st, w.acServerPortSetup, &w);
        if (!save(settings, "screenshot-settings.png"))
            return 1;
        settings.PageControl1->setCurrentWidget(settings.tsLogFil);
        if (!save(settings, "screenshot-settings-logfil.png"))
            return 1;
        settings.reject();
    }

    // The system log window holding the data trace of a validation and a column error.
    xlib::TxUtil2F systemLog(*xlib::TraceLog::instance());
    xlib::TraceLog::instance()->clear();
    st.LogFromToClient = true;
    w.neLoebeNr->setText(QStringLiteral("679"));
    w.acValider->trigger();
    xlib::xfTraceError(QStringLiteral("Kolonne 3 ikke numerisk: 'x12'"));
    systemLog.resize(760, 420);
    if (!save(systemLog, "screenshot-systemlog.png"))
        return 1;
    systemLog.hide();

    // A mixed truckload in the load window, validated, the yellow row with a warning chosen,
    // and the printed load as its first page.
    st.LogFromToClient = false;
    w.mnModtagVognlaesClick();
    TVognlaesF &load = *w.VognlaesF;
    load.eVognlaesId->setText(QStringLiteral("TD 2026-0117"));
    load.neAflBesnr->setText(QStringLiteral("12345"));
    for (const char *scan : {"1234500678", "1234500679", "1234500681", "2345600101;23456", "3456700200;34567",
                             "9999900001"}) {
        load.eScan->setText(QLatin1String(scan));
        load.eScanEnter();
    }
    load.btnValiderAlleClick();
    if (!QTest::qWaitFor([&] { return !load.running(); }, 10000))
        return 1;
    // The yellow row's warning whole in the pane under the table.
    load.tblDyr->selectRow(1);
    load.resize(1180, 420);
    if (!save(load, "screenshot-vognlaes.png"))
        return 1;
    // The print after the approval of the greens (the question answered yes) and one undone.
    xlib::setPromptSink(std::make_unique<xlib::RecordingSink>());
    load.btnGodkendGroenneClick();
    if (!QTest::qWaitFor([&] { return !load.running(); }, 10000))
        return 1;
    for (int i = 0; i < load.load().size(); ++i) {
        if (load.load().rows().at(i).animalText() == QLatin1String("2345600101")) {
            load.tblDyr->selectRow(i);
            load.btnFortrydClick();
        }
    }
    TqrVognlaes printed(load.load(), st.Slagtebesnr, 0, xlib::Clock::now(), st.osOVO().logonUsername(),
                        st.osOVO().logonDatabase());
    const QString pdf = sandbox.path(QStringLiteral("vognlaes.pdf"));
    report::writePdf(printed, pdf);
    const QString png = outDir + QStringLiteral("/vognlaes-print");
    if (QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("70"),
                                                       QStringLiteral("-singlefile"), pdf, png}) != 0)
        return 1;
    std::printf("%s.png\n", qPrintable(png));
    return 0;
}
