/*
 * Builds the register's qualified procedure names from an interface version. The program's set
 * lives in one function-local static that starts with InterfaceVersion's names and is replaced by
 * initProcedureNames.
 */
#include "register/ProcedureNames.h"

namespace reg {

namespace {

ProcedureNames &programNames()
{
    static ProcedureNames names = buildProcedureNames(QString::fromLatin1(InterfaceVersion));
    return names;
}

} // namespace

ProcedureNames buildProcedureNames(const QString &version)
{
    // For version "2", OmsaetBU becomes "S4720.K_OVOSLAGTNING_BU_2.OMSAET".
    const QString main = QStringLiteral("S4720.K_OVOSLAGTNING_") + version;
    const QString backup = QStringLiteral("S4720.K_OVOSLAGTNING_BU_") + version;
    ProcedureNames n;
    n.Test = main + QStringLiteral(".TEST");
    n.Omsaet = main + QStringLiteral(".OMSAET");
    n.ValOms = main + QStringLiteral(".VALOMS");
    n.TestBU = backup + QStringLiteral(".TEST");
    n.OmsaetBU = backup + QStringLiteral(".OMSAET");
    n.ValOmsBU = backup + QStringLiteral(".VALOMS");
    return n;
}

void initProcedureNames(const QString &version)
{
    // Assigns over the static in place, so references already returned by procedureNames see the
    // new names.
    programNames() = buildProcedureNames(version);
}

const ProcedureNames &procedureNames()
{
    return programNames();
}

} // namespace reg
