// tyrmo-bench-loadwindow: a truckload validated by the load window's own path ("Valider
// alle": the check service per animal, one animal per event-loop turn, the table updated),
// offscreen, on a register the caller names. Prints the run's wall time, the time per animal
// the process's CPU time, and the longest stretch the event loop was away (what the operator and the ports wait at
// most). Figures only; no pass/fail.
//   tyrmo-bench-loadwindow ALIAS USER PASSWORD LOADFILE SETTINGS.json
#include "register/RegisterServices.h"
#include "station/SettingsStore.h"
#include "station/Station.h"
#include "station/gui/MainF.h"
#include "station/gui/VognlaesF.h"
#include "netservice/TcpIpForm.h"
#include "xlib/Trace.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: tyrmo-bench-loadwindow ALIAS USER PASSWORD LOADFILE SETTINGS.json\n");
        return 64;
    }
    new xlib::TraceLog;
    reg::initRegisterServices();
    station::Station st(std::make_unique<station::JsonSettingsStore>(args.at(5)));
    st.setServiceFactory([](station::Station &) { return std::unique_ptr<netservice::TTcpIpForm>(); });
    TMainF window(st);
    if (!st.RegisterLogon(true, args.at(2), args.at(3), args.at(1))) {
        std::fprintf(stderr, "tyrmo-bench-loadwindow: logon failed\n");
        return 1;
    }
    st.ApplySettings();
    window.mnModtagVognlaesClick();
    TVognlaesF *load = window.VognlaesF;
    load->addFile(args.at(4));
    const qsizetype animals = load->load().size();

    // A zero timer of its own: the gaps between its turns are how long the loop was away.
    qint64 longestGapNs = 0;
    QElapsedTimer gap;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longestGapNs = std::max(longestGapNs, gap.nsecsElapsed());
        gap.restart();
    });
    QElapsedTimer run;
    double cpuAtStart = 0;
    QObject::connect(load, &TVognlaesF::jobFinished, &app, &QCoreApplication::quit);
    QTimer::singleShot(0, [&] {
        run.start();
        cpuAtStart = cpuSeconds();
        gap.start();
        probe.start();
        load->btnValiderAlleClick();
    });
    app.exec();
    const double seconds = double(run.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuAtStart;
    std::printf("animals=%lld validated=%lld seconds=%.3f cpu_seconds=%.3f ms_per_animal=%.3f longest_gap_ms=%.1f\n",
                qint64(animals), qint64(animals - load->load().count(QString())), seconds, cpu,
                animals ? seconds * 1000.0 / double(animals) : 0.0, double(longestGapNs) / 1e6);
    return 0;
}
