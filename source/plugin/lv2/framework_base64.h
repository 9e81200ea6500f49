#pragma once

// The framework's own base64 text of a block of bytes, as the first releases' LV2 saved the state
// in it: the byte count, a dot, then six bits per character, least significant bits first, from
// the alphabet ".A-Za-z0-9+". Read as the framework reads it: the count sizes the block (bytes
// the text leaves out are zero), other characters from '+' to 'z' read as 0 and the rest are
// skipped, bits past the count are dropped.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvell::lv2
{
std::string toFrameworkBase64(const unsigned char* data, std::size_t size);

// Nothing when the text has no dot; a count that is no number, or a negative one, gives an empty
// block. Counts beyond `maximumSize` are refused (damage, not a state).
std::optional<std::vector<unsigned char>> fromFrameworkBase64(std::string_view text, std::size_t maximumSize);
} // namespace tarvell::lv2
