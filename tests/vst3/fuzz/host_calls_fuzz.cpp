// libFuzzer target: any sequence of host calls, played through our dlopen host against the
// built VST3 bundle. The input is a small byte code: each operation byte picks a call (see Op in
// session.h), the bytes after it its arguments; a missing byte reads as zero. Up to four objects
// made by the factory live at a time, in slots; calls go to whatever the slot's object offers.
//
// What a host can see is checked after every call: each answer is one of the format's result
// codes; process() writes nothing outside the host's buffers (canary zones around every
// channel), leaves the host's inputs, channel tables and bus records as they were, and gives
// finite output for finite input; what the plug-in hands back (parameter changes, edits, texts,
// records) stays inside its fields and ranges; a state just saved loads back to the settings it
// holds (read from its bytes by this file's own reader, not the plug-in's); and no call takes
// longer than five seconds (a watchdog names it).
//
// Left out, because no plug-in can defend against them or because they crash the host first:
// - calls through a released pointer, or on one object from two threads at once (the threads
//   the format allows are the ThreadSanitizer test's business);
// - claims the plug-in has no way to check: buffers shorter than the block, channel tables or
//   arrays shorter than their counts, unterminated texts, pointers to garbage;
// - messages carrying the framework's private controller address with a made-up value (a host
//   only relays the ones the plug-in sends, which this host does through its proxies);
// - releasing connected objects without disconnecting them: by the SDK's design each side holds
//   the other, so the host undoes every connection first, as hosts do;
// - the editor itself (createView with "editor" needs an X server and takes a tenth of a second;
//   the run-loop and thread tests open it). Every other view name is sent.
//
// Set TARVELL_FUZZ_TRACE=1 to print each call as it is played (to read a finding).

#include "session.h"

#include <cstdlib>
#include <string>

using namespace tarvell::fuzzcalls;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tracing = std::getenv("TARVELL_FUZZ_TRACE") != nullptr;
    watchdog = new Watchdog();
    failOnMisuse();
    process = new Process();

    std::string error;
    process->module = tarvell::vst3host::Module::load(TARVELL_VST3_MODULE, &error);
    if (!process->module)
        fail("%s", error.c_str());
    for (const auto& record : process->module->classes())
        process->classes.push_back(tarvell::vst3host::classIdOf(record.info.cid));
    if (!process->module->findClass(kVstAudioEffectClass, process->effectClass))
        fail("the factory lists no audio effect class");
    process->resident = tarvell::vst3host::PluginInstance::create(*process->module, &error);
    if (!process->resident)
        fail("%s", error.c_str());
    for (const auto& p : process->resident->parameters())
        process->parameters.push_back(p.id);
    setKnownParameters(process->parameters);

    // The resident instance goes before the process ends; the module stays loaded to the end.
    std::atexit([] { process->resident.reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input input(data, size);
    Session session(input);
    session.run();
    return 0;
}
