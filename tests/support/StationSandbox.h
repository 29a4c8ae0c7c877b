#pragma once
// A station's whole world inside one temporary folder: registers, program folder, settings,
// data, runtime folder, access secrets, no development marker and ports nobody listens on. A
// station in this process sees it after enter(); a program started as a child gets it from
// environment(). Everything goes with the sandbox, and the variables enter() set are put back.
#include "oracle/AccessConf.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <utility>
#include <vector>

class StationSandbox {
public:
    // With `registersOf`, a second station's world: its own settings and folders, the registers
    // and access secrets of that sandbox, which must outlive this one.
    explicit StationSandbox(const StationSandbox *registersOf = nullptr);
    ~StationSandbox();
    StationSandbox(const StationSandbox &) = delete;
    StationSandbox &operator=(const StationSandbox &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    // A file or folder inside the sandbox (the folder itself for an empty name).
    QString path(const QString &name = QString()) const;
    QString regDir() const { return m_regDir; }
    QString programDir() const { return path(QStringLiteral("program/")); }
    QString configHome() const { return path(QStringLiteral("config")); }
    QString dataHome() const { return path(QStringLiteral("xdgdata")); }
    QString runtimeDir() const { return path(QStringLiteral("runtime")); }
    // A folder for day files, for settings that name one.
    QString dataDir() const { return path(QStringLiteral("data/")); }
    QString accessConf() const { return m_accessConf; }
    QString storeFile() const { return path(QStringLiteral("config/Pelk/Duraravurere.json")); }
    // Absent unless a test makes it.
    QString developmentMarker() const { return path(QStringLiteral("dev.marker")); }

    // What access.conf holds; the registers are made with it.
    oracle::AccessConf conf;

    // Points this process's environment into the sandbox.
    void enter();
    // This process's environment pointed into the sandbox, for a program started in it: with a
    // home of its own and none of the service manager's variables.
    QProcessEnvironment environment() const;
    // The same for a program on an operator's Danish desk shown on `display`.
    QProcessEnvironment desktop(const QString &display) const;

    // The demo register (DEMO) or an empty one named `alias`, in regDir().
    void makeRegister(const QString &alias = QStringLiteral("DEMO"));

    // The station reaches the registers through the client library, here its stand-in at
    // `library` (tests/oracle/fakeoci): the registers stay in regDir(), which the stand-in
    // serves, the station's own register folder is an empty one, and a tnsnames.ora names
    // each register's alias. Call before enter() or environment().
    void useClientLibrary(const QString &library);
    bool usesClientLibrary() const { return !m_clientLibrary.isEmpty(); }
    // The stand-in's control file (drills, see the stand-in's README), empty at first.
    QString clientControlFile() const { return path(QStringLiteral("fakeoci.control")); }
    // For the register's admin command: the registers' folder whichever backend serves them.
    QProcessEnvironment toolEnvironment() const;

    // Three ports nobody listened on when first asked, for V, O and VO.
    QList<quint16> ports() const;
    // Writes the settings file: `settings`, and the ports() unless they name a V port.
    void writeSettings(QJsonObject settings = QJsonObject()) const;

private:
    // The variables that point a station at its world, with their values here.
    QList<std::pair<QByteArray, QString>> variables() const;

    void writeTnsNames() const;

    QTemporaryDir m_dir;
    QString m_clientLibrary;
    QStringList m_aliases;
    QString m_regDir;
    QString m_accessConf;
    mutable QList<quint16> m_ports;
    struct Saved {
        QByteArray name;
        QByteArray value;       // what enter() found
        bool wasSet = false;
        QByteArray ours;        // what enter() put there
    };
    std::vector<Saved> m_saved;
};
