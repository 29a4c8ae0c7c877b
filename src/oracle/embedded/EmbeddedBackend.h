#pragma once
// The session backend of an embedded register.
#include "oracle/Session.h"
#include "oracle/embedded/Store.h"
#include <QStringList>
#include <QVarLengthArray>
#include <array>
#include <initializer_list>
#include <memory>

class QTimer;

namespace oracle::embedded {

namespace detail {
class LogCheckpointer;

enum ProcedureSlot { TestSlot, OmsaetSlot, ValOmsSlot, GetTokenSlot, SetTokenSlot, SlotCount };
} // namespace detail

// nullptr when the register folder has no file for the alias; OracleError when the logon
// is refused (ORA-01017 for a wrong user or password, ORA-20001 without a token exchange).
std::unique_ptr<Backend> openEmbeddedBackend(const QString &user, const QString &password,
                                             const QString &database);

class EmbeddedBackend : public Backend {
public:
    EmbeddedBackend(const QString &file, const QString &user, const QString &password);
    ~EmbeddedBackend() override;

    BackendKind kind() const override { return BackendKind::Embedded; }

    void call(const QString &procedure, const CallShape &shape, ParamList &params) override;
    void commit() override;
    void rollback() override;
    void sync() override;

    // Used by the procedures.
    const QSqlDatabase mainDb() const { return m_main->db(); }
    const QSqlDatabase sideDb() const { return m_side->db(); }
    detail::Connection &main() { return *m_main; }
    detail::Connection &side() { return *m_side; }
    const QString &user() const { return m_user; }
    // The register's name, read once at logon (it never changes).
    const QString &databaseName() const { return m_databaseName; }
    bool isServiceAccount() const;
    void beginWrite();          // opens the session's transaction at the first write
    // A row the register commits on its own, so a rollback of the session keeps it: the
    // journal and refused mass movements. Rows are committed in batches: with an event
    // loop when it next turns after 16 rows, or 20 ms after the first; without one at
    // once. A batch that failed is retried by the next such row, whose call then gets the
    // error.
    void insertOnItsOwn(const QString &sql, std::initializer_list<QVariant> binds);
    // Commits the waiting rows of every session of this thread, for a reader of the side
    // file in this process.
    static void flushAllOwnRows();
    // The admin's delay or faults were changed in this process: every session reads them
    // again at its next call. A change from another process is seen within 50 ms.
    static void drillsChanged();
    // Where each procedure finds its parameters in the shape its caller last sent.
    ShapeMap &shapeMap(detail::ProcedureSlot slot) { return m_shapeMaps[slot]; }

    // Receipt numbers this session took from the register's sequence and has not handed out
    // yet: next to last.
    struct Receipts {
        int next = 0;
        int last = -1;
    };
    Receipts receipts;

    // The token of the running exchange (GET_TOKEN then SET_TOKEN on this session).
    qint64 pendingToken = 0;
    QString pendingUser;

    // The outage drill is on: logons are refused, open sessions break at their next call.
    static bool outageActive(const QSqlDatabase &side);

private:
    void applyDelayAndFaults(const QString &procedure);
    void readDrills();
    void waitOutDelay();
    void flushOwnRows();
    void tryFlushOwnRows() noexcept;        // a failure is warned of and the rows kept

    // Rows of one statement that follow each other, at most one insert's worth, their binds
    // one after the other as that insert takes them.
    struct OwnRows {
        QString sql;
        int rows = 0;
        QList<QVariant> binds;
    };

    std::unique_ptr<detail::Connection> m_main;
    std::unique_ptr<detail::Connection> m_side;
    // Copies both files' logs back beside the calls; declared after the connections, so it
    // stops before they close.
    std::unique_ptr<detail::LogCheckpointer> m_checkpointer;
    QString m_user;
    QString m_databaseName;
    QString m_procedure, m_procedureName;  // the last procedure asked for, and its name upper-cased
    bool m_procedureMayWrite = false;       // mayWrite(m_procedureName)
    bool m_inTransaction = false;
    bool m_wrote = false;       // the open transaction holds a change of this session
    bool m_unsynced = false;    // a commit since the last sync()
    std::array<ShapeMap, detail::SlotCount> m_shapeMaps;
    QList<OwnRows> m_ownRows;               // not yet committed
    int m_ownRowCount = 0;                  // rows in m_ownRows
    std::unique_ptr<QTimer> m_ownRowsTimer;
    bool m_ownRowsFailed = false;           // the last batch failed: the next row commits at once
    // The delay and whether any fault is set, as last read, and when (steady clock, ms).
    int m_delayMs = 0;
    bool m_anyFault = true;
    qint64 m_drillsReadAt = 0;
    quint64 m_drillsGeneration = 0;
    qint64 m_outageUntil = 0;       // wall clock, ms since the epoch; 0: none
    bool m_lost = false;            // broken by the outage drill
};

} // namespace oracle::embedded
