#pragma once
// The Oracle client library, opened at run time. The station builds and runs without it;
// only a logon to an alias that is not an embedded register needs it.
#include "oracle/oci/OciApi.h"
#include <QString>
#include <memory>

namespace oracle::oci {

class Library {
public:
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    // Opens the library at this path and resolves every function; ClientError naming the
    // file and the missing function when it cannot be used.
    static std::shared_ptr<Library> open(const QString &path);

    // Searches TYRMO_OCI_LIB (a full path), then the folders of LD_LIBRARY_PATH, then
    // $ORACLE_HOME/lib, then the system's library paths. ClientError saying what was searched
    // and how to point the station at a client when none is found.
    static std::shared_ptr<Library> find();

    // The process's library, found once; a failed search is tried again at the next logon.
    static std::shared_ptr<Library> shared();

    const Api &api() const { return m_api; }
    const QString &path() const { return m_path; }

private:
    Library() = default;
    void *m_handle = nullptr;
    QString m_path;
    Api m_api;
};

} // namespace oracle::oci
