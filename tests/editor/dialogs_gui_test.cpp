// The editor in a real window: the notice button, the new-version notice and the About
// dialog, as a user meets them. Needs an X display (the test command runs it under Xvfb).

#include "editor_fixture.h"
#include "services/about_and_update.h"
#include "support/loopback_http_server.h"

#include <chrono>

using namespace tarvell::test;
using Access = EditorTestAccess;
using namespace std::chrono_literals;

namespace
{
// Texts of the window's TextButton children in child order, other children skipped. A test can
// then compare both which buttons there are and their order.
std::vector<juce::String> buttonTexts(juce::AlertWindow& w)
{
    std::vector<juce::String> texts;
    for (auto* child : w.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(child))
            texts.push_back(b->getButtonText());
    return texts;
}

// The first TextButton whose text matches exactly, padding included: About's button reads "  OK
// ". Null when none matches, which click() turns into a failed assertion naming the text.
juce::TextButton* button(juce::AlertWindow& w, const juce::String& text)
{
    for (auto* child : w.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(child); b != nullptr && b->getButtonText() == text)
            return b;
    return nullptr;
}

// A key press as the window receives it from the keyboard.
void press(juce::AlertWindow& w, int keyCode)
{
    // The call goes through the Component base, where keyPressed is public. It is virtual, so the
    // alert window's own key handling still runs.
    static_cast<juce::Component&>(w).keyPressed(juce::KeyPress(keyCode));
}

// The alert windows the user can see: the notice and About are top-level windows of their own.
int alertWindowsOnDesktop()
{
    auto& desktop = juce::Desktop::getInstance();
    int count = 0;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* w = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i));
            w != nullptr && w->isVisible())
            ++count;
    return count;
}

// The window keeps its message in its accessible description, after the title.
juce::String messageOf(juce::AlertWindow& w)
{
    // Takes what follows "<title>. " in the description, excluding that prefix and matching
    // case-sensitively. For example, "About Tarvell. text" gives "text". Without the prefix the
    // result is empty.
    return w.getDescription().fromFirstOccurrenceOf(w.getName() + ". ", false, false);
}

// Each test gets a shown editor whose update check goes to a loopback server, and whose language
// and browser come from the fields below. TearDown undoes all of it and may run more than once.
struct ShownEditor : ::testing::Test
{
    TarvellAudioProcessor processor;
    std::unique_ptr<TarvellAudioProcessorEditor> editor;
    std::unique_ptr<LoopbackHttpServer> server;
    std::vector<juce::String> opened;
    juce::String language = "en-US";

    // The editor is destroyed and its pending messages pumped first. The checks are then joined
    // before the server override is cleared, and before open() or the fixture destroys the server,
    // so no check outlives the server it talks to.
    void TearDown() override
    {
        editor.reset();
        pumpMessages();
        tarvell::waitForUpdateChecks();
        tarvell::setUpdateServerForTesting(std::nullopt);
        tarvell::platform::setDisplayLanguageOverride({});
        tarvell::platform::setBrowserLauncherOverride({});
    }

    // The overrides and the server address must be in place before construction, because
    // constructing the editor starts its update check, as the request counts in later tests show.
    void open(int status, LoopbackHttpServer::Mode mode = LoopbackHttpServer::Mode::answer)
    {
        tarvell::platform::setDisplayLanguageOverride([this] { return language; });
        tarvell::platform::setBrowserLauncherOverride([this](const juce::URL& url)
                                                      { opened.push_back(url.toString(true)); });
        server = std::make_unique<LoopbackHttpServer>(status, mode);
        tarvell::setUpdateServerForTesting(juce::String(server->baseAddress()));
        editor = std::make_unique<TarvellAudioProcessorEditor>(processor);
        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible(true);
        pumpMessages();
    }

    // Returns once the editor's check has finished: answered, refused or timed out.
    void waitForAnswer()
    {
        // Joins every check thread, so it returns only once the check has ended. The assertion
        // then proves the request reached the server.
        tarvell::waitForUpdateChecks();
        ASSERT_FALSE(server->requestLines().empty()) << "the editor never asked the server";
    }

    void clickLogo()
    {
        // triggerClick only posts the click; the pump delivers it and lets the resulting dialog
        // come up.
        Access::logo(*editor).triggerClick();
        pumpMessages();
    }

    void click(juce::AlertWindow& w, const juce::String& text)
    {
        auto* b = button(w, text);
        ASSERT_NE(b, nullptr) << text;
        b->triggerClick();
        pumpMessages();
    }
};
} // namespace

// 202 is the status the update check reads as a newer version. The request line shows the version
// the editor reports.
TEST_F(ShownEditor, NewerVersionShowsTheNoticeButtonAndTheLogoShowsTheNotice)
{
    open(202);
    ASSERT_TRUE(editor->isShowing());
    waitForAnswer();
    // The check's result reaches the notice button only on a tick; calling the callback directly
    // avoids waiting for the real timer.
    editor->timerCallback();
    EXPECT_TRUE(Access::notice(*editor).isVisible());
    EXPECT_EQ(server->requestLines().at(0), "GET /Tarvell_update.php?v=1.0.0 HTTP/1.1");

    clickLogo();
    auto* notice = Access::noticeWindow(*editor);
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->isCurrentlyModal());
    EXPECT_EQ(Access::aboutWindow(*editor), nullptr);
    EXPECT_EQ(notice->getName(), "New Tarvell is released");
    EXPECT_EQ(messageOf(*notice), "Do you want to get the new version ? ");
    EXPECT_EQ(notice->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ(buttonTexts(*notice), (std::vector<juce::String>{"Yes, open the webpage", "No, check later"}));

    // Yes: the home page opens, nothing else; the button stays.
    click(*notice, "Yes, open the webpage");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], tarvell::homePage().toString(true));
    EXPECT_EQ(Access::aboutWindow(*editor), nullptr);
    EXPECT_FALSE(notice->isVisible());
    // Yes hides the notice but leaves the update flag, so the next tick keeps the button.
    editor->timerCallback();
    EXPECT_TRUE(Access::notice(*editor).isVisible());

    // Again, through the notice button this time: a fresh notice; No leads to About.
    Access::notice(*editor).triggerClick();
    pumpMessages();
    auto* second = Access::noticeWindow(*editor);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isCurrentlyModal());
    // No closes the notice and opens About with the English texts; the browser count stays at one.
    click(*second, "No, check later");
    auto* about = Access::aboutWindow(*editor);
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->getName(), "About Tarvell");
    EXPECT_EQ(messageOf(*about), tarvell::aboutTexts(false).message);
    EXPECT_EQ(opened.size(), 1u);

    // Escape on the notice also leads to About.
    click(*about, "  OK  ");
    // With About closed, the logo still leads to the notice, since a newer version is still known.
    clickLogo();
    auto* third = Access::noticeWindow(*editor);
    ASSERT_NE(third, nullptr);
    press(*third, juce::KeyPress::escapeKey);
    pumpMessages();
    ASSERT_NE(Access::aboutWindow(*editor), nullptr);
    EXPECT_TRUE(Access::aboutWindow(*editor)->isVisible());
}

// Only an answered 202 counts. A 200, a 404, and a 202 that the server never sends all leave the
// flag unset.
TEST_F(ShownEditor, NoNewerVersionLeavesTheButtonHiddenAndTheLogoShowsAbout)
{
    struct Row
    {
        int status;
        LoopbackHttpServer::Mode mode;
    };
    for (const Row r :
         {Row{200, LoopbackHttpServer::Mode::answer}, Row{404, LoopbackHttpServer::Mode::answer},
          Row{202, LoopbackHttpServer::Mode::neverAnswer}})
    {
        SCOPED_TRACE(r.status);
        open(r.status, r.mode);
        waitForAnswer();
        editor->timerCallback();
        EXPECT_FALSE(Access::notice(*editor).isVisible());
        clickLogo();
        EXPECT_EQ(Access::noticeWindow(*editor), nullptr);
        ASSERT_NE(Access::aboutWindow(*editor), nullptr);
        EXPECT_TRUE(Access::aboutWindow(*editor)->isCurrentlyModal());
        // Called by hand so each row starts from a new editor, server and set of overrides. The
        // framework calls it once more after the test, which its resets allow.
        TearDown();
    }
}

TEST_F(ShownEditor, RefusedConnectionLeavesTheButtonHidden)
{
    // The first check goes to a working server and is joined, so changing the address afterwards
    // affects only the second editor's check.
    open(200);
    tarvell::waitForUpdateChecks();
    editor.reset();
    tarvell::setUpdateServerForTesting(juce::String(LoopbackHttpServer::refusedAddress()));
    editor = std::make_unique<TarvellAudioProcessorEditor>(processor);
    editor->addToDesktop(0);
    editor->setVisible(true);
    tarvell::waitForUpdateChecks();
    editor->timerCallback();
    EXPECT_FALSE(Access::notice(*editor).isVisible());
    clickLogo();
    EXPECT_NE(Access::aboutWindow(*editor), nullptr);
}

TEST_F(ShownEditor, AboutClosesWithOkReturnOrEscapeAndEachClickMakesAFreshOne)
{
    open(404);
    struct Close
    {
        const char* how;
        std::function<void(juce::AlertWindow&)> act;
    };
    const Close ways[] = {
        {"OK", [](juce::AlertWindow& w) { button(w, "  OK  ")->triggerClick(); }},
        {"Return", [](juce::AlertWindow& w) { press(w, juce::KeyPress::returnKey); }},
        {"Escape", [](juce::AlertWindow& w) { press(w, juce::KeyPress::escapeKey); }},
    };
    juce::AlertWindow* previous = nullptr;
    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.how);
        clickLogo();
        auto* about = Access::aboutWindow(*editor);
        ASSERT_NE(about, nullptr);
        // Each click builds a new window object rather than showing the last one again.
        EXPECT_NE(about, previous);
        EXPECT_EQ(about->getAlertType(), juce::MessageBoxIconType::NoIcon);
        EXPECT_EQ(buttonTexts(*about), std::vector<juce::String>{"  OK  "});
        EXPECT_TRUE(about->isCurrentlyModal());
        way.act(*about);
        // Closing goes through the message queue. After the pump the editor still holds the
        // window, now hidden and no longer modal.
        pumpMessages();
        EXPECT_FALSE(about->isVisible());
        EXPECT_FALSE(about->isCurrentlyModal());
        previous = about;
    }
}

// The language is set before open() so the override returns it from the start. The `true` text
// variants are the Japanese ones expected for ja-JP.
TEST_F(ShownEditor, JapaneseTexts)
{
    language = "ja-JP";
    open(202);
    waitForAnswer();
    clickLogo();
    auto* notice = Access::noticeWindow(*editor);
    ASSERT_NE(notice, nullptr);
    const auto texts = tarvell::newVersionNoticeTexts(true);
    EXPECT_EQ(notice->getName(), texts.title);
    EXPECT_EQ(messageOf(*notice), texts.message);
    EXPECT_EQ(buttonTexts(*notice), (std::vector<juce::String>{texts.yesButton, texts.noButton}));
    click(*notice, texts.noButton);
    auto* about = Access::aboutWindow(*editor);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->getName(), tarvell::aboutTexts(true).title);
    EXPECT_EQ(messageOf(*about), tarvell::aboutTexts(true).message);
}

TEST_F(ShownEditor, ClosingTheEditorWithADialogOpenIsSafe)
{
    // Counted before anything opens, so the later comparison shows that both the editor's window
    // and the notice left the desktop.
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    open(202);
    waitForAnswer();
    clickLogo();
    ASSERT_NE(Access::noticeWindow(*editor), nullptr);
    ASSERT_EQ(alertWindowsOnDesktop(), 1);
    editor.reset(); // the modal manager still calls back for the destroyed notice
    pumpMessages();
    // The notice went with the editor, nothing holds the keyboard, and the late call did nothing.
    EXPECT_EQ(alertWindowsOnDesktop(), 0);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_TRUE(opened.empty());

    // Opened again, the editor asks afresh and its notice comes up as before.
    editor = std::make_unique<TarvellAudioProcessorEditor>(processor);
    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible(true);
    tarvell::waitForUpdateChecks();
    // Two requests in all, one from each editor built against the same server.
    EXPECT_EQ(server->requestLines().size(), 2u);
    clickLogo();
    ASSERT_NE(Access::noticeWindow(*editor), nullptr);
    EXPECT_TRUE(Access::noticeWindow(*editor)->isCurrentlyModal());
    EXPECT_EQ(alertWindowsOnDesktop(), 1);
}

TEST(EditorLifetime, AnAnswerAfterTheEditorHasGoneTouchesNothing)
{
    // The third argument holds back the answers long enough that all three editors are gone before
    // any is sent, as the answer count below requires.
    LoopbackHttpServer slow(202, LoopbackHttpServer::Mode::answer, 2000ms);
    tarvell::setUpdateServerForTesting(juce::String(slow.baseAddress()));
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    TarvellAudioProcessor processor;
    for (int i = 0; i < 3; ++i)
    {
        auto editor = std::make_unique<TarvellAudioProcessorEditor>(processor);
        pumpMessages();
    }
    EXPECT_EQ(slow.answersSent(), 0) << "an answer came while an editor was still there";
    // Joining waits for all three threads, each of which ends only after its request has been
    // answered.
    tarvell::waitForUpdateChecks(); // what the module's shutdown does
    // The wait lasted until every editor's check had asked and had its answer.
    EXPECT_EQ(slow.requestLines(), std::vector<std::string>(3, "GET /Tarvell_update.php?v=1.0.0 HTTP/1.1"));
    EXPECT_EQ(slow.answersSent(), 3);
    pumpMessages();
    // The answers opened nothing.
    EXPECT_EQ(alertWindowsOnDesktop(), 0);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    // An editor opened later shows its own check's answer, not the late ones.
    LoopbackHttpServer current(404);
    tarvell::setUpdateServerForTesting(juce::String(current.baseAddress()));
    {
        TarvellAudioProcessorEditor later(processor);
        later.addToDesktop(0);
        later.setVisible(true);
        tarvell::waitForUpdateChecks();
        later.timerCallback();
        EXPECT_EQ(current.requestLines().size(), 1u);
        EXPECT_FALSE(Access::notice(later).isVisible());
    }
    // The editor left with its block before this pump. The override is cleared by hand because
    // this test has no fixture TearDown.
    pumpMessages();
    tarvell::setUpdateServerForTesting(std::nullopt);
}
