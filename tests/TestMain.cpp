#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <cstdlib>

// Every test process gets a fresh HOME, so the Documents folder (and with it every data file
// the system writes) is temporary and never the real one.
int main (int argc, char** argv)
{
    char home[] = "/tmp/vyr-test-home-XXXXXX";
    const char* made = mkdtemp (home);
    if (made == nullptr)
        return 2;
    setenv ("HOME", made, 1);
    unsetenv ("XDG_CONFIG_HOME");
    unsetenv ("XDG_DOCUMENTS_DIR");

    // Any update check a test starts stays on this machine: a closed local port unless the test
    // points it at its own server.
    const juce::File serverUrl (juce::String (made) + "/Documents/QUINTAR/server_url.txt");
    serverUrl.create();
    serverUrl.replaceWithText ("http://127.0.0.1:9");

    // Under a display (the Xvfb run of the tests that open windows) this process owns the X error
    // handling, as a host would: JUCE leaves it to the host when it is not a standalone application,
    // and a window manager atom missing on a bare server would otherwise end the process.
    if (std::getenv ("DISPLAY") != nullptr)
    {
        XInitThreads();
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    }

    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        // The test thread is the message thread.
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }

    juce::File (made).deleteRecursively();
    return result;
}
