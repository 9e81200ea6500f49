#pragma once

#include <juce_core/juce_core.h>

namespace tarvell
{
// The framework's double-to-text rule for XML attributes (integers as "N.0"; below 1, 16
// decimals from 0.1, 17 from 0.01, 18 from 0.001, and so on, trailing zeros removed),
// written so that it never depends on the process-wide C++ locale: a host that installs
// a locale with a decimal comma must not change the bytes of a saved state. Values outside
// 1e-5 < |x| < 1e6 (other than 0) get the shortest text that reads back exactly.
juce::String serialiseDouble(double value);
} // namespace tarvell
