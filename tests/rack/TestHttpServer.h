#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace vyr_test
{
/** A one-thread HTTP server on 127.0.0.1 (a free port) for update-check tests. Answers every
    request with the set status and body, or, when silent, accepts and never answers. */
class TestHttpServer : private juce::Thread
{
public:
    TestHttpServer();
    ~TestHttpServer() override;

    int getPort() const noexcept { return port; }
    juce::String getBaseUrl() const { return "http://127.0.0.1:" + juce::String (port); }

    void setReply (int statusCode, const juce::String& body);
    void setSilent (bool shouldStaySilent);

    /** Request lines received so far ("GET /path HTTP/1.1"). */
    juce::StringArray getRequests() const;

    /** Waits until at least n requests have arrived; false on time-out. */
    bool waitForRequests (int n, int timeoutMs) const;

private:
    void run() override;
    void serve (juce::StreamingSocket& client);

    juce::StreamingSocket listener;
    int port = 0;

    juce::CriticalSection lock;
    int status = 200;
    juce::String body;
    bool silent = false;
    juce::StringArray requests;
    std::vector<std::unique_ptr<juce::StreamingSocket>> heldOpen;
};
} // namespace vyr_test
