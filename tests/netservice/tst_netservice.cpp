// End to end over real TCP on 127.0.0.1: the service-port holder and the request handler on
// an embedded register in a temporary folder.
#include "check/CheckService.h"
#include "netservice/AllowList.h"
#include "netservice/Klient.h"
#include "netservice/PeerNames.h"
#include "netservice/ReplyEnd.h"
#include "netservice/ServiceConnection.h"
#include "netservice/ServicePorts.h"
#include "netservice/TcpIpForm.h"
#include "netservice/gui/Serverport.h"
#include "oracle/AccessConf.h"
#include "oracle/Session.h"
#include "oracle/embedded/Register.h"
#include "register/Omsaet.h"
#include "register/ProcedureNames.h"
#include "register/RegisterServices.h"
#include "station/Headless.h"
#include "station/Station.h"
#include "support/DiskFaults.h"
#include "support/ServiceContextFake.h"
#include "support/FreePorts.h"
#include "support/PowerCut.h"
#include "support/StationSandbox.h"
#include "translog/DayLogs.h"
#include "xlib/Clock.h"
#include "xlib/Codec.h"
#include "xlib/Errors.h"
#include "xlib/MsgBox.h"
#include "xlib/Trace.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostInfo>
#include <QLineEdit>
#include <QLocale>
#include <QNetworkProxy>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <csignal>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <thread>
#include <vector>
#include <unistd.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>

using namespace netservice;

namespace {

// Keeps the parameters of every register call and answers with nulls.
class RecordingBackend : public oracle::Backend {
public:
    explicit RecordingBackend(QList<QPair<QString, oracle::ParamList>> *calls) : m_calls(calls) {}
    void call(const QString &procedure, const oracle::CallShape &, oracle::ParamList &params) override
    {
        m_calls->append({procedure, params});
    }
    void commit() override {}
    void rollback() override {}

private:
    QList<QPair<QString, oracle::ParamList>> *m_calls;
};

// "name=value" of one parameter: a null reads "null", numbers as plain digits.
QString paramText(const oracle::ParamList &params, const QString &name)
{
    for (const oracle::Param &p : params) {
        if (p.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (p.value.isNull())
            return name + QStringLiteral("=null");
        if (p.type == oracle::ParamType::String)
            return name + QLatin1Char('=') + p.value.toString();
        return name + QLatin1Char('=') + QString::number(p.value.toDouble(), 'g', 15);
    }
    return name + QStringLiteral(" missing");
}

// A message box that behaves like a modal one: it runs a nested event loop for a while.
class ModalSink : public xlib::PromptSink {
public:
    void message(QChar kind, const QString &text) override
    {
        boxes.append({kind, text});
        QEventLoop loop;
        QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QList<xlib::RecordingSink::Box> boxes;
    int msecs = 400;
};

std::unique_ptr<QTcpSocket> connectTo(quint16 port)
{
    auto s = std::make_unique<QTcpSocket>();
    s->setProxy(QNetworkProxy::NoProxy);
    s->connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!s->waitForConnected(3000))
        return nullptr;
    return s;
}

// Runs the event loop (woken by the sockets at once) until `done` or the time is up.
bool runLoopUntil(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer look;
    look.setInterval(2);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    look.start();
    loop.exec();
    return done();
}

// What each listening port serves (0 V, 1 O, 2 VO), so a reply is known whole by its shape.
QHash<quint16, int> &portKinds()
{
    static QHash<quint16, int> kinds;
    return kinds;
}

// Three free ports for a station's V, O and VO services, noted for reading their replies.
QList<quint16> servicePorts()
{
    const QList<quint16> ports = freePorts(3, QHostAddress(QHostAddress::AnyIPv4));
    for (int i = 0; i < ports.size(); ++i)
        portKinds().insert(ports[i], i);
    return ports;
}

// A reply is whole at its end; on a port of no known kind, at a ';' or ')'.
bool replyWhole(const QByteArray &data, int kind)
{
    if (kind < 0)
        return data.endsWith(';') || data.endsWith(')');
    return netservice::replyWhole(data, netservice::ReplyKind(kind));
}

// One whole reply on `s` (empty when none came in time), with whatever else has already
// arrived behind it, so a reply too many still shows in the comparison.
QByteArray collect(QTcpSocket &s, int timeoutMs = 8000)
{
    const int kind = portKinds().value(s.peerPort(), -1);
    QByteArray data;
    if (!QTest::qWaitFor([&] {
            data += s.readAll();
            return replyWhole(data, kind);
        }, timeoutMs))
        return data;        // not whole in time: what came, for the comparison to show
    return data + s.readAll();
}

QString exchange(QTcpSocket &s, const QByteArray &request)
{
    s.write(request);
    s.flush();
    return xlib::fromCp1252(collect(s));
}

int fieldCount(const QString &record)
{
    const int parts = int(record.split(QLatin1Char(';')).size());
    return record.endsWith(QLatin1Char(';')) ? parts - 1 : parts;
}

QString field(const QString &record, int n) { return record.section(QLatin1Char(';'), n - 1, n - 1); }

QStringList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = xlib::fromCp1252(f.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A client outside Qt, in its own thread: connects, sends, waits, then closes the
// connection, or resets it (linger 0). Returns false when it could not connect.
// A blocking socket connected to 127.0.0.1:port; -1 when that failed.
int rawConnect(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool rawClient(quint16 port, const QByteArray &request, int waitMs, bool reset)
{
    const int fd = rawConnect(port);
    if (fd < 0)
        return false;
    bool ok = true;
    if (!request.isEmpty())
        ok = ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size();
    if (waitMs > 0)
        ::usleep(useconds_t(waitMs) * 1000);
    if (reset) {
        const linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(fd);
    return ok;
}

// Today's file of one day log cannot be opened (a folder holds its name); the log's folder
// points there until this goes.
struct BlockedDayFile {
    explicit BlockedDayFile(translog::DayLog &log) : log(log), restoreTo(log.folder())
    {
        log.setFolder(folder.path());
        path = log.fileName(0);
        QDir().mkpath(path);
    }
    ~BlockedDayFile() { log.setFolder(restoreTo); }
    bool isValid() const { return QFileInfo(path).isDir(); }

    translog::DayLog &log;
    const QString restoreTo;
    QTemporaryDir folder;
    QString path;
};

// The real program, headless, on the test's register and day files and free ports, with
// settings of its own. addressSpaceMb > 0 bounds its memory (RLIMIT_AS).
class RealStation {
public:
    RealStation(const StationSandbox &test, qint64 addressSpaceMb = 0) : home(&test)
    {
        ports = servicePorts();
        // A listener queue long enough for a burst of connections (at the default of 5 a client
        // connecting in a loop waits a second for every sixth).
        home.writeSettings({{QStringLiteral("ServerVport"), ports[0]}, {QStringLiteral("ServerOport"), ports[1]},
                            {QStringLiteral("ServerVOport"), ports[2]}, {QStringLiteral("ProgramRunAs"), 3},
                            {QStringLiteral("DataFilPlacering"), test.dataDir()},
                            {QStringLiteral("ServerListenBacklog"), 256}});
        process.setProcessEnvironment(home.environment());
        process.setProcessChannelMode(QProcess::MergedChannels);
        const rlim_t limit = rlim_t(addressSpaceMb) * 1024 * 1024;
        process.setChildProcessModifier([limit] {
            if (limit > 0) {
                const rlimit rl{limit, limit};
                ::setrlimit(RLIMIT_AS, &rl);
            }
        });
        process.start(QStringLiteral(TYRMO_KONTROL_BIN),
                      {QStringLiteral("--headless"), QStringLiteral("demo/demo1234@DEMO")});
    }
    ~RealStation()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Listening on its ports (it says so on stderr once they are open).
    bool ready()
    {
        return QTest::qWaitFor([&] {
            output += process.readAll();
            return output.contains("listening on") || process.state() == QProcess::NotRunning;
        }, 30000) && process.state() == QProcess::Running;
    }
    QByteArray readOutput()
    {
        output += process.readAll();
        return output;
    }

    StationSandbox home;
    QList<quint16> ports;
    QProcess process;
    QByteArray output;
};

// One request on a connection of its own, from outside Qt; the reply (empty when none came).
QByteArray askOnce(quint16 port, const QByteArray &request, int timeoutMs = 10000)
{
    const int fd = rawConnect(port);
    if (fd < 0)
        return {};
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    QByteArray reply;
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        char buf[4096];
        ssize_t n;
        // A record ends in its last field's ';'; a reply comes in one write.
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
            reply.append(buf, qsizetype(n));
            if (reply.endsWith(';') || reply.endsWith(')'))
                break;
        }
    }
    ::close(fd);
    return reply;
}

QString colError(int n, const char *caption)
{
    return QStringLiteral("Fejl i data fra klient. Kolonne=%1 / %2)").arg(n).arg(QString::fromUtf8(caption));
}

} // namespace

// The animals added for the VO tests: FirstMovable and the ones after it.
constexpr qint64 FirstMovable = 1234500700;
constexpr int MovableAnimals = 36;
// The animals the power cut's movements take.
constexpr qint64 FirstPowerCut = 1234500800;
constexpr int PowerCutAnimals = 45;

class TestNetService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void servesEachKind_data();
    void servesEachKind();
    void columnErrors_data();
    void columnErrors();
    void readColumn_data();
    void readColumn();
    void passesColumnsToServices_data();
    void passesColumnsToServices();
    void logFailureSendsNoReply();
    void recordsFlushedBeforeReplies_data();
    void recordsFlushedBeforeReplies();
    void approvalWhoseFlushFailsIsTakenBackOnce_data();
    void approvalWhoseFlushFailsIsTakenBackOnce();
    void failedGroupFlushTakesMovementsBack_data();
    void failedGroupFlushTakesMovementsBack();
    void failedFlushSendsNoReply_data();
    void failedFlushSendsNoReply();
    void twoRequestsOnOneConnection();
    void sendToolReadsRequestsFromInput();
    void joinedRequestsAreTraced_data();
    void joinedRequestsAreTraced();
    void sendToolKeepsInStep_data();
    void sendToolKeepsInStep();
    void sendToolReadsReplyToItsEnd();
    void splitAndJoinedReads();
    void registerFailureKeepsConnectionOrder();
    void slowRegisterTwoConnections();
    void floodingClientDoesNotStarveOthers();
    void queuedRequestsPerConnectionCapped();
    void dataTraceFollowsSwitch();
    void peerNamesBounded();
    void abusiveClientsLeaveStationServing_data();
    void abusiveClientsLeaveStationServing();
    void holderGoesWhileRequestShowsBox();
    void connectionCapPausesAccepting();
    void idleConnectionMakesRoomAtCap();
    void allowListRefusesOtherPeers();
    void allowListBoundaries_data();
    void allowListBoundaries();
    void voRequestNeedsWritableLog_data();
    void voRequestNeedsWritableLog();

    void firstStartWritesDefaults();
    void portInUseReported();
    void storedPortOutOfRange_data();
    void storedPortOutOfRange();
    void restartAndDestroyCloseConnections();

    void portDialog_data();
    void portDialog();

    void klientModeClosesPorts();
    void headlessServesAndEndsOnSignal();
    void headlessFailedLogon();
    void headlessRegisterOutage();
    void programHidesPassword();
    void floodKeepsMemoryBounded();
    void stopEndsWithinItsLimit();
    void powerCutKeepsWhatWasAnswered();
    void stopTimeRunsFromTheSignal_data();
    void stopTimeRunsFromTheSignal();

private:
    QString dataDir() const { return m_sandbox.dataDir(); }
    QString vFile() const { return translog::logFileName(dataDir(), 0, QStringLiteral(".txt")); }
    QString voFile() const { return translog::logFileName(dataDir(), 0, QStringLiteral(".vot")); }
    quint16 port(int i) const { return quint16(m_ctx.store.values.value(i == 0 ? ServerVportName : i == 1 ? ServerOportName : ServerVOportName).toInt()); }

    StationSandbox m_sandbox;
    QString m_regDir;
    oracle::Session m_session;
    TestContext m_ctx;
    std::unique_ptr<TTcpIpForm> m_holder;
    xlib::RecordingSink *m_sink = nullptr;
};

void TestNetService::initTestCase()
{
    QVERIFY(m_sandbox.isValid());
    QLocale::setDefault(QLocale(QLocale::Danish, QLocale::Denmark));
    m_sandbox.enter();
    m_regDir = m_sandbox.regDir();
    m_sandbox.makeRegister();
    {
        oracle::embedded::Register reg(QStringLiteral("DEMO"), m_regDir);
        reg.setRequireToken(false);
        // Animals in herd 12345 for the VO tests (and the power cut's) to move, each once.
        const auto addMovable = [&reg](qint64 first, int count) {
            for (int i = 0; i < count; ++i) {
                oracle::embedded::Animal a;
                a.number = first + i;
                a.birthHerd = 12345;
                a.birthDate = xlib::encodeDate(2024, 2, 1);
                a.sex = 2;
                a.breed = QStringLiteral("SDM");
                a.nationalities = {{208, QStringLiteral("Danmark")}};
                reg.addAnimal(a);
            }
        };
        addMovable(FirstMovable, MovableAnimals);
        addMovable(FirstPowerCut, PowerCutAnimals);
    }

    new xlib::TraceLog;
    reg::initRegisterServices();
    m_session.logon(QStringLiteral("demo"), QStringLiteral("demo1234"), QStringLiteral("DEMO"));
    QVERIFY(m_session.connected());
    reg::bindRegisterServices(&m_session);
    m_ctx.logs.setFolder(dataDir());
}

void TestNetService::init()
{
    auto sink = std::make_unique<xlib::RecordingSink>();
    m_sink = sink.get();
    xlib::setPromptSink(std::move(sink));
    m_ctx.trace = false;
    m_ctx.store.values.clear();
    // A station test may have bound the services to its own session.
    reg::bindRegisterServices(&m_session);
    const QList<quint16> ports = servicePorts();
    m_ctx.store.writeInteger(ServerVportName, ports[0]);
    m_ctx.store.writeInteger(ServerOportName, ports[1]);
    m_ctx.store.writeInteger(ServerVOportName, ports[2]);
    m_holder = std::make_unique<TTcpIpForm>(m_ctx);
    m_holder->StartServicePorts();
}

void TestNetService::cleanup()
{
    m_holder.reset();
    oracle::embedded::Register reg(QStringLiteral("DEMO"), m_regDir);
    reg.clearFaults();
    reg.setDelay(0);
    xlib::setPromptSink(nullptr);
    m_sink = nullptr;
}

void TestNetService::cleanupTestCase()
{
    m_session.logoff();
}

void TestNetService::servesEachKind_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("fields");
    QTest::addColumn<bool>("endsInSemicolon");
    QTest::addColumn<QString>("animal");
    QTest::addColumn<QString>("herd");      // field 4 for V and VO, field 2 for O

    QTest::newRow("V") << 0 << QByteArray("1234500678,12345,1,0,0") << 49 << true << "1234500678" << "12345";
    QTest::newRow("V three columns, blank before integer, line end")
        << 0 << QByteArray("1234500679, 12345,0\r\n") << 49 << true << "1234500679" << "12345";
    QTest::newRow("V extra columns ignored") << 0 << QByteArray("2345600101,23456,1,0,0,9,x") << 49 << true
                                             << "2345600101" << "23456";
    // Two requests in one read are one request: the line break lies inside column 5,
    // which type 1 reads as 0, so one record comes back.
    QTest::newRow("two requests in one read")
        << 0 << QByteArray("1234500678,12345,1,0,0\r\n1234500678,12345,1,0,0") << 49 << true << "1234500678" << "12345";
    QTest::newRow("O two columns") << 1 << QByteArray("1234500680,12345") << 7 << true << "1234500680" << "12345";
    QTest::newRow("O all columns") << 1 << QByteArray("3456700200,34567,90001,,20260105,05-01-2026,0")
                                   << 7 << true << "3456700200" << "34567";
    QTest::newRow("VO two columns") << 2 << QByteArray("1234500678,12345") << 53 << false << "1234500678" << "12345";
    QTest::newRow("VO with market and dates") << 2 << QByteArray("2345600101,23456,,90002,2026-01-05,,1,0,0,0  \n")
                                              << 53 << false << "2345600101" << "23456";
}

void TestNetService::servesEachKind()
{
    QFETCH(int, port);
    QFETCH(QByteArray, request);
    QFETCH(int, fields);
    QFETCH(bool, endsInSemicolon);
    QFETCH(QString, animal);
    QFETCH(QString, herd);

    const QStringList vBefore = fileLines(vFile());
    const QStringList voBefore = fileLines(voFile());
    auto client = connectTo(this->port(port));
    QVERIFY(client);
    const QString reply = exchange(*client, request);

    QCOMPARE(fieldCount(reply), fields);
    QCOMPARE(reply.endsWith(QLatin1Char(';')), endsInSemicolon);
    QVERIFY(!reply.endsWith(QLatin1Char('\n')));
    if (port == 1) {
        QCOMPARE(field(reply, 1), animal);
        QCOMPARE(field(reply, 2), herd);
    } else {
        QCOMPARE(field(reply, 3), animal);
        QCOMPARE(field(reply, 4), herd);
    }

    // V goes to the day's .txt, VO to the .vot, O to neither; the logged line is the reply.
    const QStringList vAfter = fileLines(vFile());
    const QStringList voAfter = fileLines(voFile());
    QCOMPARE(vAfter.size(), vBefore.size() + (port == 0 ? 1 : 0));
    QCOMPARE(voAfter.size(), voBefore.size() + (port == 2 ? 1 : 0));
    if (port == 0)
        QCOMPARE(vAfter.last(), reply);
    if (port == 2)
        QCOMPARE(voAfter.last(), reply);
    QVERIFY(m_sink->boxes.isEmpty());
}

void TestNetService::columnErrors_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("reply");

    QTest::newRow("line end only") << 0 << QByteArray("\r\n") << colError(1, "MVO nr");
    QTest::newRow("blanks only") << 0 << QByteArray("  \t ") << colError(1, "MVO nr");
    QTest::newRow("V two columns") << 0 << QByteArray("1234500678,12345") << colError(3, "Blod");
    QTest::newRow("blank after integer") << 0 << QByteArray("1234500678,12345 ,1") << colError(2, "Bes.nr");
    QTest::newRow("animal not a number") << 0 << QByteArray("12345x00678,12345,1") << colError(1, "MVO nr");
    QTest::newRow("herd beyond 32 bits") << 0 << QByteArray("1234500678,2147483648,1") << colError(2, "Bes.nr");
    QTest::newRow("V blood is strict") << 0 << QByteArray("1234500678,12345,ja") << colError(3, "Blod");
    QTest::newRow("O empty herd") << 1 << QByteArray("1234500678,,90001") << colError(2, "Bes.nr");
    QTest::newRow("O bad optional slaughterhouse") << 1 << QByteArray("1234500678,12345,9x") << colError(3, "Slagteri");
    QTest::newRow("O date of 9 characters") << 1 << QByteArray("1234500678,12345,90001,,201305011")
                                            << colError(5, "Oms.Dato");
    QTest::newRow("O year 1900") << 1 << QByteArray("1234500678,12345,90001,,1900-05-01") << colError(5, "Oms.Dato");
    // An animal number the register would round, or that names no animal, moves none.
    QTest::newRow("V fraction") << 0 << QByteArray("\"1234500678,5\",12345,1") << colError(1, "MVO nr");
    QTest::newRow("O fraction") << 1 << QByteArray("\"2345600100,6\",23456,90001") << colError(1, "MVO nr");
    QTest::newRow("VO fraction") << 2 << QByteArray("\"1234500679,5\",12345,90001") << colError(1, "MVO nr");
    QTest::newRow("VO negative") << 2 << QByteArray("-1234500678,12345,90001") << colError(1, "MVO nr");
    QTest::newRow("V zero") << 0 << QByteArray("0,12345,1") << colError(1, "MVO nr");
    QTest::newRow("O eleven digits") << 1 << QByteArray("1e10,12345,90001") << colError(1, "MVO nr");
    QTest::newRow("V 1e16") << 0 << QByteArray("1e16,12345,1") << colError(1, "MVO nr");
    QTest::newRow("VO impossible slaughter date") << 2 << QByteArray("1234500678,12345,90001,,20130501,2013-02-30")
                                                  << colError(6, "Sla.Dato");
}

void TestNetService::columnErrors()
{
    QFETCH(int, port);
    QFETCH(QByteArray, request);
    QFETCH(QString, reply);

    const QStringList vBefore = fileLines(vFile());
    const QStringList voBefore = fileLines(voFile());
    auto client = connectTo(this->port(port));
    QVERIFY(client);
    QCOMPARE(exchange(*client, request), reply);
    // Nothing was logged, and the connection is still served.
    QCOMPARE(fileLines(vFile()), vBefore);
    QCOMPARE(fileLines(voFile()), voBefore);
    QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
}

void TestNetService::readColumn_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("optional");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("intValue");
    QTest::addColumn<double>("floatValue");
    QTest::addColumn<double>("dateValue");

    const double may1 = xlib::encodeDate(2013, 5, 1);
    // Strict integers (types 0 and 3).
    QTest::newRow("int plain") << "1,42" << 2 << false << 0 << true << 42 << 0.0 << 0.0;
    QTest::newRow("int leading blanks, sign") << "  -17" << 1 << false << 3 << true << -17 << 0.0 << 0.0;
    QTest::newRow("int plus sign") << "+7" << 1 << false << 0 << true << 7 << 0.0 << 0.0;
    QTest::newRow("int dollar hex") << "$1F" << 1 << false << 0 << true << 31 << 0.0 << 0.0;
    QTest::newRow("int x hex") << "x1f" << 1 << false << 0 << true << 31 << 0.0 << 0.0;
    QTest::newRow("int 0x hex") << "0X10" << 1 << false << 0 << true << 16 << 0.0 << 0.0;
    QTest::newRow("int max") << "2147483647" << 1 << false << 0 << true << 2147483647 << 0.0 << 0.0;
    QTest::newRow("int min") << "-2147483648" << 1 << false << 0 << true << int(-2147483648LL) << 0.0 << 0.0;
    QTest::newRow("int overflow") << "2147483648" << 1 << false << 0 << false << 0 << 0.0 << 0.0;
    QTest::newRow("int hex overflow") << "$80000000" << 1 << false << 0 << false << 0 << 0.0 << 0.0;
    QTest::newRow("int trailing blank") << "42 " << 1 << false << 3 << false << 0 << 0.0 << 0.0;
    QTest::newRow("int empty required") << "" << 1 << false << 0 << false << 0 << 0.0 << 0.0;
    QTest::newRow("int empty optional") << "1,," << 2 << true << 0 << true << 0 << 0.0 << 0.0;
    QTest::newRow("int prefix only") << "0x" << 1 << false << 0 << false << 0 << 0.0 << 0.0;
    // Type 1: never fails.
    QTest::newRow("intdef text") << "abc" << 1 << false << 1 << true << 0 << 0.0 << 0.0;
    QTest::newRow("intdef value") << "3" << 1 << false << 1 << true << 3 << 0.0 << 0.0;
    QTest::newRow("intdef missing column") << "1" << 4 << false << 1 << true << 0 << 0.0 << 0.0;
    // Type 2: locale float.
    QTest::newRow("float whole") << "1234500678" << 1 << false << 2 << true << 0 << 1234500678.0 << 0.0;
    QTest::newRow("float blanks and exponent") << " 1.5e3 " << 1 << false << 2 << false << 0 << 0.0 << 0.0;
    QTest::newRow("float 15 digits, leading zeros") << " 000999999999999999" << 1 << false << 2 << true << 0 << 999999999999999.0 << 0.0;
    QTest::newRow("float 17 digits") << "12345678901234567" << 1 << false << 2 << true << 0 << 12345678901234567.0 << 0.0;
    QTest::newRow("float exponent") << "15E2" << 1 << false << 2 << true << 0 << 1500.0 << 0.0;
    QTest::newRow("float blanks around") << "  -12  " << 1 << false << 2 << true << 0 << -12.0 << 0.0;
    QTest::newRow("float locale separator, quoted") << "\"1,5\",2" << 1 << false << 2 << true << 0 << 1.5 << 0.0;
    QTest::newRow("float empty") << "" << 1 << false << 2 << false << 0 << 0.0 << 0.0;
    QTest::newRow("float text") << "12a" << 1 << false << 2 << false << 0 << 0.0 << 0.0;
    // Only blanks surround a number; a tab or a no-break space does not.
    QTest::newRow("float leading tab") << "\t12" << 1 << false << 2 << false << 0 << 0.0 << 0.0;
    QTest::newRow("float no-break space") << QString::fromUtf8("12\u00a0") << 1 << false << 2 << false << 0 << 0.0 << 0.0;
    // The animal number column: a float that names an animal.
    QTest::newRow("animal whole") << "1234500678" << 1 << false << TKlient::AnimalNumberType << true << 0 << 1234500678.0 << 0.0;
    QTest::newRow("animal whole with separator") << "\"1234500678,0\"" << 1 << false << TKlient::AnimalNumberType << true << 0 << 1234500678.0 << 0.0;
    QTest::newRow("animal exponent") << "12345006780E-1" << 1 << false << TKlient::AnimalNumberType << true << 0 << 1234500678.0 << 0.0;
    QTest::newRow("animal largest") << "9999999999" << 1 << false << TKlient::AnimalNumberType << true << 0 << 9999999999.0 << 0.0;
    QTest::newRow("animal beyond largest") << "10000000000" << 1 << false << TKlient::AnimalNumberType << false << 0 << 0.0 << 0.0;
    QTest::newRow("animal fraction") << "\"1234500678,5\"" << 1 << false << TKlient::AnimalNumberType << false << 0 << 0.0 << 0.0;
    QTest::newRow("animal 1") << "1" << 1 << false << TKlient::AnimalNumberType << true << 0 << 1.0 << 0.0;
    QTest::newRow("animal 0") << "0" << 1 << false << TKlient::AnimalNumberType << false << 0 << 0.0 << 0.0;
    QTest::newRow("animal negative") << "-1" << 1 << false << TKlient::AnimalNumberType << false << 0 << 0.0 << 0.0;
    // Type 5: the "Masseoms." switch.
    QTest::newRow("switch 0") << "0" << 1 << false << 5 << true << 0 << 0.0 << 0.0;
    QTest::newRow("switch 1") << "1" << 1 << false << 5 << true << 1 << 0.0 << 0.0;
    QTest::newRow("switch 2") << "2" << 1 << false << 5 << true << 1 << 0.0 << 0.0;
    QTest::newRow("switch word") << "nej" << 1 << false << 5 << true << 1 << 0.0 << 0.0;
    QTest::newRow("switch empty") << "" << 1 << false << 5 << true << 1 << 0.0 << 0.0;
    // Type 6: dates.
    QTest::newRow("date yyyymmdd") << "20130501" << 1 << true << 6 << true << 0 << 0.0 << may1;
    QTest::newRow("date dd-mm-yyyy") << "01-05-2013" << 1 << true << 6 << true << 0 << 0.0 << may1;
    QTest::newRow("date yyyy/mm/dd") << "2013/05/01" << 1 << true << 6 << true << 0 << 0.0 << may1;
    QTest::newRow("date mixed separators") << "2013-05/01" << 1 << true << 6 << false << 0 << 0.0 << 0.0;
    QTest::newRow("date 9 characters") << "201305011" << 1 << true << 6 << false << 0 << 0.0 << 0.0;
    QTest::newRow("date year 1900") << "19000501" << 1 << true << 6 << false << 0 << 0.0 << 0.0;
    QTest::newRow("date year 1901") << "19010501" << 1 << true << 6 << true << 0 << 0.0
                                    << xlib::encodeDate(1901, 5, 1);
    QTest::newRow("date empty optional") << "" << 1 << true << 6 << true << 0 << 0.0 << 0.0;
}

void TestNetService::readColumn()
{
    QFETCH(QString, request);
    QFETCH(int, column);
    QFETCH(bool, optional);
    QFETCH(int, type);
    QFETCH(bool, accepted);
    QFETCH(int, intValue);
    QFETCH(double, floatValue);
    QFETCH(double, dateValue);

    TKlient klient(nullptr, QByteArray(), m_ctx);
    int i = -1;
    double f = -1, d = -1;
    QString text;
    QCOMPARE(klient.ReadColumn(request, column, optional, type, QStringLiteral("Kol"), i, f, d, text), accepted);
    QCOMPARE(i, intValue);
    QCOMPARE(f, floatValue);
    QCOMPARE(d, dateValue);
}

void TestNetService::passesColumnsToServices_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QStringList>("params");

    const QString jan5 = QString::number(xlib::encodeDate(2026, 1, 5), 'g', 15);
    const QString jan6 = QString::number(xlib::encodeDate(2026, 1, 6), 'g', 15);
    QTest::newRow("V all columns") << 0 << QByteArray("1234500678,12345,2,1,3") << "TEST"
        << QStringList{"pMvodyrnr=1234500678", "pBesNr=12345", "pBlod=2", "pAdvFlag1=1",
                       "pAdvFlag2=3", "pLogning=1"};
    QTest::newRow("V warning flags missing or text") << 0 << QByteArray("1234500678,12345,0,ja") << "TEST"
        << QStringList{"pBlod=0", "pAdvFlag1=0", "pAdvFlag2=0", "pLogning=1"};
    QTest::newRow("O all columns") << 1 << QByteArray("1234500678,12345,90001,90002,20260105,06-01-2026,0")
        << "OMSAET"
        << QStringList{"pMvodyrnr=1234500678", "pBesNr=12345", "pSlagteri=90001", "pMarked=90002",
                       "pOmsdato=" + jan5, "pSlagteDato=" + jan6, "pMasseOms=0", "pHndType=INS"};
    QTest::newRow("O two columns") << 1 << QByteArray("1234500678,12345") << "OMSAET"
        << QStringList{"pSlagteri=null", "pMarked=null", "pOmsdato=0", "pSlagteDato=0",
                       "pMasseOms=1", "pHndType=INS"};
    QTest::newRow("O mass movement 2") << 1 << QByteArray("1234500678,12345,90001,,,,2") << "OMSAET"
        << QStringList{"pSlagteri=90001", "pMarked=null", "pMasseOms=1"};
    QTest::newRow("VO all columns")
        << 2 << QByteArray("1234500678,12345,,90002,2026-01-05,06.01.2026,0,0,2,1") << "VALOMS"
        << QStringList{"pMvodyrnr=1234500678", "pBesNr=12345", "pSlagteri=null", "pMarked=90002",
                       "pOmsdato=" + jan5, "pSlagtedato=" + jan6, "pMasseOms=0", "pBlod=0",
                       "pAdvFlag1=2", "pAdvFlag2=1", "pLogning=1"};
    QTest::newRow("VO two columns") << 2 << QByteArray("1234500678,12345") << "VALOMS"
        << QStringList{"pSlagteri=null", "pMarked=null", "pOmsdato=0", "pSlagtedato=0",
                       "pMasseOms=1", "pBlod=1", "pAdvFlag1=0", "pAdvFlag2=0", "pLogning=1"};
    QTest::newRow("VO blood 5 is the default") << 2 << QByteArray("1234500678,12345,90001,,,,1,5,x,x") << "VALOMS"
        << QStringList{"pSlagteri=90001", "pMasseOms=1", "pBlod=1", "pAdvFlag1=0", "pAdvFlag2=0"};
}

void TestNetService::passesColumnsToServices()
{
    QFETCH(int, port);
    QFETCH(QByteArray, request);
    QFETCH(QString, procedure);
    QFETCH(QStringList, params);

    QList<QPair<QString, oracle::ParamList>> calls;
    oracle::Session recording;
    recording.attachBackend(std::make_unique<RecordingBackend>(&calls), QStringLiteral("rec"),
                            QStringLiteral("REC"));
    reg::bindRegisterServices(&recording);
    struct Rebind {
        oracle::Session *s;
        ~Rebind() { reg::bindRegisterServices(s); }
    } rebind{&m_session};

    auto client = connectTo(this->port(port));
    QVERIFY(client);
    QVERIFY(!exchange(*client, request).startsWith(QStringLiteral("Fejl")));
    QCOMPARE(calls.size(), 1);
    QVERIFY2(calls.first().first.endsWith(QLatin1Char('.') + procedure), qPrintable(calls.first().first));
    for (const QString &expected : params)
        QCOMPARE(paramText(calls.first().second, expected.section(QLatin1Char('='), 0, 0)), expected);
}

void TestNetService::logFailureSendsNoReply()
{
    // The day's V file cannot be created (a folder holds its name): the request ends with
    // an error on the station, no reply, and the connection serves the next request.
    const BlockedDayFile blocked(m_ctx.logs.v());
    QVERIFY(blocked.isValid());

    auto client = connectTo(port(0));
    QVERIFY(client);
    client->write("1234500678,12345,1,0,0");
    client->flush();
    QVERIFY(QTest::qWaitFor([&] { return !m_sink->boxes.isEmpty(); }, 8000));
    QCOMPARE(m_sink->boxes.first().kind, QLatin1Char('e'));
    // Proving that no reply comes takes a bounded wait: there is no end to read up to.
    QTest::qWait(100);
    QCOMPARE(client->bytesAvailable(), qint64(0));
    QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(exchange(*client, "x"), colError(1, "MVO nr"));
}

void TestNetService::recordsFlushedBeforeReplies_data()
{
    QTest::addColumn<int>("kind");      // 0 V, 2 VO: each VO request moves an animal of its own
    QTest::newRow("V") << 0;
    QTest::newRow("VO") << 2;
}

// Clients on several connections at once: each reply arrives only when its record is in the
// day's file, and the records of requests that waited together share one flush.
void TestNetService::recordsFlushedBeforeReplies()
{
    QFETCH(int, kind);
    oracle::embedded::Register(QStringLiteral("DEMO"), m_regDir).setDelay(15);
    const quint16 servicePort = port(kind);
    const QString file = kind == 0 ? vFile() : voFile();
    const int fields = kind == 0 ? 49 : 53;
    QFile::remove(file);
    constexpr int Clients = 6, Requests = 4;
    static_assert(Clients * Requests <= MovableAnimals);
    std::atomic<int> replies{0}, unlogged{0};
    auto client = [&, servicePort](int id) {
        QTcpSocket s;
        s.setProxy(QNetworkProxy::NoProxy);
        s.connectToHost(QStringLiteral("127.0.0.1"), servicePort);
        if (!s.waitForConnected(3000))
            return;
        for (int i = 0; i < Requests; ++i) {
            const int n = id * Requests + i;
            s.write(kind == 0 ? QByteArray("1234500678,") + QByteArray::number(10000 + n) + ",1,0,0"
                              : QByteArray::number(FirstMovable + n) + ",12345,90001");
            QByteArray data;
            while (fieldCount(xlib::fromCp1252(data)) < fields && s.waitForReadyRead(8000))
                data += s.readAll();
            if (!fileLines(file).contains(xlib::fromCp1252(data)))
                ++unlogged;
            ++replies;
        }
    };
    const int calls = m_ctx.disk.confirmed;
    std::vector<std::thread> threads;
    for (int id = 0; id < Clients; ++id)
        threads.emplace_back(client, id);
    const bool done = QTest::qWaitFor([&] { return replies == Clients * Requests; }, 20000);
    for (std::thread &t : threads)
        t.join();
    QVERIFY(done);
    QCOMPARE(unlogged.load(), 0);
    QCOMPARE(fileLines(file).size(), Clients * Requests);
    if (kind == 2)
        for (const QString &line : fileLines(file))
            QVERIFY2(field(line, 32).toInt() > 0, qPrintable(line));     // each a movement made
    const int flushes = m_ctx.disk.confirmed - calls;
    QVERIFY2(flushes < Clients * Requests / 2, qPrintable(QString::number(flushes)));
}

void TestNetService::approvalWhoseFlushFailsIsTakenBackOnce_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<qint64>("animal");
    QTest::newRow("record cut") << false << qint64(FirstMovable + 34);
    QTest::newRow("read-only: line stays") << true << qint64(FirstMovable + 35);
}

// An approval's VO line is flushed at once. When that flush fails, the day log takes the
// movement back, once (a second "DEL" would fail and say so), and a line that a read-only file
// system keeps is noted as taken back.
void TestNetService::approvalWhoseFlushFailsIsTakenBackOnce()
{
    QFETCH(bool, readOnly);
    QFETCH(qint64, animal);
    QTemporaryDir elsewhere;
    m_ctx.logs.setTakenBackPending({elsewhere.filePath(QStringLiteral("taken-back.pending"))});
    QFile::remove(voFile() + QStringLiteral(".taken-back"));
    xlib::TraceLog::instance()->clear();
    m_ctx.disk.failNext(1, readOnly ? EROFS : EIO, ".vot");
    if (readOnly)
        m_ctx.disk.readOnlyUnder = dataDir();
    const auto restore = qScopeGuard([&] {
        m_ctx.disk.failNext(0, 0);
        m_ctx.disk.readOnlyUnder.clear();
    });

    check::DeskSwitches sw;
    sw.Slagtebesnr = 90001;
    check::DeskAnimal a;
    a.Mvodyrnr = double(animal);
    a.BesNr = 12345;
    reg::ValOmsResultat moved;
    reg::ValideringsResultat validation;
    QVERIFY_THROWS_EXCEPTION(xlib::IoError, check::CheckService(m_ctx.logs, sw).Approve(a, moved, validation, {}));
    QVERIFY(moved.OmsKvit > 0);
    const QString trace = xlib::TraceLog::instance()->text();
    QCOMPARE(trace.count(QStringLiteral("the movement was taken back in the register (DEL)")), 1);
    QVERIFY2(!trace.contains(QStringLiteral("taking the movement back (DEL) failed")), qPrintable(trace));
    for (const oracle::embedded::Movement &m : oracle::embedded::Register(QStringLiteral("DEMO"), m_regDir).movements(animal))
        QVERIFY(m.toHerd != 90001);
    const QString receipt = QString::number(moved.OmsKvit);
    qsizetype lines = 0;
    for (const QString &line : fileLines(voFile()))
        lines += field(line, 32) == receipt ? 1 : 0;
    QCOMPARE(lines, readOnly ? 1 : 0);
    QCOMPARE(trace.contains(QStringLiteral("; stays in ") + QDir::toNativeSeparators(voFile())
                            + QStringLiteral(": movement taken back")),
             readOnly);

    m_ctx.disk.readOnlyUnder.clear();
    m_ctx.logs.sync();
    const QSet<QString> noted = readOnly ? QSet<QString>{receipt + QStringLiteral(";%1;12345").arg(animal)} : QSet<QString>{};
    QCOMPARE(translog::readTakenBack(voFile()), noted);
}

void TestNetService::failedGroupFlushTakesMovementsBack_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<qint64>("first");      // the first of the two animals moved
    QTest::newRow("records cut") << false << qint64(FirstMovable + 30);
    // The file system turned read-only: the records cannot be cut either and stay.
    QTest::newRow("read-only: lines stay") << true << qint64(FirstMovable + 32);
}

// A batch of a V request and two VO movements, whose VO flush fails: each movement is taken
// back and neither VO request is answered, while the V request, whose record was flushed, is.
// Lines that a read-only file system keeps are noted as taken back once it takes writes again.
void TestNetService::failedGroupFlushTakesMovementsBack()
{
    QFETCH(bool, readOnly);
    QFETCH(qint64, first);
    QTemporaryDir elsewhere;
    m_ctx.logs.setTakenBackPending({elsewhere.filePath(QStringLiteral("taken-back.pending"))});
    const QString side = voFile() + QStringLiteral(".taken-back");
    QFile::remove(side);
    auto vClient = connectTo(port(0));
    auto vo1 = connectTo(port(2));
    auto vo2 = connectTo(port(2));
    QVERIFY(vClient && vo1 && vo2);
    QVERIFY(QTest::qWaitFor([&] { return m_holder->connectionCount() == 3; }, 3000));
    const QStringList voBefore = fileLines(voFile());
    xlib::TraceLog::instance()->clear();
    m_ctx.disk.failNext(1, readOnly ? EROFS : EIO, ".vot");
    if (readOnly)
        m_ctx.disk.readOnlyUnder = dataDir();
    const auto restore = qScopeGuard([&] {
        m_ctx.disk.failNext(0, 0);
        m_ctx.disk.readOnlyUnder.clear();
    });

    // All three are in before the station reads any, so they are served in one batch.
    vClient->write("1234500678,12345,1,0,0");
    vo1->write(QByteArray::number(first) + ",12345,90001");
    vo2->write(QByteArray::number(first + 1) + ",12345,90001");
    for (QTcpSocket *s : {vClient.get(), vo1.get(), vo2.get()})
        s->flush();
    const QString v = xlib::fromCp1252(collect(*vClient));
    QCOMPARE(fieldCount(v), 49);
    QCOMPARE(fileLines(vFile()).last(), v);
    QVERIFY(QTest::qWaitFor([&] { return !m_sink->boxes.isEmpty(); }, 8000));
    QCOMPARE(m_sink->boxes.size(), 1);
    QVERIFY2(m_sink->boxes.first().text.contains(QString::fromLocal8Bit(strerror(readOnly ? EROFS : EIO))),
             qPrintable(m_sink->boxes.first().text));
    // Proving that no reply comes takes a bounded wait: there is no end to read up to.
    QTest::qWait(100);
    QCOMPARE(vo1->bytesAvailable() + vo2->bytesAvailable(), qint64(0));
    const QStringList voAfter = fileLines(voFile());
    QCOMPARE(voAfter.mid(0, voBefore.size()), voBefore);
    QCOMPARE(voAfter.size(), voBefore.size() + (readOnly ? 2 : 0));

    const QString trace = xlib::TraceLog::instance()->text();
    oracle::embedded::Register reg(QStringLiteral("DEMO"), m_regDir);
    for (const qint64 animal : {first, first + 1}) {
        const QString name = QStringLiteral("animal %1, herd 12345").arg(animal);
        QVERIFY2(trace.contains(QStringLiteral("VO record not written (") + name + QLatin1Char(')')), qPrintable(trace));
        QVERIFY2(trace.contains(QRegularExpression(QStringLiteral("VO request for ") + name + QStringLiteral(
                     ", receipt [1-9][0-9]*: its record could not be written; the movement was taken back"))),
                 qPrintable(trace));
        for (const oracle::embedded::Movement &m : reg.movements(animal))
            QVERIFY2(m.toHerd != 90001, qPrintable(name));
        const QString stays = QStringLiteral("; stays in ") + QDir::toNativeSeparators(voFile())
                              + QStringLiteral(": movement taken back");
        QCOMPARE(trace.contains(stays), readOnly);
    }
    QVERIFY(!QFile::exists(side));

    // Writable again: the next request's flush notes the lines that stayed, with the receipts
    // they carry.
    m_ctx.disk.readOnlyUnder.clear();
    QCOMPARE(fieldCount(exchange(*vClient, "1234500678,12345,1,0,0")), 49);
    QSet<QString> expected;
    for (const QString &line : voAfter.mid(voBefore.size()))
        expected.insert(field(line, 32) + QLatin1Char(';') + field(line, 3) + QLatin1Char(';') + field(line, 4));
    QCOMPARE(translog::readTakenBack(voFile()), expected);
    QCOMPARE(m_ctx.logs.takenBack().waiting(), 0);
}

void TestNetService::failedFlushSendsNoReply_data()
{
    // One logging connection flushes at the end of its request; with more, the flush waits
    // for the next turn of the event loop.
    QTest::addColumn<int>("connections");
    QTest::newRow("one connection") << 1;
    QTest::newRow("two connections") << 2;
}

void TestNetService::failedFlushSendsNoReply()
{
    QFETCH(int, connections);
    QFile::remove(vFile());
    auto client = connectTo(port(0));
    auto idle = connections > 1 ? connectTo(port(2)) : nullptr;
    QVERIFY(client);
    QVERIFY(QTest::qWaitFor([&] { return m_holder->connectionCount() == connections; }, 3000));
    const QString first = exchange(*client, "1234500678,12345,1,0,0");
    QCOMPARE(fieldCount(first), 49);

    // The flush fails: the record is cut from the file, the station says so, no reply.
    m_ctx.disk.failNext(1, EIO);
    client->write("1234500679,12345,1,0,0");
    client->flush();
    QVERIFY(QTest::qWaitFor([&] { return !m_sink->boxes.isEmpty(); }, 8000));
    m_ctx.disk.failNext(0, 0);
    QCOMPARE(m_sink->boxes.first().kind, QLatin1Char('e'));
    QVERIFY(m_sink->boxes.first().text.contains(QString::fromLocal8Bit(strerror(EIO))));
    // Proving that no reply comes takes a bounded wait: there is no end to read up to.
    QTest::qWait(100);
    QCOMPARE(client->bytesAvailable(), qint64(0));
    QCOMPARE(fileLines(vFile()), QStringList{first});

    // The connection goes on: the next request is logged and answered.
    const QString next = exchange(*client, "1234500680,12345,1,0,0");
    QCOMPARE(field(next, 3), QStringLiteral("1234500680"));
    QCOMPARE(fileLines(vFile()), (QStringList{first, next}));
}

void TestNetService::twoRequestsOnOneConnection()
{
    auto client = connectTo(port(0));
    QVERIFY(client);
    const QString first = exchange(*client, "1234500678,12345,1,0,0");
    const QString second = exchange(*client, "1234500679,12345,1,0,0");
    QCOMPARE(fieldCount(first), 49);
    QCOMPARE(fieldCount(second), 49);
    QCOMPARE(field(first, 3), QStringLiteral("1234500678"));
    QCOMPARE(field(second, 3), QStringLiteral("1234500679"));
    // The O port gives a V request the O treatment of its columns: "1" is the slaughterhouse.
    auto oClient = connectTo(port(1));
    QVERIFY(oClient);
    QCOMPARE(exchange(*oClient, "1234500681,12345,1,0,0"), colError(5, "Oms.Dato"));
}

void TestNetService::sendToolReadsRequestsFromInput()
{
    // tyrmo-send PORT -: one request a line over one connection, each reply on its line, in
    // order; a blank line sends nothing. The replies are the V file's lines.
    const int before = int(fileLines(vFile()).size());
    QProcess tool;
    tool.start(QStringLiteral(TYRMO_SEND_BIN), {QString::number(port(0)), QStringLiteral("-")});
    QVERIFY(tool.waitForStarted());
    tool.write("1234500678,12345,1,0,0\n\n1234500679,x\r\n3456700200,34567,1,0,0\n");
    tool.closeWriteChannel();
    // The station serves on this thread: wait with its event loop running.
    QTRY_COMPARE_WITH_TIMEOUT(tool.state(), QProcess::NotRunning, 20000);
    QCOMPARE(tool.exitCode(), 0);
    const QStringList out = QString::fromLocal8Bit(tool.readAllStandardOutput()).split(u'\n');
    const QStringList logged = fileLines(vFile()).mid(before);
    QCOMPARE(logged.size(), 2);
    QCOMPARE(out, (QStringList{logged.at(0), colError(2, "Bes.nr"), logged.at(1), QString()}));
    QCOMPARE(field(out.at(2), 3), QStringLiteral("3456700200"));
}

void TestNetService::joinedRequestsAreTraced_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("reply");     // the column error, or the animal of the record
    QTest::addColumn<QString>("unserved");  // the part the error line names; empty: no line
    // The break falls into column 5, which reads what is not a number as 0: the first is served.
    QTest::newRow("V, the second swallowed by column 5")
        << 0 << QByteArray("1234500678,12345,1,0,0\r\n1234500679,12345,1,0,0") << "1234500678"
        << "1234500679,12345,1,0,0";
    QTest::newRow("VO, the break in a strict column")
        << 2 << QByteArray("1234500678,12345,90001\n1234500679,12345,90001") << colError(3, "Slagteri")
        << "1234500679,12345,90001";
    QTest::newRow("line end at the end only") << 0 << QByteArray("1234500678,12345,1,0,0\r\n") << "1234500678"
                                              << QString();
}

// Two requests that come in one read are served as one and get one reply: the part after the
// line break is named in an error line, as it gets no reply of its own.
void TestNetService::joinedRequestsAreTraced()
{
    QFETCH(int, port);
    QFETCH(QByteArray, request);
    QFETCH(QString, reply);
    QFETCH(QString, unserved);
    xlib::TraceLog::instance()->clear();
    auto client = connectTo(this->port(port));
    QVERIFY(client);
    const QString got = exchange(*client, request);
    QCOMPARE(got.startsWith(QLatin1String("Fejl")) ? got : field(got, 3), reply);
    const QString trace = xlib::TraceLog::instance()->text();
    const QString kind = port == 0 ? QStringLiteral("V") : QStringLiteral("VO");
    const QString line = QStringLiteral("-> Fejl: ") + kind
                         + QStringLiteral(" request holds a line break (two requests in one read?): it is served as one "
                                          "request, and the part after the break gets no reply of its own: ");
    QCOMPARE(trace.count(QStringLiteral("request holds a line break")), unserved.isEmpty() ? 0 : 1);
    if (!unserved.isEmpty())
        QVERIFY2(trace.contains(line + unserved), qPrintable(trace));
}

void TestNetService::sendToolKeepsInStep_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("animals");   // field 3 of each reply, in order
    QTest::addColumn<int>("exitCode");
    const QByteArray a = "1234500678,12345,1,0,0", b = "1234500679,12345,1,0,0";
    QTest::newRow("LF") << a + "\n" + b + "\n" << QStringList{"1234500678", "1234500679"} << 0;
    QTest::newRow("CR") << a + "\r" + b + "\r" << QStringList{"1234500678", "1234500679"} << 0;
    QTest::newRow("CR LF, last line without end") << a + "\r\n" + b << QStringList{"1234500678", "1234500679"} << 0;
    // A line the station would read as two requests is not sent: the run ends there.
    QTest::newRow("line over 64 KiB") << a + "\n" + b + "," + QByteArray(64 * 1024, '0') + "\n" + a + "\n"
                                      << QStringList{"1234500678"} << 2;
    QTest::newRow("64 KiB line without an end") << a + "\r" + QByteArray(300 * 1024, '1')
                                                << QStringList{"1234500678"} << 2;
}

// tyrmo-send - keeps one reply to one line: every line end a line system may send ends a
// request, and a line too long for one read of the station ends the run with exit code 2.
void TestNetService::sendToolKeepsInStep()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, animals);
    QFETCH(int, exitCode);
    QProcess tool;
    tool.start(QStringLiteral(TYRMO_SEND_BIN), {QString::number(port(0)), QStringLiteral("-")});
    QVERIFY(tool.waitForStarted());
    tool.write(input);
    tool.closeWriteChannel();
    QTRY_COMPARE_WITH_TIMEOUT(tool.state(), QProcess::NotRunning, 20000);
    QCOMPARE(tool.exitCode(), exitCode);
    QStringList out = QString::fromLocal8Bit(tool.readAllStandardOutput()).split(u'\n');
    QCOMPARE(out.takeLast(), QString());
    QStringList got;
    for (const QString &reply : out)
        got << field(reply, 3);
    QCOMPARE(got, animals);
    const QString err = QString::fromLocal8Bit(tool.readAllStandardError());
    QCOMPARE(err.contains(QStringLiteral("is longer than 65536 bytes")), exitCode == 2);
}

void TestNetService::splitAndJoinedReads()
{
    // A request split over two reads is two requests with two replies.
    auto client = connectTo(port(0));
    QVERIFY(client);
    client->write("1234500678,");
    client->flush();
    const QString first = xlib::fromCp1252(collect(*client));
    QCOMPARE(first, colError(2, "Bes.nr"));
    // The rest is a request of its own: animal 12345, herd 1.
    const QString second = exchange(*client, "12345,1,0,0");
    QCOMPARE(fieldCount(second), 49);
    QCOMPARE(field(second, 3), QStringLiteral("12345"));
    QCOMPARE(field(second, 4), QStringLiteral("1"));
}

void TestNetService::registerFailureKeepsConnectionOrder()
{
    // Both TEST procedures fail once: the service answers the fixed RED result after an
    // error box. The box runs a nested loop; requests arriving meanwhile must wait.
    auto modal = std::make_unique<ModalSink>();
    ModalSink *sink = modal.get();
    xlib::setPromptSink(std::move(modal));
    m_sink = nullptr;
    {
        oracle::embedded::Register reg(QStringLiteral("DEMO"), m_regDir);
        reg.setFault(reg::procedureNames().Test, 1, 20000, QStringLiteral("ORA-20000: register nede"));
        reg.setFault(reg::procedureNames().TestBU, 1, 20000, QStringLiteral("ORA-20000: register nede"));
    }
    auto a = connectTo(port(0));
    auto b = connectTo(port(2));
    QVERIFY(a && b);
    a->write("1234500678,12345,1,0,0");
    a->flush();
    // While the box is open: a second request on A and one on B.
    QTimer::singleShot(150, this, [&] {
        a->write("x");
        a->flush();
        b->write("1234500679,12345");
        b->flush();
    });
    QByteArray aData;
    QVERIFY(QTest::qWaitFor([&] {
        aData += a->readAll();
        return aData.endsWith(colError(1, "MVO nr").toLatin1());
    }, 8000));
    const QString fromB = xlib::fromCp1252(collect(*b));

    QCOMPARE(sink->boxes.size(), 1);
    QVERIFY(sink->boxes.first().text.contains(QStringLiteral("ORA-20000")));
    // A: the RED record first, then the column error of its second request.
    const QString aText = xlib::fromCp1252(aData);
    const QString red = aText.left(aText.size() - colError(1, "MVO nr").size());
    QCOMPARE(fieldCount(red), 49);
    QCOMPARE(field(red, 14), QStringLiteral("A"));
    // B was served after the box closed, normally.
    QCOMPARE(fieldCount(fromB), 53);
    QCOMPARE(field(fromB, 3), QStringLiteral("1234500679"));
}

void TestNetService::slowRegisterTwoConnections()
{
    oracle::embedded::Register(QStringLiteral("DEMO"), m_regDir).setDelay(120);
    // Two clients in their own threads, each sending three requests one after the other;
    // each reply must answer its own request although the register blocks the loop.
    const quint16 vPort = port(0);
    auto client = [vPort](int base, QStringList *replies) {
        QTcpSocket s;
        s.setProxy(QNetworkProxy::NoProxy);
        s.connectToHost(QStringLiteral("127.0.0.1"), vPort);
        if (!s.waitForConnected(3000))
            return;
        for (int i = 0; i < 3; ++i) {
            s.write(QByteArray("1234500678,") + QByteArray::number(base + i) + ",1,0,0");
            QByteArray data;
            while (fieldCount(xlib::fromCp1252(data)) < 49 && s.waitForReadyRead(8000))
                data += s.readAll();
            replies->append(xlib::fromCp1252(data));
        }
    };
    QStringList r1, r2;
    std::thread t1(client, 11110, &r1);
    std::thread t2(client, 22220, &r2);
    const bool done = QTest::qWaitFor([&] { return r1.size() == 3 && r2.size() == 3; }, 15000);
    t1.join();
    t2.join();
    QVERIFY(done);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(field(r1[i], 4), QString::number(11110 + i));
        QCOMPARE(field(r2[i], 4), QString::number(22220 + i));
    }
}

void TestNetService::floodingClientDoesNotStarveOthers()
{
    auto flood = connectTo(port(0));
    auto other = connectTo(port(0));
    QVERIFY(flood && other);
    // 4 MiB without a comma and never reading the replies.
    const QByteArray chunk(256 * 1024, 'a');
    for (int i = 0; i < 16; ++i)
        flood->write(chunk);
    QTest::qWait(50);
    const QString reply = exchange(*other, "1234500678,12345,1,0,0");
    QCOMPARE(fieldCount(reply), 49);
    QCOMPARE(m_holder->connectionCount(), 2);
}

// A prompt sink whose box runs `during` once, inside the request that shows it.
struct DuringBoxSink : xlib::PromptSink {
    std::function<void()> during;
    void message(QChar, const QString &) override
    {
        if (auto f = std::exchange(during, nullptr))
            f();
    }
};

// The register fails both ways for the next V request: its error box opens inside it.
void failNextValidation(const QString &regDir)
{
    oracle::embedded::Register reg(QStringLiteral("DEMO"), regDir);
    reg.setFault(reg::procedureNames().Test, 1, 20000, QStringLiteral("ORA-20000: register nede"));
    reg.setFault(reg::procedureNames().TestBU, 1, 20000, QStringLiteral("ORA-20000: register nede"));
}

ServiceConnection *stationSideOf(TTcpIpForm &holder, const QTcpSocket &client)
{
    for (ServiceConnection *conn : holder.findChild<ServicePorts *>()->connections())
        if (conn->socket()->peerPort() == client.localPort())
            return conn;
    return nullptr;
}

void TestNetService::queuedRequestsPerConnectionCapped()
{
    // While one request is being served (its box's loop), another connection's reads queue
    // only up to the cap; the rest waits unread and is read as the queue drains.
    auto boxed = connectTo(port(0));
    auto busy = connectTo(port(1));
    QVERIFY(boxed && busy);
    QVERIFY(QTest::qWaitFor([&] { return m_holder->connectionCount() == 2; }, 3000));
    ServiceConnection *conn = stationSideOf(*m_holder, *busy);
    QVERIFY(conn);
    failNextValidation(m_regDir);
    auto box = std::make_unique<DuringBoxSink>();
    DuringBoxSink *sink = box.get();
    xlib::setPromptSink(std::move(box));
    m_sink = nullptr;
    constexpr int Writes = 2 * ServiceConnection::MaxQueuedRequests;
    int most = -1;
    int taken = 0;
    sink->during = [&] {
        most = 0;
        for (int i = 1; i <= Writes; ++i) {
            busy->write("x");
            busy->flush();
            // Taken by the station before the next write, so no two are read as one.
            taken += QTest::qWaitFor([&] { return conn->queued() + conn->socket()->bytesAvailable() >= i; }, 3000);
            most = qMax(most, conn->queued());
        }
    };
    boxed->write("1234500678,12345,1,0,0");
    boxed->flush();
    QVERIFY(QTest::qWaitFor([&] { return most >= 0; }, 8000));
    QCOMPARE(taken, Writes);
    QCOMPARE(most, int(ServiceConnection::MaxQueuedRequests));
    QCOMPARE(fieldCount(xlib::fromCp1252(collect(*boxed))), 49);
    // Each queued read answered, then what was left unread as one.
    const QString error = colError(1, "MVO nr");
    const int replies = ServiceConnection::MaxQueuedRequests + 1;
    QByteArray got;
    QVERIFY(QTest::qWaitFor([&] {
        got += busy->readAll();
        return xlib::fromCp1252(got).count(error) >= replies;
    }, 8000));
    QCOMPARE(xlib::fromCp1252(got + busy->readAll()), error.repeated(replies));
}

void TestNetService::dataTraceFollowsSwitch()
{
    xlib::TraceLog *log = xlib::TraceLog::instance();
    // The peer's name comes from a resolver that answers only when the test says so: until
    // then the address stands in, and no request waits for it.
    QStringList asked;
    PeerNames::Done answer;
    PeerNames::instance().setResolver([&](const QString &address, PeerNames::Done done) {
        asked << address;
        answer = std::move(done);
    });
    struct Case {
        bool on;
        const char *answerFirst;   // what the resolver answers before the request; none: nothing
        QString remoteName;
    };
    const Case cases[] = {{false, nullptr, QString()},
                          {true, nullptr, QStringLiteral("127.0.0.1")},
                          {true, nullptr, QStringLiteral("127.0.0.1")},
                          {true, "linje-1.slagteri.example", QStringLiteral("linje-1.slagteri.example")}};
    for (const Case &c : cases) {
        const bool on = c.on;
        if (c.answerFirst) {
            QVERIFY(answer);
            answer(QString::fromLatin1(c.answerFirst));
        }
        log->clear();
        m_ctx.trace = on;
        auto client = connectTo(port(0));
        QVERIFY(client);
        const QString reply = exchange(*client, "1234500678,12345,1");
        QCOMPARE(fieldCount(reply), 49);
        const QString t = log->text();
        const qsizetype receive = t.indexOf(QStringLiteral("Comm. receive (V)"));
        const qsizetype col1 = t.indexOf(QStringLiteral("| - | 1 | MVO nr | True | 1234500678 |"));
        const qsizetype col5 = t.indexOf(QStringLiteral("| - | 5 | Adv2 | True | |"));
        const qsizetype record = t.indexOf(QStringLiteral("V-record dannet"));
        const qsizetype send = t.indexOf(QStringLiteral("Comm. send (V)"));
        if (!on) {
            QCOMPARE(receive, -1);
            QCOMPARE(send, -1);
            QCOMPARE(col1, -1);
            continue;
        }
        QVERIFY2(receive >= 0 && receive < col1 && col1 < col5 && col5 < record && record < send, qPrintable(t));
        // Traced for the reply and again for its log line, both before the send.
        QCOMPARE(t.count(QStringLiteral("V-record dannet")), 2);
        QVERIFY(t.lastIndexOf(QStringLiteral("V-record dannet")) < send);
        // Traffic entries: label, local name, address and port, remote name, address and
        // port, then the text.
        const QString head = QStringLiteral(" | %1 | 127.0.0.1 | %2 | ")
                                 .arg(QHostInfo::localHostName()).arg(port(0));
        const QString tail = QStringLiteral("%1 | 127.0.0.1 | %2 | ").arg(c.remoteName).arg(client->localPort());
        const QString receiveLine = t.mid(receive).section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(receiveLine.startsWith(QStringLiteral("Comm. receive (V)") + head), qPrintable(receiveLine));
        QVERIFY2(receiveLine.endsWith(tail + QStringLiteral("1234500678,12345,1 |")), qPrintable(receiveLine));
        const QString sendLine = t.mid(send).section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(sendLine.startsWith(QStringLiteral("Comm. send (V)") + head), qPrintable(sendLine));
        QVERIFY2(sendLine.endsWith(tail + reply + QStringLiteral(" |")), qPrintable(sendLine));
    }
    // One look-up for the address, none while the switch was off.
    QCOMPARE(asked, QStringList{QStringLiteral("127.0.0.1")});
    PeerNames::instance().setResolver(nullptr);
    // A column error is an error line whatever the switch says; with the switch on, a bad
    // number is answered before its column entry, a bad date after it.
    for (bool on : {false, true}) {
        m_ctx.trace = on;
        for (int p : {0, 1}) {
            log->clear();
            auto client = connectTo(port(p));
            QVERIFY(client);
            const QByteArray request = p == 0 ? "x" : "1234500678,12345,,,2013";
            const QString error = p == 0 ? colError(1, "MVO nr") : colError(5, "Oms.Dato");
            const QString column = p == 0 ? QStringLiteral("| - | 1 | MVO nr | False | x |")
                                           : QStringLiteral("| - | 5 | Oms.Dato | False | 2013 |");
            QCOMPARE(exchange(*client, request), error);
            const QString t = log->text();
            const qsizetype errorAt = t.indexOf(QStringLiteral("-> Fejl: ") + error);
            const qsizetype columnAt = t.indexOf(column);
            QVERIFY2(errorAt >= 0, qPrintable(t));
            if (!on)
                QCOMPARE(columnAt, -1);
            else
                QVERIFY2(columnAt >= 0 && (p == 0 ? errorAt < columnAt : columnAt < errorAt), qPrintable(t));
        }
    }
}

void TestNetService::peerNamesBounded()
{
    // A scan from many addresses keeps a bounded number of names; answers come later.
    PeerNames &names = PeerNames::instance();
    QList<QPair<QString, PeerNames::Done>> waiting;
    names.setResolver([&](const QString &address, PeerNames::Done done) { waiting.append({address, std::move(done)}); });
    for (int i = 0; i < PeerNames::Capacity + 50; ++i)
        QCOMPARE(names.nameOf(QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256)),
                 QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256));
    QCOMPARE(names.size(), PeerNames::Capacity);
    QCOMPARE(waiting.size(), PeerNames::Capacity + 50);
    // A late answer for an address that made room is dropped; one that is kept names it, and
    // an answer without a name leaves the address.
    waiting[0].second(QStringLiteral("gone.example"));
    waiting.last().second(QStringLiteral("kept.example"));
    waiting[waiting.size() - 2].second(QString());
    QCOMPARE(names.size(), PeerNames::Capacity);
    QCOMPARE(names.nameOf(waiting.last().first), QStringLiteral("kept.example"));
    QCOMPARE(names.nameOf(waiting[waiting.size() - 2].first), waiting[waiting.size() - 2].first);
    QCOMPARE(waiting.size(), PeerNames::Capacity + 50);   // known or still asked: not asked again
    QCOMPARE(names.nameOf(waiting[0].first), waiting[0].first);
    // A new resolver forgets everything, and answers to the old one count no more.
    names.setResolver([](const QString &, PeerNames::Done) {});
    QCOMPARE(names.size(), 0);
    QCOMPARE(names.nameOf(waiting[1].first), waiting[1].first);
    waiting[1].second(QStringLiteral("stale.example"));
    QCOMPARE(names.nameOf(waiting[1].first), waiting[1].first);
    names.setResolver(nullptr);
}

void TestNetService::abusiveClientsLeaveStationServing_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("registerDelayMs");
    QTest::addColumn<int>("clientWaitMs");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<int>("times");

    // Each writes an error line (a nested loop) while the peer goes away.
    QTest::newRow("V column error, close") << 0 << QByteArray("x") << 0 << 0 << false << 300;
    QTest::newRow("V column error, close at the reply") << 0 << QByteArray("x") << 0 << 1 << false << 200;
    QTest::newRow("O column error, reset") << 1 << QByteArray("x") << 0 << 1 << true << 200;
    QTest::newRow("VO date error, close") << 2 << QByteArray("1234500678,12345,,,2013") << 0 << 1 << false << 200;
    // Both procedures fail: an error box (a modal loop here) before the fixed answer.
    QTest::newRow("V register error, close") << 0 << QByteArray("1e19,12345,1,0,0") << 0 << 1 << false << 200;
    QTest::newRow("VO register error, reset") << 2 << QByteArray("1e19,12345") << 0 << 1 << true << 200;
    // The client gives up while the register is slow.
    QTest::newRow("V gives up during a register delay") << 0 << QByteArray("1234500678,12345,1,0,0") << 25 << 5 << false << 100;
    QTest::newRow("O reset during a register delay") << 1 << QByteArray("1234500681,12345") << 25 << 5 << true << 100;
    QTest::newRow("connect and reset") << 0 << QByteArray() << 0 << 0 << true << 200;
}

void TestNetService::abusiveClientsLeaveStationServing()
{
    QFETCH(int, port);
    QFETCH(QByteArray, request);
    QFETCH(int, registerDelayMs);
    QFETCH(int, clientWaitMs);
    QFETCH(bool, reset);
    QFETCH(int, times);

    auto modal = std::make_unique<ModalSink>();
    modal->msecs = 2;
    xlib::setPromptSink(std::move(modal));
    m_sink = nullptr;
    oracle::embedded::Register(QStringLiteral("DEMO"), m_regDir).setDelay(registerDelayMs);
    // Dead connections the station has not yet accepted must not fill the listener's queue
    // for the good requests at the end.
    m_ctx.store.values[ServerListenBacklogName] = 64;
    m_holder->StartServicePorts();

    const quint16 target = this->port(port);
    std::atomic<int> connected{0};
    std::atomic<bool> done{false};
    // Four clients at a time: their connections and closes interleave on the station.
    std::atomic<int> left{times};
    std::atomic<int> running{4};
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t)
        clients.emplace_back([&] {
            while (left.fetch_sub(1) > 0)
                connected += rawClient(target, request, clientWaitMs, reset) ? 1 : 0;
            if (--running == 0)
                done = true;
        });
    // A real event loop, not qWaitFor: that sleeps 10 ms between its looks, the listener's
    // queue (5) fills meanwhile and every sixth client waits a second to connect again.
    const bool finished = runLoopUntil([&] { return done.load(); }, 120000);
    for (std::thread &t : clients)
        t.join();
    QVERIFY(finished);
    QCOMPARE(connected.load(), times);

    // Every connection is gone from the count (none leaks), and a good request is answered
    // on each port.
    oracle::embedded::Register(QStringLiteral("DEMO"), m_regDir).setDelay(0);
    QVERIFY2(QTest::qWaitFor([&] { return m_holder->connectionCount() == 0; }, 20000),
             qPrintable(QString::number(m_holder->connectionCount())));
    auto v = connectTo(this->port(0));
    auto o = connectTo(this->port(1));
    QVERIFY(v && o);
    QCOMPARE(fieldCount(exchange(*v, "1234500678,12345,1,0,0")), 49);
    QCOMPARE(exchange(*o, "x"), colError(1, "MVO nr"));
}

void TestNetService::holderGoesWhileRequestShowsBox()
{
    // The operator switches to client mode (or the ports are restarted) while a request's
    // error box is open and its client has gone: nothing of the request may touch what was
    // destroyed, and the replies that can no longer be sent are dropped quietly.
    struct DestroyingSink : xlib::PromptSink {
        std::function<void()> action;
        int boxes = 0;
        void message(QChar, const QString &) override
        {
            ++boxes;
            if (action)
                action();
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
        }
    };
    {
        oracle::embedded::Register reg(QStringLiteral("DEMO"), m_regDir);
        reg.setFault(reg::procedureNames().Test, 2, 20000, QStringLiteral("ORA-20000: register nede"));
        reg.setFault(reg::procedureNames().TestBU, 2, 20000, QStringLiteral("ORA-20000: register nede"));
    }
    auto sink = std::make_unique<DestroyingSink>();
    DestroyingSink *boxes = sink.get();
    xlib::setPromptSink(std::move(sink));
    m_sink = nullptr;

    for (bool destroy : {false, true}) {
        auto client = connectTo(port(0));
        QVERIFY(client);
        auto waiting = connectTo(port(0));
        QVERIFY(waiting);
        QTcpSocket *c = client.get();
        boxes->action = [&, c] {
            waiting->write("1234500678,12345,1");   // queued behind the open box
            waiting->flush();
            c->abort();
            QTest::qWait(30);
            if (destroy)
                m_holder.reset();
            else
                m_holder->StartServicePorts();
        };
        const int before = boxes->boxes;
        client->write("1234500678,12345,1");
        client->flush();
        QVERIFY(QTest::qWaitFor([&] { return boxes->boxes > before; }, 8000));
        boxes->action = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return waiting->state() == QAbstractSocket::UnconnectedState; }, 8000));
        QCOMPARE(waiting->bytesAvailable(), qint64(0));
    }
    QTest::qWait(100);
    QVERIFY(!m_holder);
    m_holder = std::make_unique<TTcpIpForm>(m_ctx);
    m_holder->StartServicePorts();
    xlib::setPromptSink(nullptr);
    auto again = connectTo(port(0));
    QVERIFY(again);
    QCOMPARE(fieldCount(exchange(*again, "1234500678,12345,1")), 49);
}

void TestNetService::connectionCapPausesAccepting()
{
    m_holder->setMaxConnections(2);
    xlib::TraceLog::instance()->clear();
    auto a = connectTo(port(0));
    auto b = connectTo(port(1));
    QVERIFY(a && b);
    QVERIFY(QTest::qWaitFor([&] { return m_holder->connectionCount() == 2; }, 3000));
    // The third waits in the listen queue: connected at TCP level, never served.
    auto c = connectTo(port(2));
    QVERIFY(c);
    c->write("1234500678,12345");
    c->flush();
    // Proving that no reply comes takes a bounded wait: there is no end to read up to.
    QTest::qWait(300);
    QCOMPARE(c->bytesAvailable(), qint64(0));
    QCOMPARE(m_holder->connectionCount(), 2);
    QCOMPARE(xlib::TraceLog::instance()->text().count(QStringLiteral("2 client connections open")), 1);
    // Served at once when one of the others closes.
    a->disconnectFromHost();
    const QString reply = xlib::fromCp1252(collect(*c));
    QCOMPARE(fieldCount(reply), 53);
    QCOMPARE(exchange(*b, "x"), colError(1, "MVO nr"));
}

// The ports' clock in the cap tests: moved by hand, so idle minutes pass at once.
std::atomic<qint64> fakeNowMs{0};

void TestNetService::idleConnectionMakesRoomAtCap()
{
    auto *ports = m_holder->findChild<ServicePorts *>();
    QVERIFY(ports);
    fakeNowMs = 1000000;
    ports->setClock([] { return fakeNowMs.load(); });
    m_holder->setMaxConnections(3);
    xlib::TraceLog::instance()->clear();
    const auto after = [](qint64 s) { fakeNowMs = 1000000 + s * 1000; };
    const auto isOpen = [](QTcpSocket &s) {
        QTest::qWait(0);
        return s.state() == QAbstractSocket::ConnectedState;
    };

    // Opened at 0 s and silent; opened at 2 s and sending bytes that are no request;
    // a whole request at 30 s.
    auto silent = connectTo(port(0));
    QVERIFY(silent);
    const quint16 silentPort = silent->localPort();
    QVERIFY(QTest::qWaitFor([&] { return m_holder->connectionCount() == 1; }, 3000));
    after(2);
    auto trickle = connectTo(port(1));
    QVERIFY(trickle);
    QVERIFY(QTest::qWaitFor([&] { return m_holder->connectionCount() == 2; }, 3000));
    auto working = connectTo(port(0));
    QVERIFY(working);
    after(30);
    QCOMPARE(fieldCount(exchange(*working, "1234500678,12345,1,0,0")), 49);
    after(61);
    QCOMPARE(exchange(*trickle, "1"), colError(2, "Bes.nr"));

    // At 65 s a new line system waits: the silent one, idle longest, gives it its place.
    after(65);
    auto first = connectTo(port(2));
    QVERIFY(first);
    first->write("1234500678,12345");
    QCOMPARE(fieldCount(xlib::fromCp1252(collect(*first))), 53);
    QVERIFY(QTest::qWaitFor([&] { return silent->state() == QAbstractSocket::UnconnectedState; }, 3000));
    QVERIFY(isOpen(*trickle) && isOpen(*working));
    const QString trace = xlib::TraceLog::instance()->text();
    QVERIFY2(trace.contains(QStringLiteral("Connection from 127.0.0.1:%1 on the V port closed").arg(silentPort)),
             qPrintable(trace));
    QVERIFY2(trace.contains(QStringLiteral("no whole request for 65 s")), qPrintable(trace));
    QCOMPARE(trace.count(QStringLiteral("closed to make room")), 1);

    // The next one gets the place of the one whose bytes were never a request.
    auto second = connectTo(port(0));
    QVERIFY(second);
    QCOMPARE(fieldCount(exchange(*second, "1234500678,12345,1,0,0")), 49);
    QVERIFY(QTest::qWaitFor([&] { return trickle->state() == QAbstractSocket::UnconnectedState; }, 3000));

    // A whole request within 60 s, or one being served however old its last, keeps its place.
    auto third = connectTo(port(0));
    QVERIFY(third);
    third->write("1234500678,12345,1,0,0");
    third->flush();
    QTest::qWait(0);
    QCOMPARE(ports->makeRoom(), 0);
    failNextValidation(m_regDir);
    auto box = std::make_unique<DuringBoxSink>();
    DuringBoxSink *sink = box.get();
    xlib::setPromptSink(std::move(box));
    m_sink = nullptr;
    int closedWhileServed = -1;
    sink->during = [&] {
        after(10000);   // every connection is past its 60 s; `working` is being served
        closedWhileServed = ports->makeRoom();
    };
    working->write("1234500678,12345,1,0,0");
    working->flush();
    QVERIFY(QTest::qWaitFor([&] { return closedWhileServed >= 0; }, 8000));
    QCOMPARE(closedWhileServed, 1);     // `first` or `second`, never `working`
    QCOMPARE(fieldCount(xlib::fromCp1252(collect(*working))), 49);
    QCOMPARE(fieldCount(xlib::fromCp1252(collect(*third))), 49);
    QVERIFY(isOpen(*working));
    QVERIFY(QTest::qWaitFor([&] { return !isOpen(*first) || !isOpen(*second); }, 3000));
    QVERIFY(isOpen(*first) != isOpen(*second));
    ports->setClock(nullptr);
}

void TestNetService::allowListBoundaries_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("range: first") << "127.0.1.0/24" << "127.0.1.0" << true;
    QTest::newRow("range: last") << "127.0.1.0/24" << "127.0.1.255" << true;
    QTest::newRow("range: just below") << "127.0.1.0/24" << "127.0.0.255" << false;
    QTest::newRow("range: the station's own neighbour") << "127.0.1.0/24" << "127.0.0.1" << false;
    QTest::newRow("range: just above") << "127.0.1.0/24" << "127.0.2.0" << false;
    QTest::newRow("address: itself") << "10.0.0.5" << "10.0.0.5" << true;
    QTest::newRow("address: the one below") << "10.0.0.5" << "10.0.0.4" << false;
    QTest::newRow("address: the one above") << "10.0.0.5" << "10.0.0.6" << false;
    QTest::newRow("even address: the one above") << "10.0.0.4" << "10.0.0.5" << false;
    QTest::newRow("/8: last") << "10.0.0.0/8" << "10.255.255.255" << true;
    QTest::newRow("/8: next") << "10.0.0.0/8" << "11.0.0.0" << false;
    QTest::newRow("/32 range") << "192.168.7.9/32" << "192.168.7.8" << false;
    QTest::newRow("IPv4-mapped peer") << "10.0.0.0/8" << "::ffff:10.1.2.3" << true;
    QTest::newRow("IPv6 address: neighbour") << "fd00::5" << "fd00::4" << false;
    QTest::newRow("second entry") << "192.168.1.0/24, 127.0.0.1" << "127.0.0.1" << true;
    QTest::newRow("empty list: everyone") << "" << "203.0.113.9" << true;
}

void TestNetService::allowListBoundaries()
{
    QFETCH(QString, list);
    QFETCH(QString, peer);
    QFETCH(bool, allowed);
    QCOMPARE(AllowList::parse(list).allows(QHostAddress(peer)), allowed);
}

void TestNetService::allowListRefusesOtherPeers()
{
    // The common list lets 127.0.0.1 in; the O port's own list replaces it.
    m_ctx.store.values[ServerAllowFromName] = QStringLiteral("10.0.0.0/8, 127.0.0.1");
    m_ctx.store.values[ServerOAllowFromName] = QStringLiteral("192.168.1.0/24");
    m_holder->StartServicePorts();
    xlib::TraceLog::instance()->clear();

    auto v = connectTo(port(0));
    QVERIFY(v);
    QCOMPARE(fieldCount(exchange(*v, "1234500678,12345,1")), 49);
    for (int i = 0; i < 5; ++i) {
        auto o = connectTo(port(1));
        QVERIFY(o);
        QVERIFY(QTest::qWaitFor([&] { return o->state() == QAbstractSocket::UnconnectedState; }, 3000));
    }
    // Traced at a bounded rate: one line for the five.
    const QString t = xlib::TraceLog::instance()->text();
    QCOMPARE(t.count(QStringLiteral("Connection from 127.0.0.1 refused")), 1);
    QCOMPARE(m_holder->connectionCount(), 1);

    // An entry that is no address keeps the ports closed rather than open to everyone.
    m_ctx.store.values[ServerOAllowFromName] = QStringLiteral("192.168.1.0/24 lager-pc");
    try {
        m_holder->StartServicePorts();
        QFAIL("a bad allow-list was accepted");
    } catch (const xlib::Error &e) {
        QVERIFY2(e.text().startsWith(ServerOAllowFromName) && e.text().contains(QStringLiteral("lager-pc")),
                 qPrintable(e.text()));
    }
    QVERIFY(!m_holder->OmsaetPort()->isListening());

    // Listening on one address only, with a queue of its own.
    m_ctx.store.values.remove(ServerOAllowFromName);
    m_ctx.store.values[ServerListenAddressName] = QStringLiteral("127.0.0.1");
    m_ctx.store.values[ServerListenBacklogName] = 20;
    m_holder->StartServicePorts();
    QCOMPARE(m_holder->ValOmsPort()->serverAddress(), QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(m_holder->ValOmsPort()->listenBacklogSize(), 20);
}

// With the port's kind, tyrmo-send reads a reply to its end: one that arrives in pieces is
// printed whole, and one that stops short is printed as it came and fails the tool.
void TestNetService::sendToolReadsReplyToItsEnd()
{
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
    QByteArray pieces;
    connect(&peer, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *s = peer.nextPendingConnection();
        connect(s, &QTcpSocket::readyRead, s, [&, s] {
            s->readAll();
            s->write("1;2;3;");
            s->flush();
            if (!pieces.isEmpty())
                QTimer::singleShot(300, s, [&, s] { s->write(pieces); });
        });
    });
    const auto send = [&](const QByteArray &rest, int *exitCode) {
        pieces = rest;
        QProcess tool;
        tool.start(QStringLiteral(TYRMO_SEND_BIN), {QStringLiteral("--kind"), QStringLiteral("O"),
                                                   QStringLiteral("--timeout"), QStringLiteral("1500"),
                                                   QString::number(peer.serverPort()), QStringLiteral("x")});
        if (!QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 10000))
            return QByteArray("(still running)");
        *exitCode = tool.exitCode();
        return tool.readAllStandardOutput();
    };
    int code = -1;
    QCOMPARE(send("4;5;6;7;", &code), QByteArray("1;2;3;4;5;6;7;\n"));
    QCOMPARE(code, 0);
    QCOMPARE(send(QByteArray(), &code), QByteArray("1;2;3;\n"));
    QCOMPARE(code, 2);
}

void TestNetService::voRequestNeedsWritableLog_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<qint64>("freeBytes");      // what the disk reports; 0: its real figure
    QTest::addColumn<QString>("outcome");       // refused | taken back | answered
    // Checked before the register is called: the animal is not moved.
    QTest::newRow("day file cannot be opened") << "blocked" << qint64(0) << "refused";
    // A VO writes only the VO file: the V file's fault is none of its business.
    QTest::newRow("V file cannot be opened") << "V blocked" << qint64(0) << "answered";
    // A movement needs 1 MiB free for its lines.
    QTest::newRow("a byte less free than needed") << "" << qint64(1024 * 1024 - 1) << "refused";
    QTest::newRow("just enough free") << "" << qint64(1024 * 1024) << "answered";
    // The open day file refuses the record after the register has moved the animal: the
    // movement is taken back at once.
    QTest::newRow("write refused") << "write" << qint64(0) << "taken back";
    QTest::newRow("flush fails") << "flush" << qint64(0) << "taken back";
}

void TestNetService::voRequestNeedsWritableLog()
{
    QFETCH(QString, fault);
    QFETCH(qint64, freeBytes);
    QFETCH(QString, outcome);
    xlib::TraceLog::instance()->clear();
    std::unique_ptr<BlockedDayFile> blocked;
    if (fault.endsWith(QLatin1String("blocked"))) {
        blocked = std::make_unique<BlockedDayFile>(fault == QLatin1String("blocked") ? m_ctx.logs.vo() : m_ctx.logs.v());
        QVERIFY(blocked->isValid());
    }
    // A device that takes no byte stands for a day file whose disk fails every write.
    const QString kept = voFile() + QStringLiteral(".kept");
    QFile::remove(kept);
    if (fault == QLatin1String("write")) {
        QVERIFY(!QFile::exists(voFile()) || QFile::rename(voFile(), kept));
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), voFile()));
    }
    if (fault == QLatin1String("flush"))
        m_ctx.disk.failNext(1, EIO);
    m_ctx.disk.freeBytes = quint64(freeBytes);
    const auto undoFaults = [&] {
        m_ctx.disk.freeBytes = 0;
        m_ctx.disk.failNext(0, 0);
        blocked.reset();
        if (QFileInfo(voFile()).isSymLink()) {
            QFile::remove(voFile());
            QFile::rename(kept, voFile());
        }
        m_ctx.logs.vo().setFolder(dataDir());
    };
    const auto restore = qScopeGuard(undoFaults);

    auto client = connectTo(port(2));
    QVERIFY(client);
    const QByteArray request("1234500680,12345,90001");
    if (outcome == QLatin1String("answered")) {
        const QString reply = exchange(*client, request);
        QCOMPARE(fieldCount(reply), 53);
        QVERIFY2(field(reply, 32).toInt() > 0, qPrintable(reply));
        QCOMPARE(fileLines(voFile()).last(), reply);
    } else {
        client->write(request);
        client->flush();
        QVERIFY(QTest::qWaitFor([&] { return !m_sink->boxes.isEmpty(); }, 8000));
        QCOMPARE(m_sink->boxes.first().kind, QLatin1Char('e'));
        if (blocked)
            QVERIFY2(m_sink->boxes.first().text.contains(blocked->path), qPrintable(m_sink->boxes.first().text));
        // Proving that no reply comes takes a bounded wait: there is no end to read up to.
        QTest::qWait(100);
        QCOMPARE(client->bytesAvailable(), qint64(0));
        const QString trace = xlib::TraceLog::instance()->text();
        if (outcome == QLatin1String("refused")) {
            QVERIFY2(trace.contains(QStringLiteral("VO request for animal 1234500680, herd 12345 not sent to the "
                                                   "register")), qPrintable(trace));
        } else {
            // Both lines name the request; the movement is gone from the register.
            QVERIFY2(trace.contains(QStringLiteral("VO record not written (animal 1234500680, herd 12345)")),
                     qPrintable(trace));
            QVERIFY2(trace.contains(QRegularExpression(QStringLiteral(
                         "VO request for animal 1234500680, herd 12345, receipt [1-9][0-9]*: its record could not "
                         "be written; the movement was taken back"))), qPrintable(trace));
        }
        undoFaults();   // the log can be written again
        // The same request now moves the animal: it was not left moved before.
        const QString reply = exchange(*client, request);
        QCOMPARE(fieldCount(reply), 53);
        QVERIFY2(field(reply, 32).toInt() > 0, qPrintable(reply));
        QCOMPARE(fileLines(voFile()).last(), reply);
    }
    // Taken back for the next row.
    reg::OmsaetResultat undo;
    reg::Omsaet::Omsaet(12345, 90001, 0, 1234500680, 0, 0, 0, QStringLiteral("DEL"), undo);
    QCOMPARE(undo.Fejlkode, 0);
}

void TestNetService::firstStartWritesDefaults()
{
    m_holder.reset();
    TestContext ctx;
    ctx.store.values[ServerVportName] = QStringLiteral("to tusinde");   // a text value
    // An address of no interface here: the default ports, which a station on this machine may
    // hold, are tried without being taken.
    ctx.store.values[ServerListenAddressName] = QStringLiteral("192.0.2.1");
    TTcpIpForm holder(ctx);
    bool started = true;
    QString failure;
    try {
        holder.StartServicePorts();
    } catch (const xlib::Error &e) {
        started = false;
        failure = e.text();
    }
    QCOMPARE(ctx.store.values.value(ServerVportName), QVariant(2000));
    QCOMPARE(ctx.store.values.value(ServerOportName), QVariant(2001));
    QCOMPARE(ctx.store.values.value(ServerVOportName), QVariant(2002));
    if (started) {      // a machine that binds any address
        QCOMPARE(holder.ValiderPort()->serverPort(), quint16(2000));
        QCOMPARE(holder.OmsaetPort()->serverPort(), quint16(2001));
        QCOMPARE(holder.ValOmsPort()->serverPort(), quint16(2002));
    } else {
        QVERIFY2(failure.startsWith(QStringLiteral("ServerVport=2000: ")), qPrintable(failure));
    }
}

void TestNetService::portInUseReported()
{
    m_holder->closeAll();
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::AnyIPv4, port(1)));
    try {
        m_holder->StartServicePorts();
        QFAIL("a port in use must be reported");
    } catch (const xlib::Error &e) {
        QVERIFY(!e.text().isEmpty());
    }
    QVERIFY(m_holder->ValiderPort()->isListening());
    QVERIFY(!m_holder->OmsaetPort()->isListening());
    QVERIFY(!m_holder->ValOmsPort()->isListening());
    auto client = connectTo(port(0));
    QVERIFY(client);
    QCOMPARE(fieldCount(exchange(*client, "1234500678,12345,1")), 49);
}

void TestNetService::storedPortOutOfRange_data()
{
    QTest::addColumn<int>("stored");
    QTest::newRow("above 65535") << 65536 + 2000;
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -1;
}

void TestNetService::storedPortOutOfRange()
{
    QFETCH(int, stored);
    m_ctx.store.writeInteger(ServerOportName, stored);
    try {
        m_holder->StartServicePorts();
        QFAIL("an out-of-range port must be reported");
    } catch (const xlib::Error &e) {
        QVERIFY2(e.text().contains(ServerOportName), qPrintable(e.text()));
    }
    QVERIFY(m_holder->ValiderPort()->isListening());
    QVERIFY(!m_holder->OmsaetPort()->isListening());
    // The value is never wrapped onto another port, and it is kept as stored.
    QCOMPARE(m_ctx.store.values.value(ServerOportName), QVariant(stored));
}

void TestNetService::restartAndDestroyCloseConnections()
{
    auto client = connectTo(port(0));
    QVERIFY(client);
    QCOMPARE(fieldCount(exchange(*client, "1234500678,12345,1")), 49);
    QCOMPARE(m_holder->connectionCount(), 1);

    // Restarting drops existing connections and opens the ports again.
    m_holder->StartServicePorts();
    QVERIFY(QTest::qWaitFor([&] { return client->state() == QAbstractSocket::UnconnectedState; }, 3000));
    auto again = connectTo(port(0));
    QVERIFY(again);
    QCOMPARE(fieldCount(exchange(*again, "1234500678,12345,1")), 49);

    // Destroying the holder closes the listeners and their connections.
    m_holder.reset();
    QVERIFY(QTest::qWaitFor([&] { return again->state() == QAbstractSocket::UnconnectedState; }, 3000));
    QTcpSocket refused;
    refused.connectToHost(QStringLiteral("127.0.0.1"), port(0));
    QVERIFY(!refused.waitForConnected(1000));
}

void TestNetService::portDialog_data()
{
    QTest::addColumn<QString>("v");
    QTest::addColumn<QString>("o");
    QTest::addColumn<QString>("vo");
    QTest::addColumn<QString>("message");   // empty: accepted
    QTest::addColumn<int>("stored");        // how many fields were written, in order

    QTest::newRow("all valid") << "3000" << "3001" << "3002" << QString() << 3;
    QTest::newRow("leading zeros") << "0003000" << "03001" << "000000000003002" << QString() << 3;
    QTest::newRow("V trailing blank") << "3000 " << "3001" << "3002"
                                      << QStringLiteral("Valider ikke numerisk\r\n\r\n3000 ") << 0;
    QTest::newRow("O minus sign") << "3000" << "-3001" << "3002"
                                  << QStringLiteral("Omsæt ikke numerisk\r\n\r\n-3001") << 1;
    QTest::newRow("VO empty") << "3000" << "3001" << ""
                              << QStringLiteral("Valider + Omsæt ikke numerisk\r\n\r\n") << 2;
    // A number that is no port is told the range, not that it is no number.
    QTest::newRow("V above 65535") << "65536" << "3001" << "3002"
                                   << QStringLiteral("Valider skal være et portnummer fra 1 til 65535\r\n\r\n65536") << 0;
    QTest::newRow("VO zero") << "3000" << "3001" << "0000"
                             << QStringLiteral("Valider + Omsæt skal være et portnummer fra 1 til 65535\r\n\r\n0000") << 2;
    QTest::newRow("O too long for 32 bits") << "3000" << "99999999999" << "3002"
                                            << QStringLiteral("Omsæt skal være et portnummer fra 1 til 65535\r\n\r\n99999999999") << 1;
}

void TestNetService::portDialog()
{
    QFETCH(QString, v);
    QFETCH(QString, o);
    QFETCH(QString, vo);
    QFETCH(QString, message);
    QFETCH(int, stored);

    MemorySettings settings;
    settings.writeInteger(ServerOportName, 4001);   // V and VO missing: defaults on opening
    TfrmServerport dlg(settings);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Serverporte"));
    QCOMPARE(dlg.neServerVport->text(), QStringLiteral("2000"));
    QCOMPARE(dlg.neServerOPort->text(), QStringLiteral("4001"));
    QCOMPARE(dlg.neServerVOPort->text(), QStringLiteral("2002"));
    QCOMPARE(settings.values.value(ServerVportName), QVariant(2000));
    QCOMPARE(settings.values.value(ServerVOportName), QVariant(2002));

    dlg.neServerVport->setText(v);
    dlg.neServerOPort->setText(o);
    dlg.neServerVOPort->setText(vo);
    dlg.btnOK->click();

    const QStringList texts = {v, o, vo};
    const QList<int> before = {2000, 4001, 2002};
    const QStringList names = {ServerVportName, ServerOportName, ServerVOportName};
    for (int i = 0; i < 3; ++i)
        QCOMPARE(settings.values.value(names[i]).toInt(), i < stored ? texts[i].toInt() : before[i]);
    if (message.isEmpty()) {
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(m_sink->boxes.isEmpty());
    } else {
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QCOMPARE(m_sink->boxes.size(), 1);
        QCOMPARE(m_sink->boxes.first().kind, QLatin1Char('e'));
        QCOMPARE(m_sink->boxes.first().text, message);
    }
}

void TestNetService::klientModeClosesPorts()
{
    m_holder.reset();
    const QList<quint16> ports = servicePorts();
    auto store = std::make_unique<station::JsonSettingsStore>(m_sandbox.path(QStringLiteral("klient.json")));
    store->writeInteger(ServerVportName, ports[0]);
    store->writeInteger(ServerOportName, ports[1]);
    store->writeInteger(ServerVOportName, ports[2]);
    store->writeText(QStringLiteral("DataFilPlacering"), dataDir());
    station::Station st(std::move(store));

    st.runAsMode = station::RunAsMode::Server;
    st.ApplySettings();
    QVERIFY(st.networkService());
    QVERIFY(st.networkService()->OmsaetPort()->isListening());
    auto client = connectTo(ports[1]);
    QVERIFY(client);

    // Client only: the holder goes, with its listeners and connections.
    st.runAsMode = station::RunAsMode::Klient;
    st.ApplySettings();
    QVERIFY(!st.networkService());
    QVERIFY(QTest::qWaitFor([&] { return client->state() == QAbstractSocket::UnconnectedState; }, 3000));
    QTcpSocket refused;
    refused.connectToHost(QStringLiteral("127.0.0.1"), ports[1]);
    QVERIFY(!refused.waitForConnected(1000));

    // And back: the stored ports open again.
    st.runAsMode = station::RunAsMode::ServerOgKlient;
    st.ApplySettings();
    QVERIFY(st.networkService());
    QCOMPARE(st.networkService()->ValOmsPort()->serverPort(), ports[2]);
}

void TestNetService::headlessServesAndEndsOnSignal()
{
    m_holder.reset();
    const QList<quint16> ports = servicePorts();
    // The stored mode is client only; headless opens the ports anyway.
    {
        station::JsonSettingsStore store;
        store.writeInteger(QStringLiteral("ProgramRunAs"), 2);
        store.writeInteger(ServerVportName, ports[0]);
        store.writeInteger(ServerOportName, ports[1]);
        store.writeInteger(ServerVOportName, ports[2]);
        store.writeText(QStringLiteral("DataFilPlacering"), dataDir());
    }
    station::Headless headless;
    QVERIFY(headless.start({QStringLiteral("demo/demo1234@DEMO")}));
    QCOMPARE(headless.station()->runAsMode, station::RunAsMode::Server);
    {
        station::JsonSettingsStore store;
        int mode = 0;
        QVERIFY(store.readInteger(QStringLiteral("ProgramRunAs"), mode));
        QCOMPARE(mode, 2);      // not written
    }
    auto client = connectTo(ports[0]);
    QVERIFY(client);
    QCOMPARE(fieldCount(exchange(*client, "1234500678,12345,1,0,0")), 49);

    // SIGTERM while a request is being served and another has arrived: both are answered,
    // then the station ends with exit code 0.
    oracle::embedded::Register(QStringLiteral("DEMO"), m_regDir).setDelay(300);
    client->write("1234500678,12345,1,0,0");
    client->flush();
    QByteArray second;
    std::atomic<bool> done{false};
    std::thread other([&] {
        const int fd = rawConnect(ports[2]);
        if (fd >= 0) {
            ::usleep(100 * 1000);
            std::raise(SIGTERM);
            ::send(fd, "1234500679,12345", 16, MSG_NOSIGNAL);
            timeval tv{8, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            char buf[4096];
            ssize_t n;
            while (fieldCount(xlib::fromCp1252(second)) < 53 && (n = ::recv(fd, buf, sizeof buf, 0)) > 0)
                second.append(buf, qsizetype(n));
            ::close(fd);
        }
        done = true;
    });
    const QString first = xlib::fromCp1252(collect(*client));
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 15000);
    other.join();
    oracle::embedded::Register(QStringLiteral("DEMO"), m_regDir).setDelay(0);
    QVERIFY(finished);
    QCOMPARE(fieldCount(first), 49);
    QCOMPARE(fieldCount(xlib::fromCp1252(second)), 53);
    QVERIFY(QTest::qWaitFor([&] { return client->state() == QAbstractSocket::UnconnectedState; }, 8000));
    QVERIFY(!headless.station()->networkService()->ValiderPort()->isListening());
    QCOMPARE(headless.exitCode(), 0);
}

// The register lost under the real program: one error line when it goes, fixed values at
// once meanwhile, one line when it is back (how long, how many got the fixed values), no
// restart.
void TestNetService::headlessRegisterOutage()
{
    RealStation station(m_sandbox);
    QVERIFY2(station.ready(), station.readOutput().constData());
    const qint64 pid = station.process.processId();
    oracle::embedded::Register reg(QStringLiteral("DEMO"), m_regDir);
    reg.setOutage(3600);
    const auto restore = qScopeGuard([&] { reg.setOutage(0); });
    // Another process's drill is seen within 50 ms.
    QVERIFY(QTest::qWaitFor([&] { return askOnce(station.ports[0], "1234500678,12345,1,0,0").startsWith(";;"); },
                            5000));
    QVERIFY(askOnce(station.ports[2], "1234500680,12345,90001").startsWith(";;"));
    QVERIFY2(QTest::qWaitFor([&] { return station.readOutput().contains("register session lost: ORA-03113"); }, 5000),
             station.readOutput().constData());
    reg.setOutage(0);
    QVERIFY2(QTest::qWaitFor([&] { return station.readOutput().contains("register session back after"); }, 20000),
             station.readOutput().constData());
    const QString out = QString::fromUtf8(station.readOutput());
    const QRegularExpressionMatch back = QRegularExpression(
        QStringLiteral("register session back after \\d+\\.\\d s; (\\d+) requests? got the fixed values meanwhile"))
                                             .match(out);
    QVERIFY2(back.hasMatch(), qPrintable(out));
    QVERIFY(back.captured(1).toInt() >= 2);
    QCOMPARE(out.count(QStringLiteral("register session lost")), 1);
    const QByteArray normal = askOnce(station.ports[0], "1234500678,12345,1,0,0");
    QVERIFY2(!normal.startsWith(";;") && normal.count(';') == 49, normal.constData());
    QCOMPARE(station.process.processId(), pid);
    QCOMPARE(station.process.state(), QProcess::Running);
}

void TestNetService::headlessFailedLogon()
{
    m_holder.reset();
    station::Headless headless;
    QVERIFY(!headless.start({QStringLiteral("demo/forkert@DEMO")}));
    QCOMPARE(headless.exitCode(), int(station::Headless::ExitLogonDenied));
    QVERIFY(!headless.station()->networkService());
}

namespace {
// A line of /proc/<pid>/status in KiB ("VmPeak", "VmHWM"...), 0 when not there.
qint64 statusKb(qint64 pid, const char *key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(QByteArray(key) + ':'))
            return line.mid(int(qstrlen(key)) + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitizer = true;     // it reserves terabytes: no address-space limit
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool AddressSanitizer = true;
#else
constexpr bool AddressSanitizer = false;
#endif
#else
constexpr bool AddressSanitizer = false;
#endif
} // namespace

void TestNetService::programHidesPassword()
{
    // Other users see every process's command line: the password leaves it once read.
    m_holder.reset();
    RealStation station(m_sandbox);
    QVERIFY2(station.ready(), station.readOutput().constData());
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(station.process.processId()));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    const QList<QByteArray> args = cmdline.readAll().split('\0');
    QVERIFY2(args.contains("--headless"), args.join(' ').constData());
    QVERIFY2(!args.join(' ').contains("demo1234") && !args.join(' ').contains("demo/"), args.join(' ').constData());
}

void TestNetService::floodKeepsMemoryBounded()
{
    // Many connections sending small requests without pause (column errors and validations,
    // each its own segment) while the station is held to a few hundred MB: it reads only as
    // fast as it serves, so it stays alive and answers a normal client afterwards.
    m_holder.reset();
    constexpr int Connections = 200;
    constexpr qint64 AddressSpaceMb = 700;
    RealStation station(m_sandbox, AddressSanitizer ? 0 : AddressSpaceMb);
    QVERIFY2(station.ready(), station.readOutput().constData());
    const qint64 pid = station.process.processId();
    const qint64 idleKb = statusKb(pid, "VmSize");

    std::atomic<bool> stop{false}, connected{false};
    std::atomic<qint64> replies{0};
    std::thread flood([&] {
        std::vector<int> fds;
        for (int i = 0; i < Connections; ++i) {
            const int fd = rawConnect(station.ports[0]);
            if (fd < 0)
                continue;
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
            fds.push_back(fd);
        }
        connected = true;
        static const QByteArray requests[2] = {"x", "1234500678,12345,1,0,0"};
        char buf[65536];
        for (unsigned i = 0; !stop; ++i)
            for (const int fd : fds) {
                const QByteArray &r = requests[(i + unsigned(fd)) % 2];
                ::send(fd, r.constData(), size_t(r.size()), MSG_NOSIGNAL);
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n > 0)
                    replies += n;
            }
        for (const int fd : fds)
            ::close(fd);
    });
    const bool all = QTest::qWaitFor([&] { return connected.load(); }, 60000);
    if (all)
        QTest::qWait(5000);
    stop = true;
    flood.join();
    QVERIFY(all);
    const qint64 peakKb = statusKb(pid, "VmPeak");
    qInfo("station: %lld MB address space idle, %lld MB at its peak under the flood; %lld reply bytes",
          idleKb / 1024, peakKb / 1024, replies.load());
    QVERIFY2(station.process.state() == QProcess::Running, station.readOutput().right(2000).constData());
    QVERIFY2(replies.load() > 0, station.readOutput().right(3000).constData());
    QCOMPARE(fieldCount(xlib::fromCp1252(askOnce(station.ports[0], "1234500678,12345,1,0,0"))), 49);
}

void TestNetService::stopEndsWithinItsLimit()
{
    // SIGTERM with more queued behind a slow register than the stop's limit allows: what
    // fits is answered, the rest closed without a reply and counted on stderr, exit code 0.
    m_holder.reset();
    RealStation station(m_sandbox);
    QVERIFY2(station.ready(), station.readOutput().constData());
    oracle::embedded::Register(QStringLiteral("DEMO"), m_regDir).setDelay(700);
    const auto restore = qScopeGuard([&] { oracle::embedded::Register(QStringLiteral("DEMO"), m_regDir).setDelay(0); });
    constexpr int Clients = 12;     // 8.4 s of work for a 5 s limit
    std::atomic<int> answered{0}, closed{0}, started{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < Clients; ++i)
        clients.emplace_back([&] {
            const int fd = rawConnect(station.ports[0]);
            if (fd < 0)
                return;
            timeval tv{20, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            ::send(fd, "1234500678,12345,1,0,0", 22, MSG_NOSIGNAL);
            ++started;
            QByteArray reply;
            char buf[4096];
            ssize_t n;
            while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
                reply.append(buf, qsizetype(n));
            ++(fieldCount(xlib::fromCp1252(reply)) == 49 ? answered : closed);
            ::close(fd);
        });
    QVERIFY(QTest::qWaitFor([&] { return started == Clients; }, 5000));
    QTest::qWait(300);
    ::kill(pid_t(station.process.processId()), SIGTERM);
    const bool ended = station.process.waitForFinished(14000);
    for (std::thread &t : clients)
        t.join();
    QVERIFY(ended);
    QCOMPARE(station.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(station.process.exitCode(), 0);
    QCOMPARE(answered + closed, Clients);
    QVERIFY2(answered >= 1 && closed >= 1, qPrintable(QStringLiteral("%1 answered").arg(answered.load())));
    const QByteArray err = station.readOutput();
    QVERIFY2(err.contains(QStringLiteral("Stopping: %1 request(s) on %1 connection(s) not answered")
                              .arg(closed.load()).toUtf8()), (err + QByteArray::number(closed.load())).constData());
    QVERIFY2(err.contains(QStringLiteral("Stopping: %1 request(s) on %1 connection(s) not answered")
                              .arg(closed.load()).toUtf8()), err.constData());
}

// The headless station's clock in the stop test: moved by hand.
std::atomic<qint64> fakeStopClockMs{0};

void TestNetService::stopTimeRunsFromTheSignal_data()
{
    QTest::addColumn<int>("loopBusyMs");
    // The event loop sees the signal only after a long request: what is left of the 5 s.
    QTest::newRow("4 s late") << 4000;
    QTest::newRow("past the limit") << 6000;
}

void TestNetService::stopTimeRunsFromTheSignal()
{
    QFETCH(int, loopBusyMs);
    m_holder.reset();
    const QList<quint16> ports = servicePorts();
    {
        station::JsonSettingsStore store;
        store.writeInteger(ServerVportName, ports[0]);
        store.writeInteger(ServerOportName, ports[1]);
        store.writeInteger(ServerVOportName, ports[2]);
        store.writeText(QStringLiteral("DataFilPlacering"), dataDir());
    }
    fakeStopClockMs = 1000000;
    station::Headless::setClock([] { return fakeStopClockMs.load(); });
    const auto restore = qScopeGuard([] { station::Headless::setClock(nullptr); });
    station::Headless headless;
    QVERIFY(headless.start({QStringLiteral("demo/demo1234@DEMO")}));
    QVERIFY(headless.stopDeadline().isForever());
    std::raise(SIGTERM);
    fakeStopClockMs += loopBusyMs;
    QVERIFY(QTest::qWaitFor([&] { return !headless.stopDeadline().isForever(); }, 5000));
    const qint64 left = station::Headless::StopGraceMs - loopBusyMs;
    QVERIFY2(headless.stopDeadline().remainingTime() <= qMax<qint64>(0, left),
             qPrintable(QString::number(headless.stopDeadline().remainingTime())));
    if (left <= 0)
        QVERIFY(headless.stopDeadline().hasExpired());
    QVERIFY(QTest::qWaitFor([&] { return !headless.station()->networkService()->ValiderPort()->isListening(); }, 5000));
}

QTEST_MAIN(TestNetService)
#include "tst_netservice.moc"

// A power cut just after a reply (what the disk holds then, copied before anything else is
// flushed) keeps every movement answered with its receipt, and its day-file line, and the
// receipt sequence stays past every receipt handed out. Two VO connections and an O one share
// each flush; the 45 movements cross two blocks of receipts.
void TestNetService::powerCutKeepsWhatWasAnswered()
{
    powercut::install();
    oracle::Session session;    // its files go through the power cut's file system
    session.logon(QStringLiteral("demo"), QStringLiteral("demo1234"), QStringLiteral("DEMO"));
    reg::bindRegisterServices(&session);
    m_ctx.disk.call = powercut::syncData;
    const auto restore = qScopeGuard([&] {
        m_ctx.disk.call = ::fdatasync;
        reg::bindRegisterServices(&m_session);
    });

    auto vo1 = connectTo(port(2)), vo2 = connectTo(port(2)), o = connectTo(port(1));
    QVERIFY(vo1 && vo2 && o);
    QHash<qint64, int> answered;    // animal: receipt
    QStringList voRecords;
    for (qint64 animal = FirstPowerCut; animal < FirstPowerCut + PowerCutAnimals; animal += 3) {
        vo1->write(QByteArray::number(animal) + ",12345,90001");
        vo2->write(QByteArray::number(animal + 1) + ",12345,90001");
        o->write(QByteArray::number(animal + 2) + ",12345,90001");
        const QString r1 = xlib::fromCp1252(collect(*vo1)), r2 = xlib::fromCp1252(collect(*vo2));
        const QString r3 = xlib::fromCp1252(collect(*o));
        for (const auto &[reply, receipt] : {std::pair{r1, field(r1, 32)}, {r2, field(r2, 32)}, {r3, field(r3, 7)}})
            QVERIFY2(receipt.toInt() > 700000, qPrintable(reply));
        answered.insert(animal, field(r1, 32).toInt());
        answered.insert(animal + 1, field(r2, 32).toInt());
        answered.insert(animal + 2, field(r3, 7).toInt());
        voRecords << r1 << r2;

        // The power cut, and the station started again on what it left.
        QTemporaryDir cut;
        const QString cutRegisters = cut.filePath(QStringLiteral("registers")), cutData = cut.filePath(QStringLiteral("data"));
        QVERIFY(powercut::image(m_regDir, cutRegisters) > 0);
        QVERIFY(powercut::image(dataDir(), cutData) > 0);
        oracle::embedded::Register reg(QStringLiteral("DEMO"), cutRegisters);
        int highest = 0;
        for (auto it = answered.cbegin(); it != answered.cend(); ++it) {
            const QList<oracle::embedded::Movement> moved = reg.movements(it.key());
            QVERIFY2(!moved.isEmpty() && moved.last().receipt == it.value(),
                     qPrintable(QStringLiteral("animal %1, receipt %2 answered, lost by the power cut")
                                    .arg(it.key()).arg(it.value())));
            highest = std::max(highest, it.value());
        }
        const QStringList lines = fileLines(QDir(cutData).filePath(QFileInfo(voFile()).fileName()));
        for (const QString &record : std::as_const(voRecords))
            QVERIFY2(lines.contains(record), qPrintable(QStringLiteral("not in the day file after the power cut: ") + record));
        // The sequence, where the next session takes its receipts, is past every one answered.
        QVERIFY2(reg.lastReceipt() >= highest, qPrintable(QString::number(reg.lastReceipt())));
    }
}
