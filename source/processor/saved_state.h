#pragma once

// The saved-state block without the framework, for every format: "VC2!" magic, the text's
// length, a one-line XML text with one attribute per row of the parameter table, a zero byte.
// The text is the framework's own XML writer's output, and blocks are read as its parser reads
// them, so that a format written without the framework saves and restores exactly what the
// others do.

#include "parameters.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvell::savedstate
{
// Each row's value as saved: a switch 0 or 1, a continuous row its stored value.
struct Values
{
    double row[parameterCount];
};

std::vector<unsigned char> writeBlock(const Values& values);

// What a block says for each row: the number its attribute reads as, or nothing where the
// attribute is missing. Null when the block is not usable as a whole (too short, wrong magic, bad
// length, unparsable text, markup nested deeper than any block ever written, or another tag).
struct Reading
{
    std::optional<double> row[parameterCount];
};

std::optional<Reading> readBlock(const void* data, std::size_t size);

// The normalised value a row is set to when a block is read into it, or nothing when the row keeps
// its value. `current` is the row's stored value (a switch 0 or 1). A switch reads on for any
// number but 0 (not-a-number and infinities included); a continuous row takes the number limited
// to its range, unless it is not a number or already holds it within float rounding.
std::optional<float> restoredNormalised(int row, const Reading& reading, float current) noexcept;

// The framework's number reader's result for an attribute's text: leading whitespace, a sign,
// "nan" and "inf", up to 18 significant digits, an exponent; anything else reads as 0.
double readNumber(std::string_view text) noexcept;

// The framework's double-to-text rule for XML attributes (integers as "N.0"; below 1, 16
// decimals from 0.1, 17 from 0.01, 18 from 0.001, and so on, trailing zeros removed), written so
// that it never depends on the process-wide C++ locale: a host that installs a locale with a
// decimal comma must not change the bytes of a saved state. Values outside 1e-5 < |x| < 1e6
// (other than 0) get the shortest text that reads back exactly.
std::string numberText(double value);
} // namespace tarvell::savedstate
