/*
 * Tests the update check against a local HTTP server. Each test points the check at a server
 * address, starts one or more checks, and waits for them either by polling the result's finished
 * flag or through waitForUpdateChecks. The check counts a version as newer only when the server
 * answers 202, and it must finish even when the connection is refused or the server stays silent.
 * Further tests pin the request address, the home page and the About and new-version texts in both
 * languages.
 */
#include "services/about_and_update.h"
#include "support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using tarvell::test::LoopbackHttpServer;
using namespace std::chrono_literals;

namespace
{
// Fixture for tests that change the update server; it makes sure nothing from one test is still
// running when the next begins.
struct UpdateServer : ::testing::Test
{
    // Waits for every outstanding check before clearing the override, so the override is dropped
    // only after no check can still be using it.
    void TearDown() override
    {
        tarvell::waitForUpdateChecks();
        tarvell::setUpdateServerForTesting(std::nullopt);
    }

    // Polls the shared result every 10 ms until it reports finished or the limit passes. The last
    // read of the flag is the return value, so a check still running at the limit gives false.
    static bool waitUntilFinished(const tarvell::UpdateCheckResult& r, std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!r.finished && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        return r.finished;
    }
};
} // namespace

// First in the program, while no check has loaded the HTTP library yet: checks from several
// editors opening at once each look for it at the same time.
TEST_F(UpdateServer, ChecksStartedTogetherEachGetTheirAnswer)
{
    // This server answers every request with 202, which the check reads as a newer version.
    LoopbackHttpServer server(202);
    tarvell::setUpdateServerForTesting(juce::String(server.baseAddress()));
    // All eight checks are started back to back without waiting, so they begin at the same time.
    std::vector<std::shared_ptr<tarvell::UpdateCheckResult>> results;
    for (int i = 0; i < 8; ++i)
        results.push_back(tarvell::startUpdateCheck());
    tarvell::waitForUpdateChecks();
    for (const auto& result : results)
    {
        // A null result would mean the check was never started.
        ASSERT_NE(result, nullptr);
        EXPECT_TRUE(result->finished);
        EXPECT_TRUE(result->newerVersion);
    }
    // Each check sends exactly one request: eight results must produce eight request lines.
    EXPECT_EQ(server.requestLines().size(), results.size());
}

TEST_F(UpdateServer, OnlyStatus202MeansANewerVersion)
{
    struct Row
    {
        int status;
        bool newer;
    };
    // Every other status, including the successful 200 and 204, must count as no newer version.
    for (const Row r : {Row{202, true}, Row{200, false}, Row{404, false}, Row{500, false}, Row{204, false}})
    {
        // A new server for each row, so its request lines hold only this row's request.
        LoopbackHttpServer server(r.status);
        tarvell::setUpdateServerForTesting(juce::String(server.baseAddress()));
        const auto result = tarvell::startUpdateCheck();
        ASSERT_NE(result, nullptr);
        // Streaming the status names the failing row in the test output.
        ASSERT_TRUE(waitUntilFinished(*result, 20s)) << r.status;
        EXPECT_EQ(result->newerVersion.load(), r.newer) << r.status;

        const auto lines = server.requestLines();
        ASSERT_EQ(lines.size(), 1u);
        // The request asks for the update page with the running version in the query string.
        EXPECT_EQ(lines[0], "GET /Tarvell_update.php?v=1.0.0 HTTP/1.1");
    }
}

TEST_F(UpdateServer, NoAnswerMeansNoNewerVersion)
{
    // Nothing listens at this address, so the connection is refused.
    tarvell::setUpdateServerForTesting(juce::String(LoopbackHttpServer::refusedAddress()));
    auto refused = tarvell::startUpdateCheck();
    // A refused connection still has to reach finished rather than leave the result pending.
    ASSERT_TRUE(waitUntilFinished(*refused, 20s));
    EXPECT_FALSE(refused->newerVersion);
}

TEST_F(UpdateServer, ASilentServerCannotHoldTheCheckForLong)
{
    // The server accepts the connection but never replies.
    LoopbackHttpServer silent(202, LoopbackHttpServer::Mode::neverAnswer);
    tarvell::setUpdateServerForTesting(juce::String(silent.baseAddress()));
    // The clock starts before the check, so the measured time covers the whole check.
    const auto start = std::chrono::steady_clock::now();
    auto result = tarvell::startUpdateCheck();
    // The module's shutdown waits for the check; the connection time-outs bound it.
    tarvell::waitForUpdateChecks();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(result->finished);
    EXPECT_FALSE(result->newerVersion);
    // The time-outs have to end the check well before 15 seconds.
    EXPECT_LT(waited, 15s);
}

TEST_F(UpdateServer, AnEmptyAddressNeverChecks)
{
    // An empty address, unlike std::nullopt which clears the override, means no server at all.
    tarvell::setUpdateServerForTesting(juce::String());
    // With no server, startUpdateCheck returns no result instead of starting a check that cannot
    // succeed.
    EXPECT_EQ(tarvell::startUpdateCheck(), nullptr);
}

TEST(UpdateRequest, AddressAndHomePage)
{
    // The request address is the server followed by the update page and the version query.
    EXPECT_EQ(tarvell::updateRequestFor("https://updates.example.com").toString(true),
              "https://updates.example.com/Tarvell_update.php?v=1.0.0");
    // The home page has to be an https address ending in a slash.
    EXPECT_TRUE(tarvell::homePage().toString(true).startsWith("https://"));
    EXPECT_TRUE(tarvell::homePage().toString(true).endsWith("/"));
}

TEST(AboutTexts, EnglishByteForByte)
{
    // false selects the English texts.
    const auto t = tarvell::aboutTexts(false);
    EXPECT_EQ(t.title, "About Tarvell");
    // Splitting on newlines with no quote characters keeps the empty lines as empty tokens, so
    // eight tokens means the exact line layout.
    const juce::StringArray lines = juce::StringArray::fromTokens(t.message, "\n", "");
    ASSERT_EQ(lines.size(), 8) << t.message;
    EXPECT_EQ(lines[0], "Version:1.0.0");
    EXPECT_EQ(lines[1], "");
    EXPECT_TRUE(lines[2].startsWith("Sound design : "));
    EXPECT_TRUE(lines[3].startsWith("UI Design :  ")); // two spaces
    // Pins the gap to exactly two spaces: the previous line alone would also accept three.
    EXPECT_FALSE(lines[3].startsWith("UI Design :   "));
    EXPECT_EQ(lines[4], "Development : KESTO-AUDIO");
    EXPECT_TRUE(lines[5].startsWith("Distribute : "));
    EXPECT_TRUE(lines[5].contains(" & "));
    EXPECT_EQ(lines[6], "");
    EXPECT_TRUE(lines[7].contains("2024"));
    EXPECT_FALSE(t.message.endsWithChar('\n'));
    // Line breaks have to be plain newlines on every platform.
    EXPECT_FALSE(t.message.containsChar('\r'));
}

TEST(AboutTexts, JapaneseHasTheSameShape)
{
    // true selects the Japanese texts.
    const auto t = tarvell::aboutTexts(true);
    EXPECT_EQ(t.title,
              juce::String::fromUTF8("Tarvell\xe3\x81\xab\xe3\x81\xa4\xe3\x81\x84\xe3\x81\xa6")); // について
    const juce::StringArray lines = juce::StringArray::fromTokens(t.message, "\n", "");
    // The Japanese message has the same eight lines, with the blank lines at the same places.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], "Version:1.0.0");
    EXPECT_EQ(lines[1], "");
    EXPECT_TRUE(lines[2].startsWith(juce::String::fromUTF8("サウンドデザイン : ")));
    EXPECT_TRUE(lines[3].startsWith(juce::String::fromUTF8("UIデザイン : ")));
    EXPECT_EQ(lines[4], juce::String::fromUTF8("開発 : KESTO-AUDIO（ケスト・オーディオ）"));
    EXPECT_TRUE(lines[5].startsWith(juce::String::fromUTF8("販売 : ")));
    EXPECT_EQ(lines[6], "");
    EXPECT_TRUE(lines[7].contains("2024"));
    EXPECT_FALSE(t.message.endsWithChar('\n'));
}

TEST(NoticeTexts, BothLanguages)
{
    const auto en = tarvell::newVersionNoticeTexts(false);
    EXPECT_EQ(en.title, "New Tarvell is released");
    // The message ends with a space, in English and Japanese alike.
    EXPECT_EQ(en.message, "Do you want to get the new version ? ");
    EXPECT_EQ(en.yesButton, "Yes, open the webpage");
    EXPECT_EQ(en.noButton, "No, check later");
    const auto ja = tarvell::newVersionNoticeTexts(true);
    EXPECT_EQ(ja.title, juce::String::fromUTF8("新しいバージョンのTarvellがリリースされています"));
    EXPECT_EQ(ja.message, juce::String::fromUTF8("Webサイトから新しいバージョンを入手しますか？ "));
    EXPECT_EQ(ja.yesButton, juce::String::fromUTF8("はい"));
    EXPECT_EQ(ja.noButton, juce::String::fromUTF8("いいえ"));
}
