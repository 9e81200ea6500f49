#pragma once

// The update check, the new-version notice and the About dialog. The dialogs are
// operations of the editor; what they show, and the check itself, live here.

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <optional>

namespace tarvell
{
// The plug-in's name and version as the build sets them (the CMake project).
inline constexpr const char* kProductName = JucePlugin_Name;
inline constexpr const char* kVersion = JucePlugin_VersionString;

struct DialogTexts
{
    juce::String title;
    juce::String message;
};

// The About title and text in the chosen language (LF line breaks, no final break).
DialogTexts aboutTexts(bool japanese);

struct NoticeTexts
{
    juce::String title;
    juce::String message;
    juce::String yesButton; // result 1
    juce::String noButton;  // result 2
};

NoticeTexts newVersionNoticeTexts(bool japanese);

// The maker's home page, opened from the new-version notice.
juce::URL homePage();

// The request the check sends: base address + "/Tarvell_update.php?v=" + version.
juce::URL updateRequestFor(const juce::String& baseAddress);

// What one check reports. Shared between the check's thread and whoever started it, so a
// late answer lands here and never in an editor that may be gone.
struct UpdateCheckResult
{
    std::atomic<bool> newerVersion{false};
    std::atomic<bool> finished{false};
};

// Starts one check in the background; nullptr when this build never checks (empty
// base address). The thread belongs to a module-wide owner that waits for it before the
// module can go away; its whole life is bounded by the connection time-outs.
std::shared_ptr<UpdateCheckResult> startUpdateCheck();

// Waits for every check still running. Runs at the framework's shutdown and, as a last
// resort, when the module is unloaded.
void waitForUpdateChecks();

// Test seam, never used by the product: points the check at another server (an empty
// string means "never check"); std::nullopt restores the built-in address.
void setUpdateServerForTesting(std::optional<juce::String> baseAddress);
} // namespace tarvell
