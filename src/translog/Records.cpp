#include "translog/Records.h"

#include "xlib/Helpers.h"
#include "xlib/Trace.h"

#include <QLocale>
#include <QStringList>

namespace translog {

namespace {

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

const char *const voHeader =
    "Dato;Klok;Dyr;Indb. bes.;Akt. bes.;Føds.dato;Mærkefarve;Oms.dato;Oms.kode;"
    "Oms.besætning;Tilsynsmark. Bes.;Tilsynsmark. Dyr;Meddelelsestekst;Svarstatus;"
    "Meddelelseskode;Database;Køn;Race;Alder, mdr.;Landmandsbesætning;Besætningsnavn;"
    "Adresse;Adresse2;Postnummer;Postby;Kommunenummer;Fri tekst til log;"
    "Slagteribesætning;Markedsbesætning;Omsætningsdato;Slagtedato;Omsætningskvittering;"
    "Salmonella niveau;Blodprøve;AdvFlag1;AdvTekst1;AdvFlag2;AdvTekst2;DyrStatusKode;"
    "DyrStatusTekst;NatKode1;Nation1;NatKode2;Nation2;NatKode3;Nation3;NatKode4;Nation4;"
    "NatKode5;Nation5;PraksisNr;PraksisNavn;PraksisAdr;";

const char *const oCaptions = "MvoDyrNr;Afl.bes.;SlagteBes.;Marked;OmsDato;SlagteDato;Oms.kvit.";

// The record and then, per caption, its field: the data trace of a built record.
void traceRecord(const QString &title, const QString &tag, const QString &captions,
                 const QString &record)
{
    xlib::xfTrace({title, record});
    for (qint32 i = 1; i <= 99; ++i) {
        const QString caption = xlib::xfSemicolonColumn(i, captions);
        if (caption.isEmpty())
            break;
        xlib::xfTrace({tag, i, caption, xlib::xfSemicolonColumn(i, record)});
    }
}

// Fields 1 to 27, the same in V- and VO-records.
template <typename R>
void commonHead(QStringList &f, const R &r)
{
    f << formatDate(r.TestDato) << formatTime(r.TestDato) << formatAnimalNumber(r.Mvodyrnr)
      << formatInteger(r.BesNr) << r.AktBes << formatDate(r.FoedDato) << r.MaerkeFarve
      << formatDate(r.OmsDato) << r.OmsKode << r.OmsBes << r.TilsynsmarkBes
      << r.TilsynsmarkDyr << r.MeddelelsesTekst << r.SvarStatus << r.MeddelelsesKode
      << r.Database << formatInteger(r.Kon) << r.Race << formatInteger(r.AlderMdr)
      << formatInteger(r.SenesteBes) << r.BesNavn << r.BesAdr << r.BesAdr2
      << formatInteger(r.BesPostNr) << r.BesBy << formatInteger(r.BesKommunenr)
      << r.FriTekst;
}

// The warning, status, nationality and practice fields that end both records.
template <typename R>
void commonTail(QStringList &f, const R &r)
{
    f << formatInteger(r.AdvFlag1) << r.AdvTekst1 << formatInteger(r.AdvFlag2) << r.AdvTekst2
      << formatInteger(r.DyrStatusKode) << r.DyrStatusTekst
      << formatCode(r.NatKode1) << r.Nation1 << formatCode(r.NatKode2) << r.Nation2
      << formatCode(r.NatKode3) << r.Nation3 << formatCode(r.NatKode4) << r.Nation4
      << formatCode(r.NatKode5) << r.Nation5
      << formatCode(r.PraksisNr) << r.PraksisNavn << r.PraksisAdr;
}

QString terminated(const QStringList &fields)
{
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
QString formatInteger(qint32 value) { return QString::number(value); }
QString formatCode(qint32 value) { return xlib::xfCodeText(value); }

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

QString BuildVRecord(const reg::ValideringsResultat &r, RecordMode mode, bool logFromToClient)
{
    if (mode == RecordMode::Captions)
        return VCaptionLine();
    QStringList f;
    f.reserve(49);
    commonHead(f, r);
    f << formatInteger(r.SalmonellaNiveau) << formatInteger(r.Blodproeve) << r.Markedsnummer;
    commonTail(f, r);
    const QString text = terminated(f);
    if (logFromToClient)
        traceRecord(QStringLiteral("V-record dannet"), QStringLiteral("- V"), VCaptionLine(), text);
    return text;
}

QString BuildVORecord(const reg::ValOmsResultat &r, bool logFromToClient)
{
    QStringList f;
    f.reserve(53);
    commonHead(f, r);
    f << formatInteger(r.Slagteribesaetning) << r.Markedsnummer << formatDate(r.Omsaetningsdato)
      << formatDate(r.Slagtedato) << formatInteger(r.OmsKvit)
      << formatInteger(r.SalmonellaNiveau) << formatInteger(r.Blodproeve);
    commonTail(f, r);
    const QString text = f.join(QLatin1Char(';'));
    if (logFromToClient)
        traceRecord(QStringLiteral("VO-record dannet"), QStringLiteral("- VO"), VOHeaderLine(), text);
    return text;
}

QString BuildORecord(const reg::OmsaetResultat &r, bool logFromToClient)
{
    const QStringList f{formatAnimalNumber(r.Mvodyrnr), formatInteger(r.BesNr),
                        formatInteger(r.Slagteri), formatInteger(r.Marked),
                        formatDate(r.OmsDato), formatDate(r.SlagteDato),
                        formatInteger(r.OmsKvit)};
    const QString text = terminated(f);
    if (logFromToClient)
        traceRecord(QStringLiteral("O-record dannet"), QStringLiteral("- O"), OCaptionLine(), text);
    return text;
}

} // namespace translog
