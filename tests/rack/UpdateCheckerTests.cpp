/*
 * Tests the update checker from version comparison to the cache file and the shutdown of a rack
 * with a hanging request. The fixture writes the local server's address to server_url.txt, so a
 * Checker's request lands on TestHttpServer. A test prepares the reply and the cache first, then
 * calls startIfDue, and afterwards reads the checker, the cache file and the server's request
 * record. The cache holds the time of the check in seconds, the version and the link on three CRLF
 * lines, and its age decides whether a request is made.
 */
#include "kit/DataFolder.h"
#include "kit/UpdateSettings.h"
#include "rack/RackProcessor.h"
#include "rack/UpdateChecker.h"

#include "TestHttpServer.h"

#include <gtest/gtest.h>

namespace upd = vyr::vyr_default::vyrupd;

namespace
{
// The tests share this file and the cache file, so two of them must not run at the same time.
juce::File serverUrlFile()
{
    return vyr::getMakerFolder().getChildFile ("server_url.txt");
}

juce::int64 nowSeconds()
{
    return juce::Time::currentTimeMillis() / 1000;
}

void writeCache (juce::int64 time, const juce::String& version, const juce::String& url)
{
    // The null line ending makes JUCE write the text as it is, so the CRLFs given here reach the
    // file unchanged.
    upd::getCacheFile().replaceWithText (juce::String (time) + "\r\n" + version + "\r\n" + url + "\r\n",
                                         false, false, nullptr);
}

// Every test talks to its own local server through server_url.txt and starts without a cache.
class UpdateCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        upd::getCacheFile().deleteFile();
        vyr::getMakerFolder().createDirectory();
        // The extra slashes, blanks and newline must be stripped by the checker: a later test
        // expects exactly "GET /latest/vyrrack".
        serverUrlFile().replaceWithText (server.getBaseUrl() + "//  \n");
    }

    void TearDown() override
    {
        // Runs before the server member is destroyed, so no address of a stopped server is left on
        // disk.
        serverUrlFile().deleteFile();
        upd::getCacheFile().deleteFile();
    }

    // Runs one check to its end.
    static void runCheck (upd::Checker& checker)
    {
        checker.startIfDue();
        // Also succeeds when no thread was started, so callers must check the result or the
        // request count themselves. A failed ASSERT here leaves only this helper, not the calling
        // test.
        ASSERT_TRUE (checker.waitForThreadToExit (4000));
    }

    vyr_test::TestHttpServer server;
};
} // namespace

TEST (UpdateSupport, CompareVersions)
{
    struct Case { const char* a; const char* b; int expected; };
    // Parts compare as numbers, so 1.10.0 is newer than 1.9.9. Missing, empty or non-numeric parts
    // count as 0 ("1..2" equals "1.0.2"), and a part with trailing letters keeps its leading
    // number ("2b" is 2).
    const Case cases[] = {
        { "1.1", "1.1.0", 0 },       { "1.10.0", "1.9.9", 1 }, { "2", "1.9", 1 },
        { "1.1.0", "1.1.1", -1 },    { "1.x.5", "1.0.5", 0 },  { " 1.2.0 ", "1.2", 0 },
        { "1..2", "1.0.2", 0 },      { "1.2b", "1.2", 0 },     { "", "0.0", 0 },
        { "1.1.0", "1.1.0.1", -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (upd::compareVersions (c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST (UpdateSupport, FoldersAndNames)
{
    const auto docs = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Documents");
    const auto data = vyr::getDataFolder();
    EXPECT_EQ (data, docs.getChildFile ("QUINTAR").getChildFile ("VYR"));
    EXPECT_TRUE (data.isDirectory());
    EXPECT_EQ (upd::getCacheFile(), data.getChildFile ("update_VYR_RACK.txt"));
    EXPECT_EQ (upd::getProductId(), "vyrrack");
}

TEST (UpdateSupport, SetResultAcceptsOnlyHttpsLinks)
{
    upd::Checker checker;
    EXPECT_FALSE (checker.isUpdateAvailable());

    // Version and link are trimmed, and the https prefix matches in any case while the link keeps
    // its own spelling. The expectations hold for a product version from 1.1.0 up to, but not
    // including, 1.2.0; a version bump past that needs new numbers here and in the reply table.
    checker.setResult (" 1.2.0 ", " HTTPS://Example.test/dl ");
    EXPECT_TRUE (checker.isUpdateAvailable());
    EXPECT_EQ (checker.getLatestVersion(), "1.2.0");
    EXPECT_EQ (checker.getDownloadUrl(), "HTTPS://Example.test/dl");

    // A plain http link does not cancel the update; the maker's web site is offered in its place.
    checker.setResult ("1.2.0", "http://example.test/dl");
    EXPECT_EQ (checker.getDownloadUrl(), vyr::makerWebSite);

    checker.setResult ("1.1.0", "https://example.test/dl");
    EXPECT_FALSE (checker.isUpdateAvailable());

    checker.setResult ("", "https://example.test/dl");
    EXPECT_FALSE (checker.isUpdateAvailable());
}

TEST_F (UpdateCheck, RepliesDecideWhatIsShownAndCached)
{
    struct Case
    {
        int status;
        const char* body;
        bool cached;
        bool available;
        // What getDownloadUrl returns, which can differ from the link written to the cache.
        juce::String url;
    };

    // Being cached and being available are separate: version 1.1.0 is a good reply and is cached,
    // yet is no update. A refused reply leaves no cache and an empty link, whether the cause is
    // the status, broken JSON, a missing or false "ok", or an empty version. A numeric 1 passes as
    // "ok".
    const Case cases[] = {
        { 200, R"({"ok":true,"version":"1.2.0","url":"HTTPS://example.test/get"})", true, true, "HTTPS://example.test/get" },
        { 200, R"({"ok":true,"version":"1.2.0","url":"http://example.test/get"})", true, true, vyr::makerWebSite },
        { 200, R"({"ok":true,"version":"1.1.0","url":"https://example.test/get"})", true, false, "https://example.test/get" },
        { 200, R"({"ok":1,"version":"2.0","url":"https://example.test/get"})", true, true, "https://example.test/get" },
        { 200, R"({"ok":false,"version":"1.2.0","url":"https://example.test/get"})", false, false, {} },
        { 200, R"({"version":"1.2.0","url":"https://example.test/get"})", false, false, {} },
        { 200, R"({"ok":true,"version":"","url":"https://example.test/get"})", false, false, {} },
        { 200, R"({"ok":true,"version":"1.2.0", )", false, false, {} },
        { 200, R"(["ok", true])", false, false, {} },
        { 200, "", false, false, {} },
        { 404, R"({"ok":true,"version":"1.2.0","url":"https://example.test/get"})", false, false, {} },
        { 500, R"({"ok":true,"version":"1.2.0","url":"https://example.test/get"})", false, false, {} },
        { 204, "", false, false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.status) + " " + c.body);
        // A cache left by the previous case would still be fresh and would suppress this case's
        // request.
        upd::getCacheFile().deleteFile();
        server.setReply (c.status, c.body);

        const auto before = nowSeconds();
        upd::Checker checker;
        runCheck (checker);

        EXPECT_EQ (checker.isUpdateAvailable(), c.available);
        EXPECT_EQ (checker.getDownloadUrl(), c.url);
        ASSERT_EQ (upd::getCacheFile().existsAsFile(), c.cached);

        if (c.cached)
        {
            const auto json = juce::JSON::parse (c.body);
            const auto text = upd::getCacheFile().loadFileAsString();
            const auto time = text.upToFirstOccurrenceOf ("\r\n", false, false).getLargeIntValue();
            // The time is known only to lie between the start of the check and now, so it is read
            // back from the file and used to build the expected text.
            EXPECT_GE (time, before);
            EXPECT_LE (time, nowSeconds());
            // The link is cached as the server sent it: the http case stores its http link
            // although the checker shows the maker's site.
            EXPECT_EQ (text, juce::String (time) + "\r\n" + json["version"].toString() + "\r\n"
                                 + json["url"].toString() + "\r\n");
        }
    }

    const auto requests = server.getRequests();
    // One request for each case, so a failed reply is not retried.
    ASSERT_EQ (requests.size(), (int) std::size (cases));

    for (const auto& line : requests)
        EXPECT_EQ (line, "GET /latest/vyrrack HTTP/1.1");
}

TEST_F (UpdateCheck, AnOversizedReplyIsRefused)
{
    const juce::String valid (R"({"ok":true,"version":"1.2.0","url":"https://example.test/get"})");
    // The JSON before the blanks is one that the table above accepts, so only the size can cause
    // the refusal.
    server.setReply (200, valid + juce::String::repeatedString (" ", 200000));
    upd::getCacheFile().deleteFile();
    upd::Checker checker;
    runCheck (checker);
    EXPECT_FALSE (checker.isUpdateAvailable());
    EXPECT_FALSE (upd::getCacheFile().existsAsFile());
}

TEST_F (UpdateCheck, FreshCacheIsShownWithoutARequest)
{
    // Eleven hours still counts as fresh, while the tests below use thirteen hours as stale, so
    // the limit lies between the two. The server offers 9.0.0, which would show up if a request
    // were made after all.
    writeCache (nowSeconds() - 11 * 3600, "1.3.0", "https://example.test/cached");
    server.setReply (200, R"({"ok":true,"version":"9.0.0","url":"https://example.test/new"})");

    upd::Checker checker;
    checker.startIfDue();

    EXPECT_FALSE (checker.isThreadRunning());
    EXPECT_TRUE (checker.isUpdateAvailable());
    EXPECT_EQ (checker.getLatestVersion(), "1.3.0");
    EXPECT_EQ (checker.getDownloadUrl(), "https://example.test/cached");
    EXPECT_EQ (server.getRequests().size(), 0);
}

TEST_F (UpdateCheck, StaleFutureOrUndatedCacheStartsARequest)
{
    server.setReply (200, R"({"ok":true,"version":"1.1.5","url":"https://example.test/new"})");

    // A time in the future must not count as fresh, or a clock that was once set ahead would hold
    // back checks until that time had passed.
    const juce::String firstLines[] = { juce::String (nowSeconds() - 13 * 3600),
                                        juce::String (nowSeconds() + 3600), "yesterday" };
    int expectedRequests = 0;

    for (const auto& first : firstLines)
    {
        SCOPED_TRACE (first);
        upd::getCacheFile().replaceWithText (first + "\r\n1.0.0\r\nhttps://example.test/old\r\n", false, false, nullptr);

        upd::Checker checker;
        checker.startIfDue();
        EXPECT_TRUE (checker.waitForThreadToExit (4000));
        // The server's record grows over the whole loop, so the expected total goes 1, 2, 3.
        EXPECT_TRUE (server.waitForRequests (++expectedRequests, 1000));
        EXPECT_EQ (checker.getLatestVersion(), "1.1.5");
        EXPECT_TRUE (upd::getCacheFile().loadFileAsString().contains ("\r\n1.1.5\r\n"));
    }

    // A second call on the same checker never asks again.
    upd::getCacheFile().deleteFile();
    upd::Checker checker;
    runCheck (checker);
    checker.startIfDue();
    EXPECT_FALSE (checker.isThreadRunning());
    EXPECT_EQ (server.getRequests().size(), expectedRequests + 1);
}

TEST_F (UpdateCheck, ShortCacheOnlyDatesTheLastCheck)
{
    // With no version line there is nothing to show, but the minute-old time still holds back the
    // request.
    upd::getCacheFile().replaceWithText (juce::String (nowSeconds() - 60) + "\r\n", false, false, nullptr);

    upd::Checker checker;
    checker.startIfDue();

    EXPECT_FALSE (checker.isThreadRunning());
    EXPECT_EQ (checker.getLatestVersion(), "");
    EXPECT_FALSE (checker.isUpdateAvailable());
}

TEST_F (UpdateCheck, StaleCacheShowsAtOnceAndASilentServerDoesNotHoldUpTheRack)
{
    writeCache (nowSeconds() - 13 * 3600, "1.4.0", "https://example.test/cached");
    server.setSilent (true);

    auto rack = std::make_unique<RackProcessor>();
    auto& checker = rack->getUpdateChecker();
    EXPECT_FALSE (checker.isThreadRunning()); // constructed idle
    checker.startIfDue();

    // The cached version is there as soon as startIfDue returns, while the new request is still
    // running.
    EXPECT_EQ (checker.getLatestVersion(), "1.4.0");
    EXPECT_TRUE (checker.isUpdateAvailable());
    // Makes sure the request has reached the server, so the destruction below meets a thread that
    // is really waiting for a reply.
    ASSERT_TRUE (server.waitForRequests (1, 3000));
    EXPECT_TRUE (checker.isThreadRunning());

    // Destroying the rack cancels the hanging request instead of waiting out the time-outs.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The checker reference points into the rack and must not be used after this.
    rack.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 4000.0);

    // The abandoned request left the cache alone.
    EXPECT_TRUE (upd::getCacheFile().loadFileAsString().contains ("\r\n1.4.0\r\n"));
}

TEST_F (UpdateCheck, NoServerListeningChangesNothing)
{
    juce::StreamingSocket probe;
    // Binding and closing a socket yields a port number on which nothing listens any more, so the
    // connection attempt fails.
    ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
    const int closedPort = probe.getBoundPort();
    probe.close();
    serverUrlFile().replaceWithText ("http://127.0.0.1:" + juce::String (closedPort));

    upd::Checker checker;
    runCheck (checker);

    EXPECT_FALSE (checker.isUpdateAvailable());
    // A failed check writes no time either, so it does not hold back the next one.
    EXPECT_FALSE (upd::getCacheFile().exists());
}
