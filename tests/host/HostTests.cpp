// Loads the built VST3 bundle through JUCE's own VST3 hosting, as a host would. This catches what the
// library's unit tests cannot: a broken bundle, missing symbols, a wrapper mismatch.

#include "rack/FactoryChains.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>

namespace
{
struct HostedRack
{
    HostedRack()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, VYR_VST3_BUNDLE);
        if (found.isEmpty())
            return;
        description = *found[0];
        juce::String error;
        instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
        loadError = error;
    }

    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String loadError;
};

juce::AudioProcessor::BusesLayout layoutOf (juce::AudioChannelSet in, juce::AudioChannelSet out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}

// A VST3 host stores the component's own state inside its wrapper ("VST3PluginState" with the
// component's bytes as base-64 under "IComponent"); these two convert to and from the rack's block.
juce::MemoryBlock toHostState (const juce::MemoryBlock& rackState)
{
    juce::XmlElement wrapper ("VST3PluginState");
    wrapper.createNewChildElement ("IComponent")->addTextElement (rackState.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (wrapper, block);
    return block;
}

juce::MemoryBlock fromHostState (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());
    return component;
}

juce::StringArray slotTypesOf (const juce::MemoryBlock& hostState)
{
    juce::StringArray types;
    const auto state = fromHostState (hostState);
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        for (auto* slot : xml->getChildWithTagNameIterator ("SLOT"))
            types.add (slot->getStringAttribute ("type"));
    return types;
}

// Share of the window's on-screen pixels that are not black, read back from the X server.
double litFractionOnScreen (juce::Component& window)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 0.0;
    const auto handle = (Window) (juce::pointer_sized_uint) window.getWindowHandle();
    const int w = window.getWidth(), h = window.getHeight();
    double lit = 0.0;
    if (XImage* image = XGetImage (display, handle, 0, 0, (unsigned) w, (unsigned) h, AllPlanes, ZPixmap))
    {
        int count = 0, total = 0;
        for (int y = 0; y < h; y += 4)
            for (int x = 0; x < w; x += 4, ++total)
                if ((XGetPixel (image, x, y) & 0xffffff) != 0)
                    ++count;
        lit = total > 0 ? (double) count / total : 0.0;
        XDestroyImage (image);
    }
    XCloseDisplay (display);
    return lit;
}

juce::MemoryBlock hostStateOf (const juce::XmlElement& rackXml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (rackXml, block);
    return toHostState (block);
}
} // namespace

TEST (ShippedVst3, LoadsWithItsNameBusesLatencyAndProgram)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    auto& rack = *host.instance;

    EXPECT_EQ (host.description.name, "VYR-RACK");
    EXPECT_EQ (rack.getName(), "VYR-RACK");
    EXPECT_EQ (rack.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (rack.getMainBusNumOutputChannels(), 2);
    rack.prepareToPlay (48000.0, 512);
    EXPECT_EQ (rack.getLatencySamples(), 0);
    // The rack has one program; JUCE's VST3 wrapper publishes a program list only for more than one,
    // so the host sees none.
    EXPECT_LE (rack.getNumPrograms(), 1);
    if (rack.getNumPrograms() == 1)
        EXPECT_EQ (rack.getProgramName (0), "Empty chain");
    rack.releaseResources();
}

TEST (ShippedVst3, EmptyChainPassesStereoAndMonoInReachesBothOutputs)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    auto& rack = *host.instance;

    const auto test = [&] (juce::AudioChannelSet in)
    {
        ASSERT_TRUE (rack.setBusesLayout (layoutOf (in, juce::AudioChannelSet::stereo()))) << in.getDescription();
        rack.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        for (int i = 0; i < 512; ++i)
        {
            buffer.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));
            buffer.setSample (1, i, in.size() > 1 ? 0.25f * std::cos (0.03f * (float) i) : 0.0f);
        }
        juce::AudioBuffer<float> expected (buffer);
        if (in.size() == 1)
            expected.copyFrom (1, 0, expected, 0, 0, 512);
        juce::MidiBuffer midi;
        rack.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_FLOAT_EQ (buffer.getSample (ch, i), expected.getSample (ch, i)) << in.getDescription() << " ch " << ch;
        rack.releaseResources();
    };
    test (juce::AudioChannelSet::stereo());
    test (juce::AudioChannelSet::mono());
}

TEST (ShippedVst3, RackStateSetThroughTheHostComesBack)
{
    juce::XmlElement xml ("VYRRACK");
    xml.setAttribute ("version", "1.1.0");
    xml.setAttribute ("name", "Host chain");
    for (auto type : { "MURLE", "NEBRA", "CAPRO" })
    {
        auto* slot = xml.createNewChildElement ("SLOT");
        slot->setAttribute ("type", type);
        slot->setAttribute ("bypass", "0");
        slot->setAttribute ("state", "");
    }
    xml.setAttribute ("sel", 1);

    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    const auto block = hostStateOf (xml);
    host.instance->setStateInformation (block.getData(), (int) block.getSize());
    juce::MemoryBlock back;
    host.instance->getStateInformation (back);
    EXPECT_EQ (slotTypesOf (back), juce::StringArray ({ "MURLE", "NEBRA", "CAPRO" }));
    const auto rackState = fromHostState (back);
    auto restored = juce::AudioProcessor::getXmlFromBinary (rackState.getData(), (int) rackState.getSize());
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getStringAttribute ("name"), "Host chain");
    EXPECT_EQ (restored->getIntAttribute ("sel"), 1);
}

TEST (ShippedVst3, RestoresAFactoryChainThroughTheHost)
{
    const auto& texts = factorychains::getTexts();
    ASSERT_FALSE (texts.isEmpty());
    auto chain = juce::parseXML (texts[0]);
    ASSERT_NE (chain, nullptr);
    chain->setTagName ("VYRRACK");
    chain->setAttribute ("sel", 0);

    juce::StringArray expected;
    for (auto* slot : chain->getChildWithTagNameIterator ("SLOT"))
        expected.add (slot->getStringAttribute ("type"));

    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    const auto block = hostStateOf (*chain);
    host.instance->setStateInformation (block.getData(), (int) block.getSize());
    juce::MemoryBlock back;
    host.instance->getStateInformation (back);
    EXPECT_EQ (slotTypesOf (back), expected);
}

// The host opens the plug-in's editor in a window of its own, lets it paint, and closes it, three
// times. The plug-in's view is a native child window, so this needs a display (ctest runs it under Xvfb).
TEST (ShippedVst3Editor, OpensPaintsAndClosesThreeTimes)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display";

    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    host.instance->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (host.instance->hasEditor());

    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (host.instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << "round " << round;

        juce::DocumentWindow window ("host", juce::Colours::black, 0);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (400);

        // The rack's window keeps its design aspect (1100 x 700) at whatever width it remembers.
        EXPECT_GT (editor->getWidth(), 500) << "round " << round;
        EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 1100.0 / 700.0, 0.02) << "round " << round;

        // What the display shows of the window, the plug-in's own child window included: the rack
        // has painted its dark panels and bright title, not left the host's black background.
        EXPECT_GT (litFractionOnScreen (window), 0.5) << "round " << round;

        window.setVisible (false);
        window.clearContentComponent();
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        EXPECT_EQ (host.instance->getActiveEditor(), nullptr);
    }
    host.instance->releaseResources();
}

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
