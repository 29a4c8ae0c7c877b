/*
 * Builds the demo register. createDemoRegister first creates the register file under the alias
 * DEMO, then fillDemo opens it through Register and adds one user, two practices, six herds (among
 * them two slaughterhouses and a market), six animals, two warnings and one movement. If filling
 * throws, the register file and its side file, each with its -wal and -shm files, are removed
 * before the exception goes on to the caller.
 */
#include "oracle/embedded/Register.h"

// The demo register: the fixed data listed in docs/register.md.

#include "oracle/embedded/Store.h"

#include <QFile>

namespace oracle::embedded {

namespace {
void fillDemo(const QString &folder);
}

QString createDemoRegister(const QString &folder, const AccessConf &conf)
{
    // The returned path is what the cleanup below removes, together with the side file derived
    // from it.
    const QString file = createRegister(QStringLiteral("DEMO"), folder, conf);
    try {
        fillDemo(folder);
    } catch (...) {
        // No half-filled demo register is left behind.
        for (const QString &f : {file, detail::sideFile(file)})
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(f + QLatin1String(suffix));
        // The caller still sees the original failure; the removal only clears what was written.
        throw;
    }
    return file;
}

namespace {

void fillDemo(const QString &folder)
{
    Register reg(QStringLiteral("DEMO"), folder);
    reg.addUser(QStringLiteral("demo"), QStringLiteral("demo1234"));

    // The two practice addresses leave different '#'-separated parts empty.
    reg.addPractice({4101, QStringLiteral("Dyrlægerne Bjerregrav"),
                     QStringLiteral("Hovedgaden 1##8920 Randers NV#")});
    reg.addPractice({4102, QStringLiteral("Kvægpraksis Syd"),
                     QStringLiteral("Engvej 4#Hjerting#6710 Esbjerg V")});

    Herd farm;
    farm.number = 12345;
    farm.name = QStringLiteral("Jens Hansen");
    farm.address = QStringLiteral("Bakkevej 12");
    farm.address2 = QStringLiteral("Øster Bjerregrav");
    farm.postcode = 8920;
    farm.town = QStringLiteral("Randers NV");
    farm.municipality = 730;
    farm.practice = 4101;
    reg.addHerd(farm);

    Herd salmonella;
    salmonella.number = 23456;
    salmonella.name = QStringLiteral("Grethe Madsen");
    salmonella.address = QStringLiteral("Marskvej 3");
    salmonella.postcode = 6710;
    salmonella.town = QStringLiteral("Esbjerg V");
    salmonella.municipality = 561;
    salmonella.practice = 4102;
    salmonella.salmonellaLevel = 2;
    salmonella.salmonellaText = QStringLiteral("Salmonella niveau 2");
    reg.addHerd(salmonella);

    Herd supervised;
    supervised.number = 34567;
    supervised.name = QStringLiteral("Søren Østergaard");
    supervised.address = QStringLiteral("Mosevej 7");
    supervised.postcode = 7500;
    supervised.town = QStringLiteral("Holstebro");
    supervised.municipality = 661;
    supervised.supervisionMark = QStringLiteral("Offentligt tilsyn");
    reg.addHerd(supervised);

    Herd slaughterhouse;
    slaughterhouse.number = 90001;
    slaughterhouse.kind = HerdKind::Slaughterhouse;
    slaughterhouse.name = QStringLiteral("Demo Slagteri");
    slaughterhouse.address = QStringLiteral("Slagterivej 1");
    slaughterhouse.postcode = 8900;
    slaughterhouse.town = QStringLiteral("Randers C");
    slaughterhouse.municipality = 730;
    reg.addHerd(slaughterhouse);

    Herd market;
    market.number = 90002;
    market.kind = HerdKind::Market;
    market.name = QStringLiteral("Demo Kvægmarked");
    market.address = QStringLiteral("Markedspladsen 2");
    market.postcode = 7400;
    market.town = QStringLiteral("Herning");
    market.municipality = 657;
    reg.addHerd(market);

    // The copy keeps kind Slaughterhouse, the address, postcode 8900 and municipality 730; only
    // number, name and town are changed before it is added.
    Herd otherSlaughterhouse = slaughterhouse;
    otherSlaughterhouse.number = 90003;
    otherSlaughterhouse.name = QStringLiteral("Nord Slagteri");
    otherSlaughterhouse.town = QStringLiteral("Aalborg");
    reg.addHerd(otherSlaughterhouse);

    const QList<Nationality> dk = {{208, QStringLiteral("Danmark")}};
    auto animal = [&](qint64 nr, int herd, QDate born, int sex, const char *breed,
                      const QList<Nationality> &nations = {}) {
        Animal a;
        a.number = nr;
        a.birthHerd = herd;
        // The QDate is split into year, month and day for xlib::encodeDate; for example,
        // QDate(2024, 3, 15) becomes encodeDate(2024, 3, 15).
        a.birthDate = xlib::encodeDate(born.year(), born.month(), born.day());
        a.sex = sex;
        a.breed = QString::fromUtf8(breed);
        a.tagColour = QStringLiteral("Gul");
        a.nationalities = nations.isEmpty() ? dk : nations;
        reg.addAnimal(a);
    };

    animal(1234500678, 12345, QDate(2024, 3, 15), 2, "SDM");
    animal(1234500679, 12345, QDate(2023, 11, 2), 1, "RDM");
    reg.addWarning(1234500679, 1, 1,
                   QStringLiteral("Dyret er behandlet med medicin - bekræft at tilbageholdelsestiden er overholdt"));
    // A non-empty list replaces the default, so this animal has both Danmark and Tyskland.
    animal(1234500680, 12345, QDate(2024, 6, 20), 2, "Jersey",
           {{208, QStringLiteral("Danmark")}, {276, QStringLiteral("Tyskland")}});
    reg.addWarning(1234500680, 2, 3, QStringLiteral("Dyret er importeret fra Tyskland"));
    animal(1234500681, 12345, QDate(2022, 5, 1), 3, "Limousine");
    // The movement names herd 12345 and the copied slaughterhouse 90003, with both dates encoded
    // as 2026-01-10.
    reg.addMovement({1234500681, 12345, 90003, QStringLiteral("S"), xlib::encodeDate(2026, 1, 10),
                     xlib::encodeDate(2026, 1, 10), 0});
    animal(2345600101, 23456, QDate(2023, 9, 9), 2, "SDM");
    animal(3456700200, 34567, QDate(2024, 1, 5), 1, "Hereford");
}

} // namespace

} // namespace oracle::embedded
