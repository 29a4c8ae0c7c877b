/*
 * Holds the station's state between the register session, the settings store and the network
 * service. It logs on from the command line, stored credentials or a development marker, reads
 * settings into public switches, creates or drops the service by run mode, and turns session
 * events into status texts and signals. FormCreate reads the run mode and data folder that Startup
 * then uses through ApplySettings. ApplySettings creates the service only while none exists;
 * Klient mode and FormCreate drop it. The most recently constructed Station is reachable through
 * instance() until it is destroyed.
 */
#include "station/Station.h"

#include "check/UnknownMovements.h"
#include "dialogs/AccessToken.h"
#include "dialogs/LogonPrompt.h"
#include "netservice/TcpIpForm.h"
#include "register/RegisterServices.h"
#include "register/Validering.h"
#include "station/CommandLine.h"
#include "station/DataFolder.h"
#include "station/LocalIp.h"
#include "station/Password.h"
#include "xlib/Helpers.h"
#include "xlib/MsgBox.h"
#include "xlib/Paths.h"
#include "xlib/Trace.h"

#include <QDir>
#include <QFileInfo>

namespace station {

namespace {
// Set by each constructor and cleared only by the destructor of that same Station.
Station *g_instance = nullptr;
}

void InitProgram()
{
    reg::initRegisterServices();
}

RunAsMode runAsModeFromSetting(int value)
{
    // A stored 2 or 3 picks Klient or Server; 1, 0, negatives and any other number give Server og
    // Klient.
    switch (value) {
    case 2: return RunAsMode::Klient;
    case 3: return RunAsMode::Server;
    default: return RunAsMode::ServerOgKlient;
    }
}

int runAsModeSetting(RunAsMode mode)
{
    switch (mode) {
    case RunAsMode::Klient: return 2;
    case RunAsMode::Server: return 3;
    case RunAsMode::ServerOgKlient: break;
    }
    // Server og Klient is stored as 1, so this and runAsModeFromSetting are inverses for all three
    // modes.
    return 1;
}

QString runAsModeCaption(RunAsMode mode)
{
    switch (mode) {
    case RunAsMode::Klient: return QStringLiteral("Klient");
    case RunAsMode::Server: return QStringLiteral("Server");
    case RunAsMode::ServerOgKlient: break;
    }
    return QStringLiteral("Server og Klient");
}

QString databaseKindCaption(DatabaseKind kind)
{
    switch (kind) {
    case DatabaseKind::Produktion: return QStringLiteral("Produktion");
    case DatabaseKind::Medio: return QStringLiteral("Medio");
    case DatabaseKind::Test: return QStringLiteral("Test");
    case DatabaseKind::NotLoggedOn: break;
    }
    // NotLoggedOn has no caption; the logon text is built only after a successful logon.
    return QString();
}

DatabaseKind classifyDatabase(const QString &alias)
{
    // The production test runs first and the 'medio' test second; an alias that passes neither,
    // empty included, counts as Test, so an unrecognised alias is never classed as production.
    if (xlib::xfPosNoCase(ProductionAlias, alias) > 0)
        return DatabaseKind::Produktion;
    if (xlib::xfPosNoCase(QStringLiteral("medio"), alias) > 0)
        return DatabaseKind::Medio;
    return DatabaseKind::Test;
}

QString developmentMarkerPath()
{
    // A non-empty environment value replaces the fixed path; an empty one counts as unset.
    const QString override = qEnvironmentVariable("TYRMO_DEVELOPMENT_MARKER");
    if (!override.isEmpty())
        return override;
    return QStringLiteral("/etc/tyrmo-kontrol/development.marker");
}

// ------------------------------------------------------------------ Station

Station::Station(std::unique_ptr<SettingsStore> store, QObject *parent)
    : QObject(parent), m_store(store ? std::move(store) : createSettingsStore())
{
    // ApplySettings calls this only while no service exists; a null result leaves the station
    // without listeners.
    m_serviceFactory = [](Station &s) { return std::make_unique<netservice::TTcpIpForm>(s); };
    connect(&m_session, &oracle::Session::afterLogOn, this, &Station::osOVOAfterLogOn);
    // A lost session is logged on again in the background, with the dialog's token exchange.
    m_session.setRelogon(&dialogs::LogonAgain);
    // On loss the logon panel shows the seconds until the next retry, which the retryCountdown
    // handler keeps updating.
    connect(&m_session, &oracle::Session::sessionLost, this, [this](const QString &error) {
        setStatusText(PanelLogon, outageText(m_session.secondsToRetry()));
        emit registerLost(error);
    });
    connect(&m_session, &oracle::Session::retryCountdown, this,
            [this](int seconds) { setStatusText(PanelLogon, outageText(seconds)); });
    connect(&m_session, &oracle::Session::relogonFailed, this, [this](const QString &error, bool gaveUp) {
        // Failed attempts that will be retried change nothing; only the final give-up replaces the
        // countdown and reports the refusal.
        if (!gaveUp)
            return;
        setStatusText(PanelLogon, QStringLiteral(" Forbindelsen til registret er afbrudt – logon afvist: ") + error);
        emit registerLogonRefused(error);
    });
    connect(&m_session, &oracle::Session::sessionRestored, this, &Station::registerBack);
    g_instance = this;
}

Station::~Station()
{
    // The listeners go before the session their requests use, and no service keeps
    // pointing at the session once it is gone.
    m_service.reset();
    // Unbinds only while the services still point at this station's session, so a binding made by
    // another station is left alone.
    if (reg::Validering::session() == &m_session)
        reg::bindRegisterServices(nullptr);
    if (g_instance == this)
        g_instance = nullptr;
}

Station *Station::instance()
{
    return g_instance;
}

void Station::setLogonPrompt(std::unique_ptr<dialogs::LogonPrompt> prompt)
{
    m_prompt = std::move(prompt);
}

void Station::setStatusText(int panel, const QString &text)
{
    // Keeps the index in 0..3, so panel 5 lands in slot 1.
    panel &= 3;
    // Unchanged text emits no signal, so a countdown tick that repeats the same seconds is silent.
    if (m_status[panel] == text)
        return;
    m_status[panel] = text;
    emit statusTextChanged(panel, text);
}

QString Station::outageText(int seconds)
{
    return QStringLiteral(" Forbindelsen til registret er afbrudt – prøver igen om %1 s").arg(seconds);
}

void Station::registerBack(qint64 outageMs, int downAnswers)
{
    // Puts the last successful logon text back over the outage text.
    setStatusText(PanelLogon, m_logonText);
    emit registerRestored(outageMs, downAnswers);
    // Never retried: each animal is only looked up, once the register answers again.
    const QStringList lines = check::UnknownMovements::instance().lookUp();
    if (!lines.isEmpty())
        emit unknownMovementsLookedUp(lines);
}

void Station::setOperatorControls(bool on)
{
    if (m_operatorControls == on)
        return;
    m_operatorControls = on;
    emit operatorControlsEnabledChanged(on);
}

void Station::setApproveEnabled(bool on)
{
    if (m_approveEnabled == on)
        return;
    m_approveEnabled = on;
    emit approveEnabledChanged(on);
}

void Station::setPortSetupEnabled(bool on)
{
    if (m_portSetupEnabled == on)
        return;
    m_portSetupEnabled = on;
    emit serverPortSetupEnabledChanged(on);
}

void Station::ChangeDataFolder(const QString &folder)
{
    // The store is written first; if it throws, the folder in memory and the day logs stay
    // unchanged.
    m_store->writeText(setting::DataFilPlacering, folder);
    m_dataFolder = folder;
    m_dayLogs.setFolder(folder);
    emit dataFolderChanged(folder);
}

void Station::ChooseRunAsMode(RunAsMode mode)
{
    runAsMode = mode;
    // Only records the mode; the service is created or dropped when ApplySettings next runs.
    setPortSetupEnabled(mode != RunAsMode::Klient);
}

void Station::FormCreate()
{
    LogFromToClient = false;
    AdvFlagUse = true;
    validateLogging = 0;

    // LocalIpAddress may show an error box and return empty, which leaves " IP=" alone on the
    // panel.
    setStatusText(PanelAddress, QStringLiteral(" IP=") + LocalIpAddress());

    DanOmsaetning = m_store->flagOrDefault(setting::DanOmsaetning, setting_default::DanOmsaetning);
    // programRunAs writes nothing, so a missing value runs as Server og Klient without being
    // stored.
    runAsMode = runAsModeFromSetting(m_store->programRunAs());

    m_dataFolder = FindDataFolder(*m_store);
    // The desk makes it whatever the data folder setting says; a station without windows only
    // when it is the folder in use, so a service that logs elsewhere leaves no empty folder.
    // A failure shows up when a log is written.
    if (makesBuiltinDataFolder || QDir(m_dataFolder) == QDir(xlib::builtinDataDir()))
        xlib::makePrivateFolder(xlib::builtinDataDir());
    m_dayLogs.setFolder(m_dataFolder);
    // Outside the data folder, so that a folder turned read-only does not keep them too; the
    // service's program folder is its state folder, the temp folder is the last resort (a
    // service's is private and goes with it).
    m_dayLogs.setTakenBackPending({xlib::programDir() + QStringLiteral("taken-back.pending"),
                                   xlib::tempDir() + xlib::programFileName() + QStringLiteral("-taken-back.pending")});
    emit dataFolderChanged(m_dataFolder);

    // Dropping any existing service here makes the next ApplySettings create a fresh one and open
    // its ports.
    m_service.reset();
    UpdateApproveEnabled();
}

bool Station::Startup(const QStringList &args)
{
    try {
        // The store's credentials are bypassed only when the parser reports command-line
        // credentials as found.
        const CommandLineCredentials cl = ParseCommandLine(args);
        if (cl.found) {
            // The trace shows a fixed mask in place of a non-empty password, and nothing for an
            // empty one.
            xlib::xfTrace({cl.User, cl.Psw.isEmpty() ? QString() : MaskedPassword, cl.DB, cl.P1});
            // Unattended start: nothing is written to the store on this path.
            if (!RegisterLogon(true, cl.User, cl.Psw, cl.DB))
                return false;
        } else {
            QString user = m_store->readText(setting::Username);
            const QString stored = m_store->readText(setting::PassWord);
            // An empty stored password is not decoded; a malformed one throws, and the outer catch
            // shows it and fails the start.
            QString password = stored.isEmpty() ? QString() : DecodePassword(stored);
            QString database = ProductionAlias;
            try {
                // An existing marker file replaces the stored credentials with the development
                // user and password on the test alias.
                if (QFileInfo::exists(developmentMarkerPath())) {
                    user = DevelopmentUser;
                    password = DevelopmentPassword;
                    database = TestAlias;
                }
            } catch (...) {
                // No marker then.
            }
            // Goes through the prompt when one is set; without one this logon is silent as well.
            if (!RegisterLogon(false, user, password, database))
                return false;
            // Stores what the session actually logged on with, which can differ from what was read
            // above.
            m_store->writeText(setting::Username, m_session.logonUsername());
            m_store->writeText(setting::PassWord, EncodePassword(m_session.logonPassword()));
        }
        // A listener that cannot start is shown and the station runs on: the operator can
        // still validate and can move the ports in "Serverport opsætning".
        try {
            // A port error is shown but does not make Startup fail; ApplySettings opens the ports
            // last, after every other setting is applied.
            ApplySettings();
        } catch (const std::exception &e) {
            xlib::xfMsgError(xlib::exceptionText(e));
        }
        UpdateApproveEnabled();
        return true;
    } catch (const std::exception &e) {
        xlib::xfMsgError(xlib::exceptionText(e));
        return false;
    }
}

bool Station::RegisterLogon(bool silent, const QString &user, const QString &password,
                            const QString &database)
{
    // Recorded before the attempt, so it holds even when the logon fails or throws.
    m_attemptedDatabase = database;
    bool ok = false;
    try {
        // A station without a prompt always logs on silently.
        if (silent || !m_prompt) {
            dialogs::SilentLogonPrompt prompt;
            ok = prompt.run(m_session, user, password, database);
        } else {
            ok = m_prompt->run(m_session, user, password, database);
        }
    } catch (...) {
        setStatusText(PanelLogon, QStringLiteral(" Er ikke logget på."));
        databaseKind = DatabaseKind::NotLoggedOn;
        throw;
    }
    // A prompt that reports success while the session is not connected still counts as a failure.
    if (!ok || !m_session.connected()) {
        setStatusText(PanelLogon, QStringLiteral(" Er ikke logget på."));
        databaseKind = DatabaseKind::NotLoggedOn;
        return false;
    }
    // The kind comes from the session's own database, not from the one requested.
    databaseKind = classifyDatabase(m_session.logonDatabase());
    m_logonText = QStringLiteral(" Logon: ") + m_session.logonUsername() + QStringLiteral(" / ")
                  + m_session.logonDatabase() + QStringLiteral(" (") + databaseKindCaption(databaseKind)
                  + QStringLiteral(")");
    setStatusText(PanelLogon, m_logonText);
    return true;
}

void Station::osOVOAfterLogOn()
{
    // Each afterLogOn ties the register services to this station's session and refreshes approval.
    reg::bindRegisterServices(&m_session);
    UpdateApproveEnabled();
}

void Station::UpdateApproveEnabled()
{
    // Approval follows the DanOmsaetning flag and nothing else.
    setApproveEnabled(DanOmsaetning);
}

void Station::ApplySettings()
{
    // The caption stays "?" and port setup stays off only if creating the service throws before
    // the mode is applied.
    m_modeCaption = QStringLiteral("?");
    setPortSetupEnabled(false);

    bool controls = true;
    bool startPorts = false;
    switch (runAsMode) {
    case RunAsMode::Klient:
        m_service.reset();
        break;
    case RunAsMode::Server:
    case RunAsMode::ServerOgKlient:
        // Server alone turns the operator controls off; Server og Klient keeps them on.
        controls = runAsMode == RunAsMode::ServerOgKlient;
        // An existing service is kept and its ports are not reopened; only a newly created one
        // starts its ports below.
        if (!m_service) {
            m_service = m_serviceFactory(*this);
            startPorts = m_service != nullptr;
        }
        setPortSetupEnabled(true);
        break;
    }
    m_modeCaption = runAsModeCaption(runAsMode);
    emit modeCaptionChanged(m_modeCaption);
    setStatusText(PanelMode, QStringLiteral(" Kører som: ") + m_modeCaption);
    setOperatorControls(controls);

    // Each integerOrDefault writes the default back when a value is missing, so applying settings
    // can itself write the store and throw SettingsError.
    Masseoms = m_store->integerOrDefault(setting::Masseoms, setting_default::Masseoms);
    Slagtebesnr = m_store->integerOrDefault(setting::Slagtebesnr, setting_default::Slagtebesnr);
    Blodproeve = m_store->integerOrDefault(setting::Blodproeve, setting_default::Blodproeve);
    const int header = m_store->integerOrDefault(setting::LogfilHeader, setting_default::LogfilHeader);
    m_dayLogs.setHeader(header);
    DanOmsaetning = m_store->flagOrDefault(setting::DanOmsaetning, setting_default::DanOmsaetning);
    // Without a stored value the bound is 10000 ms, and that value is written back.
    m_session.setCallTimeout(
        m_store->integerOrDefault(setting::RegisterCallTimeout, setting_default::RegisterCallTimeout));

    UpdateApproveEnabled();

    // A Slagtebesnr of 0 or below gives an empty field; 42 gives "42".
    m_slagteriText = Slagtebesnr > 0 ? QString::number(Slagtebesnr) : QString();
    emit slagteriFieldChanged(m_slagteriText);

    // The listeners start last, so a port that cannot be opened leaves every other setting
    // applied; the error still reaches the caller.
    if (startPorts)
        m_service->StartServicePorts();
}

bool Station::mnReetablerForbClick()
{
    bool ok = false;
    try {
        // Logs on again with the session's last user, password and database, through the prompt
        // when one is set.
        ok = RegisterLogon(false, m_session.logonUsername(), m_session.logonPassword(),
                           m_session.logonDatabase());
    } catch (const std::exception &e) {
        xlib::xfMsgError(xlib::exceptionText(e));
    }
    // A thrown error shows two boxes: its own text first, then the general failure message.
    if (!ok)
        xlib::xfMsgError(QStringLiteral("Kunne ikke genetablere adgang til database"));
    return ok;
}

check::DeskSwitches Station::deskSwitches() const
{
    check::DeskSwitches sw;
    sw.LogFromToClient = LogFromToClient;
    sw.AdvFlagUse = AdvFlagUse;
    sw.DanOmsaetning = DanOmsaetning;
    // medio is derived from the logon's database kind, not read from the store.
    sw.medio = databaseKind == DatabaseKind::Medio;
    sw.validateLogging = validateLogging;
    sw.Blodproeve = Blodproeve;
    sw.Masseoms = Masseoms;
    sw.Slagtebesnr = Slagtebesnr;
    return sw;
}

} // namespace station
