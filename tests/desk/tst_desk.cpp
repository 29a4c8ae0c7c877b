// The operator's desk on a real X server with a real window manager: Xvfb on a display of its
// own choosing, openbox, the real tyrmo-kontrol logged on to a throw-away demo register, and
// key presses that go through the X server (xdotool), so activation and focus come from the
// window manager. Each scenario is a list of steps run against a fresh station.
#include "oracle/embedded/Register.h"
#include "support/StationSandbox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

QString tool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// The X server and window manager every scenario shares; started by main() before the
// test's own connection to the display.
struct XServer {
    QProcess xvfb;
    QProcess wm;
    QString display;
    QTemporaryDir home;     // the window manager's, so nothing of the user's is touched

    QString start()
    {
        for (const char *name : {"Xvfb", "openbox", "xdotool", "xprop"})
            if (tool(name).isEmpty())
                return QStringLiteral("%1 not found: run scripts/install-deps.sh").arg(QLatin1String(name));
        // -displayfd picks a free display and prints its number on the given descriptor.
        xvfb.start(tool("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                  QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                  QStringLiteral("tcp")});
        if (!xvfb.waitForStarted(10000))
            return QStringLiteral("Xvfb did not start");
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (!out.contains('\n') && t.elapsed() < 20000 && xvfb.state() == QProcess::Running) {
            xvfb.waitForReadyRead(500);
            out += xvfb.readAllStandardOutput();
        }
        if (!out.contains('\n'))
            return QStringLiteral("Xvfb gave no display: ") + QString::fromLocal8Bit(xvfb.readAllStandardError());
        display = QLatin1Char(':') + QString::fromLatin1(out.trimmed());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        QProcessEnvironment wmEnv = env;
        wmEnv.insert(QStringLiteral("HOME"), home.path());
        wmEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        wmEnv.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
        wm.setProcessEnvironment(wmEnv);
        wm.start(tool("openbox"), {QStringLiteral("--sm-disable")});
        if (!wm.waitForStarted(10000))
            return QStringLiteral("openbox did not start");
        // The window manager is there once it has claimed the root window.
        t.restart();
        while (t.elapsed() < 20000) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(tool("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            p.waitForFinished(5000);
            if (p.readAllStandardOutput().contains("window id"))
                return QString();
            QTest::qSleep(100);
        }
        return QStringLiteral("openbox did not take the display");
    }

    void stop()
    {
        for (QProcess *p : {&wm, &xvfb}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
};

XServer *theServer = nullptr;

} // namespace

class TestDesk : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void scenario_data();
    void scenario();

private:
    // Runs a program with the station's environment; its output, or a failure message.
    bool run(const QString &program, const QStringList &args, QString &out, int timeoutMs = 20000);
    bool xdo(const QStringList &args, QString &out) { return run(tool("xdotool"), args, out); }
    QString activeName();
    QStringList windowIds();
    QString windowName(const QString &id);
    QString findWindow(const QString &name);
    QString lastRecord(const QString &suffix);
    bool waitFor(const std::function<bool()> &condition, int timeoutMs = 15000);
    QImage grab(const QString &id);
    QString readable();
    QString step(const QString &line);

    std::unique_ptr<StationSandbox> m_sandbox;
    QProcessEnvironment m_env;
    QProcess m_station;
    QList<quint16> m_ports;
    QString m_mainId;
};

bool TestDesk::run(const QString &program, const QStringList &args, QString &out, int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(m_env);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        out = program + QStringLiteral(" did not finish");
        return false;
    }
    out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        out = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ")
              + QString::fromUtf8(p.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

QString TestDesk::activeName()
{
    QString id, name;
    if (!xdo({QStringLiteral("getactivewindow")}, id))
        return QString();
    return windowName(id);
}

QString TestDesk::windowName(const QString &id)
{
    QString name;
    return xdo({QStringLiteral("getwindowname"), id}, name) ? name : QString();
}

QStringList TestDesk::windowIds()
{
    QString out;
    xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
         QString::number(m_station.processId())},
        out);
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A shown window of the station by its exact title; empty when there is none.
QString TestDesk::findWindow(const QString &name)
{
    for (const QString &id : windowIds())
        if (windowName(id) == name)
            return id;
    return QString();
}

QString TestDesk::lastRecord(const QString &suffix)
{
    const QDir data(m_sandbox->dataHome() + QStringLiteral("/Duraravurere/Data"));
    const QStringList files = data.entryList({QStringLiteral("*") + suffix}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        return QString();
    QFile f(data.filePath(files.last()));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // Windows-1252; the texts checked here are within Latin-1.
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        if (!it->trimmed().isEmpty())
            return QString::fromLatin1(it->trimmed());
    return QString();
}

bool TestDesk::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QTest::qWait(50);
    }
    return true;
}

QImage TestDesk::grab(const QString &id)
{
    return QGuiApplication::primaryScreen()->grabWindow(WId(id.toULongLong())).toImage().convertToFormat(QImage::Format_RGB32);
}

// The yellow strip of warning line 1 holds its whole text: wrapped onto more than one line,
// nothing of it at the strip's edges. An empty text when it is so.
QString TestDesk::readable()
{
    const QImage img = grab(m_mainId);
    const QRgb yellow = qRgb(0xFF, 0xFF, 0x00);
    // The strip spans the window; its 8-pixel left margin is bare yellow. From the bottom up,
    // the first yellow run at x = 3 is line 1 (the information box above it is framed).
    const int x = 3;
    int bottom = -1, top = -1;
    for (int y = img.height() - 1; y >= 0; --y) {
        const bool isYellow = img.pixel(x, y) == yellow;
        if (isYellow && bottom < 0)
            bottom = y;
        if (!isYellow && bottom >= 0) {
            top = y + 1;
            break;
        }
    }
    if (bottom < 0 || top < 0)
        return QStringLiteral("no yellow warning line found");
    const int right = img.width() - 1;
    // Ink: the text's dark cores (not the focus mark's frame), right of the tick box.
    auto ink = [&](int px, int py) {
        const QRgb c = img.pixel(px, py);
        return qMax(qRed(c), qMax(qGreen(c), qBlue(c))) < 100;
    };
    int lines = 0;
    bool inLine = false;
    int inkRight = -1;
    for (int y = top; y <= bottom; ++y) {
        bool any = false;
        for (int px = 40; px <= right; ++px) {
            if (ink(px, y)) {
                any = true;
                inkRight = qMax(inkRight, px);
            }
        }
        if (any && (y == top || y == bottom))
            return QStringLiteral("text touches the strip's top or bottom edge (rows %1-%2)").arg(top).arg(bottom);
        if (any && !inLine)
            ++lines;
        inLine = any;
    }
    if (lines < 2)
        return QStringLiteral("the warning is on %1 line(s) in a strip of %2 pixels").arg(lines).arg(bottom - top + 1);
    if (inkRight > right - 10)
        return QStringLiteral("text reaches the window's right edge (x=%1 of %2)").arg(inkRight).arg(right);
    return QString();
}

void TestDesk::init()
{
    QVERIFY2(theServer, "no X server");
    m_sandbox = std::make_unique<StationSandbox>();
    QVERIFY(m_sandbox->isValid());
    const QString root = m_sandbox->path();
    for (const char *sub : {"work", "shots"})
        QVERIFY(QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub)));

    // An operator's Danish desk (Qt's own dialogs in English, below, for stable titles).
    m_env = m_sandbox->desktop(theServer->display);
    // No printer: the same box on every machine.
    m_env.insert(QStringLiteral("CUPS_SERVER"), QStringLiteral("/nonexistent"));

    m_sandbox->makeRegister();
    m_ports = m_sandbox->ports();
    m_sandbox->writeSettings({{QStringLiteral("ProgramRunAs"), 1},
                              {QStringLiteral("Slagtebesnr"), 90001},
                              {QStringLiteral("DialogSprog"), QStringLiteral("en")}});

    // Started from a folder of its own, as from a desktop's menu.
    // Nothing on PATH: no PDF viewer starts from the desk.
    QProcessEnvironment stationEnv = m_env;
    stationEnv.insert(QStringLiteral("PATH"), root + QStringLiteral("/home"));
    m_station.setProcessEnvironment(stationEnv);
    m_station.setWorkingDirectory(root + QStringLiteral("/work"));
    m_station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // $TYRMO_DESK_STATION: the same program from another folder (the documentation's pictures).
    m_station.start(qEnvironmentVariable("TYRMO_DESK_STATION", QStringLiteral(TYRMO_KONTROL_BIN)),
                    {QStringLiteral("demo/demo1234@DEMO")});
    QVERIFY(m_station.waitForStarted(10000));
    QVERIFY2(waitFor([&] { return !(m_mainId = findWindow(QStringLiteral("Tyrmo-kontrol"))).isEmpty(); }, 30000),
             "the main window did not show");
    QVERIFY2(waitFor([&] { return activeName() == QStringLiteral("Tyrmo-kontrol"); }),
             qPrintable(QStringLiteral("the main window is not active: ") + activeName()));
}

void TestDesk::cleanup()
{
    if (m_station.state() != QProcess::NotRunning) {
        m_station.terminate();
        if (!m_station.waitForFinished(10000)) {
            m_station.kill();
            m_station.waitForFinished(5000);
        }
    }
    m_sandbox.reset();
}

// One step of a scenario:
//   type TEXT            typed through the X server into whatever has the keyboard
//   key K [K...]         xdotool key names (Tab, Return, space, F10, alt+d, Escape...)
//   line V|O|VO TEXT     a line system's request on that port; waits for the reply
//   active TITLE         the window with the keyboard is the station's window TITLE
//   shown TITLE          a window of the station titled TITLE is on screen
//   close TITLE          that window closed by its own Esc key, as the operator would
//   above TITLE          that window stands above the main window
//   record txt|vot A|B   the day's V or VO file ends in a record holding A and B
//   setting NAME VALUE   the settings file holds NAME = VALUE
//   file PATTERN         the data folder holds a file matching PATTERN
//   readable             warning line 1 shows its whole text
//   shot NAME            the window with the keyboard saved as NAME ($TYRMO_DESK_SHOTS)
//   exit                 the station has ended with exit code 0
//   delay MS             every register call of the station takes MS milliseconds more
QString TestDesk::step(const QString &line)
{
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    const QString verb = blank < 0 ? line : line.left(blank);
    const QString arg = blank < 0 ? QString() : line.mid(blank + 1);
    QString out;
    if (verb == QLatin1String("type"))
        return xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), arg}, out) ? QString() : out;
    if (verb == QLatin1String("key"))
        return xdo(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")}
                       + arg.split(QLatin1Char(' ')),
                   out)
                   ? QString()
                   : out;
    if (verb == QLatin1String("line")) {
        const QString port = arg.section(QLatin1Char(' '), 0, 0);
        const QString text = arg.section(QLatin1Char(' '), 1);
        const int index = port == QLatin1String("V") ? 0 : port == QLatin1String("O") ? 1 : 2;
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, m_ports[index]);
        if (!s.waitForConnected(5000))
            return QStringLiteral("no connection to the %1 port").arg(port);
        s.write(text.toLatin1());
        // The reply leaves after the request's trace line: its first bytes are enough.
        if (!s.waitForReadyRead(15000))
            return QStringLiteral("no reply on the %1 port").arg(port);
        return QString();
    }
    if (verb == QLatin1String("active")) {
        return waitFor([&] { return activeName() == arg; })
                   ? QString()
                   : QStringLiteral("the keyboard is in '%1', not in '%2'").arg(activeName(), arg);
    }
    if (verb == QLatin1String("shown"))
        return waitFor([&] { return !findWindow(arg).isEmpty(); }) ? QString() : QStringLiteral("'%1' not shown").arg(arg);
    if (verb == QLatin1String("close")) {
        const QString id = findWindow(arg);
        if (id.isEmpty())
            return QStringLiteral("'%1' not shown").arg(arg);
        if (!xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id}, out)
            || !xdo({QStringLiteral("key"), QStringLiteral("Escape")}, out))
            return out;
        return waitFor([&] { return findWindow(arg).isEmpty(); }) ? QString() : QStringLiteral("'%1' still shown").arg(arg);
    }
    if (verb == QLatin1String("record")) {
        const QString suffix = QLatin1Char('.') + arg.section(QLatin1Char(' '), 0, 0);
        const QStringList parts = arg.section(QLatin1Char(' '), 1).split(QLatin1Char('|'));
        auto holds = [&] {
            const QString record = lastRecord(suffix);
            for (const QString &p : parts)
                if (!record.contains(p))
                    return false;
            return true;
        };
        return waitFor(holds) ? QString()
                              : QStringLiteral("last %1 record: %2").arg(suffix, lastRecord(suffix));
    }
    if (verb == QLatin1String("setting")) {
        const QString name = arg.section(QLatin1Char(' '), 0, 0);
        const int value = arg.section(QLatin1Char(' '), 1).toInt();
        auto stored = [&] {
            QFile f(m_sandbox->storeFile());
            return f.open(QIODevice::ReadOnly) && QJsonDocument::fromJson(f.readAll()).object().value(name).toInt() == value;
        };
        return waitFor(stored) ? QString() : QStringLiteral("%1 is not %2").arg(name).arg(value);
    }
    if (verb == QLatin1String("file")) {
        const QDir data(m_sandbox->dataHome() + QStringLiteral("/Duraravurere/Data"));
        return waitFor([&] { return !data.entryList({arg}, QDir::Files).isEmpty(); })
                   ? QString()
                   : QStringLiteral("no %1 in %2").arg(arg, data.entryList().join(QLatin1Char(' ')));
    }
    if (verb == QLatin1String("above")) {
        // The window manager's stacking order, bottom to top.
        auto above = [&] {
            const QString id = findWindow(arg);
            QString stacking;
            if (id.isEmpty() || !run(tool("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")}, stacking))
                return false;
            QList<qulonglong> order;
            for (const QString &w : stacking.section(QLatin1Char('#'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
                order << w.trimmed().toULongLong(nullptr, 16);
            return order.indexOf(id.toULongLong()) > order.indexOf(m_mainId.toULongLong());
        };
        return waitFor(above) ? QString() : QStringLiteral("'%1' is not above the main window").arg(arg);
    }
    if (verb == QLatin1String("readable"))
        return readable();
    if (verb == QLatin1String("shot")) {
        QString id;
        if (!xdo({QStringLiteral("getactivewindow")}, id))
            return id;
        const QString folder = qEnvironmentVariable("TYRMO_DESK_SHOTS", m_sandbox->path(QStringLiteral("shots")));
        const QString file = folder + QLatin1Char('/') + arg;
        if (!grab(id).save(file))
            return QStringLiteral("cannot write ") + file;
        std::printf("desk: %s\n", qPrintable(file));
        return QString();
    }
    if (verb == QLatin1String("delay")) {
        oracle::embedded::Register(QStringLiteral("DEMO"), m_sandbox->regDir()).setDelay(arg.toInt());
        // The station reads the register's delay again within 50 ms.
        QTest::qWait(200);
        return QString();
    }
    if (verb == QLatin1String("exit")) {
        if (!m_station.waitForFinished(20000))
            return QStringLiteral("the station did not end");
        return m_station.exitStatus() == QProcess::NormalExit && m_station.exitCode() == 0
                   ? QString()
                   : QStringLiteral("the station ended with %1").arg(m_station.exitCode());
    }
    return QStringLiteral("unknown step: ") + line;
}

void TestDesk::scenario_data()
{
    QTest::addColumn<QStringList>("steps");
    const QString title = QStringLiteral("Tyrmo-kontrol");
    const QString logWindow = QStringLiteral("tyrmo-kontrol");
    // The three fields of an animal, from the animal number's first field.
    auto animal = [](const char *serial) {
        return QStringList{QStringLiteral("type 12345"), QStringLiteral("key Tab"),
                           QStringLiteral("type ") + QLatin1String(serial), QStringLiteral("key Tab"),
                           QStringLiteral("type 12345")};
    };
    // F10, right to menu m, down into it and to its item k (disabled items are passed over).
    auto menuItem = [](int m, int k) {
        QStringList keys{QStringLiteral("F10")};
        for (int i = 0; i < m; ++i)
            keys << QStringLiteral("Right");
        keys << QStringLiteral("Down");
        for (int i = 0; i < k; ++i)
            keys << QStringLiteral("Down");
        keys << QStringLiteral("Return");
        return QStringLiteral("key ") + keys.join(QLatin1Char(' '));
    };

    // The startup's trace line has shown the log window; it is closed first so the first
    // bad request shows it again, the second raises it.
    QTest::newRow("line system's bad requests while typing")
        << (QStringList{QStringLiteral("shown ") + logWindow, QStringLiteral("close ") + logWindow,
                        QStringLiteral("active ") + title, QStringLiteral("type 12"),
                        QStringLiteral("line V abc,12345,1,0,0"), QStringLiteral("shown ") + logWindow,
                        QStringLiteral("active ") + title, QStringLiteral("type 3"),
                        QStringLiteral("line V abc,12345,1,0,0"), QStringLiteral("active ") + title,
                        QStringLiteral("type 45"), QStringLiteral("key Tab"), QStringLiteral("type 678"),
                        QStringLiteral("key Tab"), QStringLiteral("type 12345"), QStringLiteral("key Tab"),
                        QStringLiteral("type Vogn 7"), QStringLiteral("key Return"),
                        QStringLiteral("record txt 1234500678|Dyret kan modtages|Vogn 7")});

    // The tick box has the keyboard after the YELLOW answer; the GREEN one gives it to the
    // animal number, whose text the next number replaces.
    QTest::newRow("confirm a warning and type on")
        << (animal("679") + QStringList{QStringLiteral("key Return"),
                                        QStringLiteral("record txt 1234500679|Advarsel skal bekr"),
                                        QStringLiteral("key space Return"),
                                        QStringLiteral("record txt 1234500679|Dyret kan modtages")}
            + animal("678") + QStringList{QStringLiteral("key Return"), QStringLiteral("record txt 1234500678|Dyret kan modtages")});

    QTest::newRow("confirm a warning and approve with Alt+D")
        << (animal("679") + QStringList{QStringLiteral("key Return"),
                                        QStringLiteral("record txt 1234500679|Advarsel skal bekr"),
                                        QStringLiteral("key space alt+d"),
                                        QStringLiteral("record vot 1234500679|Dyret kan modtages"),
                                        QStringLiteral("type 2345600101"), QStringLiteral("key Return"),
                                        QStringLiteral("record txt 2345600101")});

    // The warning confirmed by Space and validated again (Enter): the register then shows it
    // as answered, and the approval (Alt+D) still answers it as confirmed.
    QTest::newRow("Space, Enter, Alt+D on the warning animal")
        << (animal("679") + QStringList{QStringLiteral("key Return"),
                                        QStringLiteral("record txt 1234500679|Advarsel skal bekr"),
                                        QStringLiteral("key space Return"),
                                        QStringLiteral("record txt 1234500679|Dyret kan modtages"),
                                        QStringLiteral("key alt+d"),
                                        QStringLiteral("record vot 1234500679|Dyret kan modtages")});

    // A scanner's whole number in the first field is split as the load window splits it.
    QTest::newRow("a scanned whole number in the first field")
        << QStringList{QStringLiteral("type 1234500678"), QStringLiteral("key Tab Tab"), QStringLiteral("type 12345"),
                       QStringLiteral("key Return"), QStringLiteral("record txt 1234500678|Dyret kan modtages")};

    // Validate, approve (Alt+D), undo through the menu, validate again: GREEN once more, so
    // the movement was undone; no mouse anywhere.
    QTest::newRow("check, approve and undo by keyboard")
        << (animal("678") + QStringList{QStringLiteral("key Return"), QStringLiteral("record txt 1234500678|Dyret kan modtages"),
                                        QStringLiteral("key alt+d"), QStringLiteral("record vot 1234500678|Dyret kan modtages"),
                                        menuItem(0, 3), QStringLiteral("active ") + title, QStringLiteral("key Return"),
                                        QStringLiteral("record txt 1234500678|Dyret kan modtages")});

    // A scanner goes on while "Valider alle" runs: each number and its Enter are taken and
    // checked by the same run (each register call slowed, so the run is still going), and a
    // refused scan does not stop it.
    QTest::newRow("scans during the load's run")
        << QStringList{QStringLiteral("key ctrl+l"), QStringLiteral("active Vognlæs"), QStringLiteral("type TD 7"),
                       QStringLiteral("key Return"), QStringLiteral("active Vognlæs TD 7"), QStringLiteral("type 12345"),
                       QStringLiteral("key Return"), QStringLiteral("type 1234500678"), QStringLiteral("key Return"),
                       QStringLiteral("type 1234500681"), QStringLiteral("key Return"), QStringLiteral("type 1234500682"),
                       QStringLiteral("key Return"), QStringLiteral("delay 700"), QStringLiteral("key F5"),
                       QStringLiteral("type 1234500681"), QStringLiteral("key Return"),
                       QStringLiteral("type 2345600101;23456"), QStringLiteral("key Return"),
                       QStringLiteral("record txt 1234500682"), QStringLiteral("delay 0"),
                       QStringLiteral("record txt 2345600101|Dyret kan modtages")};

    // Every item of every menu by F10 and the arrow keys (the mnemonics and a lone Alt for
    // two of them); each dialog closes with Esc and gives the keyboard back.
    QStringList walk = animal("678") << QStringLiteral("key Return") << QStringLiteral("record txt 1234500678");
    walk << menuItem(0, 0) << QStringLiteral("active Tyrmo kontrol logon") << QStringLiteral("key Return") // Genetabler
         << QStringLiteral("active ") + title
         << menuItem(0, 1) << QStringLiteral("key ctrl+a") << QStringLiteral("type 90003")       // Skift slagteri
         << QStringLiteral("key Tab") << QStringLiteral("setting Slagtebesnr 90003")
         << menuItem(0, 3) << QStringLiteral("active Vognlæs") << QStringLiteral("key Escape")  // Modtag vognlæs
         << QStringLiteral("active ") + title
         << menuItem(0, 4) << QStringLiteral("active Udskriv") << QStringLiteral("key Escape")  // Udskriv
         << QStringLiteral("active ") + title
         << menuItem(0, 5) << QStringLiteral("active Information")                               // Udskriv nyeste logfil:
         << QStringLiteral("file *.pdf") << QStringLiteral("key Return")                          // no printer, a PDF
         << QStringLiteral("active ") + title
         << menuItem(0, 6) << QStringLiteral("active Vælg logfil som skal vises i Notepad")      // Vis logfil
         << QStringLiteral("key Escape") << QStringLiteral("active ") + title
         << menuItem(0, 7) << QStringLiteral("active Select Font") << QStringLiteral("key Escape") // Skift font
         << QStringLiteral("active ") + title
         << menuItem(1, 0) << QStringLiteral("active Opsætning") << QStringLiteral("key Escape")  // Diverse opsætning
         << QStringLiteral("active ") + title
         << menuItem(1, 1) << QStringLiteral("active Serverporte") << QStringLiteral("key Escape") // Serverport
         << QStringLiteral("active ") + title
         << QStringLiteral("key alt Left Down Return") << QStringLiteral("active Om")             // Om, by a lone Alt
         << QStringLiteral("key Escape") << QStringLiteral("active ") + title
         << QStringLiteral("key alt+o d") << QStringLiteral("active Opsætning")                   // by the mnemonics
         << QStringLiteral("key Escape") << QStringLiteral("active ") + title
         << QStringLiteral("key Return") << QStringLiteral("record txt 1234500678")              // typing still works
         << menuItem(0, 2) << QStringLiteral("key ctrl+a") << QStringLiteral("type 90002")       // Skift marked
         << QStringLiteral("key Tab alt+d")                                                      // both herds: refused
         << QStringLiteral("record vot 1234500678|Dyret er ikke flyttet: Angiv enten slagteri eller marked, ikke begge;B;D06")
         << QStringLiteral("shot refused.png")
         << menuItem(0, 9) << QStringLiteral("exit");                // Afslut, "Fortryd omsætning" enabled above it
    QTest::newRow("F10 and Alt through every menu item") << walk;

    // The panels at 20 points (the font dialog by keyboard): the medicine warning wraps and
    // is read whole.
    QTest::newRow("20 pt warning readable")
        << (QStringList{menuItem(0, 7), QStringLiteral("active Select Font"), QStringLiteral("key alt+s ctrl+a"),
                        QStringLiteral("type 20"), QStringLiteral("key Return"), QStringLiteral("active ") + title}
            + animal("679")
            + QStringList{QStringLiteral("key Return"), QStringLiteral("record txt 1234500679|Advarsel skal bekr"),
                          QStringLiteral("shot screenshot-20pt.png"), QStringLiteral("readable"),
                          QStringLiteral("key alt Left Down Return"), QStringLiteral("active Om"),
                          QStringLiteral("shot screenshot-about.png"),
                          // Shift+Alt+F12 there brings the log window up, even one already shown.
                          QStringLiteral("key shift+alt+F12"), QStringLiteral("above ") + logWindow,
                          QStringLiteral("active Om"), QStringLiteral("key Escape"),
                          QStringLiteral("active ") + title});
}

void TestDesk::scenario()
{
    QFETCH(QStringList, steps);
    for (const QString &s : steps) {
        const QString failure = step(s);
        if (!failure.isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1: %2").arg(s, failure)));
    }
}

int main(int argc, char **argv)
{
    // Its own X server: nothing of the machine's display, if it has one, is touched.
    XServer server;
    const QString failure = server.start();
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "desk: %s\n", qPrintable(failure));
        server.stop();
        return 1;
    }
    theServer = &server;
    qputenv("DISPLAY", server.display.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int rc = 0;
    {
        QGuiApplication app(argc, argv);
        TestDesk test;
        rc = QTest::qExec(&test, argc, argv);
    }
    server.stop();
    return rc;
}

#include "tst_desk.moc"
