// tyrmo-kontrol: the check station. With a display it is the operator's station; with
// --headless (or without a display, or built without windows) it serves the network ports
// only.
#include "oracle/StatementMonitor.h"
#include "oracle/oci/OciBackend.h"
#include "station/CommandLine.h"
#include "station/Headless.h"
#include "station/QtTranslations.h"
#include "xlib/VersionInfo.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstring>
#include <memory>

#if __has_include("station/gui/RunGui.h") && defined(TYRMO_WITH_GUI)
#include "station/gui/RunGui.h"
#include "translog/gui/LogPrint.h"
#include "xlib/Errors.h"
#include <QApplication>
#include <QGuiApplication>
#include <QFile>
#include <QIcon>
#include <QTemporaryDir>
#include <cstdio>
#define TYRMO_HAS_GUI 1
#endif

namespace {

// The program's own options are looked at before any application object exists, because
// the windowed one needs a display.
bool wantsCoreApplication(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (!std::strcmp(a, "--headless") || !std::strcmp(a, "--help") || !std::strcmp(a, "-h")
            || !std::strcmp(a, "--help-all") || !std::strcmp(a, "--version") || !std::strcmp(a, "-v")
            || !std::strcmp(a, "-?"))
            return true;
    }
#ifdef TYRMO_HAS_GUI
    const bool display = qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
                         || qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen");
    return !display;
#else
    return true;
#endif
}

} // namespace

int main(int argc, char **argv)
{
    std::unique_ptr<QCoreApplication> app;
    const bool core = wantsCoreApplication(argc, argv);
    // The GLib event loop ignores ExcludeSocketNotifiers, so a trace line's nested loop would
    // read every other client's requests while one is served; the server without windows
    // takes Qt's own loop, which honours it. Not passed on to the programs the station starts.
    const bool ownLoop = core && !qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (ownLoop)
        qputenv("QT_NO_GLIB", "1");
#ifdef TYRMO_HAS_GUI
    // --print-log needs fonts but no display: a windowless GUI application.
    bool printLog = false;
    for (int i = 1; i < argc; ++i)
        printLog = printLog || !std::strncmp(argv[i], "--print-log", 11);
    // cron gives no XDG_RUNTIME_DIR; Qt would then pick a folder of its own and say so on
    // stderr, which cron mails every night. A private folder for this run instead.
    std::unique_ptr<QTemporaryDir> runtimeDir;
    if (printLog && !qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        runtimeDir = std::make_unique<QTemporaryDir>();
        if (runtimeDir->isValid())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir->path()));
    }
    if (printLog && core) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else if (core)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
#else
    app = std::make_unique<QCoreApplication>(argc, argv);
#endif
    if (ownLoop)
        qunsetenv("QT_NO_GLIB");
    QCoreApplication::setApplicationName(QStringLiteral("Tyrmo-kontrol"));
    QCoreApplication::setApplicationVersion(xlib::programVersion());   // the built-in version record

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tyrmo-kontrol check station"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption headlessOption(
        QStringLiteral("headless"),
        QStringLiteral("Run without windows: log on silently and serve the network ports."));
    parser.addOption(headlessOption);
#ifdef TYRMO_HAS_GUI
    const QCommandLineOption printLogOption(
        QStringLiteral("print-log"), QStringLiteral("Write the day list of a log file as a PDF and end."),
        QStringLiteral("file"));
    const QCommandLineOption pdfOption(
        QStringLiteral("pdf"), QStringLiteral("Where --print-log writes the PDF (default: beside the log file)."),
        QStringLiteral("out"));
    parser.addOption(printLogOption);
    parser.addOption(pdfOption);
#endif
    parser.addPositionalArgument(
        QStringLiteral("credentials"),
        QStringLiteral("user/password@database, or User= Psw= DB= P1= pairs."),
        QStringLiteral("[credentials...]"));
    parser.process(*app);   // --help and --version end here
    const QStringList args = parser.positionalArguments();
    // The parser holds copies: the password leaves the command line other users can see.
    station::WipeCredentialArguments(argc, argv);

#ifdef TYRMO_HAS_GUI
    if (parser.isSet(printLogOption)) {
        const QString log = parser.value(printLogOption);
        const QString pdf = parser.isSet(pdfOption) ? parser.value(pdfOption) : translog::pdfFileFor(log);
        try {
            translog::WriteLogReportPdf(log, pdf);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "tyrmo-kontrol: %s\n", qPrintable(xlib::exceptionText(e)));
            return 1;
        }
        std::printf("%s\n", qPrintable(pdf));
        return 0;
    }
#endif

    // Aliases without an embedded register go to the Oracle client; the statement monitor's
    // thread starts with the station.
    oracle::oci::installOciBackend();
    oracle::StatementMonitor::instance();

#ifdef TYRMO_HAS_GUI
    if (!core && !parser.isSet(headlessOption)) {
        // The menu's icon and the desktop entry that names it; Qt's own dialogs in Danish.
        QIcon icon;
        for (const char *size : {"32", "64", "256"})
            icon.addFile(QStringLiteral(":/icons/tyrmo-kontrol-%1.png").arg(QLatin1String(size)));
        QApplication::setWindowIcon(icon);
        QGuiApplication::setDesktopFileName(QStringLiteral("tyrmo-kontrol"));
        station::installQtTranslations();
        return station::runGui(static_cast<QApplication &>(*app), args);
    }
#endif
    return station::Headless::run(args);
}
