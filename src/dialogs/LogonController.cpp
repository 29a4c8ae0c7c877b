#include "dialogs/LogonController.h"

#include "dialogs/AccessToken.h"
#include "oracle/NetServiceNames.h"
#include "oracle/Session.h"
#include "xlib/MsgBox.h"

namespace dialogs {

namespace {

// The client's net service names; false when no list can be had.
bool fetchDatabaseList(QStringList &names)
{
    bool found = false;
    names = oracle::netServiceNames(&found);
    return found;
}

} // namespace

LogonController::LogonController(oracle::Session &session) : m_session(session)
{
    if (m_session.connected()) {
        try {
            m_session.logoff();
        } catch (...) {
            // A failed log-off still leaves the dialog usable.
        }
    }
    if (!fetchDatabaseList(m_databases)) {
        m_databases.clear();
        xlib::xfMsgError(QStringLiteral("Kan ikke finde Oracle filen= TnsNames.ora"));
    }
}

bool LogonController::LogonToRegister()
{
    if (!ExchangeAccessToken(m_user, m_database, m_session)) {
        xlib::xfMsgError(QStringLiteral("Kan ikke udføre logon"));
        return false;
    }
    m_session.setLogonUsername(m_user);
    m_session.setLogonPassword(m_password);
    m_session.setLogonDatabase(m_database);
    m_session.logon();
    return m_session.connected();
}

} // namespace dialogs
