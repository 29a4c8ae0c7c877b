#include "translog/DayLogs.h"

#include "translog/Records.h"

namespace translog {

namespace {

// Which request a record answers, for the error lines about it.
QString requestText(double animal, qint32 herd)
{
    return QStringLiteral("animal %1, herd %2").arg(QString::number(animal, 'f', 0)).arg(herd);
}

} // namespace

DayLogs::DayLogs(LogDisk disk)
    : m_disk(std::move(disk)),
      m_v("V", QStringLiteral(".txt"), VCaptionLine(), m_disk),
      m_vo("VO", QStringLiteral(".vot"), VOHeaderLine(), m_disk)
{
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
    return m_v.write(result.TestDato, record, requestText(result.Mvodyrnr, result.BesNr), flush);
}

PendingFlush DayLogs::writeVO(const reg::ValOmsResultat &result, const QByteArray &record, Flush flush)
{
    return m_vo.write(result.TestDato, record, requestText(result.Mvodyrnr, result.BesNr), flush);
}

SyncResult DayLogs::sync()
{
    SyncResult result;
    result.vLost = m_v.sync();
    result.voLost = m_vo.sync();
    return result;
}

void DayLogs::checkWritable()
{
    m_vo.checkWritable(MinFreeBytes);
    m_v.checkWritable(MinFreeBytes);
}

} // namespace translog
