// tarvell-moduleinfo BUNDLE [OUTPUT]
// Writes the bundle's moduleinfo.json (by default into BUNDLE/Contents/Resources; "-" prints it).

#include "module_info.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

// Writes or prints the moduleinfo.json of the bundle named on the command line; exit code 2 means
// wrong arguments, 1 a failure to describe or write, and 0 success.
int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::fprintf(stderr, "usage: %s BUNDLE.vst3 [OUTPUT|-]\n", argv[0]);
        return 2;
    }

    tarvell::moduleinfo::ModuleDescription module;
    std::string error;
    if (!tarvell::moduleinfo::describeBundle(argv[1], module, error))
    {
        std::fprintf(stderr, "tarvell-moduleinfo: %s\n", error.c_str());
        return 1;
    }
    const auto json = tarvell::moduleinfo::toJson(module);

    if (argc == 3 && std::string(argv[2]) == "-")
    {
        std::cout << json;
        return 0;
    }

    namespace fs = std::filesystem;
    const fs::path target =
        argc == 3 ? fs::path(argv[2]) : fs::path(argv[1]) / "Contents" / "Resources" / "moduleinfo.json";
    std::error_code ec;
    // Errors are ignored here; a missing folder shows up as a failed write below.
    fs::create_directories(target.parent_path(), ec);

    // Written beside and renamed over, so a host never reads half a file.
    const auto partial = fs::path(target.string() + ".partial");
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file << json;
        // flush reports whether every byte reached the file before it is renamed.
        if (!file.flush())
        {
            std::fprintf(stderr, "tarvell-moduleinfo: cannot write %s\n", partial.c_str());
            return 1;
        }
    }
    // rename replaces an existing target in one step; if it fails, the .partial file is left
    // behind.
    fs::rename(partial, target, ec);
    if (ec)
    {
        std::fprintf(stderr, "tarvell-moduleinfo: cannot write %s: %s\n", target.c_str(),
                     ec.message().c_str());
        return 1;
    }
    return 0;
}
