#pragma once

#include "kit/UpdateSettings.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace vyr::vyr_default::vyrupd
{
/** "update_" + product key + ".txt" in the data folder. */
juce::File getCacheFile();

/** The product key lower-cased, reduced to a-z and 0-9 ("vyrrack"). */
juce::String getProductId();

/** Compares dotted version texts part by part; -1, 0 or 1. Missing or non-numeric parts count as 0. */
int compareVersions (const juce::String& a, const juce::String& b);

/** Asks the update server, at most once per rack and only when the cached answer is older
    than 12 hours, whether a newer version exists. */
class Checker : public juce::Thread
{
public:
    explicit Checker (juce::String runningVersion = vyr::currentVersion);

    /** Stops a running request (cancelling its transfer) and waits up to 5 s for the thread. */
    ~Checker() override;

    void run() override;

    /** Message thread. Shows the cached answer and starts one request when the cache is stale.
        Does nothing after its first call. */
    void startIfDue();

    bool isUpdateAvailable() const;
    juce::String getLatestVersion() const;
    juce::String getDownloadUrl() const;

    /** Records an answer; an address that is not https becomes the maker's web site. Any thread. */
    void setResult (const juce::String& version, const juce::String& url);

    const juce::String currentVersion;

private:
    std::atomic<bool> started { false };

    mutable juce::SpinLock lock;
    juce::String latestVersion;
    juce::String downloadUrl;
    bool updateAvailable = false;

    // The request in flight, so that destruction can cancel a transfer blocked on a silent server.
    juce::CriticalSection streamLock;
    juce::WebInputStream* activeStream = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Checker)
};
} // namespace vyr::vyr_default::vyrupd
