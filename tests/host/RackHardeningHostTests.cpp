// The shipped VST3 as a host sees it after a user's edit and with a damaged tuner state.

#include "ModuleHostChecks.h"

#include <atomic>

using namespace hosttest;

namespace
{
// A tuner state block as a hand-written or damaged file might carry it: the given PARAMs only.
juce::String tunerBlockText (std::initializer_list<std::pair<const char*, const char*>> params)
{
    juce::XmlElement tuner ("VYRINTONA");
    tuner.setAttribute ("preset", 0);
    tuner.setAttribute ("version", "1.0.3");
    for (const auto& [id, value] : params)
    {
        auto* param = tuner.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", value);
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (tuner, block);
    return block.toBase64Encoding();
}

juce::MemoryBlock rackWithTuner (const juce::String& tunerState)
{
    juce::XmlElement xml ("VYRRACK");
    xml.setAttribute ("version", "1.1.0");
    xml.setAttribute ("name", "Tuned");
    auto* slot = xml.createNewChildElement ("SLOT");
    slot->setAttribute ("type", "INTONAPRO");
    slot->setAttribute ("bypass", "0");
    slot->setAttribute ("state", tunerState);
    xml.setAttribute ("sel", 0);
    return hostStateOf (xml);
}

// The tuner's own state block as the host's saved rack state holds it.
std::unique_ptr<juce::XmlElement> savedTunerState (juce::AudioPluginInstance& rack)
{
    juce::MemoryBlock back;
    rack.getStateInformation (back);
    const auto rackState = fromHostState (back);
    auto xml = juce::AudioProcessor::getXmlFromBinary (rackState.getData(), (int) rackState.getSize());
    if (xml == nullptr || xml->getChildByName ("SLOT") == nullptr)
        return {};
    juce::MemoryBlock tuner;
    if (! tuner.fromBase64Encoding (xml->getChildByName ("SLOT")->getStringAttribute ("state")))
        return {};
    return juce::AudioProcessor::getXmlFromBinary (tuner.getData(), (int) tuner.getSize());
}

double outputLevelDb (juce::AudioPluginInstance& rack)
{
    rack.prepareToPlay (48000.0, 512);
    double sum = 0.0;
    int count = 0;
    juce::MidiBuffer midi;
    for (int b = 0; b < 40; ++b)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        for (int i = 0; i < 512; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.3f * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * (float) (b * 512 + i) / 48000.0f));
        rack.processBlock (buffer, midi);
        if (b >= 20)
            for (int i = 0; i < 512; ++i, ++count)
                sum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
    }
    rack.releaseResources();
    return 10.0 * std::log10 (sum / std::max (1, count) + 1e-20);
}

struct StateChangeListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++notices;
    }
    std::atomic<int> notices { 0 };
};
} // namespace

// A tuner block with a non-finite value is ignored as damaged: the rack still sounds and its next
// save holds no such value.
TEST (ShippedVst3Hardening, ANonFiniteTunerStateCannotSilenceTheRack)
{
    for (const char* id : { "mix", "output", "throat", "transpose" })
    {
        for (const char* bad : { "nan", "inf", "-inf" })
        {
            HostedRack host;
            ASSERT_NE (host.instance, nullptr) << host.loadError;
            const auto block = rackWithTuner (tunerBlockText ({ { id, bad } }));
            host.instance->setStateInformation (block.getData(), (int) block.getSize());
            EXPECT_GT (outputLevelDb (*host.instance), -30.0) << id << " = " << bad;

            const auto saved = savedTunerState (*host.instance);
            ASSERT_NE (saved, nullptr);
            const auto text = saved->toString();
            EXPECT_FALSE (text.containsIgnoreCase ("nan") || text.containsIgnoreCase ("inf")) << id << " = " << bad;
        }
    }
}

// A tuner block holding only "mix" loads with defaults for the rest, and the next save holds every value.
TEST (ShippedVst3Hardening, AnIncompleteTunerStateIsSavedComplete)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    const auto block = rackWithTuner (tunerBlockText ({ { "mix", "50" } }));
    host.instance->setStateInformation (block.getData(), (int) block.getSize());

    const auto saved = savedTunerState (*host.instance);
    ASSERT_NE (saved, nullptr);
    int params = 0;
    for (auto* param : saved->getChildWithTagNameIterator ("PARAM"))
    {
        ++params;
        EXPECT_TRUE (param->getStringAttribute ("value").isNotEmpty()) << param->getStringAttribute ("id");
        if (param->getStringAttribute ("id") == "mix")
            EXPECT_DOUBLE_EQ (param->getDoubleAttribute ("value"), 50.0);
    }
    EXPECT_EQ (params, 24);
}

// A module setting changed inside the rack (here the tuner taking a newly published key, as it does
// without the user's hand) reaches the host as a state change, so the project is marked modified;
// restoring the host's own state does not.
TEST (ShippedVst3Hardening, TheHostIsToldWhenTheRackChanges)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    StateChangeListener listener;
    host.instance->addListener (&listener);

    const auto block = rackWithTuner (tunerBlockText ({ { "key", "0" }, { "scale", "0" } }));
    host.instance->setStateInformation (block.getData(), (int) block.getSize());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (600);
    EXPECT_EQ (listener.notices.load(), 0) << "a host restore is not a change to report";

    // Publish a key (A minor) where the tuner looks for it.
    const auto keyFile = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                             .getChildFile ("QUINTAR").getChildFile ("VYR").getChildFile ("vyr-toniq.txt");
    ASSERT_TRUE (keyFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (keyFile.replaceWithText ("root=9\nminor=1\ntime=" + juce::String (juce::Time::currentTimeMillis()) + "\n"));

    for (int i = 0; i < 40 && listener.notices.load() == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_GE (listener.notices.load(), 1);

    const auto saved = savedTunerState (*host.instance);
    ASSERT_NE (saved, nullptr);
    ASSERT_NE (saved->getChildByAttribute ("id", "key"), nullptr);
    EXPECT_EQ (saved->getChildByAttribute ("id", "key")->getIntAttribute ("value"), 9);

    host.instance->removeListener (&listener);
    keyFile.deleteFile();
}

// A host drops the plug-in on its own thread while the plug-in's message thread has callbacks of
// the rack due (the latency change of a restored chain, the modules' timers): each instance goes
// without a crash, and a new one still loads and passes audio.
TEST (ShippedVst3Hardening, DroppedOnTheHostThreadWhileItsCallbacksAreDue)
{
    const auto chain = chainOf ({ { "MURLE", {} }, { "INTONAPRO", {} }, { "LEVRA", {} } });

    for (int i = 0; i < 40; ++i)
    {
        HostedRack host;
        ASSERT_NE (host.instance, nullptr) << host.loadError;
        host.instance->prepareToPlay (48000.0, 512);
        host.instance->setStateInformation (chain.getData(), (int) chain.getSize());
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        host.instance->processBlock (buffer, midi);
        juce::Thread::sleep (i % 4);
    }

    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    EXPECT_GT (outputLevelDb (*host.instance), -20.0);
}
