// libFuzzer target for the saved-state reader. Whatever the bytes, restoring them must not
// crash or trip a sanitizer, every parameter must stay inside its range and never become NaN,
// and what the instance then holds must save and restore to the same settings.

#include "processor/PluginProcessor.h"
#include "processor/float_compare.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace
{
void require(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "state invariant broken: %s\n", what);
        std::abort();
    }
}

void requireValidParameters(TarvellAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const float value = parameter->getValue();
        require(!std::isnan(value), "a parameter is NaN");
        require(value >= 0.0f && value <= 1.0f, "a normalised value is outside 0..1");
    }

    const float amount = processor.dbMainParam->get();
    require(!std::isnan(amount) && amount >= 0.0f && amount <= 1.0f, "the amount is outside 0..1");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return 0;

    TarvellAudioProcessor processor;
    processor.setStateInformation(data, static_cast<int>(size));
    requireValidParameters(processor);

    juce::MemoryBlock saved;
    processor.getStateInformation(saved);

    TarvellAudioProcessor restored;
    restored.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    requireValidParameters(restored);

    require(restored.dbEnableParam->get() == processor.dbEnableParam->get(), "Enable differs after a round trip");
    require(restored.dbBeatParam->get() == processor.dbBeatParam->get(), "Beat differs after a round trip");
    // A fresh instance keeps its default when the saved amount is within float rounding of it.
    require(tarvell::approximatelyEqual(restored.dbMainParam->get(), processor.dbMainParam->get()),
            "Amount differs after a round trip");
    return 0;
}
