/*
 * Tests the trace log window TxUtil2F, which sits on top of a TraceLog model, and also checks the
 * about box and some system-info helpers. Each test gets a new model and a new window built over
 * it. It then drives menu actions, tool buttons and keys, and checks the window's widgets, the
 * model's text and the disk log file read back from disk. Setting TMPDIR to a private temporary
 * folder keeps the default disk log out of the real temporary folder. Tests that replace the save
 * or print dialog hooks with capturing lambdas rely on cleanup to restore them, close the disk
 * log, and destroy the window before the model.
 */
#include "tests.h"

#include "xlib/Codec.h"
#include "xlib/Helpers.h"
#include "xlib/MsgBox.h"
#include "xlib/Paths.h"
#include "xlib/Trace.h"
#include "xlib/gui/XAboutF.h"
#include "xlib/gui/Dialogs.h"
#include "xlib/gui/XUtil2F.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

using namespace xlib;

namespace {

// Reads a saved file or disk log as CP1252 and splits it on CR LF. A final terminator leaves an
// empty last element, which is dropped, so "a\r\nb\r\n" gives two lines. A file that cannot be
// opened gives an empty list, so the size checks fail instead of indexing past the end.
QStringList fileLines(const QString &name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = fromCp1252(f.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// Each slot runs between init and cleanup, so every test starts with line number 1, a hidden
// window, the disk log closed and the default dialog hooks in place.
class TestSysLog : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The window is built over this model by reference, so cleanup resets the window first and the
    // model never dies while the window still uses it.
    std::unique_ptr<TraceLog> m_log;
    std::unique_ptr<TxUtil2F> m_w;
    // The default hooks are copied when the object is constructed, before any test replaces them,
    // so cleanup has something to restore.
    const decltype(Dialogs::saveFile) m_defaultSave = Dialogs::saveFile;
    const decltype(Dialogs::print) m_defaultPrint = Dialogs::print;

    // This is the default disk log path: the temporary folder, then the program file name, then
    // "-log.log". The disk log tests compare against it after opening the log without giving a
    // name.
    QString diskLogName() const { return tempDir() + programFileName() + QStringLiteral("-log.log"); }

private slots:
    void initTestCase()
    {
        // The disk log's "c:\Temp\" is the temporary folder: keep it inside the test's.
        qputenv("TMPDIR", m_dir.path().toLocal8Bit());
        // Message boxes go to a recording sink instead of a real dialog, so no test blocks waiting
        // for input.
        setPromptSink(std::make_unique<RecordingSink>());
    }
    void init()
    {
        m_log = std::make_unique<TraceLog>();
        m_w = std::make_unique<TxUtil2F>(*m_log);
    }
    void cleanup()
    {
        // The hooks of a test capture its locals.
        Dialogs::saveFile = m_defaultSave;
        Dialogs::print = m_defaultPrint;
        // Closing the disk log here means the next test never inherits an open file, and its "Log
        // start" header belongs to that test's own file.
        xfDiskLogClose();
        m_w.reset();
        m_log.reset();
    }
    void cleanupTestCase() { setPromptSink(nullptr); }

    // The first traced line shows the hidden window and switches it to the log page, even though
    // the system page was current. The title is the application file name without its extension,
    // and the first status panel shows the user name.
    void firstLineShowsTheWindow()
    {
        QVERIFY(!m_w->isVisible());
        m_w->PageControl_->setCurrentWidget(m_w->TabSheet_Sys_);
        xfTraceLine(QStringLiteral("first"));
        QVERIFY(m_w->isVisible());
        QCOMPARE(m_w->PageControl_->currentWidget(), m_w->TabSheet_Log_);
        QCOMPARE(m_w->windowTitle(), xfStripExt(QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
        QCOMPARE(m_w->StatusPanel_[0]->text(), xfUserName());
        QCOMPARE(m_w->Memo_Log_->toPlainText(), QStringLiteral(" 1 first"));
        QVERIFY(m_w->Memo_Log_->isReadOnly());
        QCOMPARE(m_w->Memo_Log_->lineWrapMode(), QPlainTextEdit::NoWrap);
        QVERIFY(QFontInfo(m_w->Memo_Log_->font()).fixedPitch());

        // Closing only hides; keep-text is on, so the next line follows the old ones.
        m_w->MI_Exit_->trigger();
        QVERIFY(!m_w->isVisible());
        xfTraceLine(QStringLiteral("second"));
        // With keep-text on, the model kept " 1 first" while the window was hidden, so the
        // numbering goes on at 2.
        QVERIFY(m_w->isVisible());
        QCOMPARE(m_w->Memo_Log_->toPlainText(), QStringLiteral(" 1 first\n 2 second"));
    }

    // The view appends lines to what it shows; after the model trims, it still shows the model.
    void viewFollowsTheModel()
    {
        // Each line is the 60-character filler plus a number and its bars. 1100 such lines run
        // well past the model's 60000-character window limit, so the model trims its text and
        // marks the cut with a leading "...".
        const QString filler(60, QLatin1Char('x'));
        for (int i = 0; i < 1100; ++i)
            xfTrace({filler, qint32(i)});
        QVERIFY(m_log->text().startsWith(QStringLiteral("...")));
        QCOMPARE(m_w->Memo_Log_->toPlainText(), m_log->text());
        // In reverse order new lines go on top. The new line is numbered 1101 because all 1100
        // earlier lines were counted, even though many were trimmed away.
        m_w->MI_LogReverse_->trigger();
        xfTraceLine(QStringLiteral("top"));
        QCOMPARE(m_w->Memo_Log_->toPlainText(), m_log->text());
        QVERIFY(m_log->text().startsWith(QStringLiteral("1101 top\n")));
    }

    // Keep-text starts on, so one trigger turns it off. Escape in the memo then closes the window,
    // which now also clears the model. After the clear the numbering starts again at 1, as the
    // last check shows.
    void closeWithoutKeepText()
    {
        m_w->MI_KeepTextAfterClosing_->trigger();
        QVERIFY(!m_log->keepTextAfterClosing);
        xfTraceLine(QStringLiteral("a"));
        xfTraceLine(QStringLiteral("b"));
        QTest::keyClick(m_w->Memo_Log_, Qt::Key_Escape);
        QVERIFY(!m_w->isVisible());
        QVERIFY(m_log->text().isEmpty());
        xfTraceLine(QStringLiteral("c"));
        QVERIFY(m_w->isVisible());
        QCOMPARE(m_w->Memo_Log_->toPlainText(), QStringLiteral(" 1 c"));
    }

    // The menu item leaves the file open; the tool button closes it.
    void diskLogMenuAndButton()
    {
        m_w->MI_DiskLogWrite_->trigger();
        QVERIFY(m_w->ToolButton_DiskLog_->isChecked());
        xfTraceLine(QStringLiteral("a"));
        m_w->MI_DiskLogWrite_->trigger();
        QVERIFY(!m_log->diskLog);
        QVERIFY(!m_w->ToolButton_DiskLog_->isChecked());
        QVERIFY(xfDiskLogIsOpen());
        xfTraceLine(QStringLiteral("not on disk"));
        m_w->MI_DiskLogWrite_->trigger();
        xfTraceLine(QStringLiteral("b"));
        QCOMPARE(xfDiskLogFileName(), diskLogName());

        m_w->ToolButton_DiskLog_->click();
        QVERIFY(!m_log->diskLog);
        QVERIFY(!m_w->MI_DiskLogWrite_->isChecked());
        QVERIFY(!xfDiskLogIsOpen());
        QStringList lines = fileLines(diskLogName());
        // The five lines are the start header, " 1 a", " 3 b", the quoted file name and the
        // closing line.
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines[0].startsWith(QStringLiteral("Log start ")));
        QCOMPARE(lines.mid(1, 2), (QStringList{" 1 a", " 3 b"}));
        QVERIFY(lines[4].startsWith(QStringLiteral("Log closed ")));

        // Opening again replaces the file. "c" is numbered 4 because the counter kept running
        // while the file was closed, and the close item ends both the menu check and the button
        // check.
        m_w->ToolButton_DiskLog_->click();
        QVERIFY(m_w->MI_DiskLogWrite_->isChecked());
        xfTraceLine(QStringLiteral("c"));
        m_w->MI_DiskLogClose_->trigger();
        QVERIFY(!m_w->MI_DiskLogWrite_->isChecked());
        QVERIFY(!m_w->ToolButton_DiskLog_->isChecked());
        QVERIFY(!xfDiskLogIsOpen());
        lines = fileLines(diskLogName());
        // The four lines are the header, " 4 c", the quoted name and the closing line.
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].startsWith(QStringLiteral("Log start ")));
        QCOMPARE(lines[1], QStringLiteral(" 4 c"));
    }

    // Each menu item and its tool button set the same model flag, and each one updates the other's
    // checked state. So a menu trigger followed by a button click returns the flag to its start.
    void switchesFollowMenuAndButtons()
    {
        m_w->MI_LogReverse_->trigger();
        QVERIFY(m_log->reverseOrder);
        m_w->ToolButton_Reverse_->click();
        QVERIFY(!m_log->reverseOrder);
        QVERIFY(!m_w->MI_LogReverse_->isChecked());
        m_w->MI_SeqNoSet_->trigger();
        m_w->MI_TimeStampOnRecord_->trigger();
        QVERIFY(!m_log->sequenceNumbers);
        QVERIFY(m_log->timeStamps);
        m_w->ToolButton_Wrap_->click();
        QVERIFY(m_w->MI_LineWrap_->isChecked());
        QCOMPARE(m_w->Memo_Log_->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        m_w->MI_Edit_->trigger();
        QVERIFY(m_w->ToolButton_Edit_->isChecked());
        QVERIFY(!m_w->Memo_Log_->isReadOnly());
        // In edit mode the operator's changes become the log text.
        m_w->Memo_Log_->setPlainText(QStringLiteral("edited"));
        QCOMPARE(m_log->text(), QStringLiteral("edited"));
        // These shortcuts are checked only for the two items listed here.
        QCOMPARE(m_w->MI_ClearWindow_->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F5));
        QCOMPARE(m_w->MI_LogReverse_->shortcut(), QKeySequence(Qt::Key_F9));
    }

    // In " 1 alpha" the characters from position 3 up to 8 spell "alpha". After Ctrl+C the window
    // drops the selection and puts the cursor at 0. Copy-all takes the whole text with "\n"
    // between lines and also leaves no selection.
    void copyToClipboard()
    {
        xfTraceLine(QStringLiteral("alpha"));
        xfTraceLine(QStringLiteral("beta"));
        // Qt only fires window shortcuts such as Ctrl+C in the active window, so the test makes
        // the log window active first.
        QApplication::setActiveWindow(m_w.get());
        QTextCursor c = m_w->Memo_Log_->textCursor();
        c.setPosition(3);
        c.setPosition(8, QTextCursor::KeepAnchor);
        m_w->Memo_Log_->setTextCursor(c);
        QTest::keyClick(m_w->Memo_Log_, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("alpha"));
        QVERIFY(!m_w->Memo_Log_->textCursor().hasSelection());
        QCOMPARE(m_w->Memo_Log_->textCursor().position(), 0);
        m_w->MI_CopyAllToClipBoard_->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral(" 1 alpha\n 2 beta"));
        QVERIFY(!m_w->Memo_Log_->textCursor().hasSelection());
    }

    // A leading run of up to five digits is removed together with the space after it. A space
    // before a one-digit number stays, as the aligned row shows. Six digits, a time, a word and an
    // empty line pass through unchanged.
    void removeSequenceNumbers_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("after");
        QTest::newRow("two digits") << "12 | a |" << "| a |";
        QTest::newRow("three digits") << "123 | a |" << "| a |";
        QTest::newRow("aligned one digit") << " 7 | a |" << " | a |";
        QTest::newRow("five digits") << "12345 x" << "x";
        QTest::newRow("six digits") << "123456 x" << "123456 x";
        QTest::newRow("time") << "14:03:07 | a |" << "14:03:07 | a |";
        QTest::newRow("word") << "Printed=x" << "Printed=x";
        QTest::newRow("empty") << "" << "";
    }
    void removeSequenceNumbers()
    {
        QFETCH(QString, line);
        QFETCH(QString, after);
        QCOMPARE(TxUtil2F::removeSequenceNumbers(line), after);
    }

    void removeSequenceNumbersFromTheLog()
    {
        // Twelve lines give prefixes from " 1" to "12". That covers both the space-aligned
        // one-digit form and the two-digit form.
        for (int i = 0; i < 12; ++i)
            xfTrace({QStringLiteral("v"), qint32(i)});
        m_w->MI_SeqNoRemove_->trigger();
        const QStringList lines = m_log->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 12);
        QCOMPARE(lines.first(), QStringLiteral(" | v | 0 |"));
        QCOMPARE(lines.last(), QStringLiteral("| v | 11 |"));
        QCOMPARE(m_w->Memo_Log_->toPlainText(), m_log->text());
    }

    // The save hook records each name it is offered and always returns the same target file. The
    // menu item offers the built-in temporary path mapped for this platform. The tool button then
    // offers the file chosen last.
    void saveAndPrint()
    {
        QStringList offered;
        const QString target = m_dir.path() + QStringLiteral("/saved.log");
        Dialogs::saveFile = [&](QWidget *, const QString &name) {
            offered << name;
            return target;
        };
        xfTraceLine(QStringLiteral("Æble"));
        m_w->MI_SaveToFile_->trigger();
        m_w->ToolButton_Save_->click();
        QCOMPARE(offered, (QStringList{mapBuiltinPath(QStringLiteral("c:\\Temp\\System-log.log")), target}));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The saved file is CP1252 with a CR LF after each line, like the disk log.
        QCOMPARE(f.readAll(), QByteArray(" 1 \xC6" "ble\r\n"));

        QString printed;
        // The print hook accepts only the document named "Log" and asks the callback for the text
        // as it is at print time.
        Dialogs::print = [&](QWidget *, const QString &doc, const std::function<QString()> &text) {
            if (doc != QLatin1String("Log"))
                return false;
            printed = text();
            return true;
        };
        // This opens the disk log, so the print below has to deal with an open disk log.
        m_w->MI_DiskLogWrite_->trigger();
        m_w->MI_Print_->trigger();
        const QStringList lines = printed.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].startsWith(QStringLiteral("Printed=")));
        QVERIFY(lines[1].endsWith(QStringLiteral(", Appl=") + QCoreApplication::applicationFilePath()));
        // The "Printed=" line is a plain line, so it does not move the counter. The traced line
        // was 1, the counter is now 2, and the next traced line is " 2 next".
        QCOMPARE(m_log->lineCounter(), 2);
        QVERIFY(!xfDiskLogIsOpen());     // the printed line never reaches the disk log
        xfTraceLine(QStringLiteral("next"));
        QCOMPARE(m_log->text().split(QLatin1Char('\n')).last(), QStringLiteral(" 2 next"));
    }

    // A component line is the class name padded with dots to a fixed width, then the kind, the
    // visibility and the enabled state, then the form name or "?", a dot, and the object name or
    // "?". An action shows "---" for both visibility and enabled.
    void objectsListing()
    {
        QWidget form;
        form.setObjectName(QStringLiteral("MainF"));
        auto *ok = new QPushButton(&form);
        ok->setObjectName(QStringLiteral("btnOK"));
        form.show();
        QCOMPARE(TxUtil2F::componentLine(*ok, QStringLiteral("MainF")),
                 QStringLiteral("QPushButton..................... WinC Vis Ena MainF. btnOK"));
        auto *label = new QLabel(&form);
        label->setEnabled(false);
        label->hide();
        QCOMPARE(TxUtil2F::componentLine(*label, QString()),
                 QStringLiteral("QLabel.......................... Ctrl NV  Una ?. ?"));
        QCOMPARE(TxUtil2F::componentLine(*m_w->MI_Exit_, QStringLiteral("xUtil2F")),
                 QStringLiteral("QAction......................... Ctrl --- --- xUtil2F. MI_Exit_"));

        // With form-only off, the listing covers every form, including the test's MainF and the
        // log window itself. It writes into the disk log and closes it afterwards, leaving the
        // switch, the button and the file all off.
        m_w->CheckBox_FormOnly_->setChecked(false);
        m_w->Button_Objects_->click();
        QVERIFY(!m_log->diskLog);
        QVERIFY(!m_w->ToolButton_DiskLog_->isChecked());
        QVERIFY(!xfDiskLogIsOpen());
        const QStringList lines = m_log->text().split(QLatin1Char('\n'));
        QVERIFY(lines.last().endsWith(QStringLiteral("Ended, see disk log")));
        // The window keeps only the tail (the disk log is on); the file holds every line.
        const QStringList disk = fileLines(diskLogName());
        QCOMPARE(disk.filter(QStringLiteral("Form name     = MainF")).size(), 1);
        QCOMPARE(disk.filter(QStringLiteral("Form name     = xUtil2F")).size(), 1);
        QVERIFY(!disk.filter(QStringLiteral("QPushButton..................... WinC Vis Ena MainF. btnOK")).isEmpty());
        QVERIFY(!disk.filter(QStringLiteral("MainF. btnOK")).isEmpty());
        QVERIFY(disk.filter(QStringLiteral("Ended, see disk log")).isEmpty());
    }

    void sysInfo()
    {
        xfTraceLine(QStringLiteral("old"));
        xfShowSysInfo(true);
        const QStringList lines = m_log->text().split(QLatin1Char('\n'));
        QVERIFY(lines[0].startsWith(QStringLiteral(" 1 System info   = ")));
        QVERIFY(lines.contains(QStringLiteral(" 5 DB type       = 10, Pdox")));
        QVERIFY(lines.contains(QStringLiteral(" 6 DB access     = 10, BDE")));
        QVERIFY(lines.contains(QStringLiteral(" 8 -Dec.sep.     = ,")));
        int i = 0;
        for (const char *name : {"Pgm.", "Compiled", "Title", "Locales", "-1000 sep.", "-Currency", "-CurrFmt",
                                 "-CurrDec.", "-NegCurrFmt", "-ShortDateFmt", "-LongDateFmt", "-LongTimeFmt",
                                 "-ShortTimeFmt", "-DateSep.", "-TimeSep.", "-TimeAM", "-TimePM", "-TwoDigitYear",
                                 "Qt", "Compiler ver.", "Win32Platform", "Windows", "-Major", "-Minor", "-Build",
                                 "-Platform ID", "-Ver.", "User"}) {
            const QString n = QString::fromLatin1(name);
            // The pattern matches a number prefix, the exact caption, and then either "= value" or
            // nothing. The loop requires each caption to appear after the one before it, which
            // checks the order of the whole listing.
            const auto at = lines.indexOf(QRegularExpression(QStringLiteral("^ *\\d+ ") + QRegularExpression::escape(n) + QStringLiteral("( *=.*)?$")));
            QVERIFY2(at > i, name);
            i = int(at);
        }
        QCOMPARE(lines.size(), 32);
        // A type code without a name in the helper gives "?".
        QCOMPARE(dbTypeName(30), QStringLiteral("Oracle"));
        QCOMPARE(dbAccessName(20), QStringLiteral("BDE-ODBC"));
        QCOMPARE(dbTypeName(11), QStringLiteral("?"));
    }

    // Shift+F12 and Shift+Alt+Ctrl+F12 both return true and leave the window hidden. Only
    // Shift+Alt+F12 returns false, and it shows the log window.
    void sysLogKey()
    {
        QVERIFY(xfSysLogKey(Qt::Key_F12, Qt::ShiftModifier));
        QVERIFY(xfSysLogKey(Qt::Key_F12, Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier));
        QVERIFY(!m_w->isVisible());
        QVERIFY(!xfSysLogKey(Qt::Key_F12, Qt::ShiftModifier | Qt::AltModifier));
        QVERIFY(m_w->isVisible());
    }

    void aboutLines()
    {
        // The code version set here comes back verbatim as the "Kode version" line.
        setCodeVersion(QStringLiteral("3.0.1.37  (2013-05-01)"));
        const QList<VersionEntry> info = {
            {QStringLiteral("CompanyName"), QStringLiteral("  ")},
            {QStringLiteral("FileVersion"), QStringLiteral(" 3.0.1.37 ")},
            {QStringLiteral("productversion"), QStringLiteral("9.9")},
            {QStringLiteral("ProductName"), QStringLiteral("Tyrmo-kontrol")},
        };
        const QStringList lines = TxAboutF::textLines(info);
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines[0], QStringLiteral("   "));
        QVERIFY(lines[1].startsWith(QStringLiteral("   Program fil: \t")));
        QVERIFY(lines[2].startsWith(QStringLiteral("   Program sti: \t")) && lines[2].endsWith(QLatin1Char('/')));
        QCOMPARE(lines[3], QStringLiteral("   Kode version: \t3.0.1.37  (2013-05-01)"));
        QCOMPARE(lines[4], QStringLiteral("   Fil version: \t3.0.1.37"));
        QCOMPARE(lines[5], QStringLiteral("   Produktnavn: \tTyrmo-kontrol"));
        QVERIFY(QRegularExpression(QStringLiteral("^   Fil dato: \t\\d\\d-\\d\\d-\\d{4}, \\d\\d:\\d\\d:\\d\\d$")).match(lines[6]).hasMatch());

        // The built-in record: its file version and no product version line.
        const QStringList built = TxAboutF::textLines(programVersionInfo());
        QVERIFY(built.contains(QStringLiteral("   Fil version: \t") + programVersion()));
        QVERIFY(built.filter(QStringLiteral("Produktversion")).isEmpty());
        // The station's lines are the five its about text lists, no more.
        QStringList captions;
        for (const QString &line : built.mid(1))
            captions << line.section(QLatin1Char(':'), 0, 0).trimmed();
        QCOMPARE(captions, (QStringList{"Program fil", "Program sti", "Kode version", "Fil version", "Fil dato"}));
    }

    // A font dialog opens on the family the screen shows, one the dialog can list; so OK
    // without a change keeps the font (a missing "Courier New" is not a proportional face).
    void fontDialogPreset_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("points");
        QTest::newRow("the panels' Arial") << "Arial" << 14;
        QTest::newRow("the log's Courier New") << "Courier New" << 9;
    }
    void fontDialogPreset()
    {
        QFETCH(QString, family);
        QFETCH(int, points);
        // The font as shown has to be a family the font database lists, with the same point size
        // and the same fixed-pitch setting as the requested font.
        const QFont font(family, points);
        const QFont shown = fontAsShown(font);
        QVERIFY2(QFontDatabase::families().contains(shown.family()), qPrintable(shown.family()));
        QCOMPARE(shown.pointSize(), points);
        QCOMPARE(QFontInfo(shown).fixedPitch(), QFontInfo(font).fixedPitch());
    }

    void aboutKeys()
    {
        setProgramHeading(QStringLiteral("Tyrmo-kontrol"));
        TxAboutF about;
        QCOMPARE(about.labHead->text(), QStringLiteral("Tyrmo-kontrol"));
        // Every line has the two tab stops, at 80 and 100 points, so the values line up.
        const qreal points = about.logicalDpiX() / 72.0;
        for (QTextBlock b = about.RichEdit_->document()->begin(); b.isValid(); b = b.next()) {
            const QList<QTextOption::Tab> tabs = b.blockFormat().tabPositions();
            QCOMPARE(tabs.size(), 2);
            QCOMPARE(qRound(tabs[0].position), qRound(80 * points));
            QCOMPARE(qRound(tabs[1].position), qRound(100 * points));
        }
        QVERIFY(!about.labEmail->isVisibleTo(&about));
        bool stillOpen = false;
        // The zero timer fires inside the modal loop that exec starts. Shift+Alt+F12 shows the log
        // window while the about box stays open, and Return then closes the box so exec returns.
        QTimer::singleShot(0, [&] {
            QTest::keyClick(about.RichEdit_, Qt::Key_F12, Qt::ShiftModifier | Qt::AltModifier);
            stillOpen = about.isVisible();
            QTest::keyClick(about.RichEdit_, Qt::Key_Return);
        });
        about.exec();
        QVERIFY(stillOpen);
        QVERIFY(m_w->isVisible());
        QVERIFY(!about.isVisible());

        // "System info." empties the log before the listing.
        xfTraceLine(QStringLiteral("x"));
        about.miSysInfo->trigger();
        QVERIFY(m_log->text().startsWith(QStringLiteral(" 1 System info")));
    }
};

// The test runner calls this factory to get a new instance of the test object.
QObject *newSysLogTest() { return new TestSysLog; }

#include "tst_syslog.moc"
