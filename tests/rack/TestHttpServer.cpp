/*
 * Accepts loopback connections one at a time on a background thread, reads each request up to the
 * blank line after its headers, records its first line and answers with the status and body set at
 * that moment. Tests change the reply and read the record under the same lock as the server
 * thread. In silent mode the socket is parked in heldOpen, so the client sees neither a reply nor
 * a close until the server stops.
 */
#include "TestHttpServer.h"

namespace vyr_test
{
TestHttpServer::TestHttpServer() : juce::Thread ("test http server")
{
    // Port 0 lets the system pick a free port; if binding fails, port stays 0.
    if (listener.createListener (0, "127.0.0.1"))
        port = listener.getBoundPort();

    startThread();
}

TestHttpServer::~TestHttpServer()
{
    signalThreadShouldExit();
    stopThread (2000);
    listener.close();
}

void TestHttpServer::setReply (int statusCode, const juce::String& replyBody)
{
    const juce::ScopedLock sl (lock);
    status = statusCode;
    body = replyBody;
}

void TestHttpServer::setSilent (bool shouldStaySilent)
{
    const juce::ScopedLock sl (lock);
    silent = shouldStaySilent;
}

juce::StringArray TestHttpServer::getRequests() const
{
    const juce::ScopedLock sl (lock);
    return requests;
}

bool TestHttpServer::waitForRequests (int n, int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (getRequests().size() < n)
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}

void TestHttpServer::run()
{
    while (! threadShouldExit())
    {
        // The short wait lets the loop notice the exit flag, which a blocking accept would not.
        if (listener.waitUntilReady (true, 20) != 1)
            continue;

        std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

        if (client == nullptr)
            continue;

        serve (*client);

        const juce::ScopedLock sl (lock);

        // Otherwise the socket would close at the end of this pass and the client would see a
        // disconnect instead of a hang.
        if (silent)
            heldOpen.push_back (std::move (client));
    }

    const juce::ScopedLock sl (lock);
    heldOpen.clear();
}

void TestHttpServer::serve (juce::StreamingSocket& client)
{
    juce::MemoryBlock received;
    char buffer[1024];

    // A request may arrive in pieces, so the end of the headers is looked for in everything
    // received so far.
    while (! threadShouldExit() && ! received.toString().contains ("\r\n\r\n"))
    {
        const int ready = client.waitUntilReady (true, 200);

        if (ready < 0)
            return;

        if (ready == 0)
            continue;

        const int n = client.read (buffer, (int) sizeof (buffer), false);

        if (n <= 0)
            return;

        received.append (buffer, (size_t) n);
    }

    int code;
    juce::String replyBody;

    {
        const juce::ScopedLock sl (lock);
        // Recorded before the reply is sent: waitForRequests returning true does not mean the
        // client has its answer.
        requests.add (received.toString().upToFirstOccurrenceOf ("\r\n", false, false));

        if (silent)
            return;

        code = status;
        replyBody = body;
    }

    // Content-Length counts UTF-8 bytes, not characters.
    const auto bodyUtf8 = replyBody.toStdString();
    const auto reply = "HTTP/1.1 " + juce::String (code) + " Test\r\n"
                       + "Content-Type: application/json\r\n"
                       + "Content-Length: " + juce::String ((int) bodyUtf8.size()) + "\r\n"
                       + "Connection: close\r\n\r\n"
                       + replyBody;
    const auto raw = reply.toStdString();
    client.write (raw.data(), (int) raw.size());
}
} // namespace vyr_test
