// The shipped-binary tests' entry point: a HOME of their own, no update check leaving the machine,
// and the X error handling a host owns.

#include "HostSupport.h"

#include <cstdlib>

int main (int argc, char** argv)
{
    char home[] = "/tmp/vyr-host-home-XXXXXX";
    const char* made = mkdtemp (home);
    if (made == nullptr)
        return 2;
    setenv ("HOME", made, 1);
    // The rack's editor starts an update check: keep it on this machine (a closed local port).
    const juce::File serverUrl (juce::String (made) + "/Documents/QUINTAR/server_url.txt");
    serverUrl.create();
    serverUrl.replaceWithText ("http://127.0.0.1:9");

    // Like any host, this one owns the process's X error handling: JUCE leaves it to the host when it
    // is not a standalone application (a missing window manager atom would otherwise end the process).
    XInitThreads();
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    ::testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    juce::File (made).deleteRecursively();
    return result;
}
