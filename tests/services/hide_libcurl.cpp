// Preloaded (LD_PRELOAD) into a test program to play a machine without libcurl: dlopen refuses
// every library whose name starts with "libcurl", as it would when none is installed.

#include <dlfcn.h>

#include <cstring>

extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode)
{
    using Dlopen = void* (*)(const char*, int);
    static const auto next = reinterpret_cast<Dlopen>(dlsym(RTLD_NEXT, "dlopen"));
    if (file != nullptr)
    {
        const char* slash = std::strrchr(file, '/');
        if (std::strncmp(slash != nullptr ? slash + 1 : file, "libcurl", 7) == 0)
            return nullptr;
    }
    return next(file, mode);
}
