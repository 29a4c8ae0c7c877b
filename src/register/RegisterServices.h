#pragma once
// Program-wide start and logon hooks of the three register services.
#include "oracle/Session.h"

namespace reg {

// At program start: builds the procedure names for the interface version "2" and creates
// the three services' call objects (without a session). Safe to call again.
void initRegisterServices();

// After every successful logon (osOVOAfterLogOn): binds the three call objects to the
// session. nullptr unbinds them (a later call then fails with ClientError).
void bindRegisterServices(oracle::Session *session);

// The movements committed so far reach the disk (the bound sessions' sync); nothing when
// unbound. The station calls it before a reply or a record promises a movement.
void syncRegisterServices();

} // namespace reg
