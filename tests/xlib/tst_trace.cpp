/*
 * Tests the TraceLog model and the free trace functions around it. This covers value formatting
 * under a Danish locale, line shapes, number and time-stamp prefixes, reverse order, trimming in
 * window and disk mode, view callbacks and signals, the thinning of the stderr mirror, the
 * information-box fallback when there is no log, and the disk log file. Each test gets a new
 * temporary folder, a fixed clock, a recording prompt sink and a new TraceLog, which becomes
 * TraceLog::instance(). Cleanup undoes these in reverse order, closing the disk log first.
 */
#include "tests.h"

#include "xlib/Clock.h"
#include "xlib/Codec.h"
#include "xlib/Errors.h"
#include "xlib/MsgBox.h"
#include "xlib/Paths.h"
#include "xlib/StderrWriter.h"
#include "xlib/Trace.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <clocale>
#include <string>

using namespace xlib;

namespace {

// A fake view that logs each call the model makes on it. isShown reports only what showLogPage
// set, so the first line always finds the view hidden.
class FakeView : public TraceView {
public:
    bool shown = false;
    QStringList calls;
    bool isShown() const override { return shown; }
    void showLogPage() override { shown = true; calls << "show"; }
    void raise() override { calls << "raise"; }
    void textChanged() override { calls << "text"; }
};

// Returns the text after the last "\n", or the whole text if it has no line break.
QString lastLine(const QString &text)
{
    return text.section('\n', -1);
}

// A single line of n characters, different enough that a cut in the wrong place shows.
QString filler(int n)
{
    QString s;
    s.reserve(n);
    for (int i = 0; i < n; ++i)
        s += QChar('A' + i % 26);
    return s;
}

// The C library's number locale for a scope.
class CNumericLocale {
public:
    // setlocale with a null name only queries the current locale. The result is copied into a
    // string because the next setlocale call may overwrite the buffer it points to. The
    // constructor does nothing when the locale is not installed, and active() then reports false.
    explicit CNumericLocale(const char *name) : m_old(std::setlocale(LC_NUMERIC, nullptr))
    {
        m_active = std::setlocale(LC_NUMERIC, name) != nullptr;
    }
    ~CNumericLocale() { std::setlocale(LC_NUMERIC, m_old.c_str()); }
    bool active() const { return m_active; }

private:
    std::string m_old;
    bool m_active = false;
};

} // namespace

class TestTrace : public QObject {
    Q_OBJECT

    std::unique_ptr<TraceLog> log;
    // Ownership of the sink moves to setPromptSink in init. This raw pointer is only used to read
    // what the sink recorded while it is still installed.
    RecordingSink *sink = nullptr;
    std::unique_ptr<QTemporaryDir> dir;

    // On failure this returns a marker instead of an empty array, so a failed comparison shows
    // that the file could not be read.
    QByteArray readFile(const QString &name)
    {
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray("<cannot read>");
        return f.readAll();
    }

private slots:
    void initTestCase()
    {
        // With the Danish default locale, formatted numbers use a decimal comma and dot grouping,
        // as in "1.234,50".
        QLocale::setDefault(QLocale(QLocale::Danish, QLocale::Denmark));
    }
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        // The fixed clock makes the time-stamp prefix and the disk log's start and close headers
        // predictable.
        Clock::setFixed(QDateTime(QDate(2013, 5, 1), QTime(14, 3, 7)));
        auto s = std::make_unique<RecordingSink>();
        sink = s.get();
        setPromptSink(std::move(s));
        log = std::make_unique<TraceLog>();
        // Constructing a TraceLog registers it as the instance that the free trace functions write
        // to.
        QCOMPARE(TraceLog::instance(), log.get());
    }
    void cleanup()
    {
        xfDiskLogClose();
        log.reset();
        setPromptSink(nullptr);
        Clock::clearFixed();
        dir.reset();
    }

    // Doubles keep up to 15 significant digits, so 0.1 + 0.2 shows as "0,3" and 1e15 falls into
    // scientific form. 0.00001 still prints fixed, while -0.0000015 goes scientific. Currency
    // always has two decimals and grouping. The array and by-ref bits are masked off. Kinds
    // without a format show "VarType=" with the decimal value and eight hex digits.
    void valueText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("null") << int(vtNull) << QVariant() << "";
        QTest::newRow("i2") << int(vtI2) << QVariant(-5) << "-5";
        QTest::newRow("i4") << int(vtI4) << QVariant(12345) << "12345";
        QTest::newRow("r8 decimal") << int(vtR8) << QVariant(1.5) << "1,5";
        QTest::newRow("r8 compiler version") << int(vtR8) << QVariant(12.2) << "12,2";
        QTest::newRow("r8 whole") << int(vtR8) << QVariant(1234567.0) << "1234567";
        QTest::newRow("r8 zero") << int(vtR8) << QVariant(0.0) << "0";
        QTest::newRow("r8 15 digits") << int(vtR8) << QVariant(1.0 / 3) << "0,333333333333333";
        QTest::newRow("r8 rounded to 15") << int(vtR8) << QVariant(0.1 + 0.2) << "0,3";
        QTest::newRow("r8 15-digit integer") << int(vtR8) << QVariant(123456789012345.0) << "123456789012345";
        QTest::newRow("r8 16-digit integer") << int(vtR8) << QVariant(1e15) << "1E15";
        QTest::newRow("r8 smallest fixed") << int(vtR8) << QVariant(0.00001) << "0,00001";
        QTest::newRow("r8 small scientific") << int(vtR8) << QVariant(-0.0000015) << "-1,5E-6";
        QTest::newRow("r8 large") << int(vtR8) << QVariant(2.5e20) << "2,5E20";
        QTest::newRow("currency") << int(vtCy) << QVariant(1234.5) << "1.234,50";
        QTest::newRow("currency small") << int(vtCy) << QVariant(0.05) << "0,05";
        QTest::newRow("currency negative") << int(vtCy) << QVariant(-7.0) << "-7,00";
        QTest::newRow("date") << int(vtDate) << QVariant(encodeDateTime(QDate(2013, 5, 1), QTime(14, 3, 7)))
                              << "2013-05-01,  14:03:07";
        QTest::newRow("wide text") << int(vtBStr) << QVariant("Blodprøve") << "Blodprøve";
        QTest::newRow("true") << int(vtBool) << QVariant(true) << "True";
        QTest::newRow("false") << int(vtBool) << QVariant(false) << "False";
        QTest::newRow("ui1") << int(vtUI1) << QVariant(255u) << "255";
        QTest::newRow("ui2") << int(vtUI2) << QVariant(65535u) << "65535";
        QTest::newRow("ui4") << int(vtUI4) << QVariant(4000000000u) << "4000000000";
        QTest::newRow("i8") << int(vtI8) << QVariant(qint64(-5000000000)) << "-5000000000";
        QTest::newRow("text") << int(vtString) << QVariant(" a|b ") << " a|b ";
        QTest::newRow("array bit ignored") << int(vtI4 | vtArray) << QVariant(5) << "5";
        QTest::newRow("byref bit ignored") << int(vtString | vtByRef) << QVariant("x") << "x";
        QTest::newRow("unassigned") << int(vtEmpty) << QVariant() << "VarType=0 00000000";
        QTest::newRow("single") << int(vtR4) << QVariant(1.5) << "VarType=4 00000004";
        QTest::newRow("i1") << int(vtI1) << QVariant(-1) << "VarType=16 00000010";
        QTest::newRow("unknown with bits") << int(0x4009) << QVariant() << "VarType=16393 00004009";
    }
    void valueText()
    {
        QFETCH(int, kind);
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        // As under LC_ALL=da_DK.UTF-8, where the application sets the C library's locale
        // from the environment: a decimal comma there must not show in the text twice.
        const CNumericLocale danish("da_DK.UTF-8");
        QVERIFY2(danish.active(), "the locale da_DK.UTF-8 is missing (scripts/install-deps.sh makes it)");
        QCOMPARE(xfValueText(TraceValue(quint16(kind), value)), expected);
    }

    // Each constructor overload picks the kind that matches its argument. A default value is
    // empty, while null() formats as an empty string.
    void valueConstructors()
    {
        QCOMPARE(TraceValue().kind(), quint16(vtEmpty));
        QCOMPARE(xfValueText(TraceValue("x")), QString("x"));
        QCOMPARE(xfValueText(TraceValue(qint32(-3))), QString("-3"));
        QCOMPARE(xfValueText(TraceValue(quint8(7))), QString("7"));
        QCOMPARE(xfValueText(TraceValue(true)), QString("True"));
        QCOMPARE(xfValueText(TraceValue::null()), QString());
        QCOMPARE(xfValueText(TraceValue::currency(1234.5)), QString("1.234,50"));
    }

    // Each value is written as "| value |", and neighbouring bars merge, so {"x", ""} gives "| x |
    // |" and an empty list gives a lone "|". A bar inside a value is not escaped.
    void lineForms_data()
    {
        QTest::addColumn<TraceList>("values");
        QTest::addColumn<QString>("expected");
        QTest::newRow("caption and value") << TraceList{"Parm=", "User=op1"} << "| Parm= | User=op1 |";
        QTest::newRow("empty value") << TraceList{"x", ""} << "| x | |";
        QTest::newRow("mixed") << TraceList{"A", TraceValue::null(), qint32(12)} << "| A | | 12 |";
        QTest::newRow("empty list") << TraceList{} << "|";
        QTest::newRow("bar in value") << TraceList{"a|b"} << "| a|b |";
    }
    void lineForms()
    {
        QFETCH(TraceList, values);
        QFETCH(QString, expected);
        // With numbering off, the text is exactly the formatted line.
        log->sequenceNumbers = false;
        xfTrace(values);
        QCOMPARE(log->text(), expected);
    }

    void errorAndNamedLines()
    {
        log->sequenceNumbers = false;
        // Library language 1 writes errors with the Danish caption. Language 2 switches to English
        // for lines written while it is set, and switching back does not change lines already
        // written.
        xfTraceError("Kolonne 3");
        QCOMPARE(lastLine(log->text()), QString("-> Fejl: Kolonne 3"));
        // Named lines pad the name to a fixed width and then add "= " and the trimmed value. A
        // name longer than the padding is not cut, so "=" follows it directly.
        xfTraceNamed("DB type", "10, Pdox  ");
        QCOMPARE(lastLine(log->text()), QString("DB type       = 10, Pdox"));
        xfTraceNamed("A name of twenty ch.", qint32(1));
        QCOMPARE(lastLine(log->text()), QString("A name of twenty ch.= 1"));
        xfSetLibraryLanguage(2);
        xfTraceError("x");
        xfSetLibraryLanguage(1);
        QCOMPARE(lastLine(log->text()), QString("-> Error: x"));
        QCOMPARE(xfLanguageText("Fejl", "Error"), QString("Fejl"));
    }

    void prefixes()
    {
        // Numbers are right-aligned in two columns and simply grow wider after 99. lineCounter
        // holds the number the next line will get, so it is 101 after 100 lines.
        for (int i = 1; i <= 100; ++i)
            xfTraceLine("x");
        const QStringList lines = log->text().split('\n');
        QCOMPARE(lines.size(), 100);
        QCOMPARE(lines.at(0), QString(" 1 x"));
        QCOMPARE(lines.at(1), QString(" 2 x"));
        QCOMPARE(lines.at(2), QString(" 3 x"));
        QCOMPARE(lines.at(11), QString("12 x"));
        QCOMPARE(lines.at(99), QString("100 x"));
        QCOMPARE(log->lineCounter(), 101);

        // clear emits cleared exactly once and resets the counter, so the next line is numbered 1
        // again.
        QSignalSpy cleared(log.get(), &TraceLog::cleared);
        log->clear();
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(log->lineCounter(), 1);
        xfTraceLine("y");
        QCOMPARE(log->text(), QString(" 1 y"));

        log->sequenceNumbers = false;
        log->timeStamps = true;
        xfTrace({"Valider", qint32(12345)});
        QCOMPARE(lastLine(log->text()), QString("14:03:07 | Valider | 12345 |"));
        // The counter advances even while numbers are hidden. "Valider" used number 2, so "z" is
        // 3, and the time stamp follows the number.
        QCOMPARE(log->lineCounter(), 3);    // counted though not shown
        log->sequenceNumbers = true;
        xfTraceLine("z");
        QCOMPARE(lastLine(log->text()), QString(" 3 14:03:07 z"));
    }

    void reverseOrder()
    {
        log->reverseOrder = true;
        xfTraceLine("a");
        xfTraceLine("b");
        // In reverse mode each new line goes on top with its own "\n", so the text ends with a
        // line break.
        QCOMPARE(log->text(), QString(" 2 b\n 1 a\n"));
        log->reverseOrder = false;
        xfTraceLine("c");
        // Back in normal mode, " 3 c" is appended after the trailing "\n", with no extra
        // separator.
        QCOMPARE(log->text(), QString(" 2 b\n 1 a\n 3 c"));
    }

    void plainLine()
    {
        xfTraceLine("a");
        // A plain line gets no number and does not move the counter: after one numbered line the
        // counter is still 2.
        log->appendPlainLine("Printed=x");
        QCOMPARE(log->text(), QString(" 1 a\nPrinted=x"));
        QCOMPARE(log->lineCounter(), 2);
    }

    // The window limit is 60000 measured characters and disk mode's limit is 4000, and text
    // exactly at the limit is kept. For the 60001-character text the first 19999 characters are
    // cut, leaving 40002 behind a "..." marker. Disk mode cuts 1999 of 4001 with no marker. In
    // reverse mode the start of the text is kept instead: 40000 or 2000 characters.
    void trimming_data()
    {
        QTest::addColumn<bool>("disk");
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("expected");
        const QString big = filler(60001);
        const QString line = " 1 new";
        QTest::newRow("window 60001") << false << false << big << "..." + big.mid(19999) + "\n" + line;
        QTest::newRow("window 60000 kept") << false << false << big.left(60000) << big.left(60000) + "\n" + line;
        QTest::newRow("window reverse") << false << true << big << line + "\n" + big.left(40000);
        const QString small = big.left(4001);
        QTest::newRow("disk 4001") << true << false << small << small.mid(1999) + "\n" + line;
        QTest::newRow("disk 4000 kept") << true << false << small.left(4000) << small.left(4000) + "\n" + line;
        QTest::newRow("disk reverse") << true << true << small << line + "\n" + small.left(2000);

        // Line breaks count as two characters: 15001 lines of "ab" measure 60002.
        QStringList ab;
        for (int i = 0; i < 15001; ++i)
            ab << "ab";
        // With CR LF the text is "ab\r\n" repeated; the cut at 19999 falls between CR and LF.
        QString kept = "...\n" + QStringList(ab.mid(5000)).join('\n');
        QTest::newRow("window counts CR LF") << false << false << ab.join('\n') << kept + "\n" + line;
        QStringList cd;
        for (int i = 0; i < 1001; ++i)
            cd << "cd";      // 1001 * 4 - 2 = 4002 measured
        QTest::newRow("disk reverse counts CR LF")
            << true << true << cd.join('\n') << line + "\n" + QStringList(cd.mid(0, 500)).join('\n') + "\n";
    }
    void trimming()
    {
        QFETCH(bool, disk);
        QFETCH(bool, reverse);
        QFETCH(QString, before);
        QFETCH(QString, expected);
        // Disk mode writes to the open file, so the file is opened in the test folder and the
        // default path stays untouched.
        if (disk)
            xfDiskLogOpen(dir->path(), "trim.log");
        log->setText(before);
        log->diskLog = disk;
        log->reverseOrder = reverse;
        xfTraceLine("new");
        // Comparing sizes first shows whether a failure is a wrong cut length before the long
        // texts are compared.
        QCOMPARE(log->text().size(), expected.size());
        QCOMPARE(log->text(), expected);
    }

    void viewCalls()
    {
        FakeView view;
        log->setView(&view);
        QSignalSpy added(log.get(), &TraceLog::lineAdded);
        xfTraceLine("a");
        xfTraceLine("b");
        // The first line finds the view hidden and calls show and then text. The second line finds
        // it shown and calls raise instead. lineAdded carries the formatted line with its prefix.
        QCOMPARE(view.calls, (QStringList{"show", "text", "raise", "text"}));
        QCOMPARE(added.count(), 2);
        QCOMPARE(added.at(1).at(0).toString(), QString(" 2 b"));
        // The view is detached before it goes out of scope, so the log holds no pointer to a
        // destroyed object.
        log->setView(nullptr);
    }

    void pendingEventsRunInsideTheLine()
    {
        bool ran = false;
        // The zero timer can only have run if writing a trace line processes pending events.
        QTimer::singleShot(0, this, [&] { ran = true; });
        xfTraceLine("a");
        QVERIFY(ran);
    }

    // Events are "milliseconds|prefix|text"; the writer is flushed after the last one.
    void stderrWriterThinsRepeats_data()
    {
        // A line repeated within a second of the last written copy is dropped and counted,
        // whatever its prefix. The count comes out as a note when a different line arrives or when
        // the writer is destroyed. A repeat a full second after the last written copy is written
        // again. At most ten lines a second are written; the excess is folded into a "more lines"
        // note, while lines of another kind, like the warning and error here, still get through.
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("written");
        QTest::newRow("different lines") << QStringList{"0||a", "0||b", "0||c"} << QStringList{"a", "b", "c"};
        QTest::newRow("run ended by another line")
            << QStringList{"0||a", "10||a", "20||a", "30||b"}
            << QStringList{"a", "... 2 similar lines suppressed", "b"};
        QTest::newRow("one left out") << QStringList{"0||a", "10||a", "20||b"}
                                      << QStringList{"a", "... 1 similar line suppressed", "b"};
        QTest::newRow("one a second in a flood")
            << QStringList{"0||a", "500||a", "999||a", "1000||a", "1500||a", "2000||a"}
            << QStringList{"a", "... 2 similar lines suppressed", "a", "... 1 similar line suppressed", "a"};
        QTest::newRow("slow repeats all written") << QStringList{"0||a", "1000||a", "5000||a"}
                                                  << QStringList{"a", "a", "a"};
        QTest::newRow("prefix not compared") << QStringList{"0| 1 |x", "5| 2 |x", "6| 3 |y"}
                                             << QStringList{" 1 x", "... 1 similar line suppressed", " 3 y"};
        QTest::newRow("earlier line again") << QStringList{"0||a", "1||b", "2||a"} << QStringList{"a", "b", "a"};
        QTest::newRow("note at the end") << QStringList{"0||a", "1||a", "2||a"}
                                         << QStringList{"a", "... 2 similar lines suppressed"};
        // Two lines taking turns: ten of a kind a second, the rest folded with their count.
        QStringList turns, kept;
        for (int i = 0; i < 25; ++i)
            turns << QStringLiteral("%1||%2").arg(i * 10).arg(i % 2 ? "b" : "a");
        for (int i = 0; i < 10; ++i)
            kept << QString(i % 2 ? "b" : "a");
        QTest::newRow("lines taking turns")
            << (turns + QStringList{"1000||c"})
            << (kept + QStringList{"... 15 more lines suppressed (over 10 a second)", "c"});
        QTest::newRow("kinds counted apart")
            << (turns.mid(0, 12) + QStringList{"130||-> Warning: w", "200||-> Fejl: e"})
            << (kept + QStringList{"-> Warning: w", "-> Fejl: e", "... 2 more lines suppressed (over 10 a second)"});
    }
    void stderrWriterThinsRepeats()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, written);
        QStringList out;
        qint64 now = 0;
        {
            // The sink collects each write without its newline, and the clock reads the event's
            // time. Each event is split as milliseconds|prefix|text and passed as text plus
            // prefix.
            StderrWriter writer([&](const QByteArray &bytes) {
                QVERIFY(bytes.endsWith('\n'));
                out << QString::fromLocal8Bit(bytes.chopped(1));
            }, [&] { return now; });
            for (const QString &e : events) {
                now = e.section('|', 0, 0).toLongLong();
                writer.writeLine(e.section('|', 2), e.section('|', 1, 1));
            }
        }   // the destructor writes what is pending
        QCOMPARE(out, written);
    }

    // A flood of one error on a headless station: stderr is thinned, the trace log model
    // and its subscribers keep every line.
    void stderrMirrorThinnedModelComplete()
    {
        setPromptSink(nullptr);     // the headless sink
        // With the sink removed and mirroring on, each error line also goes to the process-wide
        // StderrWriter. Its sink and clock are replaced here and emptied again afterwards. All
        // writes happen at time 0, so 49 of the 50 identical errors are folded into one note,
        // while the model and lineAdded still see all 51 lines.
        log->mirrorToStderr = true;
        QStringList out;
        StderrWriter::instance().setSink([&](const QByteArray &bytes) { out << QString::fromLocal8Bit(bytes); });
        StderrWriter::instance().setClock([] { return qint64(0); });
        QSignalSpy added(log.get(), &TraceLog::lineAdded);
        for (int i = 0; i < 50; ++i)
            xfMsgError("Kolonne 1 (MVO nr) er ikke gyldig");
        xfTrace({"done"});
        StderrWriter::instance().setSink({});
        StderrWriter::instance().setClock({});
        QCOMPARE(added.size(), 51);
        QCOMPARE(log->text().count('\n'), 50);
        QCOMPARE(lastLine(log->text()), QString("51 | done |"));
        QCOMPARE(out, (QStringList{" 1 -> Fejl: Kolonne 1 (MVO nr) er ikke gyldig\n",
                                   "... 49 similar lines suppressed\n", "51 | done |\n"}));
    }

    void noLogIsAnInformationBox()
    {
        // With no TraceLog instance, a trace becomes an information box ('i') holding the
        // formatted line without a number.
        log.reset();
        QCOMPARE(TraceLog::instance(), nullptr);
        xfTrace({"Parm=", "x"});
        QCOMPARE(sink->boxes.size(), 1);
        QCOMPARE(sink->boxes.at(0).kind, QChar('i'));
        QCOMPARE(sink->boxes.at(0).text, QString("| Parm= | x |"));
    }

    void diskLogFile()
    {
        log->diskLog = true;
        xfDiskLogOpen(dir->path(), "station.log");
        const QString name = dir->path() + "/station.log";
        QCOMPARE(xfDiskLogFileName(), name);
        QVERIFY(xfDiskLogIsOpen());
        xfTrace({"Blodprøve", "€"});
        log->diskLog = false;
        xfTraceLine("window only");
        log->diskLog = true;
        xfTraceLine("again");
        Clock::setFixed(QDateTime(QDate(2013, 5, 1), QTime(14, 5, 0)));
        xfDiskLogClose();
        QVERIFY(!xfDiskLogIsOpen());
        QCOMPARE(xfDiskLogFileName(), name);
        QCOMPARE(readFile(name), toCp1252("Log start 01-05-2013 14:03:07\r\n"
                                          " 1 | Blodprøve | € |\r\n"
                                          " 3 again\r\n"
                                          "'" + name + "'\r\n"
                                          "Log closed 01-05-2013 14:05:00\r\n"));

        // Opening again replaces the file with the lines of the new period only.
        xfDiskLogOpen(dir->path(), "station.log");
        xfTraceLine("later");
        QCOMPARE(readFile(name), toCp1252("Log start 01-05-2013 14:05:00\r\n 4 later\r\n"));
    }

    // A second open while a file is already open is ignored: the name stays a.log and b.log is
    // never created.
    void diskLogOpenTwiceKeepsFile()
    {
        xfDiskLogOpen(dir->path(), "a.log");
        xfDiskLogOpen(dir->path(), "b.log");
        QCOMPARE(xfDiskLogFileName(), dir->path() + "/a.log");
        QVERIFY(!QFile::exists(dir->path() + "/b.log"));
    }

    // The folder argument is trimmed and missing folders are created, including the nested "new".
    // In the file-name line a single quote is doubled inside the quotes.
    void diskLogQuoteInName()
    {
        const QString folder = dir->path() + "/o'clock/new";
        xfDiskLogOpen("  " + folder + "  ", "x.log");
        xfDiskLogClose();
        const QByteArray text = readFile(folder + "/x.log");
        QVERIFY(text.contains(toCp1252("'" + dir->path() + "/o''clock/new/x.log'\r\n")));
    }

    void diskLogDefaultName()
    {
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(dir->path()));
        // Writing with no file open opens the default file in the temporary folder. Opening with
        // the built-in "c:\Temp\" folder and an empty name leads to the same path.
        xfDiskLogWrite("first");
        const QString expected = tempDir() + programFileName() + "-log.log";
        QCOMPARE(xfDiskLogFileName(), expected);
        QVERIFY(expected.startsWith(dir->path()));
        xfDiskLogClose();
        xfDiskLogOpen("c:\\Temp\\", "");
        QCOMPARE(xfDiskLogFileName(), expected);
        xfDiskLogClose();
        if (oldTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTmp);
        // TMPDIR is restored before the file is checked, so a failed check cannot leave the
        // environment changed.
        QVERIFY(readFile(expected).startsWith("Log start 01-05-2013 14:03:07\r\n"));
    }

    // A folder is placed where the default file would go. With diskLog on and no file open, the
    // next line tries to open that default and throws IoError naming the path. That line is not
    // kept in the text but still uses number 2, and the log stays closed.
    void diskLogFailure()
    {
        // A folder where the default log file should be: the file cannot be created.
        const QString blocker = dir->path() + "/" + programFileName() + "-log.log";
        QVERIFY(QDir().mkpath(blocker));
        xfTraceLine("before");
        log->diskLog = true;
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(dir->path()));
        bool thrown = false;
        try {
            xfTraceLine("lost");
        } catch (const IoError &e) {
            thrown = true;
            QVERIFY2(e.text().contains(blocker), qPrintable(e.text()));
        }
        if (oldTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTmp);
        QVERIFY(thrown);
        QCOMPARE(log->text(), QString(" 1 before"));
        QCOMPARE(log->lineCounter(), 2);
        QVERIFY(!xfDiskLogIsOpen());
    }

    void diskLogFolderCannotBeMade()
    {
        QFile file(dir->path() + "/plain");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        try {
            // The target folder would sit under a plain file, so it cannot be created, and the
            // IoError names the folder.
            xfDiskLogOpen(file.fileName() + "/sub", "x.log");
            QFAIL("no error");
        } catch (const IoError &e) {
            QVERIFY2(e.text().contains(file.fileName() + "/sub"), qPrintable(e.text()));
        }
        QVERIFY(!xfDiskLogIsOpen());
    }

    void diskLogFullDisk()
    {
        if (!QFile::exists("/dev/full"))
            QSKIP("no /dev/full");
        // /dev/full opens but refuses every write, so writing the start header throws, and the log
        // is not counted as open.
        QVERIFY_THROWS_EXCEPTION(IoError, xfDiskLogOpen("/dev", "full"));
        QVERIFY(!xfDiskLogIsOpen());   // set only once the first line is written
    }
};

// The test runner calls this factory to get a new instance of the test object.
QObject *newTraceTest() { return new TestTrace; }

#include "tst_trace.moc"
