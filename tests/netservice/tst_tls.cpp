// TLS on the service ports, over real TCP on 127.0.0.1 with certificates made by openssl in a
// temporary folder: the checks at start, the handshake cases, a handshake that never ends,
// and renewal by SIGHUP in the real program.
#include "netservice/PeerNames.h"
#include "netservice/ReplyEnd.h"
#include "netservice/TcpIpForm.h"
#include "netservice/TlsServer.h"
#include "netservice/TlsSettings.h"
#include "oracle/Session.h"
#include "oracle/embedded/Register.h"
#include "register/RegisterServices.h"
#include "support/DiskFaults.h"
#include "support/ServiceContextFake.h"
#include "support/FreePorts.h"
#include "support/StationSandbox.h"
#include "support/TestCertificates.h"
#include "translog/DayLogs.h"
#include "xlib/Codec.h"
#include "xlib/MsgBox.h"
#include "xlib/Trace.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QNetworkProxy>
#include <QProcess>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

using namespace netservice;

namespace {

// A TLS client of the test's CA, with a client certificate `name` (empty: none).
std::unique_ptr<QSslSocket> tlsClient(const QString &dir, const QString &name)
{
    // The socket is returned without connecting; callers call connectToHostEncrypted, so every TLS
    // client in these tests trusts only the CA made in initTestCase.
    auto s = std::make_unique<QSslSocket>();
    s->setProxy(QNetworkProxy::NoProxy);
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setCaCertificates(QSslCertificate::fromPath(dir + QStringLiteral("/ca.crt")));
    if (!name.isEmpty()) {
        // value(0) gives a null certificate when the file is missing or holds none.
        c.setLocalCertificate(QSslCertificate::fromPath(dir + QLatin1Char('/') + name + QStringLiteral(".crt")).value(0));
        QFile key(dir + QLatin1Char('/') + name + QStringLiteral(".key"));
        // The key is parsed as a PEM elliptic-curve key. If the file cannot be opened, no private
        // key is set.
        if (key.open(QIODevice::ReadOnly))
            c.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
    }
    s->setSslConfiguration(c);
    return s;
}

// Whether the connection ends (the peer closed it) within the time; what came before.
bool closedByPeer(QAbstractSocket &s, QByteArray *got = nullptr, int timeoutMs = 15000)
{
    // Data is gathered on every poll because readAll drains the socket, and bytes read early would
    // otherwise be lost.
    QByteArray data;
    const bool closed = QTest::qWaitFor([&] {
        data += s.readAll();
        return s.state() == QAbstractSocket::UnconnectedState;
    }, timeoutMs);
    if (got)
        *got = data + s.readAll();
    return closed;
}

// Sends one request and gathers bytes until replyWhole judges them a complete reply of this kind,
// or the peer closes. After 10 s it returns whatever came, possibly nothing, so callers test the
// result with replyWhole.
QByteArray replyOn(QAbstractSocket &s, const QByteArray &request, netservice::ReplyKind kind)
{
    s.write(request);
    QByteArray data;
    (void)QTest::qWaitFor([&] {
        data += s.readAll();
        return netservice::replyWhole(data, kind) || s.state() == QAbstractSocket::UnconnectedState;
    }, 10000);
    return data;
}

int countOf(const QString &text, const QString &what)
{
    // Used to prove that a trace line was written exactly once, or not at all.
    return int(text.count(what));
}

} // namespace

// QTest runs init before and cleanup after each test function. The certificates, sandbox and
// register session are made once in initTestCase, while m_ctx's settings, the ports and m_holder
// are renewed for each test.
class TestTls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void unusableSetRefused_data();
    void unusableSetRefused();
    void programEndsWithSetupExitCode();
    void handshakes_data();
    void handshakes();
    void silentHandshakesHoldNoPort();
    void sighupRenewsCertificates();

private:
    QString certs() const { return m_certs.path(); }
    QString cert(const QString &name) const { return m_certs.filePath(name); }
    quint16 port(int i) const { return m_ports[i]; }
    // V and VO TLS with the client CA, O plain.
    void useTls(MemorySettings &store) const;

    StationSandbox m_sandbox;
    QTemporaryDir m_certs;
    oracle::Session m_session;
    TestContext m_ctx;
    // Three free ports in the order V, O, VO; port(0) is the TLS V port and port(1) the plain O
    // port.
    QList<quint16> m_ports;
    // Made in init from m_ctx after its settings are written. Its ports open only when a test
    // calls StartServicePorts.
    std::unique_ptr<TTcpIpForm> m_holder;
};

void TestTls::initTestCase()
{
    QVERIFY(m_sandbox.isValid() && m_certs.isValid());
    QVERIFY2(QSslSocket::supportsSsl(), "Qt Network has no TLS backend");
    QLocale::setDefault(QLocale(QLocale::Danish, QLocale::Denmark));
    m_sandbox.enter();
    m_sandbox.makeRegister();
    oracle::embedded::Register(QStringLiteral("DEMO"), m_sandbox.regDir()).setRequireToken(false);
    const QString dir = certs();
    const QString station = QStringLiteral("subjectAltName=IP:127.0.0.1");
    QVERIFY(makeCert(dir, QStringLiteral("ca"), QStringLiteral("/CN=Plant line CA"), QString(), 30));
    QVERIFY(makeCert(dir, QStringLiteral("station"), QStringLiteral("/CN=station-a"), QStringLiteral("ca"), 30, station));
    QVERIFY(makeCert(dir, QStringLiteral("station-b"), QStringLiteral("/CN=station-b"), QStringLiteral("ca"), 30, station));
    // A validity of -1 gives a certificate that has already expired; the expired rows of both data
    // tables use the two made this way.
    QVERIFY(makeCert(dir, QStringLiteral("station-old"), QStringLiteral("/CN=station-old"), QStringLiteral("ca"), -1, station));
    QVERIFY(makeCert(dir, QStringLiteral("line"), QStringLiteral("/CN=line-1/O=Plant"), QStringLiteral("ca"), 30));
    QVERIFY(makeCert(dir, QStringLiteral("line-old"), QStringLiteral("/CN=line-2/O=Plant"), QStringLiteral("ca"), -1));
    QVERIFY(makeCert(dir, QStringLiteral("other-ca"), QStringLiteral("/CN=Other CA"), QString(), 30));
    // Same subject as line but issued by other-ca, so only the chain differs from the accepted
    // client certificate.
    QVERIFY(makeCert(dir, QStringLiteral("stranger"), QStringLiteral("/CN=line-1/O=Plant"), QStringLiteral("other-ca"), 30));

    new xlib::TraceLog;
    // The peer's name stays its address: no name server decides what the trace shows.
    PeerNames::instance().setResolver([](const QString &, PeerNames::Done) {});
    reg::initRegisterServices();
    m_session.logon(QStringLiteral("demo"), QStringLiteral("demo1234"), QStringLiteral("DEMO"));
    QVERIFY(m_session.connected());
    // Binds the register services to m_session, which stays logged on until cleanupTestCase.
    reg::bindRegisterServices(&m_session);
    m_ctx.logs.setFolder(m_sandbox.dataDir());
}

void TestTls::useTls(MemorySettings &store) const
{
    // The station presents station.crt with its key and requires client certificates issued by
    // ca.crt.
    store.values[ServerTlsCertificateName] = cert(QStringLiteral("station.crt"));
    store.values[ServerTlsKeyName] = cert(QStringLiteral("station.key"));
    store.values[ServerTlsClientCAName] = cert(QStringLiteral("ca.crt"));
    store.writeInteger(ServerVportTlsName, 1);
    store.writeInteger(ServerOportTlsName, 0);
    store.writeInteger(ServerVOportTlsName, 1);
}

void TestTls::init()
{
    xlib::setPromptSink(std::make_unique<xlib::RecordingSink>());
    xlib::TraceLog::instance()->clear();
    // Tracing starts off; handshakes turns it on after its ports are open.
    m_ctx.trace = false;
    m_ctx.store.values.clear();
    // Fresh ports for every test, so a socket left from the previous test cannot hold a port this
    // one needs.
    m_ports = freePorts(3, QHostAddress(QHostAddress::AnyIPv4));
    m_ctx.store.writeInteger(ServerVportName, m_ports[0]);
    m_ctx.store.writeInteger(ServerOportName, m_ports[1]);
    m_ctx.store.writeInteger(ServerVOportName, m_ports[2]);
    useTls(m_ctx.store);
    m_holder = std::make_unique<TTcpIpForm>(m_ctx);
}

void TestTls::cleanup()
{
    // The holder goes first so its ports are closed before the next init picks new ones.
    m_holder.reset();
    xlib::setPromptSink(nullptr);
}

void TestTls::cleanupTestCase()
{
    m_session.logoff();
}

// Each refusal names the file or setting, the cause and the fix, and opens no port.
void TestTls::unusableSetRefused_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("chmodKey");      // octal mode for the key first, empty: as made
    QTest::addColumn<QString>("expected");

    const QString key = cert(QStringLiteral("station.key"));
    // setting is empty here, so the store stays as useTls made it and only the key's mode changes.
    // The suggested mode is 640 when running as root and 600 otherwise.
    QTest::newRow("key readable by others") << QString() << QVariant() << "644"
                                            << QStringLiteral("TLS key \"%1\" is readable by other users; make it "
                                                              "private: chmod %2 %1 (ServerTlsKey)")
                                                   .arg(key, ::geteuid() == 0 ? "640" : "600");
    QTest::newRow("key of another certificate")
        << ServerTlsKeyName << QVariant(cert(QStringLiteral("station-b.key"))) << QString()
        << QStringLiteral("TLS key \"%1\" (ServerTlsKey) does not belong to the certificate \"%2\"")
               .arg(cert(QStringLiteral("station-b.key")), cert(QStringLiteral("station.crt")));
    // The expected text stops at "expired on " because a date follows and is compared only as a
    // prefix.
    QTest::newRow("expired certificate")
        << ServerTlsCertificateName << QVariant(cert(QStringLiteral("station-old.crt"))) << QString()
        << QStringLiteral("TLS certificate \"%1\" (ServerTlsCertificate) expired on ").arg(cert(QStringLiteral("station-old.crt")));
    QTest::newRow("no certificate file") << ServerTlsCertificateName << QVariant(cert(QStringLiteral("missing.crt")))
                                         << QString()
                                         << QStringLiteral("TLS certificate \"%1\" (ServerTlsCertificate) cannot be read")
                                                .arg(cert(QStringLiteral("missing.crt")));
    // The station's key file given as the client CA: it exists and is readable but holds no
    // certificate.
    QTest::newRow("CA that is no certificate") << ServerTlsClientCAName << QVariant(key) << QString()
                                               << QStringLiteral("TLS client CA \"%1\" (ServerTlsClientCA) holds no PEM certificate").arg(key);
    QTest::newRow("no key named") << ServerTlsKeyName << QVariant(QString()) << QString()
                                  << QStringLiteral("a TLS port needs ServerTlsCertificate and ServerTlsKey");
    QTest::newRow("port setting not 0 or 1") << ServerOportTlsName << QVariant(2) << QString()
                                             << QStringLiteral("ServerOportTls=2: not 0 or 1; store 0 for a plain port or 1 for TLS");
}

void TestTls::unusableSetRefused()
{
    QFETCH(QString, setting);
    QFETCH(QVariant, value);
    QFETCH(QString, chmodKey);
    QFETCH(QString, expected);
    const QString key = cert(QStringLiteral("station.key"));
    // The guard puts the key back to owner read/write on every exit, including a failed QVERIFY,
    // so later tests see a private key.
    const auto restore = qScopeGuard([&] { QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner); });
    // Only whether the column is empty matters; the mode given is read, write and read by owner,
    // group and others.
    if (!chmodKey.isEmpty())
        QVERIFY(QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    if (!setting.isEmpty())
        m_ctx.store.values[setting] = value;
    try {
        // A usable set would not throw, and then QFAIL ends the row.
        m_holder->StartServicePorts();
        QFAIL("the set was taken");
    } catch (const TlsSetupError &e) {
        // Compared as a prefix because some messages end with text that varies, such as a date.
        QVERIFY2(e.text().startsWith(expected), qPrintable(e.text()));
        QVERIFY(!e.text().contains(QLatin1Char('\n')));
    }
    // Not even the plain O port listens, so a refused set leaves all three ports closed.
    QVERIFY(!m_holder->ValiderPort()->isListening());
    QVERIFY(!m_holder->OmsaetPort()->isListening());
    QVERIFY(!m_holder->ValOmsPort()->isListening());
}

// The program's start: one line on stderr and exit code 6, before any logon.
void TestTls::programEndsWithSetupExitCode()
{
    StationSandbox home(&m_sandbox);
    const QString key = cert(QStringLiteral("station.key"));
    // Readable by others but not by the group, which is enough for the refusal.
    QVERIFY(QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    const auto restore = qScopeGuard([&] { QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner); });
    home.writeSettings({{ServerTlsCertificateName, cert(QStringLiteral("station.crt"))}, {ServerTlsKeyName, key},
                        {ServerVportTlsName, 1}, {QStringLiteral("ProgramRunAs"), 3}});
    QProcess p;
    p.setProcessEnvironment(home.environment());
    p.start(QStringLiteral(TYRMO_KONTROL_BIN), {QStringLiteral("--headless"), QStringLiteral("demo/demo1234@DEMO")});
    QVERIFY(p.waitForFinished(30000));
    // SkipEmptyParts keeps the closing line end from counting as a second line.
    const QStringList lines = QString::fromLocal8Bit(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(p.exitCode(), 6);
    QCOMPARE(lines.size(), 1);
    // The program name and "cannot start: " come before the same text that TlsSetupError carries
    // in unusableSetRefused.
    QVERIFY2(lines[0].startsWith(QStringLiteral("tyrmo-kontrol: cannot start: TLS key \"%1\" is readable by other "
                                                "users; make it private: chmod %2 ").arg(key, ::geteuid() == 0 ? "640" : "600")),
             qPrintable(lines[0]));
}

void TestTls::handshakes_data()
{
    // The VO port is not used here; in every row only the first one is served.
    QTest::addColumn<int>("port");          // 0 V (TLS), 1 O (plain)
    QTest::addColumn<bool>("tls");          // the client speaks TLS
    QTest::addColumn<QString>("clientCert");
    QTest::addColumn<bool>("served");

    QTest::newRow("good certificate") << 0 << true << "line" << true;
    QTest::newRow("no client certificate") << 0 << true << "" << false;
    QTest::newRow("signed by another CA") << 0 << true << "stranger" << false;
    QTest::newRow("expired certificate") << 0 << true << "line-old" << false;
    QTest::newRow("plain client on a TLS port") << 0 << false << "" << false;
    QTest::newRow("TLS client on a plain port") << 1 << true << "line" << false;
}

void TestTls::handshakes()
{
    QFETCH(int, port);
    QFETCH(bool, tls);
    QFETCH(QString, clientCert);
    QFETCH(bool, served);
    m_holder->StartServicePorts();
    m_ctx.trace = true;
    xlib::TraceLog *log = xlib::TraceLog::instance();
    // V and O take different requests, and kind tells replyWhole which reply shape counts as
    // complete.
    const QByteArray request = port == 0 ? QByteArray("1234500678,12345,1,0,0") : QByteArray("1234500680,12345");
    const auto kind = port == 0 ? netservice::ReplyKind::V : netservice::ReplyKind::O;

    // Twice from the same address: a failure is traced once, not for every try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::unique_ptr<QTcpSocket> client;
        if (tls) {
            auto s = tlsClient(certs(), clientCert);
            // port(port) is the member function, reached through this because the local int port
            // hides it.
            s->connectToHostEncrypted(QStringLiteral("127.0.0.1"), this->port(port));
            client = std::move(s);
        } else {
            client = std::make_unique<QTcpSocket>();
            client->setProxy(QNetworkProxy::NoProxy);
            client->connectToHost(QStringLiteral("127.0.0.1"), this->port(port));
        }
        // Null for the plain client, which every row without TLS uses.
        auto *ssl = qobject_cast<QSslSocket *>(client.get());
        // The client's own view: a TLS 1.3 client may finish before the station refuses it.
        (void)QTest::qWaitFor([&] {
            return client->state() == QAbstractSocket::UnconnectedState
                   || (ssl ? ssl->isEncrypted() : client->state() == QAbstractSocket::ConnectedState);
        }, 10000);
        const bool connected = client->state() == QAbstractSocket::ConnectedState;
        // A request is sent only on an open connection; a refused client keeps an empty reply.
        QByteArray reply = connected ? replyOn(*client, request, kind) : QByteArray();
        if (served) {
            QVERIFY2(netservice::replyWhole(reply, kind), reply.constData());
            // ssl is not null here because the only served row uses a TLS client.
            QVERIFY(ssl->sessionProtocol() == QSsl::TlsV1_2 || ssl->sessionProtocol() == QSsl::TlsV1_3);
        } else {
            // Nothing of the register's answers reaches the peer: it is closed. A TLS client
            // on the plain port gets the plain port's answer to bytes it cannot read, which
            // ends its handshake.
            if (port == 0) {
                // Whatever came before and after the station's close must be empty: no reply, not
                // even part of one.
                QByteArray rest;
                QVERIFY(closedByPeer(*client, &rest));
                QVERIFY2((reply + rest).isEmpty(), (reply + rest).constData());
            } else {
                // ssl is not null because the row for the plain port uses a TLS client.
                QVERIFY(!ssl->isEncrypted());
            }
        }
    }
    const QString t = log->text();
    if (served) {
        // The certificate's subject beside the address, in the data trace's peer field.
        QVERIFY2(t.contains(QStringLiteral("127.0.0.1 [CN=line-1,O=Plant] | 127.0.0.1 | ")), qPrintable(t));
        QCOMPARE(countOf(t, QStringLiteral("TLS handshake")), 0);
    } else if (port == 0) {
        // The failure trace may come after the client already saw the close, so the test waits for
        // it.
        QVERIFY(QTest::qWaitFor([&] { return log->text().contains(QStringLiteral("TLS handshake with 127.0.0.1")); }, 5000));
        // A short pause lets a second failure line, if one were written, reach the log before
        // counting.
        QTest::qWait(50);
        QCOMPARE(countOf(log->text(), QStringLiteral("TLS handshake with 127.0.0.1 on port %1 failed: ").arg(this->port(0))), 1);
        // No request from a refused peer reached the register.
        QCOMPARE(countOf(log->text(), QStringLiteral("Comm. receive")), 0);
    }
    // Refused or done, nothing holds a place under the cap.
    QVERIFY(QTest::qWaitFor([&] {
        // The V port's TlsServer counts handshakes in progress; every one must end once the
        // clients are served or refused.
        return qobject_cast<TlsServer *>(m_holder->ValiderPort())->handshakes() == 0;
    }, 5000));
}

// Peers that connect and never shake hands: each is closed after the time limit; meanwhile
// they count against the cap, so with the cap reached a line system waits for them to go,
// and below it one is served at once.
void TestTls::silentHandshakesHoldNoPort()
{
    auto *server = qobject_cast<TlsServer *>(m_holder->ValiderPort());
    QVERIFY(server);
    // The same 1500 ms appears in the trace text checked at the end.
    server->setHandshakeTimeout(1500);
    // Two places in all, shared by handshakes in progress and connections being served.
    m_holder->setMaxConnections(2);
    m_holder->StartServicePorts();

    // A plain TCP connect that never sends a TLS hello, so its handshake waits until the time
    // limit.
    const auto silent = [&](QTcpSocket &s) {
        s.setProxy(QNetworkProxy::NoProxy);
        s.connectToHost(QStringLiteral("127.0.0.1"), port(0));
        return s.waitForConnected(5000);
    };
    // True only when the handshake finishes and the V request gets a whole reply.
    const auto served = [&](QSslSocket &s) {
        return QTest::qWaitFor([&] { return s.isEncrypted(); }, 10000)
               && netservice::replyWhole(replyOn(s, "1234500678,12345,1,0,0", netservice::ReplyKind::V),
                                         netservice::ReplyKind::V);
    };
    QTcpSocket silent1, silent2;
    QVERIFY(silent(silent1));
    QVERIFY(QTest::qWaitFor([&] { return server->handshakes() == 1; }, 5000));
    // A place left: a line system is served while a handshake waits.
    {
        auto line = tlsClient(certs(), QStringLiteral("line"));
        line->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port(0));
        QVERIFY(served(*line));
    }
    // Without this wait, the served connection could still hold a place and the cap check below
    // would count it.
    QVERIFY(QTest::qWaitFor([&] { return m_holder->connectionCount() == 0; }, 5000));
    // The second silent peer takes the last place.
    QVERIFY(silent(silent2));
    QVERIFY(QTest::qWaitFor([&] { return server->handshakes() == 2; }, 5000));
    // With two silent handshakes the cap is reached, so this client is not taken on yet.
    auto waiting = tlsClient(certs(), QStringLiteral("line"));
    waiting->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port(0));
    QTest::qWait(200);
    QVERIFY(!waiting->isEncrypted());
    // The waiting client is not counted as a handshake while it waits.
    QCOMPARE(server->handshakes(), 2);
    // The silent ones are closed at their limit, and the waiting line system goes through.
    QVERIFY(closedByPeer(silent1));
    QVERIFY(served(*waiting));
    QVERIFY(xlib::TraceLog::instance()->text().contains(QStringLiteral("no handshake within 1500 ms")));
}

// The real program: SIGHUP reads the files again; open connections keep theirs, new ones get
// the new certificate; a bad new set is refused with a line and the old one stays.
void TestTls::sighupRenewsCertificates()
{
    StationSandbox home(&m_sandbox);
    QTemporaryDir tlsDir;
    QVERIFY(tlsDir.isValid());
    // Files in a folder of their own, so replacing them leaves the shared certificates untouched.
    const QString crt = tlsDir.filePath(QStringLiteral("station.crt")), key = tlsDir.filePath(QStringLiteral("station.key"));
    const auto put = [&](const QString &name) {
        // Both files are removed first because QFile::copy does not overwrite an existing file.
        QFile::remove(crt);
        QFile::remove(key);
        // The copied key is made owner-only again, as the start-up checks require.
        return QFile::copy(cert(name + QStringLiteral(".crt")), crt) && QFile::copy(cert(name + QStringLiteral(".key")), key)
               && QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
    };
    QVERIFY(put(QStringLiteral("station")));
    const QList<quint16> ports = freePorts(3, QHostAddress(QHostAddress::AnyIPv4));
    home.writeSettings({{QStringLiteral("ServerVport"), ports[0]}, {QStringLiteral("ServerOport"), ports[1]},
                        {QStringLiteral("ServerVOport"), ports[2]}, {QStringLiteral("ProgramRunAs"), 3},
                        {QStringLiteral("DataFilPlacering"), home.dataDir()}, {ServerTlsCertificateName, crt},
                        {ServerTlsKeyName, key}, {ServerTlsClientCAName, cert(QStringLiteral("ca.crt"))},
                        {ServerVportTlsName, 1}});
    QProcess p;
    p.setProcessEnvironment(home.environment());
    // stdout and stderr in one stream, so the texts checked below are found whichever channel
    // prints them.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(TYRMO_KONTROL_BIN), {QStringLiteral("--headless"), QStringLiteral("demo/demo1234@DEMO")});
    // The program is killed on every exit from the test, failed checks included.
    const auto cleanup = qScopeGuard([&] {
        p.kill();
        p.waitForFinished(5000);
    });
    QByteArray output;
    // Reads output until text appears or the program stops; true only when the text was seen.
    const auto saw = [&](const QByteArray &text) {
        return QTest::qWaitFor([&] {
            output += p.readAll();
            return output.contains(text) || p.state() == QProcess::NotRunning;
        }, 30000) && output.contains(text);
    };
    // The program has opened its ports once this text appears.
    QVERIFY2(saw("listening on"), output.constData());

    // The station's certificate as a new connection sees it, after a request served.
    const auto stationName = [&](std::unique_ptr<QSslSocket> &s) {
        s = tlsClient(certs(), QStringLiteral("line"));
        s->connectToHostEncrypted(QStringLiteral("127.0.0.1"), ports[0]);
        if (!QTest::qWaitFor([&] { return s->isEncrypted(); }, 10000))
            return QStringLiteral("no handshake: ") + s->errorString();
        if (!netservice::replyWhole(replyOn(*s, "1234500678,12345,1,0,0", netservice::ReplyKind::V), netservice::ReplyKind::V))
            return QStringLiteral("no reply");
        return s->peerCertificate().subjectInfo(QSslCertificate::CommonName).value(0);
    };
    std::unique_ptr<QSslSocket> kept, later, last;
    // kept stays open across the renewal below.
    QCOMPARE(stationName(kept), QStringLiteral("station-a"));

    // The files now hold station-b's certificate and key, a pair that fits, before SIGHUP asks for
    // them to be read again.
    QVERIFY(put(QStringLiteral("station-b")));
    ::kill(pid_t(p.processId()), SIGHUP);
    QVERIFY2(saw("TLS certificate, key and client CA read again"), output.constData());
    QCOMPARE(stationName(later), QStringLiteral("station-b"));
    // The connection opened before keeps its session.
    QVERIFY(netservice::replyWhole(replyOn(*kept, "1234500679,12345,1,0,0", netservice::ReplyKind::V),
                                   netservice::ReplyKind::V));

    // A key that does not fit: refused, station-b stays.
    QFile::remove(key);
    // station's key beside station-b's certificate: a pair that does not fit.
    QVERIFY(QFile::copy(cert(QStringLiteral("station.key")), key));
    QVERIFY(QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner));
    ::kill(pid_t(p.processId()), SIGHUP);
    QVERIFY2(saw("TLS renewal refused, the certificates in use stay: TLS key"), output.constData());
    QVERIFY(output.contains("does not belong to the certificate"));
    // New connections still get station-b, and the program keeps running.
    QCOMPARE(stationName(last), QStringLiteral("station-b"));
    QCOMPARE(p.state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestTls)
#include "tst_tls.moc"
