// Writes the LV2 bundle's description (manifest.ttl, dsp.ttl, ui.ttl) from the port layout and the
// parameter table, at build time: a parameter added to the table is a control port here with its
// name, range, default and kind, and nothing else in the LV2 changes.
//
//   tarvell-describe-lv2 BUNDLE_DIR DSP_BINARY UI_BINARY|- URI VERSION NAME DESCRIPTION MAKER HOMEPAGE EMAIL

#include "lv2_ports.h"

#include <charconv>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{
using namespace tarvell;
using namespace tarvell::lv2;

struct Bundle
{
    std::string dir, dspBinary, uiBinary, uri, version, name, description, maker, homepage, email;
};

// The shortest text that reads back as the same double: "0.7", "1".
std::string number(double value)
{
    // Every double's shortest round-trip form fits in 32 characters, so `to_chars` cannot fail
    // here, and `result.ptr` marks where the text ends.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// This makes a Turtle string literal by putting a backslash before each double quote and each
// backslash, so `say "hi"` becomes `"say \"hi\""`. No other character is changed.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The release as minor and micro version: 1.2.3 is minor 2, micro 3 (an even minor is a release).
void versionNumbers(const std::string& version, int& minor, int& micro)
{
    // `major` is read and thrown away, and `dot` takes whatever single character separates the
    // numbers. For "1.2.3" this gives minor 2 and micro 3. Once an extraction fails, the later
    // ones leave their variables alone, so "1.2" keeps the caller's micro of 0.
    int major = 0;
    char dot = 0;
    std::istringstream in(version);
    in >> major >> dot >> minor >> dot >> micro;
}

// The UI's subject is the plug-in URI followed by `uiSuffix`. `dsp()` and `ui()` build the same
// name, so the three files refer to one UI.
std::string manifest(const Bundle& b)
{
    std::ostringstream os;
    os << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
          "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
          "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n\n"
       << "<" << b.uri << ">\n"
       << "\ta lv2:Plugin ;\n"
       << "\tlv2:binary <" << b.dspBinary << "> ;\n"
       << "\trdfs:seeAlso <dsp.ttl> .\n";
    // "-" as the UI binary means there is no UI. This same test appears in `dsp()` and `main`, so
    // `manifest.ttl` never points to a `ui.ttl` that was not written.
    if (b.uiBinary != "-")
        os << "\n<" << b.uri << uiSuffix << ">\n"
           << "\ta ui:X11UI ;\n"
           << "\tlv2:binary <" << b.uiBinary << "> ;\n"
           << "\trdfs:seeAlso <ui.ttl> .\n";
    return os.str();
}

// This writes only the body of one port entry; the caller writes the brackets around it. Channel 1
// is designated left and any other channel right. For example, input channel 2 gets the symbol
// "audio_in_2" and the group `<URI:input_group_1>`, which `dsp()` declares before the ports.
void audioPort(std::ostream& os, const std::string& uri, std::uint32_t index, bool input, int channel)
{
    const char* side = input ? "in" : "out";
    os << "\t\ta lv2:" << (input ? "Input" : "Output") << "Port , lv2:AudioPort ;\n"
       << "\t\tlv2:index " << index << " ;\n"
       << "\t\tlv2:symbol \"audio_" << side << "_" << channel << "\" ;\n"
       << "\t\tlv2:name \"Audio " << (input ? "In" : "Out") << " " << channel << "\" ;\n"
       << "\t\tpg:group <" << uri << ":" << (input ? "input" : "output") << "_group_1> ;\n"
       << "\t\tlv2:designation pg:" << (channel == 1 ? "left" : "right") << " ;\n";
}

std::string dsp(const Bundle& b)
{
    int minor = 0, micro = 0;
    // A version that does not parse leaves minor and micro at the 0 they start with here.
    versionNumbers(b.version, minor, micro);

    std::ostringstream os;
    os << "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
          "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
          "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
          "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
          "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
          "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
          "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
          "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
          "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
          "@prefix rsz:   <http://lv2plug.in/ns/ext/resize-port#> .\n"
          "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
          "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
          "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
          "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
          "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

    // This declares the two stereo groups that each audio port names and that `pg:mainInput` and
    // `pg:mainOutput` refer to. Only the first letter of `side` picks between Input and Output.
    for (const char* side : {"input", "output"})
        os << "<" << b.uri << ":" << side << "_group_1>\n"
           << "\ta pg:" << (side[0] == 'i' ? "Input" : "Output") << "Group , pg:StereoGroup ;\n"
           << "\tlv2:name \"" << (side[0] == 'i' ? "Input" : "Output") << "\" ;\n"
           << "\tlv2:symbol \"" << side << "_group_1\" .\n\n";

    os << "<" << b.uri << ">\n";
    // `ui:ui` is written only when a UI binary was given; otherwise the host would look for a UI
    // that has no description.
    if (b.uiBinary != "-")
        os << "\tui:ui <" << b.uri << uiSuffix << "> ;\n";
    os << "\ta lv2:Plugin , lv2:EQPlugin , lv2:DynamicsPlugin , doap:Project ;\n"
       << "\tdoap:name " << quoted(b.name) << " ;\n"
       << "\tdoap:description " << quoted(b.description) << " ;\n"
       << "\tlv2:minorVersion " << minor << " ;\n"
       << "\tlv2:microVersion " << micro << " ;\n"
       << "\tdoap:maintainer [\n\t\ta foaf:Person ;\n\t\tfoaf:name " << quoted(b.maker) << " ;\n"
       << "\t\tfoaf:homepage <" << b.homepage << "> ;\n\t\tfoaf:mbox <mailto:" << b.email << "> ;\n\t] ;\n"
       << "\tdoap:release [\n\t\ta doap:Version ;\n\t\tdoap:revision " << quoted(b.version) << " ;\n\t] ;\n"
       << "\tlv2:optionalFeature lv2:hardRTCapable , urid:map ;\n"
       << "\tlv2:extensionData state:interface ;\n"
       << "\tpg:mainInput <" << b.uri << ":input_group_1> ;\n"
       << "\tpg:mainOutput <" << b.uri << ":output_group_1> ;\n"
       << "\tlv2:port [\n";

    // The ports are written as a bracketed list: `lv2:port [` opens it, each "] , [" separates two
    // entries, and "] ." at the end closes both the last entry and the plug-in. Each `lv2:index`
    // comes from the constants in `lv2_ports.h`, not from the order the ports are written in.
    audioPort(os, b.uri, audioIn1, true, 1);
    os << "\t] , [\n";
    audioPort(os, b.uri, audioIn2, true, 2);
    os << "\t] , [\n";
    audioPort(os, b.uri, audioOut1, false, 1);
    os << "\t] , [\n";
    audioPort(os, b.uri, audioOut2, false, 2);
    // The two atom ports have the symbols "in" and "out". `ui.ttl` subscribes the window to "out"
    // using `atom:eventTransfer`.
    os << "\t] , [\n"
       << "\t\ta lv2:InputPort , atom:AtomPort ;\n"
       << "\t\tlv2:portProperty lv2:connectionOptional ;\n"
       << "\t\trsz:minimumSize 8408 ;\n"
       << "\t\tatom:bufferType atom:Sequence ;\n"
       << "\t\tatom:supports patch:Message , time:Position ;\n"
       << "\t\tlv2:designation lv2:control ;\n"
       << "\t\tlv2:index " << events << " ;\n"
       << "\t\tlv2:symbol \"in\" ;\n"
       << "\t\tlv2:name \"In\" ;\n"
       << "\t] , [\n"
       << "\t\ta lv2:OutputPort , atom:AtomPort ;\n"
       << "\t\tlv2:portProperty lv2:connectionOptional ;\n"
       << "\t\trsz:minimumSize 8408 ;\n"
       << "\t\tatom:bufferType atom:Sequence ;\n"
       << "\t\tatom:supports patch:Message ;\n"
       << "\t\tlv2:designation lv2:control ;\n"
       << "\t\tlv2:index " << notifications << " ;\n"
       << "\t\tlv2:symbol \"out\" ;\n"
       << "\t\tlv2:name \"Out\" ;\n"
       << "\t] , [\n"
       << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
       << "\t\tlv2:designation lv2:latency ;\n"
       << "\t\tlv2:index " << latency << " ;\n"
       << "\t\tlv2:symbol \"latency\" ;\n"
       << "\t\tlv2:name \"Latency\" ;\n"
       << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI "
          ";\n"
       << "\t\tunits:unit units:frame ;\n";

    // These are the host's free-wheeling and enabled switches: toggles from 0 to 1, hidden from
    // the window. Enabled defaults to 1, so a host that leaves that port alone finds the plug-in
    // switched on.
    const struct
    {
        std::uint32_t index;
        const char *designation, *symbol, *name;
        double defaultValue;
    } switches[] = {{freeWheeling, "lv2:freeWheeling", "freeWheeling", "Free Wheeling", 0.0},
                    {enabled, "lv2:enabled", "enabled", "Enabled", 1.0}};
    for (const auto& s : switches)
        os << "\t] , [\n"
           << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
           << "\t\tlv2:designation " << s.designation << " ;\n"
           << "\t\tlv2:index " << s.index << " ;\n"
           << "\t\tlv2:symbol \"" << s.symbol << "\" ;\n"
           << "\t\tlv2:name \"" << s.name << "\" ;\n"
           << "\t\tlv2:default " << number(s.defaultValue) << " ;\n"
           << "\t\tlv2:minimum 0 ;\n\t\tlv2:maximum 1 ;\n"
           << "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n";

    // Each row of `parameterTable` becomes one control port at `parameterPort(row)`, with the
    // row's id as its symbol. That id is written without quoting, and `ui()` uses it for the
    // window's port notifications.
    for (int row = 0; row < parameterCount; ++row)
    {
        const auto& p = parameterTable[row];
        os << "\t] , [\n"
           << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
           << "\t\tlv2:index " << parameterPort(row) << " ;\n"
           << "\t\tlv2:symbol \"" << p.id << "\" ;\n"
           << "\t\tlv2:name " << quoted(p.name) << " ;\n"
           << "\t\tlv2:default " << number(p.defaultValue) << " ;\n"
           << "\t\tlv2:minimum " << number(p.minimum) << " ;\n"
           << "\t\tlv2:maximum " << number(p.maximum) << " ;\n";
        // An on/off parameter also gets `lv2:toggled` and two labelled scale points, Off at 0 and
        // On at 1. Other kinds get only their range and default.
        if (p.kind == ParameterKind::onOff)
            os << "\t\tlv2:portProperty lv2:toggled ;\n"
               << "\t\tlv2:scalePoint [\n\t\t\trdfs:label \"Off\" ;\n\t\t\trdf:value 0 ;\n\t\t] , [\n"
               << "\t\t\trdfs:label \"On\" ;\n\t\t\trdf:value 1 ;\n\t\t] ;\n";
    }
    // The final "] ." closes the last parameter's entry and ends the plug-in's statement.
    os << "\t] .\n";
    return os.str();
}

// This describes the X11 window: the host must offer the idle interface and a parent window.
// Resizing, touch, URID mapping and the options interface are optional, and the only supported
// option is the scale factor.
std::string ui(const Bundle& b)
{
    std::ostringstream os;
    os << "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
          "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
          "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
          "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n"
          "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n"
       << "<" << b.uri << uiSuffix << ">\n"
       << "\tlv2:extensionData ui:idleInterface , opts:interface , ui:resize ;\n"
       << "\tlv2:requiredFeature ui:idleInterface , ui:parent ;\n"
       << "\tlv2:optionalFeature ui:noUserResize , ui:resize , ui:touch , urid:map , opts:options ;\n"
       << "\topts:supportedOption ui:scaleFactor ;\n";
    // Every parameter's port value, from the host, as it opens the window and as it changes; and the
    // plug-in's notices of values that changed other than through the ports.
    for (int row = 0; row < parameterCount; ++row)
        os << "\tui:portNotification [\n\t\tui:plugin <" << b.uri << "> ;\n"
           << "\t\tlv2:symbol \"" << parameterTable[row].id << "\" ;\n"
           << "\t\tui:protocol ui:floatProtocol ;\n\t] ;\n";
    // The last notification ends with " ." to close the UI statement. Each parameter notification
    // before it ends with " ;" to continue it.
    os << "\tui:portNotification [\n\t\tui:plugin <" << b.uri << "> ;\n"
       << "\t\tlv2:symbol \"out\" ;\n"
       << "\t\tui:protocol atom:eventTransfer ;\n\t] .\n";
    return os.str();
}

// The file is opened in truncating mode, so an existing file is replaced. The stream's state after
// `close()` reports a failure to open, write or close. The path is printed on failure so the build
// log names it.
bool write(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
        std::cerr << "cannot write " << path << "\n";
    return static_cast<bool>(out);
}
} // namespace

// The exit code is 2 for a wrong argument count, 1 when any file cannot be written, and 0
// otherwise.
int main(int argc, char** argv)
{
    if (argc != 11)
    {
        std::cerr << "usage: " << argv[0]
                  << " BUNDLE_DIR DSP_BINARY UI_BINARY|- URI VERSION NAME DESCRIPTION MAKER HOMEPAGE EMAIL\n";
        return 2;
    }
    // The arguments fill `Bundle` in the order its fields are declared. That order must match the
    // usage line, so reordering the fields would swap the arguments.
    const Bundle b{argv[1], argv[2], argv[3], argv[4], argv[5], argv[6], argv[7], argv[8], argv[9], argv[10]};
    // `&&` stops at the first failure: if `manifest.ttl` cannot be written, `dsp.ttl` is not
    // attempted.
    bool ok = write(b.dir + "/manifest.ttl", manifest(b)) && write(b.dir + "/dsp.ttl", dsp(b));
    if (b.uiBinary != "-")
        ok = ok && write(b.dir + "/ui.ttl", ui(b));
    return ok ? 0 : 1;
}
