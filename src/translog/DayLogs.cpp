#include "translog/DayLogs.h"

#include "translog/Records.h"
#include "register/RegisterServices.h"

#include "xlib/Errors.h"
#include "xlib/Trace.h"

#include <cmath>
#include <utility>

namespace translog {

namespace {

// Which request a record answers, for the error lines about it.
void appendDigits(QString &text, quint64 value)
{
    char digits[20];
    int n = sizeof digits;
    do {
        digits[--n] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    text += QLatin1StringView(digits + n, qsizetype(sizeof digits) - n);
}

QString requestText(double animal, qint32 herd)
{
    // Made for every record. A whole animal number (every real one) gets the digits the
    // floating-point formatter gives it, without that formatter's cost.
    QString text;
    text.reserve(48);
    text += QLatin1String("animal ");
    if (std::trunc(animal) == animal && animal >= 0 && animal < 1e15 && !std::signbit(animal))
        appendDigits(text, quint64(animal));
    else
        text += QString::number(animal, 'f', 0);
    text += QLatin1String(", herd ");
    if (herd < 0)
        text += QLatin1Char('-');
    appendDigits(text, herd < 0 ? quint64(-qint64(herd)) : quint64(herd));
    return text;
}

} // namespace

DayLogs::DayLogs(LogDisk disk)
    : m_disk(std::move(disk)),
      m_v("V", QStringLiteral(".txt"), VCaptionLine(), m_disk),
      m_vo("VO", QStringLiteral(".vot"), VOHeaderLine(), m_disk),
      m_takenBack(m_disk)
{
    m_vo.setTakenBack(&m_takenBack);
}

void DayLogs::setFolder(const QString &folder)
{
    m_v.setFolder(folder);
    m_vo.setFolder(folder);
}

void DayLogs::setHeader(qint32 value)
{
    m_v.setHeader(value);
    m_vo.setHeader(value);
}

PendingFlush DayLogs::writeV(const reg::ValideringsResultat &result, const QByteArray &record, Flush flush)
{
    if (flush == Flush::Now)
        syncRegister();
    PendingFlush pending = m_v.write(result.TestDato, record, requestText(result.Mvodyrnr, result.BesNr), flush);
    if (flush == Flush::Now)
        m_takenBack.retry();
    return pending;
}

PendingFlush DayLogs::writeVO(const reg::ValOmsResultat &result, const QByteArray &record, Flush flush,
                              DayLog::OnLost onLost)
{
    if (flush == Flush::Now)
        syncRegister();
    PendingFlush pending = m_vo.write(result.TestDato, record, requestText(result.Mvodyrnr, result.BesNr), flush,
                                      std::move(onLost), {result.OmsKvit, result.Mvodyrnr, result.BesNr});
    if (flush == Flush::Now)
        m_takenBack.retry();
    return pending;
}

SyncResult DayLogs::sync()
{
    // Taken first: a reply that starts waiting in a nested loop below waits for the next.
    const std::shared_ptr<PendingFlush::State> awaiting = std::exchange(m_awaiting, nullptr);
    syncRegister();
    SyncResult result;
    result.vLost = m_v.sync();
    result.voLost = m_vo.sync();
    if (awaiting)
        awaiting->done = true;
    if (result.vLost.isEmpty() && result.voLost.isEmpty())
        m_takenBack.retry();
    return result;
}

void DayLogs::syncRegister()
{
    try {
        reg::syncRegisterServices();
    } catch (const xlib::Error &e) {
        // The movements are made and their records stand; only their flush is in doubt.
        xlib::xfTraceError(QStringLiteral("The register's commits could not be flushed to disk: ") + e.text());
    }
}

PendingFlush DayLogs::awaitSync()
{
    if (!m_awaiting)
        m_awaiting = std::make_shared<PendingFlush::State>();
    return PendingFlush(m_awaiting);
}

void DayLogs::checkWritable()
{
    m_vo.checkWritable(MinFreeBytes);
    m_v.checkWritable(MinFreeBytes);
}

} // namespace translog
