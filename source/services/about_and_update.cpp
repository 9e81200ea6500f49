#include "about_and_update.h"

#include "platform.h"
#include "../editor/PluginEditor.h"
#include "../editor/language.h"

namespace
{
// An alert window at the editor's display scale. A plug-in's top-level windows are left at 100 %
// by the framework; without an associated component (whose position would move the window) this
// is how a dialog takes the scale the editor shows at.
class ScaledAlertWindow final : public juce::AlertWindow
{
public:
    ScaledAlertWindow(const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon,
                      float editorScale)
        : AlertWindow(title, message, icon, nullptr), scale(editorScale)
    {
    }

    float getDesktopScaleFactor() const override
    {
        return scale * juce::Desktop::getInstance().getGlobalScaleFactor();
    }

private:
    const float scale;
};
} // namespace

void TarvellAudioProcessorEditor::startUpdateCheck()
{
    updateCheck = tarvell::startUpdateCheck();
}

bool TarvellAudioProcessorEditor::refreshUpdateAvailable()
{
    // The check reports into its own shared record; only the message thread copies it here.
    if (updateCheck != nullptr && updateCheck->newerVersion)
        updateAvailable = true;
    return updateAvailable;
}

void TarvellAudioProcessorEditor::showAboutDialog()
{
    const bool japanese = tarvell::useJapaneseTexts();
    const auto about = tarvell::aboutTexts(japanese);

    if (refreshUpdateAvailable())
        showNewVersionNotice(about.title, about.message, japanese);
    else
        showAboutWindow(about.title, about.message);
}

void TarvellAudioProcessorEditor::showNewVersionNotice(const juce::String& aboutTitle,
                                                       const juce::String& aboutText, bool japanese)
{
    const auto texts = tarvell::newVersionNoticeTexts(japanese);
    noticeWindow = std::make_unique<ScaledAlertWindow>(texts.title, texts.message,
                                                       juce::MessageBoxIconType::WarningIcon, shownScale());
    noticeWindow->addButton(texts.yesButton, 1);
    noticeWindow->addButton(texts.noButton, 2);

    // The completion can run after this editor or this window is gone (the modal manager
    // still calls back for a deleted window): it checks both before touching anything.
    juce::Component::SafePointer<TarvellAudioProcessorEditor> editor(this);
    juce::Component::SafePointer<juce::AlertWindow> window(noticeWindow.get());
    noticeWindow->enterModalState(true,
                                  juce::ModalCallbackFunction::create(
                                      [editor, window, aboutTitle, aboutText](int r)
                                      {
                                          if (editor == nullptr || window == nullptr)
                                              return;
                                          window->exitModalState(r);
                                          window->setVisible(false);
                                          if (r == 1)
                                              tarvell::platform::openInBrowser(tarvell::homePage());
                                          else
                                              editor->showAboutWindow(aboutTitle, aboutText);
                                      }),
                                  false);
    noticeWindow->grabKeyboardFocus();
}

void TarvellAudioProcessorEditor::showAboutWindow(const juce::String& title, const juce::String& text)
{
    aboutWindow =
        std::make_unique<ScaledAlertWindow>(title, text, juce::MessageBoxIconType::NoIcon, shownScale());
    aboutWindow->addButton("  OK  ", 1);

    juce::Component::SafePointer<juce::AlertWindow> window(aboutWindow.get());
    aboutWindow->enterModalState(true,
                                 juce::ModalCallbackFunction::create(
                                     [window](int r)
                                     {
                                         if (window == nullptr)
                                             return;
                                         window->exitModalState(r);
                                         window->setVisible(false);
                                     }),
                                 false);
    aboutWindow->grabKeyboardFocus();
}
