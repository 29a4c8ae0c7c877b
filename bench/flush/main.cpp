// Cost of one V-record built and written to its day log, with and without the flush to
// stable storage. Usage: tyrmo-bench-flush [records] [folder]
// The folder defaults to a fresh temporary folder (which may sit on tmpfs, where a flush is
// nearly free: pass a folder on the disk the station writes to for real figures).
#include "translog/DayLogs.h"
#include "translog/Records.h"
#include "xlib/Codec.h"
#include "xlib/Clock.h"
#include "xlib/MsgBox.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

reg::ValideringsResultat sample(int day)
{
    reg::ValideringsResultat r;
    r.TestDato = xlib::encodeDateTime(QDate(2026, 1, 1).addDays(day), QTime(12, 0, 0));
    r.Mvodyrnr = 1234500678;
    r.BesNr = 12345;
    r.AktBes = QStringLiteral("12345");
    r.MeddelelsesTekst = QStringLiteral("Dyret må modtages");
    r.SvarStatus = QStringLiteral("S");
    r.Race = QStringLiteral("SDM");
    r.BesNavn = QStringLiteral("Jens Hansen");
    r.BesAdr = QStringLiteral("Bakkevej 12");
    r.BesBy = QStringLiteral("Randers NV");
    r.Nation1 = QStringLiteral("Danmark");
    r.NatKode1 = 208;
    r.PraksisNavn = QStringLiteral("Dyrlægerne Bjerregrav");
    r.PraksisAdr = QStringLiteral("Hovedgaden 1##8920 Randers NV#");
    return r;
}

// Mean microseconds per record; each run writes into its own day's file, the first record
// of which creates the file (and syncs the folder).
double run(const QString &folder, int records, int day, bool sync)
{
    translog::LogDisk disk;
    disk.sync = sync;
    translog::DayLogs logs(disk);
    logs.setFolder(folder);
    logs.setHeader(1);
    const reg::ValideringsResultat r = sample(day);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < records; ++i)
        logs.writeV(r, xlib::toCp1252(translog::BuildVRecord(r, translog::RecordMode::Values, false)));
    return double(timer.nsecsElapsed()) / 1000.0 / records;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Danish, QLocale::Denmark));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Times one V-record written to a day file, with and without the flush to stable storage.\n"
        "The folder defaults to a fresh temporary folder, which may sit on tmpfs where a flush is "
        "nearly free: give a folder on the disk the station writes to for real figures."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("records"), QStringLiteral("Records per run (default 2000)."),
                                 QStringLiteral("[records"));
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("Where the runs' files go."),
                                 QStringLiteral("[folder]]"));
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    bool ok = true;
    const int records = args.isEmpty() ? 2000 : args.at(0).toInt(&ok);
    if (args.size() > 2 || !ok || records < 1) {
        std::fprintf(stderr, "usage: tyrmo-bench-flush [records [folder]]   (records: a whole number above 0)\n");
        return 2;
    }
    if (args.size() > 1 && !QFileInfo(args.at(1)).isDir()) {
        std::fprintf(stderr, "tyrmo-bench-flush: no such folder: %s\n", qPrintable(args.at(1)));
        return 2;
    }

    QTemporaryDir temp(args.size() > 1 ? args.at(1) + QStringLiteral("/bench-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/bench-XXXXXX"));
    if (!temp.isValid()) {
        std::fprintf(stderr, "cannot create a folder: %s\n", qPrintable(temp.errorString()));
        return 1;
    }

    const QStorageInfo storage(temp.path());
    std::printf("folder %s (%s)\n", qPrintable(temp.path()), storage.fileSystemType().constData());
    std::printf("records per run: %d\n", records);

    run(temp.path(), qMin(records, 100), 0, true);   // warm-up
    double withSync = 0, withoutSync = 0;
    const int rounds = 3;
    for (int i = 0; i < rounds; ++i) {
        withoutSync += run(temp.path(), records, 1 + 2 * i, false);
        withSync += run(temp.path(), records, 2 + 2 * i, true);
    }
    std::printf("without fdatasync: %8.1f us/record\n", withoutSync / rounds);
    std::printf("with fdatasync:    %8.1f us/record\n", withSync / rounds);
    return 0;
}
