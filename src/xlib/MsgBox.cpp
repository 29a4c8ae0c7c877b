#include "xlib/MsgBox.h"

#include "xlib/StderrWriter.h"
#include "xlib/Trace.h"

namespace xlib {

namespace {

std::unique_ptr<PromptSink> &currentSink()
{
    static std::unique_ptr<PromptSink> sink;
    return sink;
}

QString kindTitle(QChar kind)
{
    if (kind == QLatin1Char('p'))
        return QStringLiteral("Tyrmo-kontrol");
    if (kind == QLatin1Char('i'))
        return QStringLiteral("Information");
    if (kind == QLatin1Char('w'))
        return QStringLiteral("Warning");
    return QStringLiteral("Error");
}

} // namespace

std::unique_ptr<PromptSink> setPromptSink(std::unique_ptr<PromptSink> sink)
{
    std::unique_ptr<PromptSink> previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

PromptSink &promptSink()
{
    if (!currentSink())
        currentSink() = std::make_unique<HeadlessSink>();
    return *currentSink();
}

void HeadlessSink::message(QChar kind, const QString &text)
{
    // An error box becomes the usual error line; the other kinds keep their title so an
    // information line is not mistaken for a failure.
    const bool isError = kind != QLatin1Char('i') && kind != QLatin1Char('w') && kind != QLatin1Char('p');
    const QString line = isError ? QStringLiteral("-> ") + xfLanguageText(QStringLiteral("Fejl"), QStringLiteral("Error"))
                                       + QStringLiteral(": ") + text
                                 : QStringLiteral("-> ") + kindTitle(kind) + QStringLiteral(": ") + text;

    // The trace log gets the line too when it exists. Guarded against re-entry: without a
    // trace log a trace line itself becomes an information box.
    static bool busy = false;
    bool mirrored = false;
    if (!busy) {
        if (TraceLog *log = TraceLog::instance()) {
            busy = true;
            try {
                log->writeLine(line);
                mirrored = log->mirrorToStderr;
            } catch (...) {
                // A message box never fails from the caller's side (e.g. a full disk log).
            }
            busy = false;
        }
    }
    if (!mirrored)
        writeStderrLine(line);
}

void xfMsgBox(QChar kind, const QString &text)
{
    // Only 'i' and 'w' choose another box; every other kind is the error box.
    if (kind != QLatin1Char('i') && kind != QLatin1Char('w'))
        kind = QLatin1Char('e');
    promptSink().message(kind, text);
}

void xfShowMessage(const QString &text)
{
    promptSink().message(QLatin1Char('p'), text);
}

bool xfMsgConfirm(const QString &text)
{
    return promptSink().question(text);
}

void xfMsgError(const QString &text) { xfMsgBox(QLatin1Char('e'), text); }
void xfMsgInfo(const QString &text) { xfMsgBox(QLatin1Char('i'), text); }
void xfMsgWarning(const QString &text) { xfMsgBox(QLatin1Char('w'), text); }

QString messageTitle(QChar kind)
{
    // The box's title in the desk's language, as its text is (the headless line keeps the
    // English kind, which scripts read).
    if (kind == QLatin1Char('p'))
        return kindTitle(kind);
    if (kind == QLatin1Char('i'))
        return QStringLiteral("Information");
    if (kind == QLatin1Char('w'))
        return xfLanguageText(QStringLiteral("Advarsel"), QStringLiteral("Warning"));
    return xfLanguageText(QStringLiteral("Fejl"), QStringLiteral("Error"));
}

} // namespace xlib
