#pragma once

// The LV2's ports and URIs, shared by the plug-in, its window and the description written at build
// time. Hosts save connections and values by port index and symbol, and sessions by URI: none of
// them ever changes. The parameters' control ports follow the fixed ports, one per row of the
// parameter table, in its order, each with its row's ID as symbol.

#include "processor/parameters.h"

#include <cstdint>

namespace tarvell::lv2
{
enum Port : std::uint32_t
{
    audioIn1 = 0,
    audioIn2 = 1,
    audioOut1 = 2,
    audioOut2 = 3,
    events = 4,        // atom input "in": patch:Set of the parameters, time:Position (ignored)
    notifications = 5, // atom output "out": an empty sequence
    latency = 6,       // always 0
    freeWheeling = 7,  // lv2:freeWheeling, read and ignored
    enabled = 8,       // lv2:enabled, the host's bypass
    firstParameter = 9,
};

inline constexpr std::uint32_t portCount = firstParameter + static_cast<std::uint32_t>(parameterCount);

constexpr std::uint32_t parameterPort(int row) noexcept
{
    return firstParameter + static_cast<std::uint32_t>(row);
}

// The row whose control port this is; -1 for any other port.
constexpr int rowOfPort(std::uint32_t port) noexcept
{
    return port >= firstParameter && port < portCount ? static_cast<int>(port - firstParameter) : -1;
}

// Appended to the plug-in's URI (TARVELL_LV2_URI): the window, the state's one property (the
// framework's base64 text of the state block, as the first releases saved it), the program
// property those releases read, and each parameter as a patch:Set property (":" + its ID).
inline constexpr const char* uiSuffix = ":UI";
inline constexpr const char* stateSuffix = ":StateString";
inline constexpr const char* programSuffix = ":Program";
inline constexpr const char* propertySeparator = ":";
} // namespace tarvell::lv2
