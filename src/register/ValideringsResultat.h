#pragma once
// The register's answer to a validation. A plain value: callers copy it freely.
#include "register/DyrResultat.h"

namespace reg {

struct ValideringsResultat : DyrResultat {
    qint32 Slagteri = 0;

    bool operator==(const ValideringsResultat &) const = default;
};

} // namespace reg
