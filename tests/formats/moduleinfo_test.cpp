// moduleinfo.json is what hosts read to list the plug-in without loading it, so it has to say
// exactly what the module's factory says. The file is checked against the factory of the same
// build, read through our own dlopen host (a separate reading of the module from the writer's).

#include "json_reader.h"
#include "host/vst3_host.h"
#include "module_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
namespace fs = std::filesystem;
using namespace tarvell::vst3host;
using Steinberg::PFactoryInfo;
using tarvell::test::json::Parser;
using tarvell::test::json::Value;

// The bundle path comes from the build and is normalised so that paths derived from it compare and
// print consistently.
const fs::path kBundle = fs::path(TARVELL_VST3_BUNDLE).lexically_normal();
const fs::path kModuleInfo = kBundle / "Contents" / "Resources" / "moduleinfo.json";

// Binary mode keeps the bytes as they are, so file contents can be compared exactly; a missing
// file reads as an empty string.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Joins item texts with '|': ["Fx","Dynamics"] becomes "Fx|Dynamics", the form of the factory's
// sub-category field.
std::string joined(const Value& list)
{
    std::string out;
    for (const auto& item : list.items)
        out += (out.empty() ? "" : "|") + item.text;
    return out;
}

// Runs the writer; returns its exit status and what it printed.
int runTool(const std::string& arguments, std::string* output = nullptr)
{
    // The executable is wrapped in single quotes so a path with spaces stays one word, and stderr
    // is merged so error messages land in output.
    const std::string command = std::string("'") + TARVELL_MODULEINFO_EXE + "' " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    std::string text;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        text.append(chunk, n);
    const int status = ::pclose(pipe);
    if (output != nullptr)
        *output = text;
    // A tool killed by a signal reports -1, the same as a failed popen.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ModuleInfo : public ::testing::Test
{
protected:
    // Loads the module and parses the file once for the whole suite; release hands the module to a
    // raw static pointer that TearDownTestSuite deletes.
    static void SetUpTestSuite()
    {
        std::string error;
        module = Module::load(kBundle.string(), &error).release();
        ASSERT_NE(module, nullptr) << error;
        ASSERT_TRUE(fs::exists(kModuleInfo)) << kModuleInfo;
        info = new Value(Parser::parse(readFile(kModuleInfo)));
    }

    static void TearDownTestSuite()
    {
        delete info;
        delete module;
        info = nullptr;
        module = nullptr;
    }

    static Module* module;
    static Value* info;
};

Module* ModuleInfo::module = nullptr;
Value* ModuleInfo::info = nullptr;

TEST_F(ModuleInfo, HasExactlyTheKeysHostsParse)
{
    using Keys = std::vector<std::string>;
    // keys() keeps file order and vectors compare element by element, so both the key set and its
    // order are checked.
    EXPECT_EQ(info->keys(), (Keys{"Name", "Version", "Factory Info", "Compatibility", "Classes"}));
    EXPECT_EQ((*info)["Factory Info"].keys(), (Keys{"Vendor", "URL", "E-Mail", "Flags"}));
    EXPECT_EQ((*info)["Factory Info"]["Flags"].keys(),
              (Keys{"Unicode", "Classes Discardable", "Component Non Discardable"}));
    for (const auto& c : (*info)["Classes"].items)
        EXPECT_EQ(c.keys(), (Keys{"CID", "Category", "Name", "Vendor", "Version", "SDKVersion",
                                  "Sub Categories", "Class Flags", "Cardinality", "Snapshots"}));
}

TEST_F(ModuleInfo, FactoryRecordAgreesWithTheFactory)
{
    PFactoryInfo factory{};
    ASSERT_EQ(module->factory()->getFactoryInfo(&factory), Steinberg::kResultOk);
    const auto& record = (*info)["Factory Info"];
    EXPECT_EQ(record["Vendor"].text, fieldText(factory.vendor));
    EXPECT_EQ(record["URL"].text, fieldText(factory.url));
    EXPECT_EQ(record["E-Mail"].text, fieldText(factory.email));

    const auto& flags = record["Flags"];
    EXPECT_EQ(flags["Unicode"].boolean, (factory.flags & PFactoryInfo::kUnicode) != 0);
    EXPECT_EQ(flags["Classes Discardable"].boolean, (factory.flags & PFactoryInfo::kClassesDiscardable) != 0);
    EXPECT_EQ(flags["Component Non Discardable"].boolean,
              (factory.flags & PFactoryInfo::kComponentNonDiscardable) != 0);
    // Any other bit would be lost in the file.
    EXPECT_EQ(factory.flags & ~(PFactoryInfo::kUnicode | PFactoryInfo::kClassesDiscardable |
                                PFactoryInfo::kComponentNonDiscardable),
              0);
}

TEST_F(ModuleInfo, EveryClassAgreesWithItsRecord)
{
    const auto records = module->classes();
    const auto& classes = (*info)["Classes"].items;
    ASSERT_EQ(classes.size(), records.size());
    // The file, the enumerated records and the factory's own count must all agree before any class
    // is compared.
    ASSERT_EQ(static_cast<int>(classes.size()), module->factory()->countClasses());

    for (std::size_t i = 0; i < records.size(); ++i)
    {
        SCOPED_TRACE("class " + std::to_string(i));
        const auto& c = classes[i];
        const auto& r = records[i];
        ASSERT_EQ(r.info2Result, Steinberg::kResultOk);

        // The class ID is written as hexadecimal text; 32 characters means two per byte of a
        // 16-byte ID.
        EXPECT_EQ(c["CID"].text, hexText(classIdOf(r.info2.cid)));
        EXPECT_EQ(c["CID"].text.size(), 32u);
        EXPECT_EQ(c["Category"].text, fieldText(r.info2.category));
        EXPECT_EQ(c["Name"].text, fieldText(r.info2.name));
        EXPECT_EQ(c["Vendor"].text, fieldText(r.info2.vendor));
        EXPECT_EQ(c["Version"].text, fieldText(r.info2.version));
        EXPECT_EQ(c["SDKVersion"].text, fieldText(r.info2.sdkVersion));
        EXPECT_EQ(joined(c["Sub Categories"]), fieldText(r.info2.subCategories));
        for (const auto& sub : c["Sub Categories"].items)
            EXPECT_FALSE(sub.text.empty());
        // Compared with the literal text kept for numbers, so a value written as "0.0" or "1e0"
        // would fail even though it parses to the same double.
        EXPECT_EQ(c["Class Flags"].text, std::to_string(r.info2.classFlags));
        EXPECT_EQ(c["Cardinality"].text, std::to_string(r.info2.cardinality));
        EXPECT_EQ(c["Snapshots"].kind, Value::Kind::array);
        EXPECT_TRUE(c["Snapshots"].items.empty()) << "the bundle ships no snapshots";

        // The UTF-16 record and the oldest record say the same.
        if (r.infoWResult == Steinberg::kResultOk)
        {
            // When the UTF-16 record exists, it is converted to UTF-8 and compared with the same
            // fields.
            EXPECT_EQ(c["Name"].text, utf8(r.infoW.name));
            EXPECT_EQ(c["Vendor"].text, utf8(r.infoW.vendor));
            EXPECT_EQ(c["Version"].text, utf8(r.infoW.version));
        }
        EXPECT_EQ(c["CID"].text, hexText(classIdOf(r.info.cid)));
        EXPECT_EQ(c["Cardinality"].text, std::to_string(r.info.cardinality));
    }
}

TEST_F(ModuleInfo, ListsTheEffectItsControllerAndTheCompatibilityClass)
{
    std::vector<std::string> categories;
    for (const auto& c : (*info)["Classes"].items)
        categories.push_back(c["Category"].text);
    // Class order in the file must follow the factory's index order.
    EXPECT_EQ(categories, (std::vector<std::string>{"Audio Module Class", "Component Controller Class",
                                                    "Plugin Compatibility Class"}));
}

TEST_F(ModuleInfo, ModuleIsNamedAfterTheBundleWithItsEffectsVersion)
{
    EXPECT_EQ((*info)["Name"].text, "Tarvell");
    const auto records = module->classes();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(fieldText(records[0].info2.category), "Audio Module Class");
    // The module version is taken from the first class, whose category is asserted just above.
    EXPECT_EQ((*info)["Version"].text, fieldText(records[0].info2.version));
}

TEST_F(ModuleInfo, DeclaresNoReplacedClasses)
{
    const auto& compatibility = (*info)["Compatibility"];
    EXPECT_EQ(compatibility.kind, Value::Kind::array);
    EXPECT_TRUE(compatibility.items.empty());
}

TEST_F(ModuleInfo, IsRewrittenAfterEveryLink)
{
    const auto binary = fs::path(Module::moduleFileFor(kBundle.string()));
    // The file's timestamp must not be older than the module binary's.
    EXPECT_GE(fs::last_write_time(kModuleInfo), fs::last_write_time(binary))
        << "moduleinfo.json is older than the module it describes";
}

TEST_F(ModuleInfo, ToolPrintsWhatItWrites)
{
    std::string printed;
    // With "-" after the bundle, the tool's whole output, including anything on stderr, must match
    // the file on disk byte for byte.
    ASSERT_EQ(runTool("'" + kBundle.string() + "' -", &printed), 0) << printed;
    EXPECT_EQ(printed, readFile(kModuleInfo));
}

//==============================================================================
// The writer runs as a build step: on anything that is not a loadable VST3 module it must fail
// loudly and leave nothing behind, never write a file that lies.
TEST(ModuleInfoTool, RefusesWhatIsNotALoadableModule)
{
    // The process ID keeps concurrent runs apart.
    const fs::path scratch = fs::temp_directory_path() / ("tarvell-moduleinfo-" + std::to_string(::getpid()));
    fs::remove_all(scratch);
    // Copies a binary, writes text, or leaves the platform folder empty when both arguments are
    // empty.
    const auto makeBundle =
        [&](const std::string& name, const fs::path& binarySource, const std::string& text)
    {
        const auto bundle = scratch / (name + ".vst3");
        const auto dir = bundle / "Contents" / "x86_64-linux";
        fs::create_directories(dir);
        if (!binarySource.empty())
            fs::copy_file(binarySource, dir / (name + ".so"));
        else if (!text.empty())
            std::ofstream(dir / (name + ".so")) << text;
        return bundle;
    };

    struct Case
    {
        const char* what;
        fs::path bundle;
    };
    // The initialisers run in order; the makeBundle calls create scratch, which the second case
    // then uses as a folder without a .vst3 name.
    const Case cases[] = {
        {"a path that does not exist", scratch / "Missing.vst3"},
        {"a folder that is not a bundle", scratch},
        {"a bundle without its binary", makeBundle("Empty", {}, {})},
        {"a binary that is text", makeBundle("Text", {}, "not an ELF file\n")},
        {"a library without the entry points", makeBundle("Plain", TARVELL_PLAIN_LIBRARY, {})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string output;
        // Exit status 1 marks a refused module, distinct from 2 for a usage error below.
        EXPECT_EQ(runTool("'" + c.bundle.string() + "'", &output), 1) << output;
        EXPECT_NE(output.find("tarvell-moduleinfo:"), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(c.bundle / "Contents" / "Resources" / "moduleinfo.json"));
    }
    EXPECT_EQ(runTool(""), 2) << "no arguments is a usage error";
    fs::remove_all(scratch);
}

TEST(ModuleInfoJson, QuotesWhatJsonNeedsQuoted)
{
    using tarvell::moduleinfo::jsonQuoted;
    const std::pair<std::string, std::string> cases[] = {
        {"Tarvell", "\"Tarvell\""},
        {"", "\"\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"line\nbreak\ttab", "\"line\\nbreak\\ttab\""},
        {std::string("bell\x07", 5), "\"bell\\u0007\""},
        {"K\xC3\xA4se", "\"K\xC3\xA4se\""}, // UTF-8 passes through
    };
    for (const auto& [in, out] : cases)
    {
        EXPECT_EQ(jsonQuoted(in), out);
        // Reading the quoted text back with the parser must give the original input, which checks
        // the quoting against an independent decoder.
        EXPECT_EQ(Parser::parse(jsonQuoted(in)).text, in);
    }
}

TEST(ModuleInfoJson, SubCategoriesBecomeAList)
{
    using tarvell::moduleinfo::splitSubCategories;
    using List = std::vector<std::string>;
    EXPECT_EQ(splitSubCategories("Fx|Dynamics|Mastering"), (List{"Fx", "Dynamics", "Mastering"}));
    EXPECT_EQ(splitSubCategories("Fx"), (List{"Fx"}));
    EXPECT_EQ(splitSubCategories(""), List{});
    // Leading, trailing and doubled separators produce no empty entries.
    EXPECT_EQ(splitSubCategories("|Fx||Delay|"), (List{"Fx", "Delay"}));
}
} // namespace
