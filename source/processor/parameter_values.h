#pragma once

// What a parameter of the table holds when a host sets it, without the framework, computed as the
// framework's parameter objects compute it, in float: a format written without the framework
// stores exactly the value the others store, and so sounds exactly the same.

#include "parameters.h"

#include <atomic>
#include <cmath>

namespace tarvell
{
namespace parametervalues
{
inline float limit(float lower, float upper, float v) noexcept
{
    return v < lower ? lower : (upper < v ? upper : v);
}

// The nearest value on the row's grid, within its range.
inline float snap(const ParameterDescription& d, float v) noexcept
{
    const auto start = static_cast<float>(d.minimum);
    const auto end = static_cast<float>(d.maximum);
    const auto interval = static_cast<float>(d.step);
    if (interval > 0.0f)
        v = start + interval * std::floor((v - start) / interval + 0.5f);
    return (v <= start || end <= start) ? start : (v >= end ? end : v);
}
} // namespace parametervalues

// A plain value as the row's normalised value (0 to 1): snapped to the grid, then placed in the
// range. The value must be a number.
inline float normalisedFromPlain(const ParameterDescription& d, float plain) noexcept
{
    const auto start = static_cast<float>(d.minimum);
    const auto end = static_cast<float>(d.maximum);
    return parametervalues::limit(0.0f, 1.0f, (parametervalues::snap(d, plain) - start) / (end - start));
}

// The plain value a normalised value stands for, on the grid.
inline float plainFromNormalised(const ParameterDescription& d, float normalised) noexcept
{
    const auto start = static_cast<float>(d.minimum);
    const auto end = static_cast<float>(d.maximum);
    const float proportion = parametervalues::limit(0.0f, 1.0f, normalised);
    return parametervalues::snap(d, start + (end - start) * proportion);
}

// One parameter's value as the framework's objects keep it: a switch keeps the normalised value
// it was set to (on from 0.5), a continuous row the plain value on its grid.
// Read and written without a lock from any thread (a host may save while it runs the plug-in).
class ParameterValue
{
public:
    // At the row's default, held as the framework's objects hold it: a continuous row's default
    // as given, off its grid if it lies off it, until the first change.
    void reset(const ParameterDescription& d) noexcept
    {
        description = &d;
        const auto initial = static_cast<float>(d.defaultValue);
        normalised = normalisedFromPlain(d, initial);
        plain = d.kind == ParameterKind::onOff ? (initial >= 0.5f ? 1.0f : 0.0f) : initial;
    }

    // A host's plain value (a port's, a patch:Set's): limited to the range; one that is no number
    // changes nothing.
    void setPlain(float value) noexcept
    {
        if (!std::isfinite(value))
            return;
        const float wanted = normalisedFromPlain(*description, value);
        if (wanted != normalised)
            setNormalised(wanted);
    }

    void setNormalised(float value) noexcept
    {
        if (description->kind == ParameterKind::onOff)
        {
            normalised = value;
            plain = value >= 0.5f ? 1.0f : 0.0f;
        }
        else
        {
            plain = plainFromNormalised(*description, value);
            normalised = normalisedFromPlain(*description, plain);
        }
    }

    bool isOn() const noexcept { return normalised >= 0.5f; }
    // The stored value: a switch's 0 or 1, a continuous row's value.
    float value() const noexcept { return plain; }
    float normalisedValue() const noexcept { return normalised; }

private:
    const ParameterDescription* description = nullptr;
    std::atomic<float> normalised{0.0f};
    std::atomic<float> plain{0.0f};
};
} // namespace tarvell
