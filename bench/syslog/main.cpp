// Cost of one traced line while the system log window is shown and its text is near the
// 60000-character trim limit: the data trace writes about fifty lines per request.
// Prints milliseconds per line; run with QT_QPA_PLATFORM=offscreen or on a display.
#include "xlib/Trace.h"
#include "xlib/gui/XUtil2F.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    xlib::TraceLog log;
    xlib::TxUtil2F window(log);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Times one traced line while the system log window is shown with a nearly full text."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("lines"), QStringLiteral("Lines to time (default 3000)."),
                                 QStringLiteral("[lines]"));
    parser.process(app);
    const QStringList pos = parser.positionalArguments();
    bool ok = true;
    const int lines = pos.isEmpty() ? 3000 : pos.first().toInt(&ok);
    if (pos.size() > 1 || !ok || lines < 1) {
        std::fprintf(stderr, "usage: tyrmo-bench-syslog [lines]   (lines: a whole number above 0)\n");
        return 2;
    }
    // Fill to the limit first, so every measured line works on a full text.
    for (int i = 0; i < 1500; ++i)
        xlib::xfTrace({"- V", qint32(i % 49), "AdvTekst1", "Dyret er behandlet med medicin"});
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < lines; ++i)
        xlib::xfTrace({"- V", qint32(i % 49), "AdvTekst1", "Dyret er behandlet med medicin"});
    const double ms = double(t.nsecsElapsed()) / 1e6;
    std::printf("%d lines, text %lld characters: %.3f ms per line\n", lines, qlonglong(log.text().size()), ms / lines);
    return 0;
}
