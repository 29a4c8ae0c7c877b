/*
 * Builds the ';'-separated record texts of the register's answers and the caption lines that name
 * their fields. Each Build function feeds a result's members, in column order, into one Fields
 * buffer: commonHead writes the 27 fields V and VO share, the builder adds its own middle fields,
 * and commonTail adds the 19 closing ones. terminated keeps the final ';' (V, O) and joined drops
 * it (VO). With logFromToClient, traceRecord pairs each column with the caption at the same
 * position, so a caption line and its record must keep the same order.
 */
#include "translog/Records.h"

#include "xlib/Helpers.h"
#include "xlib/Trace.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <charconv>

namespace translog {

namespace {

// The V columns in record order, 49 of them. VCaptionLine joins them, each followed by ';', and
// traceRecord pairs column i of that line with field i of a V-record.
const char *const vCaptions[] = {
    "Dato", "Klok", "Dyr", "Indb. bes.", "Akt. bes.", "Føds.dato", "Mærkefarve",
    "Oms.dato", "Oms.kode", "Oms.besætning", "Tilsynsmark. Bes.", "Tilsynsmark. Dyr",
    "Meddelelsestekst", "Svarstatus", "Meddelelseskode", "Database", "Køn", "Race",
    "Alder, mdr.", "Landmandsbesætning", "Besætningsnavn", "Adresse", "Adresse2",
    "Postnummer", "Postby", "Kommunenummer", "Fri tekst til log", "Salmonella niveau",
    "Blodprøve", "Markedsbesætning", "AdvFlag1", "AdvTekst1", "AdvFlag2", "AdvTekst2",
    "DyrStatusKode", "DyrStatusTekst", "NatKode1", "Nation1", "NatKode2", "Nation2",
    "NatKode3", "Nation3", "NatKode4", "Nation4", "NatKode5", "Nation5", "PraksisNr",
    "PraksisNavn", "PraksisAdr",
};

// One literal that already ends in ';': its 53 captions follow BuildVORecord's fields in order.
const char *const voHeader =
    "Dato;Klok;Dyr;Indb. bes.;Akt. bes.;Føds.dato;Mærkefarve;Oms.dato;Oms.kode;"
    "Oms.besætning;Tilsynsmark. Bes.;Tilsynsmark. Dyr;Meddelelsestekst;Svarstatus;"
    "Meddelelseskode;Database;Køn;Race;Alder, mdr.;Landmandsbesætning;Besætningsnavn;"
    "Adresse;Adresse2;Postnummer;Postby;Kommunenummer;Fri tekst til log;"
    "Slagteribesætning;Markedsbesætning;Omsætningsdato;Slagtedato;Omsætningskvittering;"
    "Salmonella niveau;Blodprøve;AdvFlag1;AdvTekst1;AdvFlag2;AdvTekst2;DyrStatusKode;"
    "DyrStatusTekst;NatKode1;Nation1;NatKode2;Nation2;NatKode3;Nation3;NatKode4;Nation4;"
    "NatKode5;Nation5;PraksisNr;PraksisNavn;PraksisAdr;";

// Used only by the O trace, so it has no final ';'. traceRecord still finds its 7 columns and
// stops at the first empty one.
const char *const oCaptions = "MvoDyrNr;Afl.bes.;SlagteBes.;Marked;OmsDato;SlagteDato;Oms.kvit.";

// The record and then, per caption, its field: the data trace of a built record.
void traceRecord(const QString &title, const QString &tag, const QString &captions,
                 const QString &record)
{
    xlib::xfTrace({title, record});
    // The caption line decides how many entries are traced: the loop ends at the first empty
    // caption, which a trailing ';' gives cleanly, and never traces more than 99 fields.
    for (qint32 i = 1; i <= 99; ++i) {
        const QString caption = xlib::xfSemicolonColumn(i, captions);
        if (caption.isEmpty())
            break;
        xlib::xfTrace({tag, i, caption, xlib::xfSemicolonColumn(i, record)});
    }
}

// The one formatting of whole-number fields: the digits, in the caller's buffer. Records
// write them in place; formatInteger and formatCode return them.
QLatin1StringView integerDigits(qint32 value, char (&buffer)[16])
{
    // A qint32 needs at most 11 characters ("-2147483648"), so the 16-byte buffer always holds it;
    // for example, -42 gives a view of "-42" over the first 3 bytes.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return QLatin1StringView(buffer, end - buffer);
}

void appendInteger(QString &text, qint32 value)
{
    char buffer[16];
    text += integerDigits(value, buffer);
}

void appendCode(QString &text, qint32 value)
{
    // Zero appends nothing, so formatCode(0) is empty while formatInteger(0) is "0".
    if (value != 0)
        appendInteger(text, value);
}

// A record's fields, each followed by the separator, written into one buffer: a record
// has some 50 fields, and QString's append checks its room out of line for each piece.
class Fields {
public:
    // Starts with 512 uninitialized characters so a typical record never reallocates. m_used, not
    // the string's size, marks the real text until terminated or joined cuts off the rest.
    Fields() : m_text(512, Qt::Uninitialized) {}
    Fields &operator<<(const QString &field)
    {
        std::copy_n(field.constData(), field.size(), next(field.size()));
        return *this;
    }
    Fields &operator<<(qint32 value)
    {
        char buffer[16];
        const QLatin1StringView digits = integerDigits(value, buffer);
        QChar *to = next(digits.size());
        for (qsizetype i = 0; i < digits.size(); ++i)
            to[i] = QLatin1Char(digits[i]);
        return *this;
    }
    // A date's "yyyymmdd" and a time's "hhnnss", as formatDate and formatTime write them.
    struct Date { TDateTime value; };
    struct Time { TDateTime value; };
    Fields &operator<<(Date date)
    {
        QChar digits[8];
        // When xfDateDigits does not give the eight digits, the field falls back to formatDate's
        // text, so both paths write the same field.
        if (!xlib::xfDateDigits(date.value, digits))
            return *this << formatDate(date.value);
        std::copy_n(digits, 8, next(8));
        return *this;
    }
    Fields &operator<<(Time time)
    {
        QChar digits[6];
        if (!xlib::xfTimeDigits(time.value, digits))
            return *this << formatTime(time.value);
        std::copy_n(digits, 6, next(6));
        return *this;
    }
    // 0 is an empty field.
    struct Code { qint32 value; };
    Fields &operator<<(Code code)
    {
        if (code.value != 0)
            return *this << code.value;
        // A zero code still takes a slot of size 0, which writes only the separator: the field is
        // empty and later columns keep their place.
        next(0);
        return *this;
    }
    QString terminated()
    {
        // Cuts the unused tail of the preallocated buffer and keeps the ';' after the last field.
        // The text is moved out, so a Fields builds only one record.
        m_text.truncate(m_used);
        return std::move(m_text);
    }
    QString joined()
    {
        // Also drops the ';' after the last field, so at least one field must have been written:
        // "1234;abcdef;" with m_used 12 keeps 11 characters.
        m_text.truncate(m_used - 1);
        return std::move(m_text);
    }

private:
    // Room for the next field of `size` characters, its separator already written after it.
    QChar *next(qsizetype size)
    {
        // Grows to at least double the current size, or to exactly what the field needs if that is
        // more: with 512 characters and 500 used, a 20-character field needs 521 and gets 1024.
        if (m_used + size + 1 > m_text.size())
            m_text.resize(std::max(m_text.size() * 2, m_used + size + 1));
        QChar *to = m_text.data() + m_used;
        to[size] = QLatin1Char(';');
        m_used += size + 1;
        return to;
    }

    QString m_text;
    qsizetype m_used = 0;
};

using Code = Fields::Code;
using Date = Fields::Date;
using Time = Fields::Time;

// Fields 1 to 27, the same in V- and VO-records.
template <typename R>
void commonHead(Fields &f, const R &r)
{
    // The date and the time both come from TestDato and give fields 1 and 2. The order of this
    // chain is the column order of both caption lines up to field 27.
    f << Date{r.TestDato} << Time{r.TestDato} << formatAnimalNumber(r.Mvodyrnr)
      << r.BesNr << r.AktBes << Date{r.FoedDato} << r.MaerkeFarve
      << Date{r.OmsDato} << r.OmsKode << r.OmsBes << r.TilsynsmarkBes
      << r.TilsynsmarkDyr << r.MeddelelsesTekst << r.SvarStatus << r.MeddelelsesKode
      << r.Database << r.Kon << r.Race << r.AlderMdr
      << r.SenesteBes << r.BesNavn << r.BesAdr << r.BesAdr2
      << r.BesPostNr << r.BesBy << r.BesKommunenr
      << r.FriTekst;
}

// The warning, status, nationality and practice fields that end both records.
template <typename R>
void commonTail(Fields &f, const R &r)
{
    // Nationality codes and the practice number go through Code, so a 0 leaves the field empty
    // instead of writing "0".
    f << r.AdvFlag1 << r.AdvTekst1 << r.AdvFlag2 << r.AdvTekst2
      << r.DyrStatusKode << r.DyrStatusTekst
      << Code{r.NatKode1} << r.Nation1 << Code{r.NatKode2} << r.Nation2
      << Code{r.NatKode3} << r.Nation3 << Code{r.NatKode4} << r.Nation4
      << Code{r.NatKode5} << r.Nation5
      << Code{r.PraksisNr} << r.PraksisNavn << r.PraksisAdr;
}

// Only for the constant caption line.
QString terminated(const QStringList &fields)
{
    // One character per field for the separators plus all field lengths: {"Dato", "Klok"} reserves
    // 2 + 8 = 10 for "Dato;Klok;".
    qsizetype size = fields.size();
    for (const QString &f : fields)
        size += f.size();
    QString text;
    text.reserve(size);
    for (const QString &f : fields) {
        text += f;
        text += QLatin1Char(';');
    }
    return text;
}

} // namespace

QString formatDate(TDateTime value) { return xlib::xfDateText(value); }
QString formatTime(TDateTime value) { return xlib::xfTimeText(value); }
QString formatInteger(qint32 value)
{
    QString text;
    appendInteger(text, value);
    return text;
}

QString formatCode(qint32 value)
{
    QString text;
    appendCode(text, value);
    return text;
}

QString formatAnimalNumber(double value)
{
    // The same general format as the trace, so a record and its trace line agree.
    return xlib::xfGeneralFloatText(value);
}

QString VCaptionLine()
{
    // Constant: built once, shared by every record and header written.
    static const QString line = [] {
        QStringList f;
        for (const char *c : vCaptions)
            f << QString::fromUtf8(c);
        return terminated(f);
    }();
    return line;
}

QString VOHeaderLine()
{
    static const QString line = QString::fromUtf8(voHeader);
    return line;
}

QString OCaptionLine()
{
    static const QString line = QString::fromUtf8(oCaptions);
    return line;
}

void TraceVRecord(const QString &record)
{
    traceRecord(QStringLiteral("V-record dannet"), QStringLiteral("- V"), VCaptionLine(), record);
}

void TraceVORecord(const QString &record)
{
    traceRecord(QStringLiteral("VO-record dannet"), QStringLiteral("- VO"), VOHeaderLine(), record);
}

QString BuildVRecord(const reg::ValideringsResultat &r, RecordMode mode, bool logFromToClient)
{
    if (mode == RecordMode::Captions)
        return VCaptionLine();
    Fields f;
    commonHead(f, r);
    f << r.SalmonellaNiveau << r.Blodproeve << r.Markedsnummer;
    commonTail(f, r);
    const QString text = f.terminated();
    if (logFromToClient)
        TraceVRecord(text);
    return text;
}

QString BuildVORecord(const reg::ValOmsResultat &r, bool logFromToClient)
{
    Fields f;
    commonHead(f, r);
    // Fields 28 to 34 of the VO order. The record ends with joined, so unlike the header line the
    // last field has no ';' after it.
    f << r.Slagteribesaetning << r.Markedsnummer << Date{r.Omsaetningsdato}
      << Date{r.Slagtedato} << r.OmsKvit << r.SalmonellaNiveau << r.Blodproeve;
    commonTail(f, r);
    const QString text = f.joined();
    if (logFromToClient)
        TraceVORecord(text);
    return text;
}

QString BuildORecord(const reg::OmsaetResultat &r, bool logFromToClient)
{
    Fields f;
    // The O-record has no date and time head: its seven fields follow OCaptionLine's order, from
    // the animal number to the receipt.
    f << formatAnimalNumber(r.Mvodyrnr) << r.BesNr << r.Slagteri << r.Marked
      << Date{r.OmsDato} << Date{r.SlagteDato} << r.OmsKvit;
    const QString text = f.terminated();
    if (logFromToClient)
        traceRecord(QStringLiteral("O-record dannet"), QStringLiteral("- O"), OCaptionLine(), text);
    return text;
}

} // namespace translog
