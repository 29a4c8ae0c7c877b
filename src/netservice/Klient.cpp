/*
 * TKlient serves one request. takeRequest decodes and trims the bytes, the request is split into
 * comma columns, and each column is read and checked by its type code in ReadColumnText. The
 * values fill a check::LineRequest, which the check service answers for V, O or VO. A rejected
 * column ends the request with a column-error reply instead and sets the flag that columnErrorSent
 * reports. Every reply goes through send: either to a reply sink set by the caller, which may hold
 * it until the record is flushed, or straight to the socket. Traffic and columns are traced only
 * while the context's logging is on.
 */
#include "netservice/Klient.h"

#include "check/CheckService.h"
#include "netservice/PeerNames.h"

#include "xlib/Codec.h"
#include "xlib/Helpers.h"
#include "xlib/Trace.h"

#include <QHostInfo>
#include <QSslCertificate>
#include <QSslSocket>

#include <algorithm>

namespace netservice {

namespace {

// Column types of the request tables.
enum ColumnType { ctInteger = 0, ctIntegerDef = 1, ctFloat = 2, ctIntegerStrict = 3,
                  ctSwitch = 5, ctDate = 6, ctAnimal = TKlient::AnimalNumberType };

// One column's parsed value; only the member filled by the column's type is used.
struct ColumnValues {
    int i = 0;
    double f = 0;
    TDateTime d = 0;
};

struct Column {
    QString caption;
    int type;
    // An optional column may be empty; it is then accepted with all values zero.
    bool optional;
};

// The movement's columns: all of O, and the first seven of VO.
constexpr int kMoveColumnCount = 7;
// Columns 1 to 7 of the O and VO requests, in request order.
const Column kMoveColumns[kMoveColumnCount] = {
    {QStringLiteral("MVO nr"), ctAnimal, false}, {QStringLiteral("Bes.nr"), ctInteger, false},
    {QStringLiteral("Slagteri"), ctInteger, true}, {QStringLiteral("Marked"), ctInteger, true},
    {QStringLiteral("Oms.Dato"), ctDate, true}, {QStringLiteral("Sla.Dato"), ctDate, true},
    {QStringLiteral("Masseoms."), ctSwitch, false}};

// What VO adds after them: the validation's columns.
constexpr int kVoExtraCount = 3;
const Column kVoExtraColumns[kVoExtraCount] = {
    {QStringLiteral("Blod"), ctSwitch, false}, {QStringLiteral("Adv1"), ctIntegerDef, false},
    {QStringLiteral("Adv2"), ctIntegerDef, false}};

// The movement's fields from the values of kMoveColumns.
void fillMovement(const ColumnValues *c, check::LineRequest &r)
{
    // The animal number is read as a float, so it comes from f, not i.
    r.Mvodyrnr = c[0].f;
    r.BesNr = c[1].i;
    r.Slagteri = c[2].i;
    r.Marked = c[3].i;
    r.OmsDato = c[4].d;
    r.SlaDato = c[5].d;
    r.Masseoms = c[6].i;
}

// "CN=line-1,O=Plant": the subject's attributes in the certificate's order.
QString subjectText(const QSslCertificate &cert)
{
    QStringList parts;
    for (const QByteArray &attribute : cert.subjectInfoAttributes())
        for (const QString &value : cert.subjectInfo(attribute))
            parts << QString::fromLatin1(attribute) + QLatin1Char('=') + value;
    return parts.join(QLatin1Char(','));
}

} // namespace

TKlient::TKlient(QTcpSocket *connection, const QByteArray &request, ServiceContext &context)
    : m_conn(connection), m_request(request), m_context(context)
{
}

QString TKlient::columnErrorText(int n, const QString &caption)
{
    // For example, column 3 "Slagteri" gives "Fejl i data fra klient. Kolonne=3 / Slagteri)".
    return QStringLiteral("Fejl i data fra klient. Kolonne=") + QString::number(n)
           + QStringLiteral(" / ") + caption + QStringLiteral(")");
}

translog::Flush TKlient::flushMode() const
{
    // Only a sink holds the reply until the record is flushed.
    return m_sink ? translog::Flush::Deferred : translog::Flush::Now;
}

bool TKlient::traceOn() const
{
    return m_context.logFromToClient();
}

QString TKlient::takeRequest(const char *kind)
{
    QString text = xlib::fromCp1252(m_request);
    qsizetype begin = 0, end = text.size();
    // Trims every character with code 32 or lower (space and control characters) from both ends.
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    // Searched, not walked: every request pays for this check.
    const QStringView inside = QStringView(text).sliced(begin, end - begin);
    const qsizetype lf = inside.indexOf(u'\n');
    const qsizetype cr = inside.indexOf(u'\r');
    if (lf >= 0 || cr >= 0) {
        // The first break of either kind, moved back into text by begin. For "a\r\nb", cr is 1 and
        // lf is 2, so rest starts at the \r and then skips to "b".
        qsizetype rest = begin + (lf < 0 ? cr : cr < 0 ? lf : std::min(lf, cr));
        while (rest < end && text.at(rest).unicode() <= 32)
            ++rest;
        xlib::xfTraceError(QLatin1String(kind)
                           + QStringLiteral(" request holds a line break (two requests in one read?): it is "
                                            "served as one request, and the part after the break gets no "
                                            "reply of its own: ")
                           + text.mid(rest, end - rest));
    }
    // The whole trimmed text, break included, is served as the request.
    return text.mid(begin, end - begin);
}

void TKlient::send(const QByteArray &reply, const translog::PendingFlush &flush)
{
    // Only the sink gets the flush; the direct path ignores it.
    if (m_sink) {
        m_sink(reply, flush);
        return;
    }
    // m_conn is null once the socket is deleted; a reply to a socket that is gone or not connected
    // is dropped.
    if (!m_conn || m_conn->state() != QAbstractSocket::ConnectedState)
        return;
    // One write per reply (see LowDelayOption on the socket); flushed now because the next
    // queued request may block the loop on a register call.
    m_conn->write(reply);
    m_conn->flush();
}

void TKlient::TraceTraffic(const QString &label, const QString &text)
{
    if (!traceOn())
        return;
    // The peer's name never waits for a name server: its address stands in until the
    // look-up in the background has answered.
    QString localName, localAddr, remoteName, remoteAddr;
    qint32 localPort = 0, remotePort = 0;
    // Without a socket, the trace entry has empty names and ports of 0.
    if (m_conn) {
        localName = QHostInfo::localHostName();
        localAddr = m_conn->localAddress().toString();
        localPort = m_conn->localPort();
        remoteAddr = m_conn->peerAddress().toString();
        remotePort = m_conn->peerPort();
        // Until the background look-up has answered, this is the address itself.
        remoteName = PeerNames::instance().nameOf(remoteAddr);
        // A TLS peer admitted by its certificate: who it is, beside where it is.
        if (const auto *tls = qobject_cast<QSslSocket *>(m_conn.data())) {
            const QSslCertificate cert = tls->peerCertificate();
            if (!cert.isNull())
                remoteName += QStringLiteral(" [%1]").arg(subjectText(cert));
        }
    }
    xlib::xfTrace({label, localName, localAddr, localPort, remoteName, remoteAddr, remotePort, text});
}

void TKlient::SendColumnError(int n, const QString &caption)
{
    // Set before sending, so columnErrorSent reports it after the servicer returns.
    m_columnError = true;
    const QString text = columnErrorText(n, caption);
    // The error reply is encoded back to CP1252 and sent with an empty flush, so it never waits
    // for a record.
    send(xlib::toCp1252(text));
    xlib::xfTraceError(text);
}

void TKlient::traceColumn(int n, const QString &caption, bool accepted, QStringView text)
{
    if (traceOn())
        xlib::xfTrace({QStringLiteral("-"), qint32(n), caption, accepted, text.toString()});
}

bool TKlient::ReadColumn(const QString &request, int n, bool optional, int type,
                         const QString &caption, int &intValue, double &floatValue,
                         TDateTime &dateValue, QString &text)
{
    // The column text is handed back to the caller as well as checked.
    text = xlib::xfCommaColumn(n, request);
    return ReadColumnText(text, n, optional, type, caption, intValue, floatValue, dateValue);
}

bool TKlient::ReadColumnText(QStringView text, int n, bool optional, int type,
                             const QString &caption, int &intValue, double &floatValue,
                             TDateTime &dateValue)
{
    // Outputs start at zero, so a skipped or rejected column leaves zeros.
    intValue = 0;
    floatValue = 0;
    dateValue = 0;
    // An empty column that is not optional still goes through its type's parse below.
    if (text.isEmpty() && optional) {
        traceColumn(n, caption, true, text);
        return true;
    }
    bool accepted = true;
    switch (type) {
    case ctInteger:
    case ctIntegerStrict:
        // ctInteger and ctIntegerStrict are parsed the same way here; a non-number is rejected.
        accepted = xlib::xfStrToIntStrict(text, intValue);
        break;
    case ctIntegerDef:
        // ctIntegerDef never rejects: text that is not a number becomes 0.
        if (!xlib::xfStrToIntStrict(text, intValue))
            intValue = 0;
        break;
    case ctFloat:
        accepted = xlib::xfStrToFloatStrict(text, floatValue);
        break;
    case ctAnimal:
        // The text must parse as a float and also pass xfIsAnimalNumber; a rejected value is reset
        // to 0.
        accepted = xlib::xfStrToFloatStrict(text, floatValue) && xlib::xfIsAnimalNumber(floatValue);
        if (!accepted)
            floatValue = 0;
        break;
    case ctSwitch: {
        int v = 0;
        // A switch never rejects: "0" and "1" are kept, and anything else, such as "2", "x" or an
        // empty text, becomes 1.
        intValue = (xlib::xfStrToIntStrict(text, v) && (v == 0 || v == 1)) ? v : 1;
        break;
    }
    case ctDate:
        // A bad date returns here: it is traced first and then answered with the column error, the
        // reverse of the order used for other types.
        if (!xlib::xfStrToDate(text.toString(), dateValue)) {
            dateValue = 0;
            traceColumn(n, caption, false, text);
            SendColumnError(n, caption);
            return false;
        }
        break;
    default:
        break;
    }
    if (!accepted)
        SendColumnError(n, caption);
    traceColumn(n, caption, accepted, text);
    return accepted;
}

void TKlient::VServicer()
{
    // V has its own column table: Blod is a strict integer here, so a non-number is rejected,
    // while VO reads Blod as a switch. No V column is optional.
    const QString request = takeRequest("V");
    TraceTraffic(QStringLiteral("Comm. receive (V)"), request);

    ColumnValues c[5];
    static const struct { QString caption; int type; } cols[5] = {
        {QStringLiteral("MVO nr"), ctAnimal}, {QStringLiteral("Bes.nr"), ctInteger},
        {QStringLiteral("Blod"), ctIntegerStrict}, {QStringLiteral("Adv1"), ctIntegerDef},
        {QStringLiteral("Adv2"), ctIntegerDef}};
    // All five column texts are split off in one pass.
    const xlib::ColumnViews columns = xlib::xfCommaColumnViews(5, request);
    // Stops at the first rejected column; its error reply is then the only reply.
    for (int i = 0; i < 5; ++i)
        if (!ReadColumnText(columns.at(i), i + 1, false, cols[i].type, cols[i].caption, c[i].i, c[i].f, c[i].d))
            return;

    check::LineRequest r;
    r.Mvodyrnr = c[0].f;
    r.BesNr = c[1].i;
    r.Blod = c[2].i;
    r.Adv1 = c[3].i;
    r.Adv2 = c[4].i;
    // flushMode is Deferred when a sink is set, so the sink receives the flush to wait for.
    const check::LineAnswer answer = check::CheckService(m_context.dayLogs()).ServeV(r, traceOn(), flushMode());
    // The trace shows the answer's record text, while the socket gets its encoded bytes.
    TraceTraffic(QStringLiteral("Comm. send (V)"), answer.record);
    send(answer.bytes, answer.flush);
}

void TKlient::OServicer()
{
    const QString request = takeRequest("O");
    TraceTraffic(QStringLiteral("Comm. receive (O)"), request);

    // Slagteri, Marked and both dates may be empty here; they are then read as 0.
    ColumnValues c[kMoveColumnCount];
    const xlib::ColumnViews columns = xlib::xfCommaColumnViews(kMoveColumnCount, request);
    for (int i = 0; i < kMoveColumnCount; ++i)
        if (!ReadColumnText(columns.at(i), i + 1, kMoveColumns[i].optional, kMoveColumns[i].type,
                            kMoveColumns[i].caption, c[i].i, c[i].f, c[i].d))
            return;

    check::LineRequest r;
    fillMovement(c, r);
    const check::LineAnswer answer = check::CheckService(m_context.dayLogs()).ServeO(r, traceOn(), flushMode());
    TraceTraffic(QStringLiteral("Comm. send (O)"), answer.record);
    send(answer.bytes, answer.flush);
}

void TKlient::VOServicer()
{
    const QString request = takeRequest("VO");
    TraceTraffic(QStringLiteral("Comm. receive (VO)"), request);

    // Ten columns: the seven movement columns, then Blod, Adv1 and Adv2.
    constexpr int count = kMoveColumnCount + kVoExtraCount;
    ColumnValues c[count];
    const xlib::ColumnViews columns = xlib::xfCommaColumnViews(count, request);
    for (int i = 0; i < count; ++i) {
        // Indexes 7 to 9 map to kVoExtraColumns 0 to 2.
        const Column &col =
            i < kMoveColumnCount ? kMoveColumns[i] : kVoExtraColumns[i - kMoveColumnCount];
        if (!ReadColumnText(columns.at(i), i + 1, col.optional, col.type, col.caption, c[i].i,
                            c[i].f, c[i].d))
            return;
    }

    check::LineRequest r;
    fillMovement(c, r);
    r.Blod = c[7].i;
    r.Adv1 = c[8].i;
    r.Adv2 = c[9].i;
    const check::LineAnswer answer = check::CheckService(m_context.dayLogs()).ServeVO(r, traceOn(), flushMode());
    TraceTraffic(QStringLiteral("Comm. send (VO)"), answer.record);
    send(answer.bytes, answer.flush);
}

} // namespace netservice
