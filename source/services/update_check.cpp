#include "about_and_update.h"

#include "tarvell_build_settings.h"

#include <juce_events/juce_events.h>

#include <mutex>
#include <thread>
#include <vector>

namespace tarvell
{
namespace
{
constexpr int kConnectionTimeoutMs = 3000;
constexpr int kMaxRedirects = 5;
constexpr int kNewerVersionStatus = 202;

std::mutex& serverMutex()
{
    static std::mutex m;
    return m;
}

std::optional<juce::String>& serverOverride()
{
    static std::optional<juce::String> address;
    return address;
}

juce::String updateServer()
{
    const std::lock_guard<std::mutex> lock(serverMutex());
    return serverOverride().value_or(juce::String(TARVELL_UPDATE_BASE_URL));
}

// libcurl is loaded with the first request (JUCE_LOAD_CURL_SYMBOLS_LAZILY), so that a machine
// without it still loads the plug-in. The framework's loader then carries on with no functions at
// all and crashes: look for the library as it does (the same names in the same order, the same
// functions) and make no request when it is not there. Once found, the library stays open until
// the checks are over, so that no check unloads it while another is loading it.
class HttpClientProbe
{
public:
    bool available()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (library.getNativeHandle() == nullptr)
            for (const auto* name : {"libcurl.so", "libcurl.so.4", "libcurl.so.3"})
                if (library.open(name))
                    break;
        if (library.getNativeHandle() == nullptr)
            return false;
        for (const auto* function :
             {"curl_easy_init", "curl_easy_setopt", "curl_easy_cleanup", "curl_easy_getinfo",
              "curl_multi_add_handle", "curl_multi_cleanup", "curl_multi_fdset", "curl_multi_info_read",
              "curl_multi_init", "curl_multi_perform", "curl_multi_remove_handle", "curl_multi_timeout",
              "curl_slist_append", "curl_slist_free_all", "curl_version_info"})
            if (library.getFunction(function) == nullptr)
                return false;
        return true;
    }

private:
    std::mutex mutex;
    juce::DynamicLibrary library;
};

void runUpdateCheck(const juce::URL& request, const std::shared_ptr<UpdateCheckResult>& result,
                    HttpClientProbe& httpClient)
{
    if (!httpClient.available())
    {
        result->finished = true;
        return;
    }

    int status = 0;
    juce::StringPairArray responseHeaders;
    const auto options = juce::URL::InputStreamOptions(juce::URL::ParameterHandling::inAddress)
                             .withConnectionTimeoutMs(kConnectionTimeoutMs)
                             .withNumRedirectsToFollow(kMaxRedirects)
                             .withResponseHeaders(&responseHeaders)
                             .withStatusCode(&status);
    // Only the status matters; the stream is closed unread.
    if (auto stream = request.createInputStream(options))
        result->newerVersion = (status == kNewerVersionStatus);
    result->finished = true;
}

// Owns every check thread of the module. The framework deletes it at shutdown (when the
// host has released the last instance); a static guard covers an unload without that.
// Either way the threads are joined before any code they run can be unmapped.
class UpdateCheckThreads final : private juce::DeletedAtShutdown
{
public:
    ~UpdateCheckThreads() override
    {
        joinAll();
        clearSingletonInstance();
    }

    void start(juce::URL request, std::shared_ptr<UpdateCheckResult> result)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        reapFinished();
        jobs.push_back({result, std::thread([this, request = std::move(request), result]
                                            { runUpdateCheck(request, result, httpClient); })});
    }

    void joinAll()
    {
        std::vector<Job> pending;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            pending.swap(jobs);
        }
        for (auto& job : pending)
            if (job.thread.joinable())
                job.thread.join();
    }

    JUCE_DECLARE_SINGLETON(UpdateCheckThreads, false)

private:
    struct Job
    {
        std::shared_ptr<UpdateCheckResult> result;
        std::thread thread;
    };

    void reapFinished()
    {
        for (auto it = jobs.begin(); it != jobs.end();)
            if (it->result->finished)
            {
                it->thread.join();
                it = jobs.erase(it);
            }
            else
                ++it;
    }

    HttpClientProbe httpClient;
    std::mutex mutex;
    std::vector<Job> jobs;
};

JUCE_IMPLEMENT_SINGLETON(UpdateCheckThreads)

struct JoinAtUnload
{
    ~JoinAtUnload() { waitForUpdateChecks(); }
} joinAtUnload;
} // namespace

juce::URL updateRequestFor(const juce::String& baseAddress)
{
    return juce::URL(baseAddress + "/Tarvell_update.php?v=" + kVersion);
}

juce::URL homePage()
{
    return juce::URL(TARVELL_HOMEPAGE_URL);
}

std::shared_ptr<UpdateCheckResult> startUpdateCheck()
{
    const auto server = updateServer();
    if (server.isEmpty())
        return nullptr;

    auto result = std::make_shared<UpdateCheckResult>();
    UpdateCheckThreads::getInstance()->start(updateRequestFor(server), result);
    return result;
}

void waitForUpdateChecks()
{
    if (auto* threads = UpdateCheckThreads::getInstanceWithoutCreating())
        threads->joinAll();
}

void setUpdateServerForTesting(std::optional<juce::String> baseAddress)
{
    const std::lock_guard<std::mutex> lock(serverMutex());
    serverOverride() = std::move(baseAddress);
}
} // namespace tarvell
