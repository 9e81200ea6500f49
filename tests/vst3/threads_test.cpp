// The VST3 under a host's two threads during playback, for ThreadSanitizer. The audio thread
// processes blocks with the host's automation, while this thread, the host's UI thread, does
// what hosts do meanwhile: loads saved state into the component and hands it to the controller,
// edits parameters through the controller (and sends each edit to the processor with the next
// block, as hosts do), opens and closes the editor under the host's run loop, and stops and
// restarts the instance: setProcessing(false), then setActive(false), a new set-up, setActive(true)
// and setProcessing(true). A host stops calling process() before setProcessing(false) and starts
// again after setProcessing(true); the format lets either thread make those two calls, and both
// ways are played. Whatever the plug-in's own threads do in between (the framework's message
// thread, the editor's timers) must stay free of data races with both.

#include "host/editor_host.h"
#include "host/vst3_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace tarvell::vst3host;
using namespace Steinberg;

constexpr int kRounds = 6;
constexpr int kMaxFrames = 4096;
constexpr int kBlockSizes[] = {512, 256, 1024, 64};

// The host's component handler: an edit the plug-in makes goes to the processor with the next
// block, as the UI's own edits do. Called from any thread the plug-in likes.
class EditForwarder final : public HostObject<Lifetime::ownedByHost, Vst::IComponentHandler>
{
public:
    explicit EditForwarder(std::function<void(Vst::ParamID, double)> forward) : send(std::move(forward)) {}

    tresult PLUGIN_API beginEdit(Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(Vst::ParamID id, Vst::ParamValue value) override
    {
        send(id, value);
        ++edits;
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }

    std::atomic<int> edits{0};

private:
    std::function<void(Vst::ParamID, double)> send;
};

// The host's audio thread for one instance. The UI thread hands it parameter edits through
// one slot per parameter (latest value wins, nothing blocks) and stops and starts it; while
// stopped it calls nothing of the plug-in.
class AudioThread
{
public:
    AudioThread(PluginInstance& p, std::vector<Vst::ParamID> ids)
        : plugin(p), parameterIds(std::move(ids)), pending(parameterIds.size())
    {
        thread = std::thread([this] { run(); });
    }

    ~AudioThread()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
        }
        changed.notify_all();
        thread.join();
    }

    void edit(Vst::ParamID id, double value)
    {
        const auto it = std::find(parameterIds.begin(), parameterIds.end(), id);
        if (it == parameterIds.end())
            return;
        auto& slot = pending[static_cast<std::size_t>(it - parameterIds.begin())];
        slot.value.store(value);
        slot.waiting.store(true);
    }

    // Stops processing and returns once no process() call is under way. With
    // `audioThreadEndsProcessing` the audio thread itself calls setProcessing(false) last.
    void stop(bool audioThreadEndsProcessing)
    {
        std::unique_lock<std::mutex> lock(mutex);
        endProcessingHere = audioThreadEndsProcessing;
        wanted = State::stopped;
        changed.notify_all();
        changed.wait(lock, [&] { return state == State::stopped; });
    }

    // Starts processing blocks of `frames`; with `audioThreadStartsProcessing` the audio thread
    // calls setProcessing(true) before its first block.
    void start(int frames, bool audioThreadStartsProcessing)
    {
        std::lock_guard<std::mutex> lock(mutex);
        blockFrames = frames;
        startProcessingHere = audioThreadStartsProcessing;
        wanted = State::running;
        changed.notify_all();
    }

    // Waits until `count` more blocks have been processed; false after ten seconds.
    bool waitForBlocks(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        const auto target = blocks + count;
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return blocks >= target; });
    }

    int processed()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return blocks;
    }
    bool outputStayedFinite() const { return finite.load(); }
    bool everyBlockAccepted() const { return accepted.load(); }

private:
    enum class State
    {
        stopped,
        running
    };

    void run()
    {
        ProcessBuffers buffers(2, kMaxFrames);
        for (int f = 0; f < kMaxFrames; ++f)
        {
            const auto x = 0.5 * std::sin(0.05 * f) * (f % 300 < 20 ? 1.0 : 0.2);
            buffers.input(0)[f] = static_cast<float>(x);
            buffers.input(1)[f] = static_cast<float>(-x);
        }
        for (int n = 0;; ++n)
        {
            int frames = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (wanted == State::stopped && state == State::running)
                {
                    if (endProcessingHere)
                        plugin.processor()->setProcessing(false);
                    state = State::stopped;
                    changed.notify_all();
                }
                changed.wait(lock, [&] { return quit || wanted == State::running; });
                if (quit)
                    return;
                if (state == State::stopped)
                {
                    if (startProcessingHere)
                        plugin.processor()->setProcessing(true);
                    state = State::running;
                }
                frames = blockFrames;
            }

            // The UI's edits at the block's start; AMOUNT also ramps across every fourth block.
            auto& changes = buffers.parameterChanges();
            changes.clear();
            for (std::size_t i = 0; i < pending.size(); ++i)
                if (pending[i].waiting.exchange(false))
                    changes.add(parameterIds[i], pending[i].value.load(), 0);
            if (n % 4 == 0)
            {
                changes.add(parameterIds[2], 0.2, 0);
                changes.add(parameterIds[2], 0.9, frames - 1);
            }
            // Now and then a block twice the announced length, as hosts rendering offline send.
            const int length = n % 16 == 5 ? std::min(kMaxFrames, 2 * frames) : frames;
            if (plugin.processor()->process(buffers.block(length)) != kResultOk)
                accepted = false;
            for (int ch = 0; ch < 2; ++ch)
                if (!std::all_of(buffers.output(ch), buffers.output(ch) + length,
                                 [](float v) { return std::isfinite(v); }))
                    finite = false;

            std::lock_guard<std::mutex> lock(mutex);
            ++blocks;
            changed.notify_all();
        }
    }

    struct Pending
    {
        std::atomic<double> value{0.0};
        std::atomic<bool> waiting{false};
    };

    PluginInstance& plugin;
    const std::vector<Vst::ParamID> parameterIds;
    std::vector<Pending> pending;
    std::atomic<bool> finite{true}, accepted{true};

    std::mutex mutex;
    std::condition_variable changed;
    State wanted = State::stopped, state = State::stopped;
    bool endProcessingHere = false, startProcessingHere = false, quit = false;
    int blockFrames = 512;
    int blocks = 0;
    std::thread thread;
};

TEST(WrapperThreads, UiThreadDuringPlaybackRacesNothingOnTheAudioThread)
{
    HostWindow::keepServerFromResetting();
    HostWindow window(360, 580);
    ASSERT_TRUE(window.ok()) << "no X display";
    auto loop = RunLoop::create(RunLoop::Unregister::oneRegistrationPerCall);
    {
        std::string error;
        auto module = Module::load(TARVELL_VST3_BUNDLE, &error);
        ASSERT_NE(module, nullptr) << error;
        auto plugin = PluginInstance::create(*module, &error);
        ASSERT_NE(plugin, nullptr) << error;
        std::vector<Vst::ParamID> ids;
        for (const auto& p : plugin->parameters())
            ids.push_back(p.id);
        ASSERT_GE(ids.size(), 3u);

        // Two saved settings to switch between: the defaults, and every parameter moved by a block
        // of the host's automation.
        const auto defaults = plugin->getState();
        ASSERT_EQ(plugin->startProcessing(48000.0, kBlockSizes[0], 2), kResultOk);
        {
            ProcessBuffers buffers(2, kBlockSizes[0]);
            for (const auto id : ids)
                buffers.parameterChanges().add(id, 0.8);
            ASSERT_EQ(plugin->processor()->process(buffers.block(kBlockSizes[0])), kResultOk);
        }
        const auto moved = plugin->getState();
        ASSERT_NE(moved, defaults);
        ASSERT_EQ(plugin->setState(defaults), kResultOk);
        const std::vector<std::uint8_t>* states[] = {&defaults, &moved};

        AudioThread audio(*plugin, ids);
        EditForwarder handler([&](Vst::ParamID id, double value) { audio.edit(id, value); });
        ASSERT_EQ(plugin->controller()->setComponentHandler(&handler), kResultOk);
        audio.start(kBlockSizes[0], false);
        ASSERT_TRUE(audio.waitForBlocks(2)) << "the audio thread does not process";
        auto frame = PlugFrame::create(loop);

        for (int round = 0; round < kRounds; ++round)
        {
            SCOPED_TRACE(testing::Message() << "round " << round);

            // Saved state into the component, then the controller, as after loading a project.
            for (int k = 0; k < 4; ++k)
            {
                const auto& state = *states[(round + k) % 2];
                EXPECT_EQ(plugin->setState(state), kResultOk);
                auto stream = MemoryStream::create(state);
                plugin->controller()->setComponentState(stream.get());
            }

            // The editor opened under the host's run loop, edits made meanwhile, then closed.
            auto view = ComPtr<IPlugView>::adopt(plugin->controller()->createView(Vst::ViewType::kEditor));
            ASSERT_TRUE(view);
            ASSERT_EQ(attachEditor(*view, *frame, *loop, window), "");
            for (int e = 0; e < 20; ++e)
            {
                const auto id = ids[static_cast<std::size_t>(e) % ids.size()];
                const double value = ((round * 20 + e) % 11) / 10.0;
                EXPECT_EQ(plugin->controller()->setParamNormalized(id, value), kResultOk);
                audio.edit(id, value);
                loop->turn(0);
            }
            const auto blocksBefore = audio.processed();
            EXPECT_TRUE(turnUntil(*loop, window, [&] { return audio.processed() > blocksBefore + 2; }));
            EXPECT_EQ(view->removed(), kResultTrue);
            view->setFrame(nullptr);
            view.reset();
            EXPECT_EQ(loop->live(), 0u) << "the closed editor left registrations with the host";

            // Stopped and started again with another block size; one side or the other makes the
            // setProcessing calls.
            const bool audioThreadSide = round % 2 == 1;
            audio.stop(audioThreadSide);
            if (!audioThreadSide)
            {
                EXPECT_EQ(plugin->processor()->setProcessing(false), kResultOk);
            }
            EXPECT_EQ(plugin->component()->setActive(false), kResultOk);
            const int frames = kBlockSizes[static_cast<std::size_t>(round + 1) % std::size(kBlockSizes)];
            Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, frames,
                                    round % 2 == 0 ? 44100.0 : 48000.0};
            EXPECT_EQ(plugin->processor()->setupProcessing(setup), kResultOk);
            EXPECT_EQ(plugin->component()->setActive(true), kResultOk);
            if (!audioThreadSide)
            {
                EXPECT_EQ(plugin->processor()->setProcessing(true), kResultOk);
            }
            audio.start(frames, audioThreadSide);
            EXPECT_TRUE(audio.waitForBlocks(3)) << "no blocks after starting again";
        }

        audio.stop(false);
        plugin->controller()->setComponentHandler(nullptr);
        EXPECT_TRUE(audio.outputStayedFinite());
        EXPECT_TRUE(audio.everyBlockAccepted());

        // Nothing of the racing stuck: saved state still loads and saves as itself.
        ASSERT_EQ(plugin->setState(moved), kResultOk);
        EXPECT_EQ(plugin->getState(), moved);
        plugin->stopProcessing();
    }
    loop.reset();
}
} // namespace
