/*
 * Logs on without widgets: a LogonController on the session takes the three values, and
 * LogonToRegister's result is returned.
 */
#include "dialogs/LogonPrompt.h"

#include "dialogs/LogonController.h"

namespace dialogs {

bool SilentLogonPrompt::run(oracle::Session &session, const QString &user,
                            const QString &password, const QString &database)
{
    LogonController logon(session);
    logon.SetUserName(user);
    logon.SetPassword(password);
    logon.SetDatabase(database);
    return logon.LogonToRegister();
}

} // namespace dialogs
