/*
 * Builds a station's folders inside the sandbox's temporary directory and points processes at
 * them. variables() is the single list of settings. enter() applies it to this process and records
 * what it replaced for the destructor, while environment() and the functions built on it apply it
 * to a child's copy. makeRegister() and useClientLibrary() both feed writeTnsNames(), so either
 * may be called first. ports() picks three free ports once, and writeSettings() stores them.
 */
#include "support/StationSandbox.h"

#include "support/FreePorts.h"
#include "oracle/embedded/Register.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

StationSandbox::StationSandbox(const StationSandbox *registersOf)
{
    for (const char *folder : {"program", "config/Pelk", "xdgdata", "data", "runtime", "home"})
        QDir().mkpath(path(QLatin1String(folder)));
    // As a session's runtime folder: the owner's alone.
    QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A second station shares the other sandbox's access secrets and register folder and creates
    // neither; its own folders were still made above.
    if (registersOf) {
        conf = registersOf->conf;
        m_regDir = registersOf->regDir();
        m_accessConf = registersOf->accessConf();
        return;
    }
    // Fresh access secrets are saved to access.conf, and makeRegister() creates registers with
    // them.
    conf = oracle::AccessConf::generate();
    m_regDir = path(QStringLiteral("registers/"));
    m_accessConf = path(QStringLiteral("access.conf"));
    QDir().mkpath(m_regDir);
    conf.save(m_accessConf);
}

StationSandbox::~StationSandbox()
{
    // Put back only what still points here: a later sandbox may have entered since.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        // With sandbox A entered, then B, and A destroyed first, the variable holds B's value, so
        // A leaves it alone. Going newest first, a variable entered twice gets back what the first
        // enter() found.
        if (qgetenv(it->name.constData()) != it->ours)
            continue;
        if (it->wasSet)
            qputenv(it->name.constData(), it->value);
        else
            qunsetenv(it->name.constData());
    }
}

QString StationSandbox::path(const QString &name) const
{
    // An empty name gives the folder itself, with no trailing slash.
    return name.isEmpty() ? m_dir.path() : m_dir.path() + QLatin1Char('/') + name;
}

QList<std::pair<QByteArray, QString>> StationSandbox::variables() const
{
    // An empty value: the variable is removed (a parent's service manager is not ours).
    QList<std::pair<QByteArray, QString>> vars{{"TYRMO_REGISTER_DIR", regDir()},
                                               {"TYRMO_PROGRAM_DIR", programDir()},
                                               {"TYRMO_ACCESS_CONF", accessConf()},
                                               {"TYRMO_DEVELOPMENT_MARKER", developmentMarker()},
                                               {"XDG_CONFIG_HOME", configHome()},
                                               {"XDG_DATA_HOME", dataHome()},
                                               {"XDG_RUNTIME_DIR", runtimeDir()},
                                               {"TYRMO_MONITOR_SOCKET", QString()},
                                               {"NOTIFY_SOCKET", QString()},
                                               {"JOURNAL_STREAM", QString()},
                                               {"CREDENTIALS_DIRECTORY", QString()}};
    // vars[0] is TYRMO_REGISTER_DIR and is swapped for an empty folder; the real registers go to
    // FAKEOCI_REGISTER_DIR.
    if (usesClientLibrary()) {
        // No embedded register claims the alias: the stand-in carries the registers.
        vars[0].second = path(QStringLiteral("no-registers/"));
        vars += {{"FAKEOCI_REGISTER_DIR", regDir()},
                 {"FAKEOCI_CONTROL", clientControlFile()},
                 {"FAKEOCI_DRILLS", QString()},
                 {"TNS_ADMIN", path(QStringLiteral("tns"))},
                 {"TYRMO_OCI_LIB", m_clientLibrary}};
    }
    return vars;
}

void StationSandbox::enter()
{
    for (const auto &[name, value] : variables()) {
        const QByteArray ours = QFile::encodeName(value);
        // Recorded before the change, with the encoded value, so the destructor can compare it
        // byte for byte.
        m_saved.push_back({name, qgetenv(name.constData()), qEnvironmentVariableIsSet(name.constData()), ours});
        if (value.isEmpty())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), ours);
    }
}

QProcessEnvironment StationSandbox::environment() const
{
    // Starts from this process's environment as it is now, so an earlier enter() shows through
    // wherever variables() sets nothing.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : variables()) {
        if (value.isEmpty())
            env.remove(QString::fromLatin1(name));
        else
            env.insert(QString::fromLatin1(name), value);
    }
    // HOME is set only for children; enter() leaves this process's HOME unchanged.
    env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    return env;
}

QProcessEnvironment StationSandbox::desktop(const QString &display) const
{
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("da_DK.UTF-8"));
    // LC_ALL would override LANG.
    env.remove(QStringLiteral("LC_ALL"));
    return env;
}

void StationSandbox::makeRegister(const QString &alias)
{
    if (alias == QLatin1String("DEMO"))
        oracle::embedded::createDemoRegister(regDir(), conf);
    else
        oracle::embedded::createRegister(alias, regDir(), conf);
    // The alias is kept so that a later useClientLibrary() lists it too.
    m_aliases << alias;
    writeTnsNames();
}

void StationSandbox::useClientLibrary(const QString &library)
{
    m_clientLibrary = library;
    for (const char *folder : {"no-registers", "tns"})
        QDir().mkpath(path(QLatin1String(folder)));
    // Opening with truncation leaves an empty control file on every call.
    QFile(clientControlFile()).open(QIODevice::WriteOnly | QIODevice::Truncate);
    writeTnsNames();
}

void StationSandbox::writeTnsNames() const
{
    if (!usesClientLibrary())
        return;
    // As a plant's: one entry per alias, its service the register's alias.
    QByteArray text = "# The registers, through the client library's stand-in.\n";
    // Every entry names the same address and port; only the service name differs. The file is
    // rewritten whole on each call, and if it cannot be opened it stays as it was.
    for (const QString &alias : m_aliases)
        text += alias.toUtf8() + " =\n  (DESCRIPTION =\n    (ADDRESS = (PROTOCOL = TCP)(HOST = 127.0.0.1)(PORT = 1521))\n"
                                 "    (CONNECT_DATA = (SERVICE_NAME = " + alias.toUtf8() + ")))\n";
    QFile f(path(QStringLiteral("tns/tnsnames.ora")));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}

QProcessEnvironment StationSandbox::toolEnvironment() const
{
    QProcessEnvironment env = environment();
    // Puts back the real register folder, which variables() replaces with an empty one when the
    // client library is used.
    env.insert(QStringLiteral("TYRMO_REGISTER_DIR"), regDir());
    return env;
}

QList<quint16> StationSandbox::ports() const
{
    // On all addresses, where a station listens unless told otherwise.
    if (m_ports.isEmpty())
        m_ports = freePorts(3, QHostAddress(QHostAddress::AnyIPv4));
    return m_ports;
}

void StationSandbox::writeSettings(QJsonObject settings) const
{
    // If the settings already name a V port, the O and VO ports are not added either.
    if (!settings.contains(QStringLiteral("ServerVport"))) {
        const QList<quint16> p = ports();
        settings.insert(QStringLiteral("ServerVport"), p[0]);
        settings.insert(QStringLiteral("ServerOport"), p[1]);
        settings.insert(QStringLiteral("ServerVOport"), p[2]);
    }
    QDir().mkpath(QFileInfo(storeFile()).absolutePath());
    QFile f(storeFile());
    // The file is replaced whole; if it cannot be opened, nothing is written.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QJsonDocument(settings).toJson());
}
