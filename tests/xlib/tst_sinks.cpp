/*
 * Tests where messages go and how errors become messages. A recording sink captures box kinds and
 * texts, the headless default writes them into the trace log, and the guard helpers turn a thrown
 * exception into at most one error box. The Danish locale is set once for the case, and cleanup
 * drops each test's sink, which brings back the headless default. The last tests need a shown
 * window and a running event loop, for focus and for the modal box.
 */
#include "tests.h"

#include "oracle/Errors.h"
#include "xlib/Guard.h"
#include "xlib/Helpers.h"
#include "xlib/MsgBox.h"
#include "xlib/Trace.h"
#include "xlib/gui/CheckNumericEdit.h"
#include "xlib/gui/GuiSink.h"

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace xlib;

class TestSinks : public QObject {
    Q_OBJECT

    RecordingSink *install()
    {
        // The library takes ownership; the returned raw pointer stays valid until the next
        // setPromptSink call replaces the sink.
        auto s = std::make_unique<RecordingSink>();
        RecordingSink *raw = s.get();
        setPromptSink(std::move(s));
        return raw;
    }

private slots:
    void initTestCase()
    {
        // Set once for the whole case; the Danish titles checked below depend on it.
        QLocale::setDefault(QLocale(QLocale::Danish, QLocale::Denmark));
    }
    void cleanup()
    {
        // Null brings back the headless default, as setSinkReturnsPrevious checks.
        setPromptSink(nullptr);
    }

    void recordingSinkKinds()
    {
        RecordingSink *sink = install();
        xfMsgError("e1");
        xfMsgInfo("i1");
        xfMsgWarning("w1\nline 2");
        xfMsgBox('x', "x1");
        xfMsgBox('p', "p1");
        xfShowMessage("plain");
        QCOMPARE(sink->boxes.size(), 6);
        QCOMPARE(sink->boxes[0].kind, QChar('e'));
        QCOMPARE(sink->boxes[1].kind, QChar('i'));
        QCOMPARE(sink->boxes[2].kind, QChar('w'));
        QCOMPARE(sink->boxes[2].text, QString("w1\nline 2"));
        // Any kind but 'i' and 'w' is the error box, also 'p'; only xfShowMessage is plain.
        QCOMPARE(sink->boxes[3].kind, QChar('e'));
        QCOMPARE(sink->boxes[4].kind, QChar('e'));
        QCOMPARE(sink->boxes[5].kind, QChar('p'));
        // The titles in the desk's Danish, as the boxes' texts are; English when so set.
        QCOMPARE(messageTitle('x'), QString("Fejl"));
        QCOMPARE(messageTitle('e'), QString("Fejl"));
        QCOMPARE(messageTitle('i'), QString("Information"));
        QCOMPARE(messageTitle('w'), QString("Advarsel"));
        // 2 switches the titles to English, and 1 restores Danish so that later tests still see
        // the Danish titles.
        xfSetLibraryLanguage(2);
        QCOMPARE(messageTitle('e'), QString("Error"));
        QCOMPARE(messageTitle('w'), QString("Warning"));
        xfSetLibraryLanguage(1);
    }

    void setSinkReturnsPrevious()
    {
        RecordingSink *first = install();
        // Installing a sink returns the one it replaces, handing ownership back to the caller.
        auto previous = setPromptSink(std::make_unique<RecordingSink>());
        QCOMPARE(previous.get(), first);
        setPromptSink(nullptr);
        QVERIFY(dynamic_cast<HeadlessSink *>(&promptSink()));
    }

    void headlessSinkWritesErrorLine()
    {
        setPromptSink(nullptr);
        // While a TraceLog exists, the headless sink writes each message to it as an arrow, the
        // title and the text.
        TraceLog log;
        // Without sequence numbers the lines stay stable enough for an exact comparison.
        log.sequenceNumbers = false;
        xfMsgError("ORA-01017: invalid username/password; logon denied");
        xfMsgInfo("Klar");
        QCOMPARE(log.text(), QString("-> Fejl: ORA-01017: invalid username/password; logon denied\n"
                                     "-> Information: Klar"));
    }

    void headlessSinkWithoutLogReturns()
    {
        setPromptSink(nullptr);
        // No trace log exists here, so the headless sink has nowhere to write; the test passes if
        // both calls return.
        QCOMPARE(TraceLog::instance(), nullptr);
        xfTraceLine("no log yet");      // an information box, headless: stderr only
        xfMsgError("still fine");
    }

    // Abort stops silently. Each other exception type becomes one error box with its message, and
    // a thrown value that is not an exception becomes Unknown error.
    void guardCatches_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("no exception") << 0 << QStringList{};
        QTest::newRow("silent stop") << 1 << QStringList{};
        QTest::newRow("io error") << 2 << QStringList{"Cannot write file \"x\": No space left on device"};
        QTest::newRow("database error") << 3 << QStringList{"ORA-01017: invalid username/password; logon denied"};
        // The non-ASCII letter checks that the what() text keeps its characters in the box.
        QTest::newRow("std exception") << 4 << QStringList{"boom æ"};
        QTest::newRow("not an exception") << 5 << QStringList{"Unknown error"};
    }
    void guardCatches()
    {
        QFETCH(int, which);
        QFETCH(QStringList, boxes);
        RecordingSink *sink = install();
        bool after = false;
        guard([&] {
            switch (which) {
            case 1: throw Abort();
            case 2: throw IoError("Cannot write file \"x\": No space left on device");
            case 3: throw oracle::OracleError(1017, "ORA-01017: invalid username/password; logon denied");
            case 4: throw std::runtime_error("boom æ");
            case 5: throw 42;
            }
            after = true;
        });
        // The code after the switch runs only in the row with no exception.
        QCOMPARE(after, which == 0);
        QStringList got;
        for (const auto &b : sink->boxes) {
            QCOMPARE(b.kind, QChar('e'));
            got << b.text;
        }
        QCOMPARE(got, boxes);
    }

    void guardedSlotForConnect()
    {
        RecordingSink *sink = install();
        QTimer timer;
        timer.setSingleShot(true);
        int calls = 0;
        // guarded wraps the lambda into a callable usable as a slot, so the exception ends up as a
        // box instead of escaping into the event loop.
        QObject::connect(&timer, &QTimer::timeout, &timer, guarded([&] {
            ++calls;
            throw IoError("disk");
        }));
        timer.start(0);
        // QTRY_COMPARE keeps the event loop running until the zero-delay timer fires.
        QTRY_COMPARE(calls, 1);
        QCOMPARE(sink->boxes.size(), 1);
        QCOMPARE(sink->boxes[0].text, QString("disk"));
    }

    void guardSurvivesThrowingSink()
    {
        struct Throwing : PromptSink {
            void message(QChar, const QString &) override { throw std::runtime_error("sink"); }
        };
        setPromptSink(std::make_unique<Throwing>());
        // The sink throws while reporting, and guard must absorb that second exception too.
        guard([] { throw std::runtime_error("x"); });   // must not propagate
    }

    void checkNumericEditStopsTheAction()
    {
        RecordingSink *sink = install();
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *other = new QLineEdit(&window);
        auto *field = new QLineEdit(&window);
        layout->addWidget(other);
        layout->addWidget(field);
        window.show();
        // The window must be active for focus changes to show. Focus starts on the other field, so
        // a move to the checked field can be seen.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();

        field->setText("123");
        // A value made only of digits passes and returns true without a box.
        QVERIFY(xfCheckNumericEdit(field, "Bes"));
        field->setText("12 3");
        bool reached = false;
        // The failed check throws, so reached stays false; guard adds no box of its own, leaving
        // only the check's message.
        guard([&] {
            xfCheckNumericEdit(field, "Bes");
            reached = true;
        });
        QVERIFY(!reached);
        QCOMPARE(sink->boxes.size(), 1);
        QCOMPARE(sink->boxes[0].text, QString("Bes ikke numerisk"));
        // Focus may arrive through queued events, hence the retrying check.
        QTRY_VERIFY(field->hasFocus());
    }

    void guiSinkShowsModalBox()
    {
        // The real GUI sink shows a modal QMessageBox and blocks until it is closed.
        setPromptSink(std::make_unique<GuiSink>());
        QString title, text;
        int buttons = -1;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Queued before the box opens, this runs inside the modal box's event loop, reads the box
        // and presses Ok so that xfMsgWarning returns.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = int(box->buttons().size());
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        xfMsgWarning("Linje 1\nLinje <2>");
        QCOMPARE(title, QString("Advarsel"));
        // The text keeps its line break and angle brackets exactly as given.
        QCOMPARE(text, QString("Linje 1\nLinje <2>"));
        QCOMPARE(icon, QMessageBox::Warning);
        QCOMPARE(buttons, 1);
    }
};

// Creates the sinks test object; the .moc include below supplies the meta-object code for
// TestSinks.
QObject *newSinksTest() { return new TestSinks; }

#include "tst_sinks.moc"
