#include "station/DataFolder.h"

#include "xlib/Codec.h"
#include "xlib/Paths.h"

#include <QFile>

namespace station {

QString FindDataFolder(SettingsStore &store)
{
    QString folder = store.readText(setting::DataFilPlacering);
    if (!folder.isEmpty())
        return folder;

    const QString cfgPath = xlib::programDir() + DataFolderFileName;
    QFile cfg(cfgPath);
    if (cfg.open(QIODevice::ReadOnly)) {
        // The first line, unchanged apart from its line end.
        QByteArray line = cfg.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        folder = xlib::fromCp1252(line);
    } else {
        folder = xlib::builtinDataDir();
        if (!cfg.exists()) {
            QFile out(cfgPath);
            // A program folder that cannot be written only loses the hint for later starts.
            if (out.open(QIODevice::WriteOnly))
                out.write(xlib::toCp1252(folder));
        }
    }
    store.writeText(setting::DataFilPlacering, folder);
    return folder;
}

} // namespace station
