// tyrmo-bench-daylist: the printed day list of a long day. Writes a V log file of N lines
// (default 100,000) with the demo day's kinds of rows, then loads it and writes its PDF as
// the print path does, printing the time of each step and the resident memory while pages
// are produced (to show that it stays flat). Figures only; no pass/fail.
//   tyrmo-bench-daylist [--lines N] [--keep DIR]
#include "report/BandReport.h"
#include "translog/LogReader.h"
#include "translog/gui/LogReport.h"
#include "xlib/Codec.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Resident memory in MiB: the second field of /proc/self/statm counts resident pages, so it is
// multiplied by the page size. Returns 0 if the file cannot be opened or has fewer than two
// fields.
double rssMiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// User plus system CPU time of this process in seconds; main subtracts two readings to get the
// time spent loading and printing.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives the peak resident size in MiB.
double peakMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// The first field of /proc/loadavg is the one-minute load average; "?" if the file cannot be read.
QByteArray loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0) : QByteArray("?");
}

// Builds the i-th log row: 49 fields, most left empty, joined by ';' with a trailing ';' and CRLF,
// then encoded as CP1252.
QByteArray line(int i)
{
    static const char *const notes[] = {"Dyret kan modtages", "Advarsel skal bekræftes",
                                        "Under offentligt tilsyn: Offentligt tilsyn",
                                        "Dyret er meldt slagtet den 10-01-2026 i besætning 90003",
                                        "Dyret findes ikke i registret"};
    QStringList f;
    for (int k = 1; k <= 49; ++k)
        f << QString();
    // Cycles through 900 herd numbers spaced 97 apart, e.g. i = 901 gives 10000 + 1 * 97 = 10097.
    const int herd = 10000 + (i % 900) * 97;
    f[0] = QStringLiteral("20261213");
    // Two rows per second, so 120 per minute and 7200 per hour, starting at 06. For i = 7321 this
    // gives hour 07, minute 61 % 60 = 01 and second 3660 % 60 = 00, so 070100.
    f[1] = QStringLiteral("%1%2%3").arg(6 + i / 7200 % 12, 2, 10, QLatin1Char('0'))
               .arg(i / 120 % 60, 2, 10, QLatin1Char('0')).arg(i / 2 % 60, 2, 10, QLatin1Char('0'));
    // qint64 because herd * 100000 can reach 9,720,300,000, which is beyond int.
    f[2] = QString::number(qint64(herd) * 100000 + i % 100000);
    f[3] = QString::number(herd);
    f[5] = QStringLiteral("2024%1%2").arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(1 + i % 28, 2, 10, QLatin1Char('0'));
    f[6] = i % 3 ? QStringLiteral("Gul") : QStringLiteral("Rød");
    f[10] = i % 17 == 0 ? QStringLiteral("Offentligt") : QString();
    f[12] = QString::fromUtf8(notes[i % 5]);
    f[13] = QStringLiteral("GBA").mid(i % 3, 1);
    f[16] = QString::number(1 + i % 3);
    f[19] = QString::number(herd);
    f[26] = i % 10 == 0 ? QStringLiteral("Fri tekst til log nr. %1").arg(i) : QString();
    return xlib::toCp1252(f.join(QLatin1Char(';')) + QLatin1Char(';')) + "\r\n";
}

} // namespace

int main(int argc, char **argv)
{
    // Uses the offscreen platform unless the caller chose one, so the benchmark runs without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Times the day list of a long day file written as a PDF, and prints the resident memory "
        "as pages are produced."));
    parser.addHelpOption();
    const QCommandLineOption linesOpt(QStringLiteral("lines"), QStringLiteral("Lines in the log file."),
                                      QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption keepOpt(QStringLiteral("keep"), QStringLiteral("Keep the log and PDF in this folder."),
                                     QStringLiteral("dir"));
    parser.addOption(linesOpt);
    parser.addOption(keepOpt);
    parser.process(app);
    bool ok = false;
    const int n = parser.value(linesOpt).toInt(&ok);
    // Rejects a non-numeric or non-positive --lines value and any stray positional argument.
    if (!ok || n < 1 || !parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "usage: tyrmo-bench-daylist [--lines N] [--keep DIR]   (N: a whole number above 0)\n");
        return 2;
    }

    QTemporaryDir tmp;
    // With --keep the files go to that folder and are kept. Otherwise they sit in the temporary
    // folder, which QTemporaryDir removes on exit.
    const QString dir = parser.isSet(keepOpt) ? parser.value(keepOpt) : tmp.path();
    const QString log = dir + QStringLiteral("/20261213.txt");
    const QString pdf = dir + QStringLiteral("/20261213.pdf");
    {
        QFile f(log);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray chunk;
        for (int i = 0; i < n; ++i) {
            chunk += line(i);
            // Writing in chunks of about 1 MiB keeps the generator's own memory small, so it does
            // not inflate the resident figures.
            if (chunk.size() > (1 << 20)) {
                f.write(chunk);
                chunk.clear();
            }
        }
        f.write(chunk);
    }
    const double baseRss = rssMiB();

    const double cpuStart = cpuSeconds();
    QElapsedTimer total;
    total.start();
    translog::LogLines lines;
    translog::LoadLogFile(log, lines);
    const qint64 loadMs = total.elapsed();
    const double loadedRss = rssMiB();

    translog::TqrLogReport report(lines, QDateTime::currentDateTime());
    qint64 layoutMs = -1;
    int pages = 0;
    QList<QPair<int, double>> samples;
    // Page 0 is ignored. The first later page marks the end of layout (elapsed time minus load
    // time) and records the page count.
    report::writePdf(report, pdf, [&](int page, int pageCount) {
        if (page == 0)
            return true;
        if (layoutMs < 0) {
            layoutMs = total.elapsed() - loadMs;
            pages = pageCount;
        }
        // Samples page 1 and each page where page * 4 / pageCount steps up. For 100 pages that is
        // pages 1, 25, 50, 75 and 100.
        if (page == 1 || page * 4 / pageCount != (page - 1) * 4 / pageCount)
            samples.append({page, rssMiB()});
        return true;
    });
    const qint64 allMs = total.elapsed();
    const double cpu = cpuSeconds() - cpuStart;

    std::printf("day list benchmark: %d lines, %.1f MiB log file, %d pages, %.1f MiB PDF\n", n,
                QFileInfo(log).size() / 1048576.0, pages, QFileInfo(pdf).size() / 1048576.0);
    // Paint-and-write time is what remains of the total after load and layout.
    std::printf("  load %lld ms, layout %lld ms, paint and write %lld ms, total %lld ms (CPU %.2f s, load average %s)\n",
                qlonglong(loadMs), qlonglong(layoutMs), qlonglong(allMs - loadMs - layoutMs), qlonglong(allMs), cpu,
                loadAverage().constData());
    std::printf("  resident MiB: before load %.1f, after load %.1f", baseRss, loadedRss);
    for (const auto &[page, rss] : samples)
        std::printf(", page %d %.1f", page, rss);
    std::printf("; peak %.1f\n", peakMiB());
    return 0;
}
