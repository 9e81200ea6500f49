/*
 * Turns a double into the text the framework writes for an XML attribute, using std::to_chars so
 * that no locale enters. Zero, non-finite and very large or very small magnitudes are handled
 * first. Whole numbers get one decimal. Every other value gets a fixed count of decimals chosen by
 * its magnitude, and then loses its trailing zeros.
 */
#include "serialise_double.h"

#include <charconv>
#include <cmath>

namespace tarvell
{
namespace
{
// Picks how many decimals fixed notation gets, by the value's magnitude. For example, 0.25 takes
// 16, 0.005 takes 18, 3.5 takes 15 and 12345.6 takes 11.
int decimalsFor(double magnitude) noexcept
{
    if (magnitude < 1.0)
    {
        if (magnitude >= 1.0e-1)
            return 16;
        if (magnitude >= 1.0e-2)
            return 17;
        if (magnitude >= 1.0e-3)
            return 18;
        if (magnitude >= 1.0e-4)
            return 19;
        return 20;
    }
    if (magnitude < 1.0e1)
        return 15;
    if (magnitude < 1.0e2)
        return 14;
    if (magnitude < 1.0e3)
        return 13;
    if (magnitude < 1.0e4)
        return 12;
    if (magnitude < 1.0e5)
        return 11;
    return 10;
}

juce::String fromChars(const char* begin, const char* end)
{
    return juce::String(begin, static_cast<size_t>(end - begin));
}
} // namespace

juce::String serialiseDouble(double value)
{
    // Enough for 20 decimals after six integer digits, or any shortest representation.
    char buffer[64];
    char* const bufferEnd = buffer + sizeof(buffer);
    const double magnitude = std::abs(value);

    if (value == 0.0)
        return std::signbit(value) ? "-0.0" : "0.0";

    // Infinities, NaN, and magnitudes of at least 1e6 or at most 1e-5 skip the decimal table and
    // take to_chars' shortest form that reads back exactly.
    if (!std::isfinite(value) || magnitude >= 1.0e6 || magnitude <= 1.0e-5)
    {
        const auto result = std::to_chars(buffer, bufferEnd, value);
        return fromChars(buffer, result.ptr);
    }

    // A whole number inside the range prints with exactly one decimal, so 42 becomes "42.0".
    if (std::trunc(value) == value)
    {
        const auto result = std::to_chars(buffer, bufferEnd, value, std::chars_format::fixed, 1);
        return fromChars(buffer, result.ptr);
    }

    // For example, 0.5 prints first as 0.5 followed by fifteen zeros (16 decimals), and the trim
    // below leaves "0.5".
    const auto result =
        std::to_chars(buffer, bufferEnd, value, std::chars_format::fixed, decimalsFor(magnitude));
    const char* end = result.ptr;

    // Trailing zeros go, but one digit always stays after the point.
    while (end[-1] == '0' && end[-2] != '.')
        --end;

    return fromChars(buffer, end);
}
} // namespace tarvell
