#pragma once
// The widget-free core of the main window: the register session, the run-time state, the
// status-panel texts and enabled states that the window (or the headless runner) shows, and
// the start, logon and apply-settings steps.
#include "SettingsStore.h"
#include "check/CheckService.h"
#include "netservice/ServiceContext.h"
#include "oracle/Session.h"
#include "translog/DayLogs.h"
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace dialogs { class LogonPrompt; }
namespace netservice { class TTcpIpForm; }

namespace station {

// Program-wide initialisations before the main window: the register services' call objects.
void InitProgram();

enum class RunAsMode { Klient, Server, ServerOgKlient };
enum class DatabaseKind { NotLoggedOn, Produktion, Medio, Test };

// ProgramRunAs: 2 Klient, 3 Server, anything else ServerOgKlient (stored as 1).
RunAsMode runAsModeFromSetting(int value);
int runAsModeSetting(RunAsMode mode);
QString runAsModeCaption(RunAsMode mode);       // "Klient", "Server", "Server og Klient"
QString databaseKindCaption(DatabaseKind kind); // "Produktion", "Medio", "Test", "" 
// Case-insensitive: contains the production alias -> Produktion; contains "medio" -> Medio;
// else Test.
DatabaseKind classifyDatabase(const QString &alias);

inline const QString ProgramTitle = QStringLiteral("Tyrmo-kontrol");
inline const QString CodeVersion = QStringLiteral("3.0.1.37  (2013-05-01)");

// Database aliases: the production register and the test register of the developers.
inline const QString ProductionAlias = QStringLiteral("OVOPROD");
inline const QString TestAlias = QStringLiteral("OVOTEST");

// Development override: when this marker file exists, the stored credentials are replaced
// by the owner schema, the development password and the test alias.
// $TYRMO_DEVELOPMENT_MARKER overrides the path (tests).
QString developmentMarkerPath();
inline const QString DevelopmentUser = QStringLiteral("S4720");
inline const QString DevelopmentPassword = QStringLiteral("udvik");

// Status-bar panels.
enum StatusPanel { PanelAddress = 0, PanelLogon = 1, PanelEmpty = 2, PanelMode = 3 };

class Station : public QObject, public netservice::ServiceContext {
    Q_OBJECT
public:
    // Creates the network service holder; the station calls StartServicePorts after it.
    using ServiceFactory = std::function<std::unique_ptr<netservice::TTcpIpForm>(Station &)>;

    // store: nullptr takes the store of this platform.
    explicit Station(std::unique_ptr<SettingsStore> store = nullptr, QObject *parent = nullptr);
    ~Station() override;

    // The one station of the program (the latest created), nullptr when none exists.
    static Station *instance();

    oracle::Session &osOVO() { return m_session; }
    // The database of the last logon tried (empty before any), for a failed start's report.
    QString attemptedDatabase() const { return m_attemptedDatabase; }
    SettingsStore &store() { return *m_store; }

    // netservice::ServiceContext
    bool logFromToClient() const override { return LogFromToClient; }
    netservice::IntSettings &settings() override { return *m_store; }
    // The V and VO day logs the desk and the network service write to.
    translog::DayLogs &dayLogs() override { return m_dayLogs; }

    // Run-time state (public members, as the window's own fields).
    RunAsMode runAsMode = RunAsMode::ServerOgKlient;
    // Whether FormCreate makes the built-in data folder when another folder is in use (the
    // desk does; the headless runner does not).
    bool makesBuiltinDataFolder = true;
    DatabaseKind databaseKind = DatabaseKind::NotLoggedOn;
    bool DanOmsaetning = true;
    int Masseoms = 1;
    int Slagtebesnr = 0;
    int Blodproeve = 1;
    bool LogFromToClient = false;
    bool AdvFlagUse = true;
    int validateLogging = 0;    // the validate action's logging argument

    // The switches above as the operator's checks take them.
    check::DeskSwitches deskSwitches() const;

    // The data folder and its change from the settings dialog: stored in DataFilPlacering
    // and handed to both day logs at once.
    QString dataFolder() const { return m_dataFolder; }
    void ChangeDataFolder(const QString &folder);
    // The settings dialog's choice: the run mode in memory at once and the port setup
    // enabled for the server modes; stored and applied only when the dialog ends with OK.
    void ChooseRunAsMode(RunAsMode mode);

    // The network service holder, nullptr unless a server mode has been applied.
    netservice::TTcpIpForm *networkService() const { return m_service.get(); }
    void setServiceFactory(ServiceFactory factory) { m_serviceFactory = std::move(factory); }

    // Installed by the GUI: the interactive logon dialog. Without one, the interactive mode
    // logs on silently with the given values (headless).
    void setLogonPrompt(std::unique_ptr<dialogs::LogonPrompt> prompt);

    // What the window shows.
    QString statusText(int panel) const { return m_status[panel & 3]; }
    QString modeCaption() const { return m_modeCaption; }
    bool operatorControlsEnabled() const { return m_operatorControls; }
    bool approveEnabled() const { return m_approveEnabled; }
    bool serverPortSetupEnabled() const { return m_portSetupEnabled; }
    QString slagteriFieldText() const { return m_slagteriText; }

    // The creation step's non-visual part: switches, built-in data folder, " IP=" panel,
    // DanOmsaetning and ProgramRunAs, the data folder, UpdateApproveEnabled.
    // Raises SettingsError when the store cannot be read.
    void FormCreate();

    // Command line (or stored credentials) -> logon -> stored credentials -> ApplySettings.
    // args: the parameters that QCommandLineParser left. False when the program must end;
    // the reason has been shown (error box or the logon's own messages).
    bool Startup(const QStringList &args);

    bool RegisterLogon(bool silent, const QString &user, const QString &password,
                       const QString &database);
    void osOVOAfterLogOn();
    void UpdateApproveEnabled();
    // Raises the socket error when a listener cannot start (the holder is kept).
    void ApplySettings();
    // "Genetabler dataforbindelse"; false (and the error box) when it failed.
    bool mnReetablerForbClick();

    // Part of the window's own state the core updates.
    void setStatusText(int panel, const QString &text);

    // The logon panel's text while the session is down, N seconds before the next try.
    static QString outageText(int seconds);

signals:
    // The register session was lost (error: what the call met); the station logs on again
    // in the background.
    void registerLost(const QString &error);
    // Logging on again was refused for its credentials: no further try is made.
    void registerLogonRefused(const QString &error);
    // Back after outageMs; downAnswers requests got the register-down answer meanwhile.
    void registerRestored(qint64 outageMs, int downAnswers);
    // The movements whose outcome was unknown, as looked up once the register was back.
    void unknownMovementsLookedUp(const QStringList &lines);
    void statusTextChanged(int panel, const QString &text);
    void modeCaptionChanged(const QString &caption);
    void operatorControlsEnabledChanged(bool enabled);
    void approveEnabledChanged(bool enabled);
    void serverPortSetupEnabledChanged(bool enabled);
    void slagteriFieldChanged(const QString &text);
    void dataFolderChanged(const QString &folder);

private:
    void setOperatorControls(bool on);
    void setApproveEnabled(bool on);
    void setPortSetupEnabled(bool on);

    void registerBack(qint64 outageMs, int downAnswers);

    std::unique_ptr<SettingsStore> m_store;
    oracle::Session m_session;
    QString m_logonText;        // the logon panel while the session is up
    std::unique_ptr<dialogs::LogonPrompt> m_prompt;
    // Outlives the service, which flushes its records when it goes.
    translog::DayLogs m_dayLogs;
    std::unique_ptr<netservice::TTcpIpForm> m_service;
    ServiceFactory m_serviceFactory;
    QString m_dataFolder;
    QString m_attemptedDatabase;
    QString m_status[4];
    QString m_modeCaption;
    QString m_slagteriText;
    bool m_operatorControls = true;
    bool m_approveEnabled = true;
    bool m_portSetupEnabled = false;
};

} // namespace station
