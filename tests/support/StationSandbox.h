#pragma once
// A station's whole environment inside one folder (registers, program folder, settings, data,
// access secrets, no development marker), so a test never reads or writes the user's own.
#include "oracle/AccessConf.h"

#include <QDir>
#include <QFile>
#include <QString>

struct StationSandbox {
    QString regDir;       // the embedded registers, ending in '/'
    QString accessConf;
    QString storeFile;    // the settings file

    // Points this process's environment into `folder` and writes a fresh access.conf there.
    static StationSandbox enter(const QString &folder)
    {
        StationSandbox s;
        s.regDir = folder + QStringLiteral("/register/");
        s.accessConf = folder + QStringLiteral("/access.conf");
        s.storeFile = folder + QStringLiteral("/config/Pelk/Duraravurere.json");
        qputenv("TYRMO_REGISTER_DIR", QFile::encodeName(s.regDir));
        qputenv("TYRMO_PROGRAM_DIR", QFile::encodeName(folder + QStringLiteral("/program/")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder + QStringLiteral("/xdgdata")));
        qputenv("TYRMO_DEVELOPMENT_MARKER", QFile::encodeName(folder + QStringLiteral("/no-marker")));
        qputenv("TYRMO_ACCESS_CONF", QFile::encodeName(s.accessConf));
        QDir().mkpath(folder + QStringLiteral("/program"));
        oracle::AccessConf::generate().save(s.accessConf);
        return s;
    }
};
