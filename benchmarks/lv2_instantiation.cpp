// An LV2 plug-in's first moments in a host, through lilv: the time to instantiate it, run its
// first block and clean it up, and the memory the process gained for it. The first instance of a
// process also loads the binary; later ones show what each further instance costs.
//
//   tarvell_lv2_instantiation BUNDLE URI [INSTANCES]
//
// Prints one line: first-instance microseconds (load, instantiate, activate, first run of 512
// frames, clean up), the median of the later ones, and the resident memory after the first
// instance's first run, above what the process had before it (kB).

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace
{
long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

std::map<std::string, LV2_URID> ids;
LV2_URID map(LV2_URID_Map_Handle, const char* uri)
{
    return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s BUNDLE URI [INSTANCES]\n", argv[0]);
        return 2;
    }
    const int instances = argc > 3 ? std::max(2, std::atoi(argv[3])) : 20;

    LilvWorld* world = lilv_world_new();
    std::string bundleUri = "file://" + std::string(argv[1]);
    if (bundleUri.back() != '/')
        bundleUri += '/';
    LilvNode* bundle = lilv_new_uri(world, bundleUri.c_str());
    lilv_world_load_bundle(world, bundle);
    LilvNode* uri = lilv_new_uri(world, argv[2]);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    if (plugin == nullptr)
    {
        std::fprintf(stderr, "no plug-in %s in %s\n", argv[2], argv[1]);
        return 1;
    }

    LV2_URID_Map mapData{nullptr, map};
    const LV2_Feature mapFeature{LV2_URID__map, &mapData};
    const LV2_Feature* features[] = {&mapFeature, nullptr};

    // Every port connected: audio to silence, controls to their defaults, atom ports to empty
    // sequences.
    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    std::vector<std::vector<float>> buffers(ports, std::vector<float>(512, 0.0f));
    std::vector<std::uint64_t> sequence(1024, 0);

    const long before = residentKilobytes();
    long grown = 0;
    std::vector<double> microseconds;
    for (int i = 0; i < instances; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        LilvInstance* instance = lilv_plugin_instantiate(plugin, 48000.0, features);
        if (instance == nullptr)
        {
            std::fprintf(stderr, "cannot instantiate %s\n", argv[2]);
            return 1;
        }
        for (std::uint32_t p = 0; p < ports; ++p)
        {
            auto& buffer = buffers[p];
            std::fill(buffer.begin(), buffer.end(), std::isnan(defaults[p]) ? 0.0f : defaults[p]);
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
            LilvNode* atomPort = lilv_new_uri(world, "http://lv2plug.in/ns/ext/atom#AtomPort");
            const bool isAtom = lilv_port_is_a(plugin, port, atomPort);
            lilv_node_free(atomPort);
            if (isAtom)
            {
                std::fill(sequence.begin(), sequence.end(), 0);
                reinterpret_cast<std::uint32_t*>(sequence.data())[0] = 8; // an empty sequence
                reinterpret_cast<std::uint32_t*>(sequence.data())[1] =
                    map(nullptr, "http://lv2plug.in/ns/ext/atom#Sequence");
                lilv_instance_connect_port(instance, p, sequence.data());
            }
            else
                lilv_instance_connect_port(instance, p, buffer.data());
        }
        lilv_instance_activate(instance);
        lilv_instance_run(instance, 512);
        if (i == 0)
            grown = residentKilobytes() - before;
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
        microseconds.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }

    std::vector<double> later(microseconds.begin() + 1, microseconds.end());
    std::nth_element(later.begin(), later.begin() + static_cast<long>(later.size() / 2), later.end());
    std::printf("%.0f %.0f %ld\n", microseconds.front(), later[later.size() / 2], grown);

    lilv_node_free(uri);
    lilv_node_free(bundle);
    lilv_world_free(world);
    return 0;
}
