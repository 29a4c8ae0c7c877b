// Cost of one register call through the call layer on the embedded register, without the
// network or the day log: CPU and wall time per call for a V validation (journal written),
// a V validation without journal, and a refused O movement.
// Usage: tyrmo-bench-register [calls]   (default 20000; a fresh demo register in a
// temporary folder, on the disk TMPDIR points at)
#include "oracle/AccessConf.h"
#include "oracle/Session.h"
#include "oracle/embedded/Register.h"
#include "register/Omsaet.h"
#include "register/Validering.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <functional>

namespace {

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void measure(const char *label, int calls, const std::function<void()> &call)
{
    for (int i = 0; i < calls / 10; ++i)      // warm the caches first
        call();
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = cpuSeconds();
    for (int i = 0; i < calls; ++i)
        call();
    const double cpu = cpuSeconds() - cpu0;
    std::printf("%-34s %8d calls  %7.1f us CPU/call  %7.1f us wall/call\n", label, calls,
                cpu * 1e6 / calls, double(wall.nsecsElapsed()) / 1e3 / calls);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Times one register call through the call layer on a fresh demo register in a temporary "
        "folder (on the disk TMPDIR points at), without network or day log: a V validation with "
        "and without journal, and a refused O movement."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("calls"), QStringLiteral("Calls per measurement (default 20000)."),
                                 QStringLiteral("[calls]"));
    parser.process(app);
    const QStringList pos = parser.positionalArguments();
    bool ok = true;
    const int calls = pos.isEmpty() ? 20000 : pos.first().toInt(&ok);
    if (pos.size() > 1 || !ok || calls < 1) {
        std::fprintf(stderr, "usage: tyrmo-bench-register [calls]   (calls: a whole number above 0)\n");
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "tyrmo-bench-register: no temporary folder\n");
        return 1;
    }
    try {
        const oracle::AccessConf conf = oracle::AccessConf::generate();
        oracle::embedded::createDemoRegister(dir.path(), conf);
        qputenv("TYRMO_REGISTER_DIR", dir.path().toUtf8());
        {
            oracle::embedded::Register reg(QStringLiteral("DEMO"));
            reg.grantLogon(QStringLiteral("demo"));
        }
        oracle::Session session;
        session.logon(QStringLiteral("demo"), QStringLiteral("demo1234"), QStringLiteral("DEMO"));
        reg::Validering::bind(&session);
        reg::Omsaet::bind(&session);

        reg::ValideringsResultat v;
        measure("V validation, journal written", calls, [&] {
            reg::Validering::Valider(12345, 1, QString(), 1234500678, 1, 0, 0, v);
        });
        measure("V validation, no journal", calls, [&] {
            reg::Validering::Valider(12345, 0, QString(), 1234500678, 1, 0, 0, v);
        });
        reg::OmsaetResultat o;
        // Moved at the first call; every later call is refused (a full round trip).
        measure("O movement, refused", calls, [&] {
            reg::Omsaet::Omsaet(23456, 90001, 0, 2345600101, 0, 0, 0, QStringLiteral("INS"), o);
            session.commit();
        });
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tyrmo-bench-register: %s\n", e.what());
        return 1;
    }
    return 0;
}
