/*
 * Finds out whether a newer version exists without holding up the message thread. startIfDue first
 * publishes the cached answer and then, if that is stale, starts the thread, whose run fetches a
 * JSON reply, publishes it and rewrites the cache. The results sit behind a spin lock, while
 * streamLock guards the pointer through which the destructor cancels a transfer.
 */
#include "rack/UpdateChecker.h"

#include "kit/DataFolder.h"

namespace vyr::vyr_default::vyrupd
{
namespace
{
constexpr juce::int64 recheckAfterSeconds = 12 * 60 * 60;
constexpr int connectionTimeoutMs = 3000;
constexpr int stopWaitMs = 5000;

juce::int64 nowInSeconds()
{
    return juce::Time::currentTimeMillis() / 1000;
}

// Only matters for transfers that report progress; the real stop path is the cancel in ~Checker.
struct StopListener : juce::WebInputStream::Listener
{
    explicit StopListener (juce::Thread& t) : thread (t) {}

    bool postDataSendProgress (juce::WebInputStream&, int, int) override
    {
        return ! thread.threadShouldExit();
    }

    juce::Thread& thread;
};
} // namespace

juce::File getCacheFile()
{
    return vyr::getDataFolder().getChildFile (juce::String ("update_") + vyr::productKey + ".txt");
}

juce::String getProductId()
{
    // Lower-casing has to come first, since the filter keeps no capitals.
    return juce::String (vyr::productKey).toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    juce::StringArray partsA, partsB;
    partsA.addTokens (a.trim(), ".", "");
    partsB.addTokens (b.trim(), ".", "");

    const auto leadingValue = [] (const juce::String& part) -> juce::int64
    {
        return juce::CharacterFunctions::isDigit (part[0]) ? part.getLargeIntValue() : 0;
    };

    // Parts are compared as numbers, so "1.10" is above "1.9". An index past the end yields an
    // empty part worth 0, which makes "1.2" equal to "1.2.0".
    for (int i = 0; i < juce::jmax (partsA.size(), partsB.size()); ++i)
    {
        const auto va = leadingValue (partsA[i]);
        const auto vb = leadingValue (partsB[i]);

        if (va != vb)
            return va < vb ? -1 : 1;
    }

    return 0;
}

Checker::Checker (juce::String runningVersion)
    : juce::Thread ("VYR update check"), currentVersion (std::move (runningVersion))
{
}

Checker::~Checker()
{
    // The exit flag is raised before the lock is taken. Either run sees it and returns before
    // connecting, or the stream is already published and gets cancelled here.
    signalThreadShouldExit();

    {
        const juce::ScopedLock sl (streamLock);

        if (activeStream != nullptr)
            activeStream->cancel();
    }

    // Waits outside the lock, because run needs streamLock once more to clear activeStream.
    stopThread (stopWaitMs);
}

void Checker::startIfDue()
{
    if (started.exchange (true))
        return;

    juce::int64 lastCheck = 0;
    const auto cache = getCacheFile();

    if (cache.existsAsFile())
    {
        juce::StringArray lines;
        lines.addLines (cache.loadFileAsString());

        if (lines.size() >= 1)
            lastCheck = lines[0].getLargeIntValue();

        // The lines are time, version and address, as run writes them. The answer is shown even
        // when it is stale, until a fresh one replaces it.
        if (lines.size() >= 3)
            setResult (lines[1], lines[2]);
    }

    const auto now = nowInSeconds();

    // Without a cache file lastCheck stays 0 and a check is due. A stored time in the future, as
    // after the clock was set back, also counts as stale.
    if (now - lastCheck > recheckAfterSeconds || now < lastCheck)
        startThread (juce::Thread::Priority::low);
}

void Checker::run()
{
    const juce::URL url (vyr::getServerBase() + "/latest/" + getProductId());
    juce::WebInputStream stream (url, false);
    stream.withConnectionTimeout (connectionTimeoutMs);

    {
        const juce::ScopedLock sl (streamLock);

        if (threadShouldExit())
            return;

        activeStream = &stream;
    }

    StopListener listener (*this);
    const bool opened = stream.connect (&listener);
    juce::String reply;

    if (opened && ! threadShouldExit() && stream.getStatusCode() == 200)
    {
        // A reply is a few hundred bytes: a larger one is not ours and is not read into memory.
        constexpr int maxReplyBytes = 64 * 1024;
        juce::MemoryOutputStream body;
        // Reading one byte beyond the limit tells a reply of exactly 64 KiB, which is accepted,
        // from a longer one.
        body.writeFromInputStream (stream, maxReplyBytes + 1);
        if (body.getDataSize() <= (size_t) maxReplyBytes)
            reply = body.toString();
    }

    {
        const juce::ScopedLock sl (streamLock);
        // Cleared under the lock before the local stream goes out of scope, so the destructor
        // cannot cancel a dead object.
        activeStream = nullptr;
    }

    // A failed check returns without writing the cache, so its time stays old and the next Checker
    // tries again.
    if (reply.isEmpty() || threadShouldExit())
        return;

    const auto json = juce::JSON::parse (reply);

    if (! json.isObject() || ! static_cast<bool> (json["ok"]))
        return;

    const auto version = json["version"].toString();
    const auto address = json["url"].toString();

    if (version.isEmpty())
        return;

    setResult (version, address);

    const auto text = juce::String (nowInSeconds()) + "\r\n" + version + "\r\n" + address + "\r\n";
    getCacheFile().replaceWithText (text, false, false, nullptr);
}

void Checker::setResult (const juce::String& version, const juce::String& url)
{
    const auto newVersion = version.trim();
    const auto trimmedUrl = url.trim();
    const auto newUrl = trimmedUrl.startsWithIgnoreCase ("https://") ? trimmedUrl : juce::String (vyr::makerWebSite);
    const bool newer = newVersion.isNotEmpty() && compareVersions (newVersion, currentVersion) == 1;

    // Trimming and comparing are done before the lock, so it is held just for the three
    // assignments, which belong to one answer.
    const juce::SpinLock::ScopedLockType sl (lock);
    latestVersion = newVersion;
    downloadUrl = newUrl;
    updateAvailable = newer;
}

bool Checker::isUpdateAvailable() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return updateAvailable;
}

juce::String Checker::getLatestVersion() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return latestVersion;
}

juce::String Checker::getDownloadUrl() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return downloadUrl;
}
} // namespace vyr::vyr_default::vyrupd
