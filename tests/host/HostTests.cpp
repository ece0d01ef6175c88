// Loads the built VST3 bundle through JUCE's own VST3 hosting, as a host would. This catches what the
// library's unit tests cannot: a broken bundle, missing symbols, a wrapper mismatch.

#include "HostSupport.h"

using namespace hosttest;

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
