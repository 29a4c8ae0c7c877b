#pragma once
// The logic of the logon dialog without widgets: its three fields, the database list and
// LogonToRegister. The interactive dialog and the silent prompt both use it.
#include <QString>
#include <QStringList>

namespace oracle { class Session; }

namespace dialogs {

class LogonController {
public:
    // Logs an open session off (a failure is ignored) and fills the database list; when no
    // list can be had, shows "Kan ikke finde Oracle filen= TnsNames.ora" and keeps it empty.
    explicit LogonController(oracle::Session &session);

    void SetUserName(const QString &v) { m_user = v; }
    void SetPassword(const QString &v) { m_password = v; }
    void SetDatabase(const QString &v) { m_database = v; }
    QString GetUserName() const { return m_user; }
    QString GetPassword() const { return m_password; }
    QString GetDatabase() const { return m_database; }

    // Sorted net service names, no duplicates.
    const QStringList &databaseList() const { return m_databases; }

    // Token exchange for the user and database, then the user's own logon with the three
    // fields. False after a failed exchange ("Kan ikke udføre logon" shown). An error the
    // register raises during a logon passes to the caller.
    bool LogonToRegister();

    oracle::Session &session() const { return m_session; }

private:
    oracle::Session &m_session;
    QString m_user, m_password, m_database;
    QStringList m_databases;
};

} // namespace dialogs
