#pragma once
// The per-user settings store: one key of named integer and text values.
// The Linux backend is a JSON file; a Windows build implements the same interface on the
// registry key "\Software\Pelk\Duraravurere" under the current user.
#include "netservice/ServiceContext.h"
#include "xlib/Errors.h"
#include <QString>
#include <memory>

namespace station {

// The store cannot be read or written (unreadable file, not valid JSON, a text value of
// another type). The text names the file.
class SettingsError : public xlib::Error { public: using xlib::Error::Error; };

// Value names of the key.
namespace setting {
inline const QString Username = QStringLiteral("Username");
inline const QString PassWord = QStringLiteral("PassWord");
inline const QString DanOmsaetning = QStringLiteral("DanOmsaetning");
inline const QString ProgramRunAs = QStringLiteral("ProgramRunAs");
inline const QString Masseoms = QStringLiteral("Masseoms");
inline const QString Slagtebesnr = QStringLiteral("Slagtebesnr");
inline const QString Blodproeve = QStringLiteral("Blodproeve");
inline const QString LogfilHeader = QStringLiteral("LogfilHeader");
inline const QString DataFilPlacering = QStringLiteral("DataFilPlacering");
// The bound on every register call, in milliseconds (0: none).
inline const QString RegisterCallTimeout = QStringLiteral("RegisterCallTimeout");
inline const QString ServerVport = netservice::ServerVportName;
inline const QString ServerOport = netservice::ServerOportName;
inline const QString ServerVOport = netservice::ServerVOportName;
} // namespace setting

// Defaults written back when an integer value is missing or mistyped.
namespace setting_default {
constexpr int DanOmsaetning = 1;
constexpr int ProgramRunAs = 1;     // used, never written
constexpr int Masseoms = 1;
constexpr int Slagtebesnr = 0;
constexpr int Blodproeve = 1;
constexpr int LogfilHeader = 0;
constexpr int RegisterCallTimeout = 10000;
constexpr int ServerVport = netservice::DefaultVport;
constexpr int ServerOport = netservice::DefaultOport;
constexpr int ServerVOport = netservice::DefaultVOport;
} // namespace setting_default

class SettingsStore : public netservice::IntSettings {
public:
    // The key every value lives under.
    static QString keyPath() { return QStringLiteral("\\Software\\Pelk\\Duraravurere"); }

    // False when the value is missing or is not an integer value. SettingsError when the
    // store itself cannot be read.
    bool readInteger(const QString &name, int &value) override = 0;
    void writeInteger(const QString &name, int value) override = 0;
    // Empty when missing; SettingsError when the value exists with another type.
    QString readText(const QString &name) override = 0;
    virtual void writeText(const QString &name, const QString &value) = 0;

    // Reads an integer; a missing or mistyped value is replaced by def, written at once.
    int integerOrDefault(const QString &name, int def);
    // The value is 1 (missing: def written back, then compared).
    bool flagOrDefault(const QString &name, int def) { return integerOrDefault(name, def) == 1; }
    // ProgramRunAs: never written by a reader; missing or mistyped gives 1.
    int programRunAs();
};

// Linux backend: one JSON object in $XDG_CONFIG_HOME/Pelk/Duraravurere.json. Numbers are
// integer values, strings are text values. Every operation reads the file afresh; every
// write replaces it atomically (mode 0600). A file that is not a JSON object is never
// overwritten: every operation raises SettingsError naming it.
class JsonSettingsStore : public SettingsStore {
public:
    explicit JsonSettingsStore(const QString &filePath = defaultFilePath());
    static QString defaultFilePath();
    QString filePath() const { return m_path; }

    bool readInteger(const QString &name, int &value) override;
    void writeInteger(const QString &name, int value) override;
    QString readText(const QString &name) override;
    void writeText(const QString &name, const QString &value) override;

private:
    QString m_path;
};

// The store of this platform.
std::unique_ptr<SettingsStore> createSettingsStore();

} // namespace station
