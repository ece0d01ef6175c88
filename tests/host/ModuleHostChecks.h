#pragma once

// Host checks for one kit module in the shipped VST3: a chain holding the module, its state block
// written by hand (the shell's XML), hostile variants of it, and audio through the rack.

#include "HostSupport.h"

#include <functional>

namespace hosttest
{
/** A module state block as the kit shell writes it: the tag, "preset" and "version", one PARAM per value. */
inline juce::MemoryBlock moduleState (const juce::String& tag, const std::vector<std::pair<juce::String, juce::String>>& values)
{
    juce::XmlElement xml (tag);
    xml.setAttribute ("preset", "Host test");
    xml.setAttribute ("version", "1.0.0");
    for (const auto& [id, value] : values)
    {
        auto* param = xml.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", value);
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

/** The rack state (wrapped for the host) of a chain with one slot of type holding stateText. */
inline juce::MemoryBlock chainWith (const juce::String& type, const juce::String& stateText)
{
    juce::XmlElement xml ("VYRRACK");
    xml.setAttribute ("version", "1.1.0");
    xml.setAttribute ("name", "Host module");
    auto* slot = xml.createNewChildElement ("SLOT");
    slot->setAttribute ("type", type);
    slot->setAttribute ("bypass", "0");
    slot->setAttribute ("state", stateText);
    xml.setAttribute ("sel", 0);
    return hostStateOf (xml);
}

/** The state text of the first slot in a host state block. */
inline juce::String firstSlotState (const juce::MemoryBlock& hostState)
{
    const auto state = fromHostState (hostState);
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        if (auto* slot = xml->getChildByName ("SLOT"))
            return slot->getStringAttribute ("state");
    return {};
}

struct BlockResult
{
    bool finite = true;
    double outputDb = -200.0;
};

/** Runs 20 blocks of 512 of a 300 Hz tone through the hosted rack; level of the last 10. */
inline BlockResult runTone (juce::AudioPluginInstance& rack)
{
    BlockResult result;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double sum = 0.0;
    int count = 0;
    for (int block = 0; block < 20; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            const auto v = 0.3f * std::sin (juce::MathConstants<float>::twoPi * 300.0f * (float) (block * 512 + i) / 48000.0f);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        rack.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                const auto v = buffer.getSample (ch, i);
                result.finite &= std::isfinite (v);
                if (block >= 10)
                {
                    sum += (double) v * v;
                    ++count;
                }
            }
    }
    result.outputDb = 10.0 * std::log10 (sum / count + 1e-30);
    return result;
}

/** Loads the chain into the hosted rack, checks the slot survived, and runs audio through it. */
inline BlockResult loadAndRun (juce::AudioPluginInstance& rack, const juce::String& type, const juce::String& stateText)
{
    const auto block = chainWith (type, stateText);
    rack.setStateInformation (block.getData(), (int) block.getSize());
    juce::MemoryBlock back;
    rack.getStateInformation (back);
    EXPECT_EQ (slotTypesOf (back), juce::StringArray (type));
    return runTone (rack);
}

/** The hostile variants of a valid module state: non-finite and huge values, truncation, noise. */
inline std::vector<std::pair<juce::String, juce::String>> hostileStates (const juce::String& tag, const juce::String& id,
                                                                         const juce::MemoryBlock& valid)
{
    std::vector<std::pair<juce::String, juce::String>> cases;
    for (const auto* value : { "nan", "inf", "-inf", "1e30", "-1e30" })
        cases.emplace_back (juce::String (id) + "=" + value, moduleState (tag, { { id, value } }).toBase64Encoding());
    juce::MemoryBlock truncated (valid.getData(), valid.getSize() / 2);
    cases.emplace_back ("truncated", truncated.toBase64Encoding());
    juce::MemoryBlock hugeSize (valid);
    static_cast<juce::uint8*> (hugeSize.getData())[4] = 0xff; // the size field claims far more than follows
    static_cast<juce::uint8*> (hugeSize.getData())[7] = 0x7f;
    cases.emplace_back ("huge size", hugeSize.toBase64Encoding());
    cases.emplace_back ("not base64", "@@@@not a state@@@@");
    return cases;
}
} // namespace hosttest
