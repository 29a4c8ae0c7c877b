#pragma once
// Serves one request of a slaughter-line client: reads and checks the columns, has the check
// service answer it (register call, record, day's log) and sends the record back.
#include "ServiceContext.h"
#include "translog/DayLog.h"
#include "translog/PendingFlush.h"
#include "xlib/DateTime.h"
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <functional>

namespace netservice {

class TKlient {
public:
    // request: the bytes taken from the connection for this read event.
    TKlient(QTcpSocket *connection, const QByteArray &request, ServiceContext &context);

    // Where the replies go instead of straight to the socket: `flush` is what the reply
    // waits for when its record was written with a deferred flush.
    using ReplySink = std::function<void(const QByteArray &reply, const translog::PendingFlush &flush)>;
    void setReplySink(ReplySink sink) { m_sink = std::move(sink); }

    void VServicer();
    void OServicer();
    void VOServicer();

    // The animal number's type code: a strict float that also names an animal (whole, 1 to
    // 9,999,999,999), since the register rounds a fraction to another animal's number.
    static constexpr int AnimalNumberType = 102;

    // Reads column n of the request by its type code. False when the column is not accepted;
    // its column error has then been sent.
    bool ReadColumn(const QString &request, int n, bool optional, int type,
                    const QString &caption, int &intValue, double &floatValue,
                    TDateTime &dateValue, QString &text);
    // The same for column n's text, split off the request before (all columns in one pass).
    bool ReadColumnText(QStringView column, int n, bool optional, int type,
                        const QString &caption, int &intValue, double &floatValue,
                        TDateTime &dateValue);
    void SendColumnError(int n, const QString &caption);
    // The request was answered with a column error: a fragment or noise, not a request.
    bool columnErrorSent() const { return m_columnError; }
    void TraceTraffic(const QString &label, const QString &text);

    // The column error reply.
    static QString columnErrorText(int n, const QString &caption);

private:
    // The request, trimmed. One that holds a line break (two requests that came in one read)
    // is served as one; the part after the break is an error line, as it gets no reply.
    QString takeRequest(const char *kind);
    void send(const QByteArray &reply, const translog::PendingFlush &flush = {});
    bool traceOn() const;
    translog::Flush flushMode() const;
    void traceColumn(int n, const QString &caption, bool accepted, QStringView text);

    QPointer<QTcpSocket> m_conn;    // may go away while a modal box is open
    QByteArray m_request;
    ServiceContext &m_context;
    ReplySink m_sink;
    bool m_columnError = false;
};

} // namespace netservice
