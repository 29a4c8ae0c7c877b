/*
 * Checks the xlib helper functions: column splitting, keyword lookup, strict and lenient number
 * reading, date conversions, mask formatting, case-insensitive search, the single-byte codec and
 * path mapping. Helpers report problems through a prompt sink. init installs a fresh RecordingSink
 * before every test function and cleanup removes it, so a test sees only the boxes its own calls
 * raised. The default locale is fixed to Danish for the run because the expected values use ',' as
 * decimal separator and '.' for grouping. Tests that change environment variables or the locale
 * save and reset them afterwards.
 */
#include "tests.h"

#include "xlib/Clock.h"
#include "xlib/Codec.h"
#include "xlib/DateTime.h"
#include "xlib/Errors.h"
#include "xlib/Helpers.h"
#include "xlib/MsgBox.h"
#include "xlib/Paths.h"

#include <QFileInfo>
#include <QLocale>
#include <QTest>
#include <cmath>
#include <limits>

using namespace xlib;

// Qt Test class. Each private slot is one test function, and each *_data slot supplies the rows
// its namesake runs once per row.
class TestHelpers : public QObject {
    Q_OBJECT

    RecordingSink *sink = nullptr;
    // Flattens the sink's recorded boxes to "kind:text" strings so a row can compare the whole
    // list, order included, in one QCOMPARE. For example, an error box with text "Besnr ikke
    // numerisk" becomes "e:Besnr ikke numerisk".
    QStringList boxTexts() const
    {
        QStringList out;
        for (const auto &b : sink->boxes)
            out << QString(b.kind) + QLatin1Char(':') + b.text;
        return out;
    }

private slots:
    void initTestCase()
    {
        // The Danish decimal ',' and group '.' are what the number, mask and float rows expect.
        // caseInsensitive switches the locale per row and sets this one back.
        QLocale::setDefault(QLocale(QLocale::Danish, QLocale::Denmark));
    }
    // Runs before each test function. It hands ownership of a new RecordingSink to setPromptSink
    // and keeps only a borrowed pointer in sink, so boxes from one test never reach the next.
    void init()
    {
        auto s = std::make_unique<RecordingSink>();
        sink = s.get();
        setPromptSink(std::move(s));
    }
    void cleanup()
    {
        // Drops the installed sink after each test. sink is cleared too, so no later test reads
        // through it.
        setPromptSink(nullptr);
        sink = nullptr;
    }

    // Columns are numbered from 1, and an n outside the columns gives an empty string: with ","
    // the text "12,,7" splits into "12", "", "7". With a blank as separator, runs of blanks count
    // as one and leading blanks are skipped, so "  12   abc " gives "12" then "abc". Quotes group
    // only at the start of a column. They are removed and separators inside them are kept, doubled
    // quotes stay doubled, and an unclosed quote runs to the end.
    void column_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("separators");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first") << 1 << "12,,7" << "," << "12";
        QTest::newRow("empty middle") << 2 << "12,,7" << "," << "";
        QTest::newRow("after empty") << 3 << "12,,7" << "," << "7";
        QTest::newRow("beyond end") << 4 << "12,,7" << "," << "";
        QTest::newRow("n zero") << 0 << "12,,7" << "," << "";
        QTest::newRow("n negative") << -1 << "12" << "," << "";
        QTest::newRow("leading separator") << 1 << ",5" << "," << "";
        QTest::newRow("blanks kept without blank mode") << 2 << " 12, 7" << "," << " 7";
        QTest::newRow("blank mode skips runs") << 1 << "  12   abc " << " " << "12";
        QTest::newRow("blank mode second") << 2 << "  12   abc " << " " << "abc";
        QTest::newRow("blank mode past end") << 3 << "  12   abc " << " " << "";
        QTest::newRow("blank leading") << 1 << "   5 x" << " " << "5";
        QTest::newRow("trailing separator") << 2 << "a;b;" << ";" << "b";
        QTest::newRow("after trailing separator") << 3 << "a;b;" << ";" << "";
        QTest::newRow("digits then letter") << 1 << "12a,3" << "," << "12a";
        QTest::newRow("quote inside plain") << 1 << "a'b,c" << "," << "a'b";
        QTest::newRow("plain after inner quote") << 2 << "a'b,c" << "," << "c";
        QTest::newRow("quoted holds separator") << 1 << "\"x,y\"" << "," << "x,y";
        QTest::newRow("single quoted") << 1 << "'x,y',z" << "," << "x,y";
        // A quoted column followed by a separator yields an extra empty column, so "b" lands at 3,
        // not 2.
        QTest::newRow("quoted then separator: extra empty column") << 2 << "\"a\",\"b\"" << "," << "";
        QTest::newRow("quoted then separator: next quoted") << 3 << "\"a\",\"b\"" << "," << "b";
        QTest::newRow("quoted in blank mode") << 2 << "'a b'  c" << " " << "c";
        QTest::newRow("quoted in blank mode trimmed") << 1 << "' a b '" << " " << "a b";
        QTest::newRow("doubled quote kept") << 1 << "\"a\"\"b\",c" << "," << "a\"\"b";
        QTest::newRow("other quote kind inside") << 1 << "\"it's\",c" << "," << "it's";
        QTest::newRow("unclosed quote runs to end") << 1 << "\"abc,d" << "," << "abc,d";
        QTest::newRow("several separators") << 3 << "a;b,c" << ";," << "c";
        QTest::newRow("empty text") << 1 << "" << "," << "";
    }
    void column()
    {
        QFETCH(int, n);
        QFETCH(QString, text);
        QFETCH(QString, separators);
        QFETCH(QString, expected);
        QCOMPARE(xfColumn(n, text, separators), expected);
        // Split at once, with a column to spare: the same column n.
        if (n >= 1) {
            // xfColumns is asked for one column more than needed. It must return exactly n+1
            // entries, padding past the text's end, and entry n-1 must match xfColumn. An n below
            // 1 has no such entry, hence the guard.
            const QStringList all = xfColumns(n + 1, text, separators);
            QCOMPARE(all.size(), n + 1);
            QCOMPARE(all.at(n - 1), expected);
        }
    }

    // The wrappers fix the separator set: comma, blank mode and semicolon. A comma is plain text
    // under the semicolon wrapper, so column 3 is "x,y".
    void columnWrappers()
    {
        QCOMPARE(xfCommaColumn(3, "1,2,3"), QString("3"));
        QCOMPARE(xfBlankColumn(2, " 1  2 "), QString("2"));
        QCOMPARE(xfSemicolonColumn(2, "V;20130501;x,y"), QString("20130501"));
        QCOMPARE(xfSemicolonColumn(3, "V;20130501;x,y"), QString("x,y"));
    }

    // Each row looks up the keyword User. The name matches, ignoring case, only as a whole word
    // directly before '=', so "xUser" and "user = op1" do not match. Blanks after '=' are skipped
    // and the first match wins. A value opened by ' " ( [ or { runs to the first matching closer
    // with no nesting, so "(a(b)c)" gives "a(b". The enclosers are stripped and '' collapses to '
    // unless kwKeepEnclosing is set. Any other value ends at the next separator.
    void keyWordFind_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<QString>("separators");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("boxes");
        const QString s = ";, ";
        const QStringList none;
        QTest::newRow("plain") << 0 << s << "User=op1 Psw=x" << true << "op1" << none;
        QTest::newRow("ignores case") << 0 << s << "psw=x, user=OP" << true << "OP" << none;
        QTest::newRow("blank before = drops name") << 0 << s << "psw=x;user = op1" << false << "" << none;
        QTest::newRow("blanks after = skipped") << 0 << s << "User=   op1" << true << "op1" << none;
        QTest::newRow("quoted") << 0 << s << "User='op 1'" << true << "op 1" << none;
        QTest::newRow("quoted kept") << int(kwKeepEnclosing) << s << "User='op 1'" << true << "'op 1'" << none;
        QTest::newRow("doubled quote") << 0 << s << "User='it''s' Psw=x" << true << "it's" << none;
        QTest::newRow("doubled quote kept") << int(kwKeepEnclosing) << s << "User='it''s'" << true << "'it''s'" << none;
        QTest::newRow("two quotes") << 0 << s << "User=''" << true << "" << none;
        QTest::newRow("double quoted with separators") << 0 << s << "User=\"a;b c\"" << true << "a;b c" << none;
        QTest::newRow("round brackets") << 0 << s << "User=(a b)" << true << "a b" << none;
        QTest::newRow("square brackets") << 0 << s << "User=[x]" << true << "x" << none;
        QTest::newRow("braces kept") << int(kwKeepEnclosing) << s << "User={y}" << true << "{y}" << none;
        QTest::newRow("no nesting") << 0 << s << "User=(a(b)c)" << true << "a(b" << none;
        QTest::newRow("empty at end") << 0 << s << "User=" << true << "" << none;
        QTest::newRow("empty before separator") << 0 << s << "User=;Psw=x" << true << "" << none;
        QTest::newRow("= and quotes inside plain") << 0 << s << "User=a=b'c" << true << "a=b'c" << none;
        QTest::newRow("first match wins") << 0 << s << "User=a;User=b" << true << "a" << none;
        QTest::newRow("longer name differs") << 0 << s << "xUser=1 User=2" << true << "2" << none;
        QTest::newRow("name inside quoted value") << 0 << s << "Psw='User=x' User=y" << true << "y" << none;
        QTest::newRow("absent") << 0 << s << "Psw=x" << false << "" << none;
        // Only kwReportNotFound raises the not-found box. An unterminated value, or a separator
        // set holding '=' or a bracket, raises its own error box either way, and both boxes can
        // appear together.
        QTest::newRow("absent reported") << int(kwReportNotFound) << s << "Psw=x" << false << ""
                                         << QStringList{"e:Keyword=User\r\nnot found\r\nInput=Psw=x"};
        QTest::newRow("invalid separator") << 0 << ";=" << "User=x" << false << ""
                                           << QStringList{"e:xfKeyWordFind: Invalid sep. char.=="};
        QTest::newRow("invalid bracket separator") << int(kwReportNotFound) << "[" << "User=x" << false << ""
                                                   << QStringList{"e:xfKeyWordFind: Invalid sep. char.=["};
        QTest::newRow("unterminated") << 0 << s << "User='op1" << false << ""
                                      << QStringList{"e:xfKeyWordFind is unterminated: ;User='op1;\t"};
        QTest::newRow("unterminated reported") << int(kwReportNotFound) << s << "User=(x" << false << ""
                                               << QStringList{"e:xfKeyWordFind is unterminated: ;User=(x;\t",
                                                              "e:Keyword=User\r\nnot found\r\nInput=User=(x"};
        QTest::newRow("empty separator set") << 0 << "" << "User=x" << false << "" << none;
    }
    void keyWordFind()
    {
        QFETCH(int, options);
        QFETCH(QString, separators);
        QFETCH(QString, input);
        QFETCH(bool, found);
        QFETCH(QString, value);
        QFETCH(QStringList, boxes);
        // The preset shows that xfKeyWordFind always overwrites the value, with an empty string
        // when it returns false.
        QString got = "stale";
        QCOMPARE(xfKeyWordFind(options, separators, "User", input, got), found);
        QCOMPARE(got, value);
        QCOMPARE(boxTexts(), boxes);
    }

    // The value scanner the finder and the command line's masking share.
    void keyWordValueEnd()
    {
        // start is the index just after '='. The result is one past the value: the separator's
        // index for a plain value, or the index after the closer for an enclosed one. In
        // "a=(x;y)z;b" the ')' sits at 6, so the value ends at 7 and the 'z' is left out. An
        // unclosed value ends at the text's length with closed set to false.
        const struct { const char *text; qsizetype start; qsizetype end; bool closed; } cases[] = {
            {"a=op1;b", 2, 5, true},            // plain: to the separator
            {"a=op1", 2, 5, true},              // plain: to the end
            {"a=;b", 2, 2, true},               // empty
            {"a='x;y' b", 2, 7, true},          // a separator inside quotes
            {"a='it''s';b", 2, 9, true},        // '' does not close
            {"a=(x;y)z;b", 2, 7, true},         // ends at the closing character
            {"a=[x", 2, 4, false},              // unclosed: to the end
            {"a=\"x''", 2, 6, false},
        };
        for (const auto &c : cases) {
            // Preset to the opposite of the expected flag so the call must write it.
            bool closed = !c.closed;
            QCOMPARE(xfKeyWordValueEnd(QString::fromUtf8(c.text), c.start, QStringLiteral(";, "), &closed), c.end);
            QCOMPARE(closed, c.closed);
        }
    }

    // The accepted forms are yyyymmdd, yyyy-mm-dd, and dd-mm-yyyy with '-', '/' or '.'. Every part
    // must be full width and only one separator kind may appear. Only real calendar dates from
    // 1901 on are accepted, with no extra characters.
    void strToDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("expected");     // invalid: must fail
        const QDate may1(2013, 5, 1);
        QTest::newRow("yyyymmdd") << "20130501" << may1;
        QTest::newRow("iso") << "2013-05-01" << may1;
        QTest::newRow("dd-mm-yyyy") << "01-05-2013" << may1;
        QTest::newRow("dd/mm/yyyy") << "01/05/2013" << may1;
        QTest::newRow("dd.mm.yyyy") << "01.05.2013" << may1;
        QTest::newRow("leap day") << "20120229" << QDate(2012, 2, 29);
        QTest::newRow("first year allowed") << "1901-01-01" << QDate(1901, 1, 1);
        QTest::newRow("year 1900") << "1900-05-01" << QDate();
        QTest::newRow("no such day") << "2013-02-30" << QDate();
        QTest::newRow("not a leap year") << "20130229" << QDate();
        QTest::newRow("short parts") << "2013-5-1" << QDate();
        QTest::newRow("mixed separators") << "2013/05-01" << QDate();
        QTest::newRow("letters") << "abcdefgh" << QDate();
        QTest::newRow("month 13") << "20131301" << QDate();
        QTest::newRow("empty") << "" << QDate();
        QTest::newRow("too long") << "2013-05-01 " << QDate();
    }
    void strToDate()
    {
        QFETCH(QString, text);
        QFETCH(QDate, expected);
        // The non-zero start shows that a failure resets the value to 0, while a success stores
        // the date at midnight.
        TDateTime date = 123;
        const bool ok = xfStrToDate(text, date);
        QCOMPARE(ok, expected.isValid());
        if (ok) {
            QCOMPARE(dateOf(date), expected);
            QCOMPARE(timeOf(date), QTime(0, 0));
        } else {
            QCOMPARE(date, 0.0);
        }
    }

    // Options widen the plain digit check: numSign allows one leading '-', numDecimal one ',', and
    // numEmpty the empty text. Under the Danish locale '.' fails. A sign or comma alone passes,
    // but a sign after the comma does not.
    void isNumeric_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        const int all = numDecimal | numSign;
        QTest::newRow("digits") << 0 << "0123" << true;
        QTest::newRow("empty without option") << 0 << "" << false;
        QTest::newRow("empty with option") << int(numEmpty) << "" << true;
        QTest::newRow("letter") << int(all | numEmpty) << "12a" << false;
        QTest::newRow("blank") << int(all | numEmpty) << " 12" << false;
        QTest::newRow("sign without option") << 0 << "-1" << false;
        QTest::newRow("sign") << int(numSign) << "-1" << true;
        QTest::newRow("sign alone") << all << "-" << true;
        QTest::newRow("sign not first") << int(all | numEmpty) << "12-3" << false;
        QTest::newRow("double sign") << all << "--1" << false;
        QTest::newRow("comma without option") << 0 << "1,5" << false;
        QTest::newRow("comma") << int(numDecimal) << "1,5" << true;
        QTest::newRow("comma alone") << all << "," << true;
        QTest::newRow("second comma") << int(numDecimal) << "1,2,3" << false;
        QTest::newRow("dot is not the separator") << all << "1.5" << false;
        QTest::newRow("sign after comma") << all << ",-5" << false;
    }
    void isNumeric()
    {
        QFETCH(int, options);
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(xfIsNumeric(options, text), expected);
        // With no options, xfIsNumeric must agree with xfIsDigits on these rows.
        if (options == 0)
            QCOMPARE(xfIsDigits(text), expected);
    }

    // Parsing uses the locale's ',' separator. A missing integer or fraction part counts as zero,
    // so "-,25" gives -0.25. Text the call cannot read yields the default 7.
    void strToFloatDef_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("decimal") << "1,5" << 1.5;
        QTest::newRow("negative") << "-2" << -2.0;
        QTest::newRow("leading comma") << ",5" << 0.5;
        QTest::newRow("negative leading comma") << "-,25" << -0.25;
        QTest::newRow("trailing comma") << "5," << 5.0;
        QTest::newRow("empty gives default") << "" << 7.0;
        QTest::newRow("dot gives default") << "1.5" << 7.0;
        QTest::newRow("letters give default") << "abc" << 7.0;
    }
    void strToFloatDef()
    {
        QFETCH(QString, text);
        QFETCH(double, expected);
        QCOMPARE(xfStrToFloatDef(text, 7.0), expected);
    }
    // Unlike the rows above, text made only of a sign and/or separator does not fall back to the
    // default. The call must throw a ConvertError whose text contains the input.
    void strToFloatDefNotANumber()
    {
        for (const QString text : {"-", ",", "-,"}) {
            try {
                xfStrToFloatDef(text, 7.0);
                QFAIL(qPrintable("no conversion error for " + text));
            } catch (const ConvertError &e) {
                QVERIFY(e.text().contains(text));
            }
        }
    }

    // The strict readers of request columns: the whole text is the number or it is refused.
    void strToIntStrict_data()
    {
        // Only blanks before the number are allowed; a tab or a trailing blank fails. An optional
        // sign may precede a hex prefix '$', 'x' or '0x', so "-0X10" gives -16. The value must fit
        // an int exactly, so "2147483648" and "$80000000", both one above 2147483647, fail. Any
        // failure leaves 0.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("expected");
        QTest::newRow("decimal") << "42" << true << 42;
        QTest::newRow("leading spaces") << "  7" << true << 7;
        QTest::newRow("trailing space") << "7 " << false << 0;
        QTest::newRow("tab is no blank") << "\t7" << false << 0;
        QTest::newRow("plus") << "+5" << true << 5;
        QTest::newRow("minus") << "-5" << true << -5;
        QTest::newRow("sign alone") << "-" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("blanks only") << "   " << false << 0;
        QTest::newRow("dollar hex") << "$1F" << true << 31;
        QTest::newRow("x hex") << "xff" << true << 255;
        QTest::newRow("0x hex negative") << "-0X10" << true << -16;
        QTest::newRow("hex prefix alone") << "0x" << false << 0;
        QTest::newRow("hex digit in decimal") << "1a" << false << 0;
        QTest::newRow("decimal point") << "1,0" << false << 0;
        QTest::newRow("largest") << "2147483647" << true << std::numeric_limits<int>::max();
        QTest::newRow("one over largest") << "2147483648" << false << 0;
        QTest::newRow("smallest") << "-2147483648" << true << std::numeric_limits<int>::min();
        QTest::newRow("one under smallest") << "-2147483649" << false << 0;
        QTest::newRow("hex over range") << "$80000000" << false << 0;
        QTest::newRow("long overflow") << "99999999999999999999" << false << 0;
    }
    void strToIntStrict()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, expected);
        // Preset to -1 so the rows prove the output is written on failure too.
        int value = -1;
        QCOMPARE(xfStrToIntStrict(text, value), ok);
        QCOMPARE(value, expected);
    }

    void strToFloatStrict_data()
    {
        // Unlike the integer reader, blanks are allowed on both sides, though tabs and no-break
        // spaces are not. The locale's ',' is the only decimal separator, and an exponent needs
        // digits. Values out of double range, "inf" and hex all fail. Sixteen digits still read
        // exactly, because 1000000000000001 is below 2^53.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("expected");
        QTest::newRow("digits") << "1234567890" << true << 1234567890.0;
        QTest::newRow("fifteen digits exact") << "999999999999999" << true << 999999999999999.0;
        QTest::newRow("sixteen digits") << "1000000000000001" << true << 1000000000000001.0;
        QTest::newRow("spaces around") << "  12  " << true << 12.0;
        QTest::newRow("tab is no blank") << "12\t" << false << 0.0;
        QTest::newRow("no-break space is no blank") << QString(QChar(0xA0)) + "12" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("blanks only") << "  " << false << 0.0;
        QTest::newRow("locale separator") << "-1,5" << true << -1.5;
        QTest::newRow("plus") << "+2" << true << 2.0;
        QTest::newRow("sign alone") << "-" << false << 0.0;
        QTest::newRow("separator alone") << "," << false << 0.0;
        QTest::newRow("leading separator") << ",5" << true << 0.5;
        QTest::newRow("other separator") << "1.5" << false << 0.0;
        QTest::newRow("two separators") << "1,5,0" << false << 0.0;
        QTest::newRow("exponent") << "15E-1" << true << 1.5;
        QTest::newRow("exponent without digits") << "1e" << false << 0.0;
        QTest::newRow("overflow") << "1e999" << false << 0.0;
        QTest::newRow("inf") << "inf" << false << 0.0;
        QTest::newRow("hex") << "$10" << false << 0.0;
        QTest::newRow("inner space") << "1 2" << false << 0.0;
    }
    void strToFloatStrict()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, expected);
        double value = -1;
        QCOMPARE(xfStrToFloatStrict(text, value), ok);
        QCOMPARE(value, expected);
    }

    // A digit-only or empty value passes without a box. Anything else shows an error box named
    // after the field, calls the focus callback once and throws Abort.
    void checkNumericEdit()
    {
        int focusCalls = 0;
        auto focus = [&] { ++focusCalls; };
        QVERIFY(xfCheckNumericEdit("0123", "Besnr", focus));
        QVERIFY(xfCheckNumericEdit("", "Besnr", focus));
        QVERIFY(sink->boxes.isEmpty());
        QVERIFY_THROWS_EXCEPTION(Abort, xfCheckNumericEdit("12,5", "Besnr", focus));
        QCOMPARE(boxTexts(), QStringList{"e:Besnr ikke numerisk"});
        QCOMPARE(focusCalls, 1);
    }

    // In a mask, 'z' drops an unused leading position, 'Z' turns it into a blank, and '9' always
    // prints a digit. A leading '-' holds the sign, '.' groups and ',' marks decimals. Rounding is
    // half away from zero at the decimals the mask shows: 999.996 becomes "1.000,00", and -2.5
    // under "-zz9" gives "-3". Integer digits beyond the mask are cut, so 1234567 under "zz9"
    // prints "567", and other characters are copied.
    void edit_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("expected");
        const QString money = "-zzz.zzz.zzz.zz9,99";
        QTest::newRow("grouped") << int(vtCy) << QVariant(1234.5) << money << "1.234,50";
        QTest::newRow("below one") << int(vtCy) << QVariant(0.05) << money << "0,05";
        QTest::newRow("integer negative") << int(vtI4) << QVariant(-7) << money << "-7,00";
        QTest::newRow("zero") << int(vtR8) << QVariant(0.0) << money << "0,00";
        QTest::newRow("millions") << int(vtR8) << QVariant(-1234567.891) << money << "-1.234.567,89";
        QTest::newRow("round half up") << int(vtR8) << QVariant(2.675000001) << "z9,99" << "2,68";
        QTest::newRow("round carries") << int(vtR8) << QVariant(999.996) << money << "1.000,00";
        QTest::newRow("round negative away from zero") << int(vtR8) << QVariant(-2.5) << "-zz9" << "-3";
        QTest::newRow("cut below half") << int(vtR8) << QVariant(2.449) << "z9,9" << "2,4";
        // With 'Z', the unused sign slot and any group separator among unused positions also
        // become blanks, so 5 under "ZZ.ZZ9,99" prints five blanks and then "5,00".
        QTest::newRow("Z pads and signs") << int(vtI4) << QVariant(5) << "-ZZ9" << "   5";
        QTest::newRow("Z keeps width over group") << int(vtI4) << QVariant(5) << "ZZ.ZZ9,99" << "     5,00";
        QTest::newRow("9 fills with zeros") << int(vtI4) << QVariant(42) << "999.999" << "000.042";
        QTest::newRow("leftover digits dropped") << int(vtI4) << QVariant(1234567) << "zz9" << "567";
        QTest::newRow("other characters copied") << int(vtI4) << QVariant(42) << "Nr z9" << "Nr 42";
        QTest::newRow("separator dropped when used up") << int(vtI4) << QVariant(42) << "zz.z9" << "42";
        QTest::newRow("text value") << int(vtString) << QVariant("12,5") << "zz9,99" << "12,50";
        QTest::newRow("unsigned") << int(vtUI4) << QVariant(4000000000u) << "z.zzz.zzz.zz9" << "4.000.000.000";
        // A 35-character mask is the longest accepted. One more character returns the message text
        // instead of a number.
        QTest::newRow("mask 35 long") << int(vtI4) << QVariant(1) << QString(34, 'z') + "9" << "1";
        QTest::newRow("mask 36 long") << int(vtI4) << QVariant(1) << QString(35, 'z') + "9" << "xfEdit: mask to big";
    }
    void edit()
    {
        QFETCH(int, kind);
        QFETCH(QVariant, value);
        QFETCH(QString, mask);
        QFETCH(QString, expected);
        QCOMPARE(xfEdit(TraceValue(quint16(kind), value), mask), expected);
        // Valid values must not raise a box.
        QVERIFY(sink->boxes.isEmpty());
    }
    // A NaN value raises one box whose text is "xfEdit value=" followed by exactly the string the
    // call returned.
    void editNotANumber()
    {
        const QString result = xfEdit(TraceValue(std::numeric_limits<double>::quiet_NaN()), "zz9,99");
        QCOMPARE(sink->boxes.size(), 1);
        QCOMPARE(sink->boxes.first().text, "xfEdit value=" + result);
    }

    // position is 1-based, with 0 for absent, and an empty part is never found. Comparison follows
    // the default locale's case rules, so under tr_TR "istasyon" equals "İSTASYON". Positions
    // count the characters of whole as given: 'e' in "Straße" is at 6 even though ß can case-map
    // to two letters.
    void caseInsensitive_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("whole");
        QTest::addColumn<bool>("same");       // xfSameText(part, whole)
        QTest::addColumn<int>("position");    // xfPosNoCase(part, whole)
        QTest::newRow("Danish letters") << "da_DK" << "Blodprøve" << "BLODPRØVE" << true << 1;
        QTest::newRow("lengths differ") << "da_DK" << "a" << "ab" << false << 1;
        QTest::newRow("at the start") << "da_DK" << "SERVER" << "Server og Klient" << false << 1;
        QTest::newRow("further in") << "da_DK" << "klient" << "Server og Klient" << false << 11;
        QTest::newRow("absent") << "da_DK" << "x" << "abc" << false << 0;
        QTest::newRow("empty part") << "da_DK" << "" << "abc" << false << 0;
        QTest::newRow("the user's locale: Turkish i") << "tr_TR" << "istasyon" << "İSTASYON" << true << 1;
        QTest::newRow("ß keeps its place") << "da_DK" << "e" << "Straße" << false << 6;
    }
    void caseInsensitive()
    {
        QFETCH(QString, locale);
        QFETCH(QString, part);
        QFETCH(QString, whole);
        QFETCH(bool, same);
        QFETCH(int, position);
        // QCOMPARE returns from the function on failure, so the Danish default is restored before
        // comparing. Otherwise a failing row would leave its locale in place for later tests.
        QLocale::setDefault(QLocale(locale));
        const bool gotSame = xfSameText(part, whole);
        const int gotPosition = xfPosNoCase(part, whole);
        QLocale::setDefault(QLocale(QLocale::Danish, QLocale::Denmark));
        QCOMPARE(gotSame, same);
        QCOMPARE(gotPosition, position);
    }

    void smallConversions()
    {
        const TDateTime stamp = encodeDateTime(QDate(2013, 5, 1), QTime(14, 3, 7));
        // The texts are fixed width, yyyyMMdd and HHmmss. A value of 0 counts as no date and gives
        // empty strings.
        QCOMPARE(xfDateText(stamp), QString("20130501"));
        QCOMPARE(xfTimeText(stamp), QString("140307"));
        QCOMPARE(xfDateText(0), QString());
        QCOMPARE(xfTimeText(0), QString());
        QCOMPARE(xfTimeText(encodeDateTime(QDate(2013, 5, 1), QTime(9, 0, 5))), QString("090005"));
        // Far dates and times before 1899-12-30 (negative values) read as the general formatter reads them.
        for (const TDateTime v : {encodeDateTime(QDate(1, 1, 1), QTime(0, 0, 1)),
                                  encodeDateTime(QDate(999, 12, 31), QTime(23, 59, 59)),
                                  encodeDateTime(QDate(1850, 6, 15), QTime(6, 30, 0)), -0.25,
                                  encodeDateTime(QDate(9999, 12, 31), QTime(12, 0, 0))}) {
            QCOMPARE(xfDateText(v), dateOf(v).toString(QStringLiteral("yyyyMMdd")));
            QCOMPARE(xfTimeText(v), timeOf(v).toString(QStringLiteral("HHmmss")));
        }
        // Years below 1000 are zero-padded to four digits.
        QCOMPARE(xfDateText(encodeDateTime(QDate(999, 12, 31), QTime(1, 2, 3))), QString("09991231"));
        // Day 0 is 1899-12-30, so 1900-01-01 is day 2 and 1901-01-01 is 2 plus the 365 days of
        // 1900, which is 367.
        QCOMPARE(xfMinDate(), 367.0);
        QCOMPARE(dateOf(xfMinDate()), QDate(1901, 1, 1));

        // Odd codes 1 and 3 share one text, 2 and 4 share another, and codes such as 0 and 5 give
        // a third.
        QCOMPARE(xfSexText(1), QString("Han"));
        QCOMPARE(xfSexText(3), QString("Han"));
        QCOMPARE(xfSexText(2), QString("Hun"));
        QCOMPARE(xfSexText(4), QString("Hun"));
        QCOMPARE(xfSexText(0), QString("Ukendt køn"));
        QCOMPARE(xfSexText(5), QString("Ukendt køn"));

        // Code 0 gives an empty text, while -3 gives its digits with the sign.
        QCOMPARE(xfCodeText(0), QString());
        QCOMPARE(xfCodeText(-3), QString("-3"));
        // The tested value is the middle argument, and both bounds are inclusive.
        QVERIFY(xfInRange(1, 1, 3) && xfInRange(1, 3, 3) && !xfInRange(1, 4, 3) && !xfInRange(1, 0, 3));

        // Replacement is case-sensitive, and an empty pattern leaves the text unchanged.
        QCOMPARE(xfReplaceAll("a;b;A", ";", ", "), QString("a, b, A"));
        QCOMPARE(xfReplaceAll("aAa", "a", "x"), QString("xAx"));
        QCOMPARE(xfReplaceAll("abc", "", "x"), QString("abc"));

        // xfFolder trims blanks and adds '/' unless the text already ends in '/' or '\'; blank
        // input gives an empty string. xfQuote and xfDoubleQuote double the quote character inside
        // the text and wrap it. xfStripExt removes only the final extension of the last path part,
        // so dots in folder names are ignored under either separator.
        QCOMPARE(xfFolder("  c:\\data "), QString("c:\\data/"));
        QCOMPARE(xfFolder("/var/data/"), QString("/var/data/"));
        QCOMPARE(xfFolder("c:\\data\\"), QString("c:\\data\\"));
        QCOMPARE(xfFolder("   "), QString());
        QCOMPARE(xfQuote("it's"), QString("'it''s'"));
        QCOMPARE(xfQuote(""), QString("''"));
        QCOMPARE(xfDoubleQuote("a \"b\""), QString("\"a \"\"b\"\"\""));
        QCOMPARE(xfStripExt("c:\\a.b\\prog"), QString("c:\\a.b\\prog"));
        QCOMPARE(xfStripExt("/a.b/prog"), QString("/a.b/prog"));
        QCOMPARE(xfStripExt("prog.exe"), QString("prog"));
        QCOMPARE(xfStripExt("archive.tar.gz"), QString("archive.tar"));
        QCOMPARE(xfStripExt("prog"), QString("prog"));

        // USER gets blanks around it to show that xfUserName trims, then is set back to the saved
        // value.
        const QByteArray oldUser = qgetenv("USER");
        qputenv("USER", "  op1 ");
        QCOMPARE(xfUserName(), QString("op1"));
        qputenv("USER", oldUser);
    }

    // Every byte 0..255 must survive a round trip through fromCp1252 and toCp1252. A character
    // with no single-byte form becomes one '?', even one outside the basic plane that takes two
    // UTF-16 units.
    void codec()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        QCOMPARE(toCp1252(fromCp1252(all)), all);
        QCOMPARE(fromCp1252(QByteArray("\x80\xe6\xf8\xe5\x9f")), QString("€æøåŸ"));
        QCOMPARE(toCp1252("Blodprøve €"), QByteArray("Blodpr\xf8ve \x80"));
        QCOMPARE(toCp1252(QString::fromUtf8("a\u4e2db")), QByteArray("a?b"));
        QCOMPARE(toCp1252(QString::fromUtf8("a\U0001F600b")), QByteArray("a?b"));   // one '?' per character
        QCOMPARE(toCp1252(QString(QChar(0x0100))), QByteArray("?"));

        // Long records: the odd character at every offset of an ASCII run, a surrogate pair
        // shifting everything after it by one byte, and a tail shorter than a block.
        for (int at = 0; at < 20; ++at) {
            // Each pass moves the 'ø' through offsets 0..19, with the emoji nine places after it.
            // The two-unit emoji thus lands at a different offset each time, while expected gains
            // only a one-byte '?' there.
            QString text(37, QLatin1Char('x'));
            QByteArray expected(37, 'x');
            text[at] = QChar(0x00F8);
            expected[at] = '\xf8';
            text.insert(at + 9, QString::fromUtf8("\U0001F600"));
            expected.insert(at + 9, '?');
            text.append(QStringLiteral("20261213;ok"));
            expected.append("20261213;ok");
            QCOMPARE(toCp1252(text), expected);
        }
    }

    void dateTimeValues()
    {
        // A value counts days from 1899-12-30, and its fraction is the time of day: 41395.75 is
        // 2013-05-01 at 0.75 × 24 = 18:00 local time. A value of 0 maps to no valid QDateTime.
        QCOMPARE(encodeDate(1899, 12, 30), 0.0);
        QCOMPARE(encodeDate(2013, 5, 1), 41395.0);
        const QDateTime local(QDate(2013, 5, 1), QTime(18, 0));
        QCOMPARE(toTDateTime(local), 41395.75);
        QCOMPARE(fromTDateTime(41395.75), local);
        QVERIFY(!fromTDateTime(0).isValid());
        // For a negative value the integer part gives the date and the fraction's magnitude the
        // time, so -1.25 is 1899-12-29 at 06:00.
        QCOMPARE(dateOf(-1.25), QDate(1899, 12, 29));
        QCOMPARE(timeOf(-1.25), QTime(6, 0));
        // A value a hair below midnight rounds to the next day, not to 24:00.
        const TDateTime almost = 41395.0 + (86400000.0 - 0.1) / 86400000.0;
        QCOMPARE(dateOf(almost), QDate(2013, 5, 2));
        QCOMPARE(timeOf(almost), QTime(0, 0));
        // The clock's own reading agrees with the local date and time, also right after
        // the zone changed.
        const QByteArray tz = qgetenv("TZ");
        // Each zone is set through TZ, and the clock must agree with Qt's local time within one
        // second, 1/86400 of a day. Afterwards TZ is restored, or removed if it was unset before.
        for (const char *zone : {"Europe/Copenhagen", "America/New_York"}) {
            qputenv("TZ", zone);
            const TDateTime now = Clock::nowValue();
            const TDateTime qt = toTDateTime(QDateTime::currentDateTime());
            QVERIFY2(qAbs(qt - now) < 1.0 / 86400, qPrintable(QStringLiteral("%1: %2 %3").arg(zone)
                                                                .arg(now, 0, 'f', 9).arg(qt, 0, 'f', 9)));
        }
        if (tz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", tz);
    }

    void paths()
    {
        // TYRMO_PROGRAM_DIR overrides the program folder and gains a trailing '/'. Without it,
        // programDir plus programFileName must name this test binary. The old value is put back
        // only if one was set.
        const QByteArray old = qgetenv("TYRMO_PROGRAM_DIR");
        qputenv("TYRMO_PROGRAM_DIR", "/some/where");
        QCOMPARE(programDir(), QString("/some/where/"));
        qunsetenv("TYRMO_PROGRAM_DIR");
        QVERIFY(programDir().endsWith('/'));
        QCOMPARE(QFileInfo(programDir() + programFileName()).fileName(), QString("test_xlib"));
        if (!old.isNull())
            qputenv("TYRMO_PROGRAM_DIR", old);

        QVERIFY(tempDir().endsWith('/'));
        // mapBuiltinPath maps paths under c:\Temp and c:\Duraravurere\Data, in any letter case,
        // onto tempDir() and builtinDataDir(). The prefix must be a whole folder name, so
        // c:\TempFiles and other paths pass through unchanged.
        QVERIFY(builtinDataDir().endsWith("/Duraravurere/Data/"));
        QCOMPARE(mapBuiltinPath("c:\\Temp\\System-log.log"), tempDir() + "System-log.log");
        QCOMPARE(mapBuiltinPath("C:\\TEMP"), tempDir());
        QCOMPARE(mapBuiltinPath("C:\\DURARAVURERE\\DATA\\20130501.txt"), builtinDataDir() + "20130501.txt");
        QCOMPARE(mapBuiltinPath("c:\\TempFiles\\x"), QString("c:\\TempFiles\\x"));
        QCOMPARE(mapBuiltinPath("/var/log"), QString("/var/log"));
    }
};

// Factory used by main, which takes ownership of the returned object.
QObject *newHelpersTest() { return new TestHelpers; }

#include "tst_helpers.moc"
