// The database list: tnsnames.ora with ifiles and default domain, plus embedded registers.
#include "Fixture.h"

#include "oracle/NetServiceNames.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace oracle;

namespace {

// Creates the parent folders first, so nested paths work; a failed open records the failure and
// returns from write only, not from the calling test.
void write(const QString &file, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// The main file mixes the forms a reader must handle: a comment, an entry over several lines, two
// names before one "=", a CRLF line end with a trailing comment, a commented-out entry, an IFILE
// in the middle and an entry after it.
const QByteArray mainTns =
    "# Production and test\n"
    "PROD.WORLD =\n"
    "  (DESCRIPTION =\n"
    "    (ADDRESS = (PROTOCOL = TCP)(HOST = db1)(PORT = 1521))\n"
    "    (CONNECT_DATA = (SERVICE_NAME = prod))\n"
    "  )\n"
    "\n"
    "medio, Medio2.world=(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=db2)(PORT=1521))\n"
    "  (CONNECT_DATA=(SID=medio))) # second site\r\n"
    "#OLD = (DESCRIPTION = (ADDRESS = (HOST = gone)))\n"
    "IFILE = extra.ora\n"
    "TEST =\n"
    "  (DESCRIPTION = (ADDRESS_LIST = (ADDRESS = (HOST = db3)))\n"
    "   (CONNECT_DATA = (SERVICE_NAME = test)))\n";

// ZETA is new; prod.world repeats PROD.WORLD in another case and must not appear twice; the quoted
// ifile back to main.ora makes a cycle that reading must stop.
const QByteArray extraTns =
    "ZETA = (DESCRIPTION = (ADDRESS = (HOST = z)))\n"
    "prod.world = (DESCRIPTION = (ADDRESS = (HOST = dup)))\n"
    "ifile=\"main.ora\"\n";         // back to the first file: a cycle

} // namespace

class NetServiceNamesTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test: clears the variables the tests set and the cached list, so one test's
    // result does not reach the next.
    void cleanup()
    {
        qunsetenv("TNS_ADMIN");
        qunsetenv("ORACLE_HOME");
        qunsetenv("TYRMO_REGISTER_DIR");
        resetNetServiceNames();
    }
    void readsEntriesIfilesAndDomain_data();
    void readsEntriesIfilesAndDomain();
    void listMergesRegistersAndIsCached();
    void foundFlag();
};

void NetServiceNamesTest::readsEntriesIfilesAndDomain_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QStringList>("expected");
    // Expected lists are sorted ignoring case, keep the first spelling of the duplicate
    // (PROD.WORLD from the main file) and leave out #OLD; with domain WORLD the suffix is cut
    // ignoring case, so Medio2.world becomes Medio2 and PROD.WORLD becomes PROD.
    QTest::newRow("no domain") << QString()
        << QStringList{"medio", "Medio2.world", "PROD.WORLD", "TEST", "ZETA"};
    QTest::newRow("domain WORLD") << QStringLiteral("WORLD")
        << QStringList{"medio", "Medio2", "PROD", "TEST", "ZETA"};
}

void NetServiceNamesTest::readsEntriesIfilesAndDomain()
{
    QFETCH(QString, domain);
    QTemporaryDir dir;
    write(dir.filePath(QStringLiteral("main.ora")), mainTns);
    write(dir.filePath(QStringLiteral("extra.ora")), extraTns);
    bool readable = false;
    // QTEST compares against the row's "expected" column; readable is set only when the file could
    // be read.
    QTEST(readTnsNames(dir.filePath(QStringLiteral("main.ora")), domain, &readable), "expected");
    QVERIFY(readable);

    // The key is written in lower case and still recognised; its value comes back as written,
    // "world".
    write(dir.filePath(QStringLiteral("sqlnet.ora")),
          "# client\nNAMES.DIRECTORY_PATH = (TNSNAMES)\nnames.default_domain = world\n");
    QCOMPARE(readDefaultDomain(dir.path()), QStringLiteral("world"));
}

void NetServiceNamesTest::listMergesRegistersAndIsCached()
{
    fixture::DemoRegister demo;     // sets TYRMO_REGISTER_DIR
    QTemporaryDir admin;
    write(admin.filePath(QStringLiteral("tnsnames.ora")), mainTns);
    write(admin.filePath(QStringLiteral("extra.ora")), extraTns);
    write(admin.filePath(QStringLiteral("sqlnet.ora")), "NAMES.DEFAULT_DOMAIN=WORLD\n");
    qputenv("TNS_ADMIN", admin.path().toUtf8());
    qputenv("ORACLE_HOME", "/nonexistent");
    // An earlier test may have filled the cache; the reset makes this call read the files now in
    // place.
    resetNetServiceNames();

    bool found = false;
    const QStringList names = netServiceNames(&found);
    QVERIFY(found);
    // Register names and tnsnames entries are merged into one sorted list, with the WORLD suffix
    // cut.
    QCOMPARE(names, (QStringList{"DEMO", "medio", "Medio2", "PROD", "TEST", "ZETA"}));

    // Read once per run: a later change is not seen until the cache is reset.
    write(admin.filePath(QStringLiteral("tnsnames.ora")), "NEW = (DESCRIPTION = ())\n");
    // Without a reset the first list comes back unchanged even though tnsnames.ora now says
    // something else.
    QCOMPARE(netServiceNames(), names);
    resetNetServiceNames();
    // After the reset only NEW comes from the client files; the new file has no IFILE, so
    // extra.ora's ZETA is gone too.
    QCOMPARE(netServiceNames(), (QStringList{"DEMO", "NEW"}));
}

void NetServiceNamesTest::foundFlag()
{
    QTemporaryDir dir;
    // found starts true so the test can see the function set it to false.
    bool found = true;
    // No client configuration and no register folder: no list at all.
    qputenv("TYRMO_REGISTER_DIR", dir.filePath(QStringLiteral("absent")).toUtf8());
    QVERIFY(netServiceNames(&found).isEmpty());
    QVERIFY(!found);

    // A client folder without tnsnames.ora: an empty list, but a list.
    resetNetServiceNames();
    // A client folder with network/admin but no tnsnames.ora counts as a list that is empty.
    qputenv("ORACLE_HOME", dir.path().toUtf8());
    QDir().mkpath(dir.filePath(QStringLiteral("network/admin")));
    QVERIFY(netServiceNames(&found).isEmpty());
    QVERIFY(found);

    // A tnsnames.ora that cannot be read is no list (root reads everything: skip then).
    const QString file = dir.filePath(QStringLiteral("network/admin/tnsnames.ora"));
    write(file, "A = (DESCRIPTION = ())\n");
    // Leaving only the owner's write permission makes the file unreadable, except to a user such
    // as root who reads anyway.
    QFile::setPermissions(file, QFileDevice::WriteOwner);
    QFile probe(file);
    // When the probe can still open the file the test returns early and counts as passed.
    if (probe.open(QIODevice::ReadOnly))
        return;
    // The earlier result is cached, so reading again needs a reset.
    resetNetServiceNames();
    netServiceNames(&found);
    QVERIFY(!found);
}

// Lets a caller outside this file create the test object without seeing the class.
QObject *newNetServiceNamesTest() { return new NetServiceNamesTest; }

#include "tst_netservicenames.moc"
