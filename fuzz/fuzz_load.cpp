// A truckload's file: no crash; every line is an animal, a problem with its line number, or
// one of the lines the reader takes as such (blank, the header, the herd line), so none is
// dropped silently; the animals are whole numbers from 1 to 9,999,999,999 with a herd that is
// not 0, none twice. The first
// byte chooses the herd given for lines without one (0 for none) and how many lines a slice
// takes (the window reads a big file a slice per turn of the event loop).
#include "FuzzCommon.h"
#include "check/Load.h"

#include <QRegularExpression>
#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    if (size == 0)
        return 0;
    const qint32 defaultHerd = data[0] % 2 ? 12345 : 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    check::Load load;
    check::LoadImport import(load, bytes, defaultHerd);
    const qsizetype slice = 1 + (data[0] >> 1) % 8;
    qsizetype turns = 0;
    while (!import.step(slice))
        ++turns;
    fuzz::check(turns <= (2 * import.lineCount() + slice - 1) / slice + 2);
    const QList<check::LoadProblem> problems = import.problems();
    fuzz::check(problems.size() == std::min<qsizetype>(import.problemCount(), check::LoadImport::MaxKeptProblems));
    // A problem quotes a line by its first characters only.
    for (const check::LoadProblem &p : problems)
        fuzz::check(p.text.size() < 200);

    static const QRegularExpression lineEnds(QStringLiteral("\\r\\n|\\n|\\r"));
    const QStringList lines = check::Load::decode(bytes).split(lineEnds);
    // A line of blanks is skipped; one of separators and quotes too may be (the file's own
    // separator; another is text).
    auto onlyOf = [](const QString &line, bool separators) {
        for (QChar c : line)
            if (!c.isSpace() && !(separators && (c == u';' || c == u',' || c == u'\t' || c == u'"')))
                return false;
        return true;
    };
    qsizetype surelyBlank = 0, maybeBlank = 0;
    for (const QString &l : lines) {
        surelyBlank += onlyOf(l, false);
        maybeBlank += onlyOf(l, true);
    }
    const qsizetype accounted = load.size() + import.problemCount();
    fuzz::check(accounted <= lines.size() - surelyBlank);
    // Besides those only the header and the herd line go unreported (a second herd line is
    // a problem).
    fuzz::check(accounted >= lines.size() - maybeBlank - 2);

    int last = 0;
    for (const check::LoadProblem &p : problems) {
        fuzz::check(p.line >= 1 && p.line <= lines.size() && p.line >= last && !p.text.isEmpty());
        last = p.line;
    }
    QSet<qint64> seen;
    for (const check::LoadRow &r : load.rows()) {
        fuzz::check(r.Mvodyrnr >= 1 && r.Mvodyrnr <= 9999999999.0 && r.Mvodyrnr == double(qint64(r.Mvodyrnr)));
        fuzz::check(!seen.contains(qint64(r.Mvodyrnr)));
        seen.insert(qint64(r.Mvodyrnr));
        fuzz::check(r.BesNr > 0);
        fuzz::check(r.line >= 1 && r.line <= lines.size());
    }
    return 0;
}
