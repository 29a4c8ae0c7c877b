#include "netservice/Klient.h"

#include "check/CheckService.h"
#include "netservice/PeerNames.h"

#include "translog/LogWriter.h"
#include "xlib/Codec.h"
#include "xlib/Helpers.h"
#include "xlib/Trace.h"

#include <QHostInfo>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

namespace netservice {

namespace {

// Column types of the request tables.
enum ColumnType { ctInteger = 0, ctIntegerDef = 1, ctFloat = 2, ctIntegerStrict = 3,
                  ctSwitch = 5, ctDate = 6 };

struct ColumnValues {
    int i = 0;
    double f = 0;
    TDateTime d = 0;
    QString text;
};

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

int hexValue(QChar c)
{
    if (isDigit(c))
        return c.unicode() - '0';
    const char16_t u = c.toLower().unicode();
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

TKlient::TKlient(QTcpSocket *connection, const QByteArray &request, const ServiceContext &context)
    : m_conn(connection), m_request(request), m_context(context)
{
}

QString TKlient::columnErrorText(int n, const QString &caption)
{
    return QStringLiteral("Fejl i data fra klient. Kolonne=") + QString::number(n)
           + QStringLiteral(" / ") + caption + QStringLiteral(")");
}

bool TKlient::strToInt(const QString &text, int &value)
{
    value = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && text.at(i) == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i < n && (text.at(i) == QLatin1Char('x') || text.at(i) == QLatin1Char('X'))) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text.at(i) == QLatin1Char('0')
               && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    if (i >= n)
        return false;
    // Magnitude limit of the signed 32-bit range for this sign.
    const qint64 limit = negative ? qint64(std::numeric_limits<qint32>::max()) + 1
                                  : qint64(std::numeric_limits<qint32>::max());
    qint64 acc = 0;
    for (; i < n; ++i) {
        const int d = base == 10 ? (isDigit(text.at(i)) ? text.at(i).unicode() - '0' : -1)
                                 : hexValue(text.at(i));
        if (d < 0)
            return false;
        acc = acc * base + d;
        if (acc > limit)
            return false;
    }
    value = int(negative ? -acc : acc);
    return true;
}

bool TKlient::strToFloat(const QString &text, double &value)
{
    value = 0;
    // Blanks only: a tab or a no-break space (0xA0 in the request's code page) is no blank.
    qsizetype from = 0, to = text.size();
    while (from < to && text.at(from) == QLatin1Char(' '))
        ++from;
    while (to > from && text.at(to - 1) == QLatin1Char(' '))
        --to;
    const QString t = text.mid(from, to - from);
    if (t.isEmpty())
        return false;
    // Digits only, as every number in a request is: read at once (exact below 1E15).
    if (t.size() <= 15 && std::all_of(t.cbegin(), t.cend(), isDigit)) {
        qint64 whole = 0;
        for (const QChar c : t)
            whole = whole * 10 + (c.unicode() - '0');
        value = double(whole);
        return true;
    }
    const QString point = QLocale().decimalPoint();
    const QChar sep = point.isEmpty() ? QLatin1Char('.') : point.at(0);
    // Shape check first: sign, digits with at most one locale separator, optional exponent.
    qsizetype i = 0;
    const qsizetype n = t.size();
    QString plain;
    if (t.at(i) == QLatin1Char('-') || t.at(i) == QLatin1Char('+'))
        plain.append(t.at(i++));
    int digits = 0;
    while (i < n && isDigit(t.at(i))) {
        plain.append(t.at(i++));
        ++digits;
    }
    if (i < n && t.at(i) == sep) {
        plain.append(QLatin1Char('.'));
        ++i;
        while (i < n && isDigit(t.at(i))) {
            plain.append(t.at(i++));
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < n && (t.at(i) == QLatin1Char('e') || t.at(i) == QLatin1Char('E'))) {
        plain.append(QLatin1Char('e'));
        ++i;
        if (i < n && (t.at(i) == QLatin1Char('-') || t.at(i) == QLatin1Char('+')))
            plain.append(t.at(i++));
        int expDigits = 0;
        while (i < n && isDigit(t.at(i))) {
            plain.append(t.at(i++));
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    if (i != n)
        return false;
    bool ok = false;
    const double v = QLocale::c().toDouble(plain, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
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

QString TKlient::takeRequest()
{
    QString text = xlib::fromCp1252(m_request);
    qsizetype begin = 0, end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

void TKlient::send(const QByteArray &reply, bool logged)
{
    if (m_sink) {
        m_sink(reply, logged);
        return;
    }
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
    if (m_conn) {
        localName = QHostInfo::localHostName();
        localAddr = m_conn->localAddress().toString();
        localPort = m_conn->localPort();
        remoteAddr = m_conn->peerAddress().toString();
        remotePort = m_conn->peerPort();
        remoteName = PeerNames::instance().nameOf(remoteAddr);
    }
    xlib::xfTrace({label, localName, localAddr, localPort, remoteName, remoteAddr, remotePort, text});
}

void TKlient::SendColumnError(int n, const QString &caption)
{
    const QString text = columnErrorText(n, caption);
    send(xlib::toCp1252(text));
    xlib::xfTraceError(text);
}

void TKlient::traceColumn(int n, const QString &caption, bool accepted, const QString &text)
{
    if (traceOn())
        xlib::xfTrace({QStringLiteral("-"), qint32(n), caption, accepted, text});
}

bool TKlient::ReadColumn(const QString &request, int n, bool optional, int type,
                         const QString &caption, int &intValue, double &floatValue,
                         TDateTime &dateValue, QString &text)
{
    return ReadColumnText(xlib::xfCommaColumn(n, request), n, optional, type, caption, intValue,
                          floatValue, dateValue, text);
}

bool TKlient::ReadColumnText(const QString &column, int n, bool optional, int type,
                             const QString &caption, int &intValue, double &floatValue,
                             TDateTime &dateValue, QString &text)
{
    text = column;
    intValue = 0;
    floatValue = 0;
    dateValue = 0;
    if (text.isEmpty() && optional) {
        traceColumn(n, caption, true, text);
        return true;
    }
    bool accepted = true;
    switch (type) {
    case ctInteger:
    case ctIntegerStrict:
        accepted = strToInt(text, intValue);
        break;
    case ctIntegerDef:
        if (!strToInt(text, intValue))
            intValue = 0;
        break;
    case ctFloat:
        accepted = strToFloat(text, floatValue);
        break;
    case ctSwitch: {
        int v = 0;
        intValue = (strToInt(text, v) && (v == 0 || v == 1)) ? v : 1;
        break;
    }
    case ctDate:
        if (!xlib::xfStrToDate(text, dateValue)) {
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
    const QString request = takeRequest();
    TraceTraffic(QStringLiteral("Comm. receive (V)"), request);

    ColumnValues c[5];
    static const struct { QString caption; int type; } cols[5] = {
        {QStringLiteral("MVO nr"), ctFloat}, {QStringLiteral("Bes.nr"), ctInteger},
        {QStringLiteral("Blod"), ctIntegerStrict}, {QStringLiteral("Adv1"), ctIntegerDef},
        {QStringLiteral("Adv2"), ctIntegerDef}};
    const QStringList columns = xlib::xfCommaColumns(5, request);
    for (int i = 0; i < 5; ++i)
        if (!ReadColumnText(columns.at(i), i + 1, false, cols[i].type, cols[i].caption,
                            c[i].i, c[i].f, c[i].d, c[i].text))
            return;

    check::LineRequest r;
    r.Mvodyrnr = c[0].f;
    r.BesNr = c[1].i;
    r.Blod = c[2].i;
    r.Adv1 = c[3].i;
    r.Adv2 = c[4].i;
    const check::LineAnswer answer = check::CheckService::ServeV(r, traceOn(), flushMode());
    TraceTraffic(QStringLiteral("Comm. send (V)"), answer.record);
    send(answer.bytes, true);
}

void TKlient::OServicer()
{
    const QString request = takeRequest();
    TraceTraffic(QStringLiteral("Comm. receive (O)"), request);

    ColumnValues c[7];
    static const struct { QString caption; int type; bool optional; } cols[7] = {
        {QStringLiteral("MVO nr"), ctFloat, false}, {QStringLiteral("Bes.nr"), ctInteger, false},
        {QStringLiteral("Slagteri"), ctInteger, true}, {QStringLiteral("Marked"), ctInteger, true},
        {QStringLiteral("Oms.Dato"), ctDate, true}, {QStringLiteral("Sla.Dato"), ctDate, true},
        {QStringLiteral("Masseoms."), ctSwitch, false}};
    const QStringList columns = xlib::xfCommaColumns(7, request);
    for (int i = 0; i < 7; ++i)
        if (!ReadColumnText(columns.at(i), i + 1, cols[i].optional, cols[i].type,
                            cols[i].caption, c[i].i, c[i].f, c[i].d, c[i].text))
            return;

    check::LineRequest r;
    r.Mvodyrnr = c[0].f;
    r.BesNr = c[1].i;
    r.Slagteri = c[2].i;
    r.Marked = c[3].i;
    r.OmsDato = c[4].d;
    r.SlaDato = c[5].d;
    r.Masseoms = c[6].i;
    const check::LineAnswer answer = check::CheckService::ServeO(r, traceOn());
    TraceTraffic(QStringLiteral("Comm. send (O)"), answer.record);
    send(answer.bytes);
}

void TKlient::VOServicer()
{
    const QString request = takeRequest();
    TraceTraffic(QStringLiteral("Comm. receive (VO)"), request);

    ColumnValues c[10];
    static const struct { QString caption; int type; bool optional; } cols[10] = {
        {QStringLiteral("MVO nr"), ctFloat, false}, {QStringLiteral("Bes.nr"), ctInteger, false},
        {QStringLiteral("Slagteri"), ctInteger, true}, {QStringLiteral("Marked"), ctInteger, true},
        {QStringLiteral("Oms.Dato"), ctDate, true}, {QStringLiteral("Sla.Dato"), ctDate, true},
        {QStringLiteral("Masseoms."), ctSwitch, false}, {QStringLiteral("Blod"), ctSwitch, false},
        {QStringLiteral("Adv1"), ctIntegerDef, false}, {QStringLiteral("Adv2"), ctIntegerDef, false}};
    const QStringList columns = xlib::xfCommaColumns(10, request);
    for (int i = 0; i < 10; ++i)
        if (!ReadColumnText(columns.at(i), i + 1, cols[i].optional, cols[i].type,
                            cols[i].caption, c[i].i, c[i].f, c[i].d, c[i].text))
            return;

    check::LineRequest r;
    r.Mvodyrnr = c[0].f;
    r.BesNr = c[1].i;
    r.Slagteri = c[2].i;
    r.Marked = c[3].i;
    r.OmsDato = c[4].d;
    r.SlaDato = c[5].d;
    r.Masseoms = c[6].i;
    r.Blod = c[7].i;
    r.Adv1 = c[8].i;
    r.Adv2 = c[9].i;
    const check::LineAnswer answer = check::CheckService::ServeVO(r, traceOn());
    TraceTraffic(QStringLiteral("Comm. send (VO)"), answer.record);
    send(answer.bytes, true);
}

} // namespace netservice
