// A VST3 plug-in at rest in a host: loaded, set up and active as on a session whose transport is
// stopped, with or without its editor open in the host's window under the host's run loop (our
// dlopen host, whose UI thread is this program's main thread). Over a stretch in which nothing
// changes it prints what the plug-in cost: the process's CPU time, its threads' wake-ups (context
// switches), the X connections the process opened, and the X server's CPU time (its process named
// by TARVELL_XSERVER_PID). benchmarks/at_rest.sh runs it for Tarvell and a peer under an X server
// of its own.
//
//   tarvell_at_rest BUNDLE SECONDS editor|no-editor

#include "host/editor_host.h"
#include "host/vst3_host.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace
{
std::atomic<int> xConnections{0};

// Xlib and xcb name the server's socket .../.X11-unix/X<n>, on the file system or in the
// abstract namespace (a leading NUL).
bool isXServerSocket(const sockaddr* address, socklen_t length)
{
    if (address == nullptr || address->sa_family != AF_UNIX || length <= sizeof(sa_family_t))
        return false;
    const auto* unixAddress = reinterpret_cast<const sockaddr_un*>(address);
    const std::string path(unixAddress->sun_path, length - sizeof(sa_family_t));
    return path.find(".X11-unix/X") != std::string::npos;
}

using Connect = int (*)(int, const sockaddr*, socklen_t);
const Connect nextConnect = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));

// Every thread of the process: the context switches each has made, voluntary (it slept and was
// woken) and not.
long long contextSwitches()
{
    long long total = 0;
    if (DIR* tasks = opendir("/proc/self/task"))
    {
        while (const dirent* task = readdir(tasks))
        {
            if (task->d_name[0] == '.')
                continue;
            std::ifstream status(std::string("/proc/self/task/") + task->d_name + "/status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                    line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                    total += std::stoll(line.substr(line.find(':') + 1));
        }
        closedir(tasks);
    }
    return total;
}

double cpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return (double)t.tv_sec * 1000.0 + (double)t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The X server's CPU time, when the caller names its process (TARVELL_XSERVER_PID); else 0.
double serverCpuMilliseconds()
{
    const char* pid = std::getenv("TARVELL_XSERVER_PID");
    if (pid == nullptr)
        return 0.0;
    std::ifstream stat(std::string("/proc/") + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command's closing parenthesis: state is the 3rd, utime the 14th, stime the 15th.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0.0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0.0;
    for (int n = 3; n <= 15 && fields >> field; ++n)
        if (n >= 14)
            ticks += std::stod(field);
    return ticks * 1000.0 / (double)sysconf(_SC_CLK_TCK);
}

struct Snapshot
{
    double cpuMs = cpuMilliseconds();
    long long switches = contextSwitches();
    int connections = xConnections.load();
    double serverCpuMs = serverCpuMilliseconds();
};
} // namespace

extern "C" __attribute__((visibility("default"))) int connect(int socket, const sockaddr* address,
                                                              socklen_t length)
{
    if (isXServerSocket(address, length))
        ++xConnections;
    return nextConnect(socket, address, length);
}

int main(int argc, char** argv)
{
    using namespace tarvell::vst3host;
    if (argc != 4 || (std::strcmp(argv[3], "editor") != 0 && std::strcmp(argv[3], "no-editor") != 0))
    {
        std::fprintf(stderr, "usage: %s BUNDLE SECONDS editor|no-editor\n", argv[0]);
        return 2;
    }
    const bool withEditor = std::strcmp(argv[3], "editor") == 0;
    const auto stretch = std::chrono::seconds(std::stoi(argv[2]));

    std::string error;
    auto module = Module::load(argv[1], &error);
    auto plugin = module != nullptr ? PluginInstance::create(*module, &error) : nullptr;
    if (plugin == nullptr)
    {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // Stereo where the plug-in takes it, else mono (some peers are mono only).
    if (plugin->startProcessing(48000.0, 512, 2) != Steinberg::kResultOk &&
        plugin->startProcessing(48000.0, 512, 1) != Steinberg::kResultOk)
    {
        std::fprintf(stderr, "%s: processing could not start\n", argv[1]);
        return 1;
    }

    HostWindow window(800, 800);
    auto loop = RunLoop::create(RunLoop::Unregister::oneRegistrationPerCall);
    auto frame = PlugFrame::create(loop);
    ComPtr<Steinberg::IPlugView> view;
    if (withEditor)
    {
        view = ComPtr<Steinberg::IPlugView>::adopt(
            plugin->controller()->createView(Steinberg::Vst::ViewType::kEditor));
        const auto failed = view ? attachEditor(*view, *frame, *loop, window) : std::string("no editor");
        if (!failed.empty())
        {
            std::fprintf(stderr, "%s: the editor did not open: %s\n", argv[1], failed.c_str());
            return 1;
        }
    }

    // The host's UI thread turns its loop whether or not an editor is open; with none, nothing of
    // the plug-in's is on it. Five seconds to settle (the framework keeps painting for three
    // after the last change), then the stretch measured.
    const auto turnFor = [&](std::chrono::steady_clock::duration span)
    {
        const auto end = std::chrono::steady_clock::now() + span;
        for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now())
        {
            loop->turn((int)std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count() + 1);
            window.sync();
        }
    };
    turnFor(std::chrono::seconds(5));
    const Snapshot before;
    turnFor(stretch);
    const Snapshot after;

    std::printf("cpu_ms=%.1f wakeups=%lld x_connections=%d server_cpu_ms=%.0f\n", after.cpuMs - before.cpuMs,
                after.switches - before.switches, after.connections - before.connections,
                after.serverCpuMs - before.serverCpuMs);

    if (view)
    {
        view->removed();
        view->setFrame(nullptr);
        view.reset();
    }
    plugin->stopProcessing();
    plugin.reset();
    module.reset();
    return 0;
}
