#pragma once
// The part of the Oracle Call Interface this backend uses, declared from the published
// function signatures. The client library is opened at run time, so nothing here is linked:
// each function is a pointer filled from the library by name (OciLibrary.cpp).
#include <cstddef>
#include <cstdint>

namespace oracle::oci {

// Scalar types of the interface.
using sword = std::int32_t;
using sb4 = std::int32_t;
using ub4 = std::uint32_t;
using sb2 = std::int16_t;
using ub2 = std::uint16_t;
using ub1 = std::uint8_t;
using OraText = unsigned char;

// Handles are opaque.
struct OCIEnv;
struct OCIError;
struct OCISvcCtx;
struct OCIStmt;
struct OCIBind;
struct OCISnapshot;

// Return codes.
constexpr sword OCI_SUCCESS = 0;
constexpr sword OCI_SUCCESS_WITH_INFO = 1;
constexpr sword OCI_NEED_DATA = 99;
constexpr sword OCI_NO_DATA = 100;
constexpr sword OCI_ERROR = -1;
constexpr sword OCI_INVALID_HANDLE = -2;
constexpr sword OCI_STILL_EXECUTING = -3123;

// Modes.
constexpr ub4 OCI_DEFAULT = 0x00000000;
constexpr ub4 OCI_THREADED = 0x00000001;
constexpr ub4 OCI_LOGON2_STMTCACHE = 0x00000004;
constexpr ub4 OCI_NTV_SYNTAX = 1;

// Handle types.
constexpr ub4 OCI_HTYPE_ENV = 1;
constexpr ub4 OCI_HTYPE_ERROR = 2;
constexpr ub4 OCI_HTYPE_SVCCTX = 3;
constexpr ub4 OCI_HTYPE_STMT = 4;

// External data types of the binds.
constexpr ub2 SQLT_CHR = 1;        // VARCHAR2 bytes, length in alenp
constexpr ub2 SQLT_INT = 3;        // native signed integer
constexpr ub2 SQLT_DAT = 12;       // 7-byte DATE
constexpr ub2 SQLT_BDOUBLE = 22;   // native double

// Attributes.
constexpr ub4 OCI_ATTR_CALL_TIMEOUT = 531;   // ub4 milliseconds on the service context (18c and later)

// The error of a call broken off by OCIBreak.
constexpr sb4 ORA_USER_CANCEL = 1013;

// Character set ids.
constexpr ub2 OCI_AL32UTF8 = 873;

// Indicator of a null bind.
constexpr sb2 OCI_IND_NULL = -1;

// The functions, each once: return type, name, parameter list.
#define TYRMO_OCI_FUNCTIONS(X)                                                                 \
    X(sword, OCIEnvNlsCreate,                                                                  \
      (OCIEnv * *envp, ub4 mode, void *ctxp, void *(*malocfp)(void *, size_t),                \
       void *(*ralocfp)(void *, void *, size_t), void (*mfreefp)(void *, void *),             \
       size_t xtramem_sz, void **usrmempp, ub2 charset, ub2 ncharset))                       \
    X(sword, OCIHandleAlloc,                                                                   \
      (const void *parenth, void **hndlpp, ub4 type, size_t xtramem_sz, void **usrmempp))     \
    X(sword, OCIHandleFree, (void *hndlp, ub4 type))                                           \
    X(sword, OCIErrorGet,                                                                      \
      (void *hndlp, ub4 recordno, OraText *sqlstate, sb4 *errcodep, OraText *bufp,            \
       ub4 bufsiz, ub4 type))                                                                  \
    X(sword, OCILogon2,                                                                        \
      (OCIEnv * envhp, OCIError *errhp, OCISvcCtx **svchp, const OraText *username,           \
       ub4 uname_len, const OraText *password, ub4 passwd_len, const OraText *dbname,         \
       ub4 dbname_len, ub4 mode))                                                              \
    X(sword, OCILogoff, (OCISvcCtx * svchp, OCIError *errhp))                                  \
    X(sword, OCIStmtPrepare2,                                                                  \
      (OCISvcCtx * svchp, OCIStmt **stmthp, OCIError *errhp, const OraText *stmttext,         \
       ub4 stmt_len, const OraText *key, ub4 keylen, ub4 language, ub4 mode))                 \
    X(sword, OCIStmtRelease,                                                                   \
      (OCIStmt * stmthp, OCIError *errhp, const OraText *key, ub4 keylen, ub4 mode))          \
    X(sword, OCIBindByName,                                                                    \
      (OCIStmt * stmtp, OCIBind **bindpp, OCIError *errhp, const OraText *placeholder,        \
       sb4 placeh_len, void *valuep, sb4 value_sz, ub2 dty, void *indp, ub2 *alenp,           \
       ub2 *rcodep, ub4 maxarr_len, ub4 *curelep, ub4 mode))                                   \
    X(sword, OCIStmtExecute,                                                                   \
      (OCISvcCtx * svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters, ub4 rowoff,             \
       const OCISnapshot *snap_in, OCISnapshot *snap_out, ub4 mode))                           \
    X(sword, OCITransCommit, (OCISvcCtx * svchp, OCIError *errhp, ub4 flags))                  \
    X(sword, OCITransRollback, (OCISvcCtx * svchp, OCIError *errhp, ub4 flags))               \
    X(sword, OCIAttrSet,                                                                       \
      (void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 size, ub4 attrtype,             \
       OCIError *errhp))                                                                       \
    X(void, OCIClientVersion,                                                                  \
      (sword * major_version, sword *minor_version, sword *update_num, sword *patch_num,      \
       sword *port_update_num))                                                                \
    X(sword, OCIBreak, (void *hndlp, OCIError *errhp))                                         \
    X(sword, OCIReset, (void *hndlp, OCIError *errhp))

// The resolved entry points of one loaded library.
struct Api {
#define TYRMO_OCI_MEMBER(ret, name, args) ret(*name) args = nullptr;
    TYRMO_OCI_FUNCTIONS(TYRMO_OCI_MEMBER)
#undef TYRMO_OCI_MEMBER
};

} // namespace oracle::oci
