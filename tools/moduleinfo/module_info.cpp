/*
 * Builds a ModuleDescription from a built VST3 module and writes it as moduleinfo.json.
 * describeBundle loads the bundle's binary and reads the factory record. It reads each class
 * through the richest factory interface offered, finds snapshot pictures on disk, and asks a
 * compatibility class for its JSON through the in-memory TextStream. toJson then prints the
 * description in a fixed layout. A failing step leaves its reason in error, later steps stop once
 * error is set, and every factory reference taken is released before the module unloads.
 */
#include "module_info.h"

#include "vst3_module.h"
#include "vst3_text.h"

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/iplugincompatibility.h>
#include <pluginterfaces/base/ipluginbase.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace tarvell::moduleinfo
{
using namespace Steinberg;
namespace fs = std::filesystem;

namespace
{
//==============================================================================
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// Collects what the plug-in writes; lives on the stack, so reference counting is a formality.
class TextStream final : public IBStream
{
public:
    // Everything the plug-in writes, in order; read and seek are refused, so writing only appends.
    std::string text;

    tresult PLUGIN_API queryInterface(const TUID interfaceId, void** obj) override
    {
        // Hands out only FUnknown and IBStream, taking a reference; other IDs get kNoInterface and
        // a cleared pointer.
        if (std::memcmp(interfaceId, FUnknown::iid, sizeof(TUID)) == 0 ||
            std::memcmp(interfaceId, IBStream::iid, sizeof(TUID)) == 0)
        {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    // refs starts at 1 for the stack owner and release never deletes, so the stream must not be
    // kept past the scope it lives in.
    uint32 PLUGIN_API release() override { return --refs; }

    tresult PLUGIN_API read(void*, int32, int32* numRead) override
    {
        if (numRead != nullptr)
            *numRead = 0;
        return kResultFalse;
    }
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numWritten) override
    {
        if (buffer == nullptr || numBytes < 0)
            return kInvalidArgument;
        text.append(static_cast<const char*>(buffer), static_cast<std::size_t>(numBytes));
        if (numWritten != nullptr)
            *numWritten = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek(int64, int32, int64*) override { return kNotImplemented; }
    // With no seeking, the write position is always the end of text.
    tresult PLUGIN_API tell(int64* pos) override
    {
        if (pos != nullptr)
            *pos = static_cast<int64>(text.size());
        return kResultOk;
    }

private:
    std::atomic<uint32> refs{1};
};
#pragma GCC diagnostic pop

//==============================================================================
using vst3text::fieldText;
using vst3text::utf8;

// Each of the 16 ID bytes becomes two upper-case digits in memory order, 32 characters in all; the
// unsigned char cast keeps byte 0xAB from printing as FFFFFFAB.
std::string hexId(const TUID id)
{
    std::string out;
    char digits[3];
    for (std::size_t i = 0; i < sizeof(TUID); ++i)
    {
        std::snprintf(digits, sizeof(digits), "%02X",
                      static_cast<unsigned>(static_cast<unsigned char>(id[i])));
        out += digits;
    }
    return out;
}

// Snapshots/<CID>_snapshot.png is the 1x picture, <CID>_snapshot_2.0x.png and the like the others.
std::vector<Snapshot> findSnapshots(const fs::path& bundle, const std::string& cid)
{
    std::vector<Snapshot> found;
    const auto folder = bundle / "Contents" / "Resources" / "Snapshots";
    std::error_code ec;
    // A missing Snapshots folder is no error: the class just lists none.
    if (!fs::is_directory(folder, ec))
        return found;

    const std::string stem = cid + "_snapshot";
    // With an error code, an unreadable folder gives an empty loop instead of an exception.
    for (const auto& entry : fs::directory_iterator(folder, ec))
    {
        const auto file = entry.path().filename().string();
        // rfind from position 0 is a prefix test; the extension must be exactly .png.
        if (file.rfind(stem, 0) != 0 || entry.path().extension() != ".png")
            continue;
        // The part between the stem and ".png": empty for the 1x file, "_2.0x" for
        // X_snapshot_2.0x.png.
        const auto middle = file.substr(stem.size(), file.size() - stem.size() - 4);
        double scale = 1.0;
        if (!middle.empty())
        {
            if (middle.front() != '_' || middle.back() != 'x')
                continue;
            // strtod of "2.0" gives 2; a middle like "_x" or "_abcx" gives 0, and the test below,
            // which also refuses NaN, skips the file.
            scale = std::strtod(middle.substr(1, middle.size() - 2).c_str(), nullptr);
            if (!(scale > 0.0))
                continue;
        }
        found.push_back({scale, "Contents/Resources/Snapshots/" + file});
    }
    // Smallest scale first, so the 1x picture leads when present.
    std::sort(found.begin(), found.end(),
              [](const Snapshot& a, const Snapshot& b) { return a.scaleFactor < b.scaleFactor; });
    return found;
}

// On success the pointer carries a reference the caller must release; null when the object lacks
// the interface.
template <class I> I* queryInterface(FUnknown* object, const TUID iid)
{
    void* out = nullptr;
    if (object->queryInterface(iid, &out) != kResultOk)
        return nullptr;
    return static_cast<I*>(out);
}

// Tries the same index as a Unicode record, then as a version 2 record, then as the basic one. The
// basic record fills only ID, category, name and cardinality, leaving the rest empty or zero. When
// none answers, error is set and an entry with an empty cid is still returned.
ClassEntry readClass(IPluginFactory& factory, IPluginFactory2* factory2, IPluginFactory3* factory3,
                     int32 index, std::string& error)
{
    ClassEntry entry;
    PClassInfoW infoW{};
    PClassInfo2 info2{};
    PClassInfo info{};

    // The richest record the factory serves, as a host scanner prefers it.
    if (factory3 != nullptr && factory3->getClassInfoUnicode(index, &infoW) == kResultOk)
    {
        entry.cid = hexId(infoW.cid);
        // Even the Unicode record keeps category and subcategories as 8-bit text.
        entry.category = fieldText(infoW.category);
        entry.name = utf8(infoW.name);
        entry.vendor = utf8(infoW.vendor);
        entry.version = utf8(infoW.version);
        entry.sdkVersion = utf8(infoW.sdkVersion);
        entry.subCategories = splitSubCategories(fieldText(infoW.subCategories));
        entry.classFlags = infoW.classFlags;
        entry.cardinality = infoW.cardinality;
    }
    else if (factory2 != nullptr && factory2->getClassInfo2(index, &info2) == kResultOk)
    {
        entry.cid = hexId(info2.cid);
        entry.category = fieldText(info2.category);
        entry.name = fieldText(info2.name);
        entry.vendor = fieldText(info2.vendor);
        entry.version = fieldText(info2.version);
        entry.sdkVersion = fieldText(info2.sdkVersion);
        entry.subCategories = splitSubCategories(fieldText(info2.subCategories));
        entry.classFlags = info2.classFlags;
        entry.cardinality = info2.cardinality;
    }
    else if (factory.getClassInfo(index, &info) == kResultOk)
    {
        entry.cid = hexId(info.cid);
        entry.category = fieldText(info.category);
        entry.name = fieldText(info.name);
        entry.cardinality = info.cardinality;
    }
    else
        error = "the factory gives no record for class " + std::to_string(index);
    return entry;
}

bool readCompatibility(IPluginFactory& factory, const ClassEntry& entry, std::string& json,
                       std::string& error)
{
    TUID cid{};
    // Turns the hex text back into the binary ID, each pair of digits into one byte in the same
    // order; entry.cid must be 32 hex digits, as hexId makes them.
    for (std::size_t i = 0; i < sizeof(TUID); ++i)
        cid[i] = static_cast<char>(std::stoi(entry.cid.substr(i * 2, 2), nullptr, 16));

    void* object = nullptr;
    if (factory.createInstance(cid, IPluginCompatibility_iid, &object) != kResultOk || object == nullptr)
    {
        error = "the compatibility class cannot be created";
        return false;
    }
    auto* compatibility = static_cast<IPluginCompatibility*>(object);
    TextStream stream;
    const auto result = compatibility->getCompatibilityJSON(&stream);
    // Released right after the call: the answer lives in the stack stream, which outlives the
    // object.
    compatibility->release();
    if (result != kResultOk && result != kResultTrue)
    {
        error = "the compatibility class gives no answer";
        return false;
    }

    auto text = stream.text;
    // Anything from the first NUL on is dropped, so a writer that includes a C string's terminator
    // still passes.
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    // Only trimmed and checked to start with [ and end with ]; the inside goes into the file as
    // written, e.g. " [1]\n" becomes "[1]".
    if (first == std::string::npos || text[first] != '[' || text[last] != ']')
    {
        error = "the compatibility answer is not a list: " + text;
        return false;
    }
    json = text.substr(first, last - first + 1);
    return true;
}

void writeStringList(std::ostream& out, const std::vector<std::string>& items)
{
    // Items are joined by comma and space, e.g. ["Fx", "EQ"]; no items give [].
    out << '[';
    for (std::size_t i = 0; i < items.size(); ++i)
        out << (i == 0 ? "" : ", ") << jsonQuoted(items[i]);
    out << ']';
}
} // namespace

//==============================================================================
std::vector<std::string> splitSubCategories(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Empty pieces are dropped: "Fx||EQ|" gives {"Fx", "EQ"}.
    while (start < text.size())
    {
        auto bar = text.find('|', start);
        if (bar == std::string::npos)
            bar = text.size();
        if (bar > start)
            parts.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    return parts;
}

std::string jsonQuoted(const std::string& text)
{
    // Bytes from 0x80 up pass through unchanged, so UTF-8 text stays as it is; only quote,
    // backslash and control characters are escaped.
    std::string out = "\"";
    for (const char ch : text)
    {
        const auto c = static_cast<unsigned char>(ch);
        switch (c)
        {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20)
                {
                    char escaped[8];
                    std::snprintf(escaped, sizeof(escaped), "\\u%04X", static_cast<unsigned>(c));
                    out += escaped;
                }
                else
                    out += ch;
        }
    }
    return out + "\"";
}

bool describeBundle(const std::string& bundlePath, ModuleDescription& out, std::string& error)
{
    const auto bundle = vst3module::bundleFolder(bundlePath);
    // Checked on the normalised folder, so a trailing slash still passes.
    if (bundle.extension() != ".vst3")
    {
        error = bundlePath + " is not a .vst3 bundle";
        return false;
    }
    const auto stem = bundle.stem().string();

    // module is destroyed last, when the function returns, after every release below, so
    // ModuleExit never runs while this function still holds a factory reference.
    const auto module = vst3module::LoadedModule::load(vst3module::bundleBinary(bundle).string(), error);
    if (module == nullptr)
        return false;

    IPluginFactory* factory = module->factory();
    if (factory == nullptr)
    {
        error = "GetPluginFactory returned no factory";
        return false;
    }

    PFactoryInfo factoryInfo{};
    if (factory->getFactoryInfo(&factoryInfo) != kResultOk)
    {
        factory->release();
        error = "the factory gives no factory record";
        return false;
    }

    // A flag bit beyond the three that toJson writes would be lost from the file, so it is
    // refused.
    constexpr int32 knownFlags =
        PFactoryInfo::kClassesDiscardable | PFactoryInfo::kComponentNonDiscardable | PFactoryInfo::kUnicode;
    if ((factoryInfo.flags & ~knownFlags) != 0)
    {
        factory->release();
        error = "the factory flags " + std::to_string(factoryInfo.flags) +
                " have bits moduleinfo.json cannot hold";
        return false;
    }

    // out is reset only once the factory checks pass; earlier failures leave it as it was.
    out = {};
    out.name = stem;
    out.vendor = fieldText(factoryInfo.vendor);
    out.url = fieldText(factoryInfo.url);
    out.email = fieldText(factoryInfo.email);
    out.factoryFlags = factoryInfo.flags;

    auto* factory2 = queryInterface<IPluginFactory2>(factory, IPluginFactory2::iid);
    auto* factory3 = queryInterface<IPluginFactory3>(factory, IPluginFactory3::iid);

    const auto count = factory->countClasses();
    // Stops after the first class with no record; that empty entry is still added.
    for (int32 i = 0; i < count && error.empty(); ++i)
        out.classes.push_back(readClass(*factory, factory2, factory3, i, error));

    for (auto& entry : out.classes)
    {
        if (!error.empty())
            break;
        entry.snapshots = findSnapshots(bundle, entry.cid);
        // The return value is not needed: a failure shows in error and ends the loop. A later
        // compatibility class's answer replaces an earlier one.
        if (entry.category == kPluginCompatibilityClass)
            readCompatibility(*factory, entry, out.compatibilityJson, error);
    }

    // The module's version is its effect's; a module without one takes the first class's.
    const auto effect = std::find_if(out.classes.begin(), out.classes.end(),
                                     [](const ClassEntry& c) { return c.category == "Audio Module Class"; });
    if (effect != out.classes.end())
        out.version = effect->version;
    else if (!out.classes.empty())
        out.version = out.classes.front().version;

    // Released in reverse order of acquisition, the factory last.
    if (factory3 != nullptr)
        factory3->release();
    if (factory2 != nullptr)
        factory2->release();
    factory->release();
    // True only when no step left an error.
    return error.empty();
}

std::string toJson(const ModuleDescription& module)
{
    std::ostringstream out;
    const auto flag = [&](int32 bit) { return (module.factoryFlags & bit) != 0 ? "true" : "false"; };

    out << "{\n";
    out << "  \"Name\": " << jsonQuoted(module.name) << ",\n";
    out << "  \"Version\": " << jsonQuoted(module.version) << ",\n";
    out << "  \"Factory Info\": {\n";
    out << "    \"Vendor\": " << jsonQuoted(module.vendor) << ",\n";
    out << "    \"URL\": " << jsonQuoted(module.url) << ",\n";
    out << "    \"E-Mail\": " << jsonQuoted(module.email) << ",\n";
    out << "    \"Flags\": {\n";
    out << "      \"Unicode\": " << flag(PFactoryInfo::kUnicode) << ",\n";
    out << "      \"Classes Discardable\": " << flag(PFactoryInfo::kClassesDiscardable) << ",\n";
    out << "      \"Component Non Discardable\": " << flag(PFactoryInfo::kComponentNonDiscardable) << "\n";
    out << "    }\n";
    out << "  },\n";
    // Written as is, not quoted: it is already a JSON list, "[]" when the module has no
    // compatibility class.
    out << "  \"Compatibility\": " << module.compatibilityJson << ",\n";
    out << "  \"Classes\": [";
    for (std::size_t i = 0; i < module.classes.size(); ++i)
    {
        const auto& c = module.classes[i];
        out << (i == 0 ? "\n" : ",\n");
        out << "    {\n";
        out << "      \"CID\": " << jsonQuoted(c.cid) << ",\n";
        out << "      \"Category\": " << jsonQuoted(c.category) << ",\n";
        out << "      \"Name\": " << jsonQuoted(c.name) << ",\n";
        out << "      \"Vendor\": " << jsonQuoted(c.vendor) << ",\n";
        out << "      \"Version\": " << jsonQuoted(c.version) << ",\n";
        out << "      \"SDKVersion\": " << jsonQuoted(c.sdkVersion) << ",\n";
        out << "      \"Sub Categories\": ";
        writeStringList(out, c.subCategories);
        out << ",\n";
        out << "      \"Class Flags\": " << c.classFlags << ",\n";
        out << "      \"Cardinality\": " << c.cardinality << ",\n";
        out << "      \"Snapshots\": [";
        for (std::size_t s = 0; s < c.snapshots.size(); ++s)
        {
            // The scale prints in the stream's default format, so 2.0 appears as 2.
            out << (s == 0 ? "\n" : ",\n") << "        {\"Scale Factor\": " << c.snapshots[s].scaleFactor
                << ", \"Path\": " << jsonQuoted(c.snapshots[s].path) << "}";
        }
        // Empty lists close at once as "[]"; filled ones get the closing bracket on a line of its
        // own.
        out << (c.snapshots.empty() ? "]\n" : "\n      ]\n");
        out << "    }";
    }
    out << (module.classes.empty() ? "]\n" : "\n  ]\n");
    out << "}\n";
    return out.str();
}
} // namespace tarvell::moduleinfo
