#pragma once

// The compatibility query of later VST3 SDKs, which the SDK inside the framework package (3.7.2)
// predates: declared here with its published interface ID, its single method and its class
// category, on the path the later SDKs use. The VST3 wrapper serves it; the moduleinfo tool and
// the test host ask for it. The one translation unit of a program that needs `iid` itself
// defines it with DEF_CLASS_IID (IPluginCompatibility), or includes this under INIT_CLASS_IID.

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>

#define kPluginCompatibilityClass "Plugin Compatibility Class"

namespace Steinberg
{
// The host-side objects are deleted only through release(), as in the SDK's own interfaces.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class IPluginCompatibility : public FUnknown
{
public:
    // Writes a UTF-8 JSON array naming the classes that this module's classes replace.
    virtual tresult PLUGIN_API getCompatibilityJSON(IBStream* stream) = 0;

    static const FUID iid;
};
#pragma GCC diagnostic pop

DECLARE_CLASS_IID(IPluginCompatibility, 0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6)
} // namespace Steinberg
