// tyrmo-bench-loadwindow: a truckload validated by the load window's own path ("Valider
// alle": the check service per animal, one animal per event-loop turn, the table updated),
// offscreen, on a register the caller names. Prints the run's wall time, the time per animal
// the process's CPU time, and the longest stretch the event loop was away (what the operator and the ports wait at
// most). Figures only; no pass/fail.
//   tyrmo-bench-loadwindow ALIAS USER PASSWORD LOADFILE SETTINGS.json
// With --files it needs no register: it makes the files that once froze the station (a FIFO
// without a writer, /dev/zero, 230,000 animals, a megabyte line of NULs, 40,000 animals
// with every one twice) and reads each through "Indlæs fil", printing a row per file: the
// time to the end of the read, the longest stretch the event loop was away, the rows, the
// problems and the size of the box that said them.
//   tyrmo-bench-loadwindow --files
#include "register/RegisterServices.h"
#include "station/SettingsStore.h"
#include "station/Station.h"
#include "station/gui/MainF.h"
#include "station/gui/VognlaesF.h"
#include "netservice/TcpIpForm.h"
#include "xlib/Trace.h"

#include "xlib/MsgBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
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

// One file read through the window; the event loop probed by a zero timer of its own.
void importRow(QApplication &app, station::Station &st, const QString &name, const QString &file)
{
    auto *sink = new xlib::RecordingSink;
    xlib::setPromptSink(std::unique_ptr<xlib::PromptSink>(sink));
    TVognlaesF window(st, {});
    qint64 longestGapNs = 0;
    QElapsedTimer gap;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longestGapNs = std::max(longestGapNs, gap.nsecsElapsed());
        gap.restart();
    });
    QElapsedTimer run;
    QTimer::singleShot(0, [&] {
        run.start();
        gap.start();
        probe.start();
        window.addFile(file);
        if (!window.running())
            app.quit();
    });
    QObject::connect(&window, &TVognlaesF::jobFinished, &app, &QCoreApplication::quit);
    app.exec();
    qint64 boxChars = 0;
    for (const auto &b : sink->boxes)
        boxChars += b.text.size();
    std::printf("%-26s seconds=%.3f longest_gap_ms=%.1f rows=%lld boxes=%lld box_chars=%lld\n", qPrintable(name),
                double(run.nsecsElapsed()) / 1e9, double(longestGapNs) / 1e6, qint64(window.load().size()),
                qint64(sink->boxes.size()), boxChars);
    std::fflush(stdout);
}

int importFiles(QApplication &app)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    new xlib::TraceLog;
    station::Station st(std::make_unique<station::JsonSettingsStore>(dir.filePath(QStringLiteral("settings.json"))));
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    const QString fifo = dir.filePath(QStringLiteral("load.fifo"));
    QProcess::execute(QStringLiteral("mkfifo"), {fifo});
    importRow(app, st, QStringLiteral("FIFO, no writer"), fifo);
    importRow(app, st, QStringLiteral("/dev/zero"), QStringLiteral("/dev/zero"));
    QByteArray many, twice;
    for (int i = 0; i < 230000; ++i)
        many += QByteArray::number(1000000000LL + i) + ";12345\n";
    importRow(app, st, QStringLiteral("230,000 animals (%1 MB)").arg(double(many.size()) / 1e6, 0, 'f', 1),
              write(QStringLiteral("many.csv"), many));
    for (int i = 0; i < 40000; ++i)
        twice += QByteArray::number(1000000000LL + i / 2) + ";12345\n";
    importRow(app, st, QStringLiteral("40,000 lines, each twice"), write(QStringLiteral("twice.csv"), twice));
    importRow(app, st, QStringLiteral("1 MB line of NULs"),
              write(QStringLiteral("nul.csv"), "1234500678;12345\n" + QByteArray(1 << 20, '\0') + "\n"));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 2 && args.at(1) == QLatin1String("--files"))
        return importFiles(app);
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: tyrmo-bench-loadwindow ALIAS USER PASSWORD LOADFILE SETTINGS.json\n"
                             "       tyrmo-bench-loadwindow --files\n");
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
    if (load->running()) {
        // A big file is read in slices.
        const QMetaObject::Connection read = QObject::connect(load, &TVognlaesF::jobFinished, &app, &QCoreApplication::quit);
        app.exec();
        QObject::disconnect(read);
    }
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
