#pragma once
// The embedded register: one SQLite file per database alias in the register folder, plus a
// side file for what the register commits on its own (journal, tokens, faults, receipts).
// Session logons reach it through the backend factory; this header is the admin and test API.
#include "oracle/AccessConf.h"
#include "xlib/DateTime.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace oracle::embedded {

// $TYRMO_REGISTER_DIR, else $XDG_DATA_HOME/tyrmo-register/ (with a trailing '/').
QString registerFolder();
// The register file of an alias (matched ignoring case), or empty when there is none.
QString registerFile(const QString &alias, const QString &folder = QString());
// The files a register is kept in: the register file, its side file (made at the first logon
// when missing). SQLite adds its write-ahead log and index next to them.
QStringList registerFiles(const QString &registerFile);
// The aliases of the registers in the folder, upper case, sorted.
QStringList registerAliases(const QString &folder = QString());

// Creates an empty register: configuration, the service account "sa" with conf.password
// and the three response constants. xlib::IoError when it exists or cannot be written.
// Returns the file name.
QString createRegister(const QString &alias, const QString &folder, const AccessConf &conf);
// Creates the demo register (alias DEMO) with the data listed in docs/register.md.
QString createDemoRegister(const QString &folder, const AccessConf &conf);
// What a synthetic register holds.
struct SyntheticSummary {
    qint64 animals = 0, movements = 0, warnings = 0, importedAnimals = 0, supervisedAnimals = 0,
           slaughtered = 0;
    int herds = 0, practices = 0, supervisedHerds = 0, salmonellaHerds = 0;
};
// Creates a register for alias filled with that many animals in realistic herds (warnings,
// nationalities, supervision, salmonella, earlier movements); the same seed gives the same
// data. Slaughterhouses are 90001 and 90003-90013, markets 90002 and 90014-90020.
QString createSyntheticRegister(const QString &alias, const QString &folder, const AccessConf &conf,
                                qint64 animals, quint64 seed, SyntheticSummary *summary = nullptr);
// Adds a user (or sets a new password) in an existing register.
void addUser(const QString &alias, const QString &user, const QString &password,
             const QString &folder = QString());

enum class HerdKind { Farm, Slaughterhouse, Market };

struct Herd {
    int number = 0;
    HerdKind kind = HerdKind::Farm;
    QString name, address, address2;
    int postcode = 0;
    QString town;
    int municipality = 0;
    int practice = 0;           // veterinary practice number, 0 for none
    QString supervisionMark;    // non-empty: the herd is under supervision
    int salmonellaLevel = 0;
    QString salmonellaText;
};

struct Practice {
    int number = 0;
    QString name;
    QString address;            // parts separated by '#'
};

struct Nationality { int code = 0; QString name; };

struct Animal {
    qint64 number = 0;          // herd part * 100000 + serial
    int birthHerd = 0;          // the herd it was born in (its first movement)
    TDateTime birthDate = 0;
    int sex = 0;                // 1/3 male, 2/4 female
    QString breed;
    QString tagColour;
    QString supervisionMark;
    QList<Nationality> nationalities;   // at most five
};

struct Movement {
    qint64 animal = 0;
    int fromHerd = 0;
    int toHerd = 0;
    QString code;               // F birth, T farm to farm, S slaughterhouse, M market
    TDateTime date = 0;
    TDateTime slaughterDate = 0;
    int receipt = 0;
};

struct JournalEntry {
    TDateTime time = 0;
    QString user;
    QString procedure;
    qint64 animal = 0;
    int herd = 0;
    QString outcome;
};

// An open register file for administration and tests (not a session).
class Register {
public:
    // Opens an existing register; xlib::IoError when there is none for the alias.
    explicit Register(const QString &alias, const QString &folder = QString());
    ~Register();
    Register(const Register &) = delete;
    Register &operator=(const Register &) = delete;

    QString alias() const;
    QString fileName() const;

    void addUser(const QString &user, const QString &password);
    void addHerd(const Herd &herd);
    void addPractice(const Practice &practice);
    void addAnimal(const Animal &animal);                 // and its birth movement
    // kind 1: to be confirmed (answered 2), kind 3: information (answered 3); slot 1 or 2.
    void addWarning(qint64 animal, int slot, int kind, const QString &text);
    void addMovement(const Movement &movement);           // history, receipt assigned

    // The next count calls of the procedure (full name, case ignored) raise an Oracle
    // error with this code and text ("ORA-nnnnn: " is put in front when missing).
    void setFault(const QString &procedure, int count, int code, const QString &text);
    // The names a fault can be set on: the register's procedures and LOGON (upper case).
    static QStringList faultNames();
    void clearFaults();
    // Every call waits this long first (0: no delay); a call with a bound fails with
    // ORA-03156 when the bound runs out first.
    void setDelay(int milliseconds);
    int delay() const;
    // A lost session for `seconds` from now (0 ends it): every open session breaks at its
    // next call (ORA-03113, then ORA-03114 on it for good) and every logon is refused
    // (ORA-01033) until the time is up.
    void setOutage(int seconds);
    // Seconds the outage still lasts, rounded up; 0 when there is none.
    int outage() const;

    // Records a successful token exchange for the user now (as the service account would).
    void grantLogon(const QString &user);
    // false: users log on without a token exchange (default true).
    void setRequireToken(bool require);

    QList<Movement> movements(qint64 animal) const;
    // The last receipt number taken from the sequence (by any session; 0 before the first).
    int lastReceipt() const;
    QList<JournalEntry> journal() const;
    // A readable description of an animal and its herd (the admin command's show).
    QString describe(qint64 animal) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace oracle::embedded
