#pragma once
#include "xlib/Errors.h"

namespace oracle {

// A failed register call; text() is the database's message, e.g. "ORA-01017: ...".
class OracleError : public xlib::Error {
public:
    OracleError(int code, const QString &text) : xlib::Error(text), m_code(code) {}
    int code() const noexcept { return m_code; }   // the ORA number, 0 when unknown

    // The ORA number a call ends with when its time bound ran out.
    static constexpr int CallTimedOut = 3156;
private:
    int m_code;
};

// The client layer's own errors: no session, not logged on, unknown parameter.
class ClientError : public xlib::Error { public: using xlib::Error::Error; };

} // namespace oracle
