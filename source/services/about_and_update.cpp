#include "about_and_update.h"

#include "platform.h"
#include "../editor/PluginEditor.h"
#include "../editor/language.h"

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
    noticeWindow = std::make_unique<juce::AlertWindow>(texts.title, texts.message,
                                                       juce::MessageBoxIconType::WarningIcon, nullptr);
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
    aboutWindow = std::make_unique<juce::AlertWindow>(title, text, juce::MessageBoxIconType::NoIcon, nullptr);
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
