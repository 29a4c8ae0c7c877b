// tyrmo-register: creates and administers embedded registers.
#include "oracle/AccessConf.h"
#include "oracle/embedded/Register.h"
#include "xlib/Errors.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace {

QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

// Top-level help, shown by --help on stdout and on stderr when no command is given.
const char *overview =
    "Administers the embedded registers of the check station.\n\n"
    "Commands:\n"
    "  init ALIAS                        create an empty register\n"
    "  init --demo                       create the demo register DEMO\n"
    "  init ALIAS --synthetic N [--seed S] create a register of N made-up animals\n"
    "  add-user ALIAS USER PASSWORD      add a user or set a new password\n"
    "  fault ALIAS PROCEDURE N CODE TEXT next N calls of PROCEDURE (or LOGON) fail\n"
    "  delay ALIAS MS                    delay every call by MS milliseconds\n"
    "  outage ALIAS SECONDS              lose every session for SECONDS (0 ends it)\n"
    "  show [--db ALIAS] ANIMAL          describe an animal (default DEMO)\n\n"
    "Run 'tyrmo-register COMMAND --help' for a command's options.\n"
    "Registers live in $TYRMO_REGISTER_DIR, else $XDG_DATA_HOME/tyrmo-register/.";

// name is the first argument, syntax appears in usage errors and in the help line, and description
// is the command's help text.
struct Command {
    QString name;
    QString syntax;
    QString description;
};

// Writes "tyrmo-register CMD: text" (without CMD when it is empty) to stderr and exits with 2, the
// code of every usage error. Because it never returns, callers use it as a guard.
[[noreturn]] void usageError(const QString &command, const QString &text)
{
    err() << "tyrmo-register" << (command.isEmpty() ? QString() : QLatin1Char(' ') + command) << ": "
          << text << "\n";
    err().flush();
    std::exit(2);
}

// Sets up the parser for one command; exits on --help and, with exit code 2, on a wrong
// option or argument count.
QStringList parse(QCommandLineParser &parser, const QStringList &args, const Command &cmd,
                  int minArgs, int maxArgs)
{
    parser.setApplicationDescription(cmd.description);
    const QCommandLineOption help = parser.addHelpOption();
    // The command is declared as the first positional argument so the help line shows
    // "tyrmo-register init ALIAS ..."; it is removed again before counting.
    parser.addPositionalArgument(cmd.name, QStringLiteral("The command."), cmd.name + QLatin1Char(' ') + cmd.syntax);
    // "-5" would read as an option named 5: say what is wrong with it instead.
    for (const QString &a : args.mid(2)) {
        if (a == QLatin1String("--"))
            break;
        // A lone "-" and "--x" pass on to the parser; only a dash followed by a digit is caught.
        if (a.size() > 1 && a.at(0) == QLatin1Char('-') && a.at(1).isDigit())
            usageError(cmd.name, QStringLiteral("%1: no negative numbers here (expected %2)").arg(a, cmd.syntax));
    }
    if (!parser.parse(args))
        usageError(cmd.name, parser.errorText() + QStringLiteral(" (expected ") + cmd.syntax + QLatin1Char(')'));
    if (parser.isSet(help))
        parser.showHelp(0);
    QStringList pos = parser.positionalArguments();
    pos.removeFirst();      // the command itself
    // Counted after the command is removed; add-user, with 3 to 3, rejects two or four arguments.
    if (pos.size() < minArgs || pos.size() > maxArgs)
        usageError(cmd.name, QStringLiteral("expected ") + cmd.syntax);
    return pos;
}

// A whole number within [min, max], else a usage error that says so.
int parseInt(const QString &command, const QString &text, const char *what, int min, int max)
{
    bool ok = false;
    // toInt fails on text and on overflow, so "abc" and "99999999999" both get the same range
    // message.
    const int v = text.toInt(&ok);
    if (!ok || v < min || v > max)
        usageError(command, QStringLiteral("%1 must be a whole number from %2 to %3, not \"%4\"")
                                .arg(QLatin1String(what)).arg(min).arg(max).arg(text));
    return v;
}

// The secrets of a new register: those of the installation's access.conf when it has one,
// so station and register match; otherwise new ones, written to the user-level file.
oracle::AccessConf secretsForNewRegister()
{
    // An IoError from load counts as "no secrets" only when the file does not exist.
    try {
        const oracle::AccessConf conf = oracle::AccessConf::load();
        out() << "Using the access secrets of " << oracle::AccessConf::path() << "\n";
        return conf;
    } catch (const xlib::IoError &) {
        const QString path = oracle::AccessConf::path();
        if (QFileInfo::exists(path))
            throw;          // present but unreadable or incomplete: do not replace it
        const oracle::AccessConf conf = oracle::AccessConf::generate();
        // Saved before returning, and init creates the register only afterwards, so a failed save
        // leaves no register with unrecorded secrets.
        conf.save(path);
        out() << "Wrote new access secrets to " << path << " (mode 0600)\n";
        return conf;
    }
}

// Checks the option combinations first, then gets the secrets, then creates a synthetic, demo or
// empty register. It returns 2 on a bad combination and 0 on success.
int cmdInit(const QStringList &args)
{
    QCommandLineParser parser;
    QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("Create the demo register DEMO."));
    QCommandLineOption synthetic(QStringLiteral("synthetic"),
                                 QStringLiteral("Fill ALIAS with N made-up animals in realistic herds."),
                                 QStringLiteral("N"));
    QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of --synthetic (default 1)."),
                            QStringLiteral("S"), QStringLiteral("1"));
    parser.addOption(demo);
    parser.addOption(synthetic);
    parser.addOption(seed);
    const QStringList pos = parse(parser, args,
        {QStringLiteral("init"), QStringLiteral("ALIAS [--synthetic N [--seed S]] | --demo"),
         QStringLiteral("Creates an empty register for ALIAS, or with --demo the demo register DEMO.\n"
                        "With --synthetic N the register holds N made-up animals in herds of a few "
                        "to a few thousand, with warnings, nationalities, supervision marks and "
                        "earlier movements; the same seed gives the same data.\n"
                        "The service account's secrets come from access.conf; when there is none, "
                        "new ones are written to the user-level access.conf.")},
        0, 1);
    // Demands exactly one of ALIAS and --demo: both given compare true == true, and neither gives
    // false == false, so either case is refused.
    if (parser.isSet(demo) == !pos.isEmpty()) {
        err() << "tyrmo-register init: give either ALIAS or --demo\n";
        return 2;
    }
    if (parser.isSet(synthetic) && parser.isSet(demo)) {
        err() << "tyrmo-register init: --synthetic needs an ALIAS, not --demo\n";
        return 2;
    }
    if (parser.isSet(synthetic)) {
        bool ok = false;
        // N is read as 64-bit and must be at least 1. The seed may be any unsigned 64-bit value;
        // since it defaults to "1", seedOk fails only on a seed the user typed. A negative one was
        // already refused by parse.
        const qint64 n = parser.value(synthetic).toLongLong(&ok);
        bool seedOk = false;
        const quint64 s = parser.value(seed).toULongLong(&seedOk);
        if (!ok || n < 1 || !seedOk) {
            err() << "tyrmo-register init: --synthetic needs a positive whole number and --seed a "
                     "non-negative one\n";
            return 2;
        }
        const oracle::AccessConf conf = secretsForNewRegister();
        // Only register creation is timed, not the secrets. The size is bytes / 1048576 to one
        // decimal, so 15728640 bytes prints as 15.0 MiB.
        QElapsedTimer timer;
        timer.start();
        oracle::embedded::SyntheticSummary sum;
        const QString file = oracle::embedded::createSyntheticRegister(
            pos.first(), oracle::embedded::registerFolder(), conf, n, s, &sum);
        out() << "Created " << file << " in " << QString::number(timer.elapsed() / 1000.0, 'f', 1)
              << " s, " << QString::number(QFileInfo(file).size() / 1048576.0, 'f', 1) << " MiB\n"
              << "  " << sum.animals << " animals in " << sum.herds << " herds, " << sum.practices
              << " practices, " << sum.movements << " movements, " << sum.warnings << " warnings\n"
              << "  " << sum.importedAnimals << " imported, " << sum.supervisedAnimals
              << " animals and " << sum.supervisedHerds << " herds under supervision, "
              << sum.salmonellaHerds << " herds with salmonella, " << sum.slaughtered
              << " already slaughtered\n"
              << "  slaughterhouses 90001, 90003-90013; markets 90002, 90014-90020; seed " << s << "\n";
        return 0;
    }
    // isSet is true only for an explicit --seed, so the default of 1 does not trigger this.
    if (parser.isSet(seed)) {
        err() << "tyrmo-register init: --seed belongs to --synthetic\n";
        return 2;
    }
    const oracle::AccessConf conf = secretsForNewRegister();
    const QString folder = oracle::embedded::registerFolder();
    // With --demo, pos is empty and the alias comes from createDemoRegister.
    const QString file = parser.isSet(demo) ? oracle::embedded::createDemoRegister(folder, conf)
                                            : oracle::embedded::createRegister(pos.first(), folder, conf);
    out() << "Created " << file << "\n";
    if (parser.isSet(demo))
        out() << "Demo user: demo, password demo1234, database DEMO\n";
    return 0;
}

// Takes exactly three arguments; the message shows USER trimmed and upper-cased and ALIAS
// upper-cased.
int cmdAddUser(const QStringList &args)
{
    QCommandLineParser parser;
    const QStringList pos = parse(parser, args,
        {QStringLiteral("add-user"), QStringLiteral("ALIAS USER PASSWORD"),
         QStringLiteral("Adds USER with PASSWORD to the register ALIAS, or sets a new password.")},
        3, 3);
    oracle::embedded::addUser(pos[0], pos[1], pos[2]);
    out() << "User " << pos[1].trimmed().toUpper() << " saved in " << pos[0].toUpper() << "\n";
    return 0;
}

int cmdFault(const QStringList &args)
{
    QCommandLineParser parser;
    const QString fault = QStringLiteral("fault");
    const QStringList pos = parse(parser, args,
        {fault, QStringLiteral("ALIAS PROCEDURE N CODE TEXT"),
         QStringLiteral("The next N calls of PROCEDURE raise the Oracle error CODE (1 to 99999) with "
                        "TEXT (\"ORA-nnnnn: \" is added in front when missing). N 0 removes the "
                        "fault. PROCEDURE is the full name, case ignored:\n  ")
             + oracle::embedded::Register::faultNames().join(QStringLiteral("\n  "))
             + QStringLiteral("\nLOGON makes the next N logons to the register fail instead.")},
        5, 5);
    // Trimmed and upper-cased before the check, so " logon " is tested as "LOGON"; the case is
    // ignored, as the help says.
    const QString procedure = pos[1].trimmed().toUpper();
    if (!oracle::embedded::Register::faultNames().contains(procedure))
        usageError(fault, QStringLiteral("unknown procedure \"%1\"; one of: %2")
                              .arg(pos[1], oracle::embedded::Register::faultNames().join(QStringLiteral(", "))));
    // N is checked before CODE and TEXT, so with N 0 those two are never parsed: "fault X P 0 a b"
    // still needs five arguments but accepts any text in the last two.
    const int count = parseInt(fault, pos[2], "N", 0, 1000000);
    if (count == 0) {
        oracle::embedded::Register reg(pos[0]);
        // Count 0, code 0 and an empty text clear the fault of this procedure.
        reg.setFault(procedure, 0, 0, QString());
        out() << "Fault removed: " << procedure << "\n";
        return 0;
    }
    // 1 to 99999 keeps the code within the five digits of "ORA-nnnnn".
    const int code = parseInt(fault, pos[3], "CODE", 1, 99999);
    // A text of blanks is refused, but the text is passed on untrimmed.
    if (pos[4].trimmed().isEmpty())
        usageError(fault, QStringLiteral("TEXT must not be empty"));
    oracle::embedded::Register reg(pos[0]);
    reg.setFault(procedure, count, code, pos[4]);
    if (procedure == QLatin1String("LOGON"))
        out() << "Fault set: the next " << count << (count == 1 ? " logon to " : " logons to ")
              << pos[0].toUpper() << " fail\n";
    else
        out() << "Fault set: the next " << count << (count == 1 ? " call of " : " calls of ") << procedure
              << " fail\n";
    return 0;
}

int cmdDelay(const QStringList &args)
{
    QCommandLineParser parser;
    const QString delay = QStringLiteral("delay");
    const QStringList pos = parse(parser, args,
        {delay, QStringLiteral("ALIAS MS"),
         QStringLiteral("Every register call of ALIAS waits MS milliseconds first "
                        "(0 to 600000; 0: no delay).")},
        2, 2);
    // 0 to 600000 ms, at most ten minutes. The printed value is read back from the register, so it
    // shows what was stored.
    const int ms = parseInt(delay, pos[1], "MS", 0, 600000);
    oracle::embedded::Register reg(pos[0]);
    reg.setDelay(ms);
    out() << "Delay of " << pos[0].toUpper() << ": " << reg.delay() << " ms\n";
    return 0;
}

int cmdOutage(const QStringList &args)
{
    QCommandLineParser parser;
    const QString outage = QStringLiteral("outage");
    const QStringList pos = parse(parser, args,
        {outage, QStringLiteral("ALIAS SECONDS"),
         QStringLiteral("A lost session for SECONDS (0 to 86400; 0 ends it at once): every open "
                        "session of ALIAS breaks at its next call with ORA-03113 (then ORA-03114), "
                        "and every logon is refused with ORA-01033 until the time is up.")},
        2, 2);
    // 0 to 86400 s, at most one day; 0 ends an outage at once and prints a different message.
    const int seconds = parseInt(outage, pos[1], "SECONDS", 0, 86400);
    oracle::embedded::Register reg(pos[0]);
    reg.setOutage(seconds);
    if (seconds == 0)
        out() << "Outage of " << pos[0].toUpper() << " ended\n";
    else
        out() << "Outage of " << pos[0].toUpper() << ": " << reg.outage() << " s\n";
    return 0;
}

// An animal number is herd * 100000 + serial: herd 123, serial 45 is 12300045. Zero, negative and
// non-numeric values are refused before the register is opened, and describe's text is printed as
// it comes.
int cmdShow(const QStringList &args)
{
    QCommandLineParser parser;
    QCommandLineOption db(QStringLiteral("db"), QStringLiteral("The register (default DEMO)."),
                          QStringLiteral("ALIAS"), QStringLiteral("DEMO"));
    parser.addOption(db);
    const QStringList pos = parse(parser, args,
        {QStringLiteral("show"), QStringLiteral("[--db ALIAS] ANIMAL"),
         QStringLiteral("Describes an animal (herd part * 100000 + serial) and its movements.")},
        1, 1);
    bool ok = false;
    const qint64 animal = pos[0].toLongLong(&ok);
    if (!ok || animal <= 0)
        usageError(QStringLiteral("show"), QStringLiteral("ANIMAL must be an animal number (herd * 100000 + serial), not \"%1\"").arg(pos[0]));
    oracle::embedded::Register reg(parser.value(db));
    out() << reg.describe(animal);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tyrmo-register"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TYRMO_VERSION));

    const QStringList args = app.arguments();
    // Only args[1] chooses the command, so "tyrmo-register --help" or an unknown word falls
    // through to the generic parser below.
    const QString command = args.size() > 1 ? args.at(1) : QString();
    // Only the command handlers are inside the try. Their exceptions end with exit code 1, next to
    // 0 for success and 2 for usage errors. stdout is flushed first so partial output comes before
    // the error.
    try {
        if (command == QLatin1String("init"))
            return cmdInit(args);
        if (command == QLatin1String("add-user"))
            return cmdAddUser(args);
        if (command == QLatin1String("fault"))
            return cmdFault(args);
        if (command == QLatin1String("delay"))
            return cmdDelay(args);
        if (command == QLatin1String("outage"))
            return cmdOutage(args);
        if (command == QLatin1String("show"))
            return cmdShow(args);
    } catch (const std::exception &e) {
        out().flush();
        err() << "tyrmo-register: " << xlib::exceptionText(e) << "\n";
        return 1;
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(overview));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("init, add-user, fault, delay, outage or show"));
    // An unknown option here is a usage error with code 2.
    if (!parser.parse(args))
        usageError(QString(), parser.errorText() + QStringLiteral(" (see tyrmo-register --help)"));
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    // showVersion prints the version and ends the process.
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (command.isEmpty()) {
        // A usage error like any other: the overview on stderr, exit code 2.
        err() << parser.helpText();
        err().flush();
        return 2;
    }
    // Any other word, such as "tyrmo-register frobnicate", ends here; usageError does not return,
    // so main needs no return after it.
    usageError(QString(), QStringLiteral("unknown command: ") + command + QStringLiteral(" (see tyrmo-register --help)"));
}
