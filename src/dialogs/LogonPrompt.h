#pragma once
// How the station asks for a register logon. The silent prompt logs on once with the given
// values; the GUI installs an interactive prompt (the logon dialog) in its place.
#include <QString>

namespace oracle { class Session; }

namespace dialogs {

class LogonPrompt {
public:
    virtual ~LogonPrompt() = default;
    // Runs the prompt for session preset with user, password and database. True when the
    // session is logged on afterwards, with its logon fields set to the values that were
    // used. An interactive prompt keeps trying until success or cancel; the silent one
    // tries once and passes on an error the register raises during the logon.
    virtual bool run(oracle::Session &session, const QString &user, const QString &password,
                     const QString &database) = 0;
};

// One LogonToRegister with the given values, showing nothing but its own failures.
class SilentLogonPrompt : public LogonPrompt {
public:
    bool run(oracle::Session &session, const QString &user, const QString &password,
             const QString &database) override;
};

} // namespace dialogs
