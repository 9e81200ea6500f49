#pragma once

// The parameters' IDs, named once: hosts key automation by them and the saved state names its
// attributes after them, so none may ever change.

namespace tarvell::ID
{
inline constexpr const char* dbEnable = "dbEnable"; // power switch
inline constexpr const char* dbBeat = "dbBeat";     // Beat Detect switch
inline constexpr const char* dbMain = "dbMain";     // AMOUNT
} // namespace tarvell::ID
