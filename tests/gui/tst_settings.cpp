// The settings dialog "Opsætning" driven from the operator's window, offscreen.
#include "station/gui/FrmDivOpsaetning.h"
#include "netservice/TcpIpForm.h"
#include "netservice/gui/Serverport.h"
#include "station/SettingsStore.h"
#include "station/Station.h"
#include "station/gui/MainF.h"
#include "xlib/Launch.h"
#include "xlib/MsgBox.h"
#include "xlib/Trace.h"
#include "xlib/gui/XAboutF.h"
#include "xlib/gui/Dialogs.h"
#include "support/FreePorts.h"
#include "support/StationSandbox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QSpinBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

using station::RunAsMode;
using station::Station;
namespace setting = station::setting;

namespace {

// Records "target parameters" for each start and returns StartedCode without launching anything;
// the third argument is ignored.
class FakeStarter : public xlib::ProcessStarter {
public:
    int open(const QString &target, const QString &parameters, const QString &) override
    {
        started << target + QLatin1Char(' ') + parameters;
        return xlib::StartedCode;
    }
    QStringList started;
};

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

    StationSandbox m_sandbox;
    QString m_storeFile;
    std::unique_ptr<Station> m_station;
    std::unique_ptr<TMainF> m_w;
    FakeStarter *m_starter = nullptr;
    // The default dialog hooks are saved when the test object is built, so cleanup can put them
    // back after a test swaps in lambdas.
    const decltype(xlib::Dialogs::folder) m_defaultFolder = xlib::Dialogs::folder;
    const decltype(xlib::Dialogs::openFile) m_defaultOpenFile = xlib::Dialogs::openFile;

    // Store values set before the station starts; the service holder is the real one, on
    // ports nobody else holds unless the test names its own.
    void makeWindow(QMap<QString, int> settings = {})
    {
        // Three free ports are taken only when ServerVport is absent. A test that names
        // ServerVport therefore has to name all three ports, as confirmMode does.
        if (!settings.contains(setting::ServerVport)) {
            const QList<quint16> ports = freePorts(3);
            settings.insert(setting::ServerVport, ports[0]);
            settings.insert(setting::ServerOport, ports[1]);
            settings.insert(setting::ServerVOport, ports[2]);
        }
        auto store = std::make_unique<station::JsonSettingsStore>(m_storeFile);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            store->writeInteger(it.key(), it.value());
        // The service listens on loopback only, so the port checks in confirmMode use
        // QHostAddress::LocalHost.
        store->writeText(netservice::ServerListenAddressName, QStringLiteral("127.0.0.1"));
        m_station = std::make_unique<Station>(std::move(store));
        m_w = std::make_unique<TMainF>(*m_station);
        // Settings are applied only after the window exists. With ProgramRunAs 2 this leaves no
        // network service, as okWritesAndApplies checks.
        m_station->ApplySettings();
    }

    int stored(const QString &name)
    {
        int v = -1;
        // Gives -1 when the name is absent from the store, so a stored -1 cannot be told apart
        // from a missing value.
        return m_station->store().readInteger(name, v) ? v : -1;
    }

    // Opens the dialog from the menu and runs body on it while it is modal.
    void withDialog(const std::function<void(TfrmDivOpsaetning &)> &body)
    {
        bool ran = false;
        // trigger() blocks in the dialog's modal loop. This zero-delay timer fires inside that
        // loop and finds the dialog as the active modal widget.
        QTimer::singleShot(0, [&] {
            auto *d = qobject_cast<TfrmDivOpsaetning *>(QApplication::activeModalWidget());
            if (!d)
                return;
            ran = true;
            body(*d);
            // If body did not close the dialog, it is rejected here so trigger() can return.
            if (d->isVisible())
                d->reject();
        });
        m_w->mnDivOps->trigger();
        // ran is false when no settings dialog was modal as the timer fired, meaning the body
        // never ran.
        QVERIFY(ran);
        QVERIFY(!QApplication::activeModalWidget());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_sandbox.isValid());
        m_sandbox.enter();
        m_storeFile = m_sandbox.storeFile();
        new xlib::TraceLog;
    }
    void init()
    {
        // Deleting the store file makes each test start from an empty store.
        QFile::remove(m_storeFile);
        xlib::setPromptSink(std::make_unique<xlib::RecordingSink>());
        auto s = std::make_unique<FakeStarter>();
        m_starter = s.get();
        xlib::setProcessStarter(std::move(s));
    }
    void cleanup()
    {
        // The hooks of a test capture its locals.
        xlib::Dialogs::folder = m_defaultFolder;
        xlib::Dialogs::openFile = m_defaultOpenFile;
        // Window and station go first, then the starter and prompt hooks, so nothing being torn
        // down calls a hook that is already gone.
        m_w.reset();
        m_station.reset();
        xlib::setProcessStarter(nullptr);
        xlib::setPromptSink(nullptr);
    }

    void openingDefaults_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("cancelled") << false;
        QTest::newRow("confirmed") << true;
    }
    void openingDefaults()
    {
        QFETCH(bool, confirm);
        makeWindow();
        // Removing the file after the window is built lets the dialog open on an empty store, as
        // on a fresh installation.
        QFile::remove(m_storeFile);     // a fresh installation
        withDialog([&](TfrmDivOpsaetning &d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("Opsætning"));
            QCOMPARE(d.PageControl1->currentWidget(), d.tsDiverse);
            QVERIFY(!d.PageControl1->isTabVisible(d.PageControl1->indexOf(d.tsTest)));
            // Ctrl+Tab runs through the shown tabs only, never to the blank "Test".
            int shown = 0;
            for (int i = 0; i < d.PageControl1->count(); ++i)
                shown += d.PageControl1->isTabVisible(i) ? 1 : 0;
            for (int i = 0; i < shown; ++i) {
                QTest::keyClick(d.PageControl1, Qt::Key_Tab, Qt::ControlModifier);
                QVERIFY(d.PageControl1->currentWidget() != d.tsTest);
            }
            QCOMPARE(d.PageControl1->currentWidget(), d.tsDiverse);
            QVERIFY(d.cbMasseOms->isChecked());
            QVERIFY(d.cbBlodproeve->isChecked());
            QVERIFY(!d.cbLogfilHeader->isChecked());
            QVERIFY(d.cbGodkend->isChecked());
            QVERIFY(d.chkboxAdvFlagUse->isChecked());
            QVERIFY(!d.chkboxLogFromToClient->isChecked());
            QCOMPARE(d.neRegisterCallTimeout->value(), 10000);
            QVERIFY(d.rbServerOgKlient->isChecked());
            QVERIFY(d.btnSrvPortSetup->isEnabled());
            QCOMPARE(d.editLog->text(), m_station->dataFolder());
            QTest::mouseClick(confirm ? d.btnOK : d.btnAnnuller, Qt::LeftButton);
        });
        // Opening the dialog writes the default values whether it ends with OK or cancel.
        QCOMPARE(stored(setting::Masseoms), 1);
        QCOMPARE(stored(setting::Blodproeve), 1);
        QCOMPARE(stored(setting::LogfilHeader), 0);
        QCOMPARE(stored(setting::DanOmsaetning), 1);
        QCOMPARE(stored(setting::RegisterCallTimeout), 10000);
        // ProgramRunAs is written only on OK: 1 with "Server og klient" checked, and absent (-1)
        // after cancel.
        QCOMPARE(stored(setting::ProgramRunAs), confirm ? 1 : -1);
    }

    void okWritesAndApplies()
    {
        // A ProgramRunAs of 2 opens the dialog on "Klient", and no network service is started.
        makeWindow({{setting::ProgramRunAs, 2}});
        QVERIFY(!m_station->networkService());
        withDialog([&](TfrmDivOpsaetning &d) {
            QVERIFY(d.rbKlient->isChecked());
            d.cbMasseOms->setChecked(false);
            d.cbLogfilHeader->setChecked(true);
            d.cbGodkend->setChecked(false);
            d.chkboxAdvFlagUse->setChecked(false);
            d.chkboxLogFromToClient->setChecked(true);
            d.neRegisterCallTimeout->setValue(2500);
            QTest::mouseClick(d.btnOK, Qt::LeftButton);
            QVERIFY(!d.isVisible());
        });
        QCOMPARE(stored(setting::RegisterCallTimeout), 2500);
        QCOMPARE(stored(setting::Masseoms), 0);
        // Blodproeve was not touched and keeps its default of 1. DanOmsaetning follows cbGodkend,
        // which was unchecked, so it is 0.
        QCOMPARE(stored(setting::Blodproeve), 1);
        QCOMPARE(stored(setting::LogfilHeader), 1);
        QCOMPARE(stored(setting::DanOmsaetning), 0);
        QCOMPARE(stored(setting::ProgramRunAs), 2);
        QVERIFY(!m_station->AdvFlagUse);
        QVERIFY(m_station->LogFromToClient);
        // Applied after OK: the approve switch and the masseoms value are the stored ones.
        QVERIFY(!m_w->acGodkend->isEnabled());
        QCOMPARE(m_station->Masseoms, 0);
        QCOMPARE(m_station->osOVO().callTimeout(), 2500);
        // A checked cbLogfilHeader leaves the v day log with a non-zero header.
        QVERIFY(m_station->dayLogs().v().header() != 0);
    }

    void cancelKeepsNewLogFolder()
    {
        makeWindow();
        const QString folder = m_sandbox.path(QStringLiteral("newlogs"));
        QDir().mkpath(folder);
        QString offered;
        // The folder hook records the folder it was offered and answers with the new one.
        xlib::Dialogs::folder = [&](QWidget *, const QString &start) {
            offered = start;
            return folder;
        };
        const QString before = m_station->dataFolder();
        withDialog([&](TfrmDivOpsaetning &d) {
            QTest::mouseClick(d.btnLogSelect, Qt::LeftButton);
            // The chosen folder is shown with a '/' added at the end.
            QCOMPARE(d.editLog->text(), folder + QLatin1Char('/'));
            QTest::mouseClick(d.btnAnnuller, Qt::LeftButton);
        });
        // The dialog offered the folder in use before. Even after cancel, the station, the stored
        // text and both day logs point at the new folder.
        QCOMPARE(offered, before);
        QCOMPARE(m_station->dataFolder(), folder + QLatin1Char('/'));
        QCOMPARE(m_station->store().readText(setting::DataFilPlacering), folder + QLatin1Char('/'));
        QCOMPARE(m_station->dayLogs().v().folder(), folder + QLatin1Char('/'));
        QCOMPARE(m_station->dayLogs().vo().folder(), folder + QLatin1Char('/'));
    }

    void serverModeEnablesPortSetupBeforeOk()
    {
        makeWindow({{setting::ProgramRunAs, 2}});
        QVERIFY(!m_w->acServerPortSetup->isEnabled());
        withDialog([&](TfrmDivOpsaetning &d) {
            QVERIFY(!d.btnSrvPortSetup->isEnabled());
            // The radio button acts at once, before OK: the port button, the window's port action
            // and the station's mode all follow it.
            d.rbServer->click();
            QVERIFY(d.btnSrvPortSetup->isEnabled());
            QVERIFY(m_w->acServerPortSetup->isEnabled());
            QCOMPARE(m_station->runAsMode, RunAsMode::Server);
            d.rbKlient->click();
            QVERIFY(!d.btnSrvPortSetup->isEnabled());
            d.rbServer->click();
            QTest::mouseClick(d.btnAnnuller, Qt::LeftButton);
        });
        // Cancelled: remembered in memory, neither stored nor applied.
        QCOMPARE(m_station->runAsMode, RunAsMode::Server);
        QCOMPARE(stored(setting::ProgramRunAs), 2);
        QVERIFY(!m_station->networkService());
        QVERIFY(m_w->acValider->isEnabled());
    }

    // Confirming a mode: "Klient" closes the listeners and frees the ports; "Server" keeps
    // them and takes the check functions from the operator.
    void confirmMode_data()
    {
        QTest::addColumn<bool>("klient");
        QTest::newRow("Klient") << true;
        QTest::newRow("Server") << false;
    }
    void confirmMode()
    {
        QFETCH(bool, klient);
        const QList<quint16> ports = freePorts(3);
        const int v = ports[0], o = ports[1], vo = ports[2];
        // The ports are named here so the test can try to bind v itself afterwards.
        makeWindow({{setting::ServerVport, v}, {setting::ServerOport, o}, {setting::ServerVOport, vo}});
        netservice::TTcpIpForm *holder = m_station->networkService();
        QVERIFY(holder && holder->ValiderPort()->isListening());
        withDialog([&](TfrmDivOpsaetning &d) {
            (klient ? d.rbKlient : d.rbServer)->click();
            // The mode button does not swap the service holder; that happens only on OK.
            QCOMPARE(m_station->networkService(), holder);   // only after OK
            QTest::mouseClick(d.btnOK, Qt::LeftButton);
        });
        // The stored mode is 2 for Klient and 3 for Server.
        QCOMPARE(stored(setting::ProgramRunAs), klient ? 2 : 3);
        QCOMPARE(m_w->acServerPortSetup->isEnabled(), !klient);
        QCOMPARE(m_w->acValider->isEnabled(), klient);
        // The bind on v is the proof: it works only if Klient released the port, and fails while
        // Server keeps the same holder listening.
        QTcpServer again;
        if (klient) {
            QVERIFY(!m_station->networkService());
            QVERIFY(again.listen(QHostAddress::LocalHost, quint16(v)));
        } else {
            QCOMPARE(m_station->networkService(), holder);
            QVERIFY(holder->ValiderPort()->isListening());
            QVERIFY(!again.listen(QHostAddress::LocalHost, quint16(v)));
        }
    }

    // On a client-only station the port dialog only stores the numbers; the ports open on
    // them when the settings dialog ends with OK.
    void portSetupFromTheDialog()
    {
        makeWindow({{setting::ProgramRunAs, 2}});
        const QList<quint16> ports = freePorts(3);
        const int v = ports[0], o = ports[1], vo = ports[2];
        withDialog([&](TfrmDivOpsaetning &d) {
            d.rbServer->click();
            // Queued before the port button is clicked, this fires inside the port dialog's own
            // modal loop. It fills in all three ports and confirms.
            QTimer::singleShot(0, [&] {
                auto *ports = qobject_cast<netservice::TfrmServerport *>(QApplication::activeModalWidget());
                if (!ports)
                    return;
                ports->neServerVport->setText(QString::number(v));
                ports->neServerOPort->setText(QString::number(o));
                ports->neServerVOPort->setText(QString::number(vo));
                QTest::mouseClick(ports->btnOK, Qt::LeftButton);
            });
            QTest::mouseClick(d.btnSrvPortSetup, Qt::LeftButton);
            // The port dialog stores the numbers at once, but no service opens until the settings
            // dialog's OK.
            QCOMPARE(stored(setting::ServerVport), v);
            QVERIFY(!m_station->networkService());
            QTest::mouseClick(d.btnOK, Qt::LeftButton);
        });
        QVERIFY(m_station->networkService());
        QCOMPARE(int(m_station->networkService()->ValiderPort()->serverPort()), v);
        QCOMPARE(int(m_station->networkService()->ValOmsPort()->serverPort()), vo);
    }

    void showLogOpensTheEditor()
    {
        makeWindow();
        const QString file = m_sandbox.path(QStringLiteral("a log.txt"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QStringList asked;
        // Both calls get the same file back. Each call records "caption|folder", one from the
        // dialog's button and one from the window action.
        xlib::Dialogs::openFile = [&](QWidget *, const QString &caption, const QString &folder, const QString &,
                                      const QString &) {
            asked << caption + QLatin1Char('|') + folder;
            return file;
        };
        withDialog([&](TfrmDivOpsaetning &d) { QTest::mouseClick(d.bitnLogShow, Qt::LeftButton); });
        QVERIFY(m_w->acShowLog->isEnabled());
        m_w->acShowLog->trigger();
        const QString folder = m_station->dataFolder();
        QCOMPARE(asked, (QStringList{QStringLiteral("Åben|") + folder,
                                     QStringLiteral("Vælg logfil som skal vises i Notepad|") + folder}));
        // Both starts quote the path, which holds a space in "a log.txt", and pass it to
        // notepad.exe.
        QCOMPARE(m_starter->started, QStringList(2, QStringLiteral("notepad.exe \"") + file + QLatin1Char('"')));
    }

    void aboutFromTheMenu()
    {
        makeWindow();
        QString heading;
        // The about box is read and closed with Return from inside its own modal loop, which
        // miAbout starts.
        QTimer::singleShot(0, [&] {
            if (auto *about = qobject_cast<xlib::TxAboutF *>(QApplication::activeModalWidget())) {
                heading = about->labHead->text();
                QTest::keyClick(about, Qt::Key_Return);
            }
        });
        m_w->miAbout->trigger();
        QCOMPARE(heading, QStringLiteral("Tyrmo-kontrol"));
        QVERIFY(!QApplication::activeModalWidget());
    }
};

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
