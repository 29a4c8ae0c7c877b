// tyrmo-kontrol: the check station. With a display it is the operator's station; with
// --headless (or without a display, or built without windows) it serves the network ports
// only.
#include "station/CommandLine.h"
#include "station/Headless.h"
#include "xlib/VersionInfo.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstring>
#include <memory>

#if __has_include("station/gui/RunGui.h") && defined(TYRMO_WITH_GUI)
#include "station/gui/RunGui.h"
#include <QApplication>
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
#ifdef TYRMO_HAS_GUI
    if (core)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
#else
    app = std::make_unique<QCoreApplication>(argc, argv);
#endif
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
    parser.addPositionalArgument(
        QStringLiteral("credentials"),
        QStringLiteral("user/password@database, or User= Psw= DB= P1= pairs."),
        QStringLiteral("[credentials...]"));
    parser.process(*app);   // --help and --version end here
    const QStringList args = parser.positionalArguments();
    // The parser holds copies: the password leaves the command line other users can see.
    station::WipeCredentialArguments(argc, argv);

#ifdef TYRMO_HAS_GUI
    if (!core && !parser.isSet(headlessOption))
        return station::runGui(static_cast<QApplication &>(*app), args);
#endif
    return station::Headless::run(args);
}
