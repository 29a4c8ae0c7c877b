#pragma once
// The register's procedure names, built once at program start for one interface version.
#include <QString>

namespace reg {

struct ProcedureNames {
    QString Test, Omsaet, ValOms;           // e.g. "S4720.K_OVOSLAGTNING_2.TEST"
    QString TestBU, OmsaetBU, ValOmsBU;     // e.g. "S4720.K_OVOSLAGTNING_BU_2.TEST"
};

inline constexpr const char *InterfaceVersion = "2";

// The names for a version, without touching the program's set.
ProcedureNames buildProcedureNames(const QString &version);

// Builds the program's set (called once at start). Until then procedureNames() holds the
// names of InterfaceVersion, so a service never calls an empty name.
void initProcedureNames(const QString &version = QString::fromLatin1(InterfaceVersion));
const ProcedureNames &procedureNames();

} // namespace reg
