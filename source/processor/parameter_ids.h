#pragma once

// The parameters' IDs, named once: hosts key automation by them and the saved state names its
// attributes after them, so none may ever change.

namespace tarvell::ID
{
#define TARVELL_PARAMETER_ID(name) inline constexpr const char* name = #name;
TARVELL_PARAMETER_ID(dbEnable) // power switch
TARVELL_PARAMETER_ID(dbBeat)   // Beat Detect switch
TARVELL_PARAMETER_ID(dbMain)   // AMOUNT
#undef TARVELL_PARAMETER_ID
} // namespace tarvell::ID
