#pragma once

// Host checks for one kit module in the shipped VST3: a chain holding the module, its state block
// written by hand (the shell's XML), hostile variants of it, and audio through the rack.

#include "HostSupport.h"

#include <functional>
#include <memory>
#include <vector>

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

/** The rack state (wrapped for the host) of a chain of slots, each a type and its state text. */
inline juce::MemoryBlock chainOf (const std::vector<std::pair<juce::String, juce::String>>& slots)
{
    juce::XmlElement xml ("VYRRACK");
    xml.setAttribute ("version", "1.1.0");
    xml.setAttribute ("name", "Host module");
    for (const auto& [type, stateText] : slots)
    {
        auto* slot = xml.createNewChildElement ("SLOT");
        slot->setAttribute ("type", type);
        slot->setAttribute ("bypass", "0");
        slot->setAttribute ("state", stateText);
    }
    xml.setAttribute ("sel", 0);
    return hostStateOf (xml);
}

/** The rack state (wrapped for the host) of a chain with one slot of type holding stateText. */
inline juce::MemoryBlock chainWith (const juce::String& type, const juce::String& stateText)
{
    return chainOf ({ { type, stateText } });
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

/** What the host saves of the rack. */
inline juce::MemoryBlock savedState (juce::AudioProcessor& rack)
{
    juce::MemoryBlock block;
    rack.getStateInformation (block);
    return block;
}

/** What the rack saves after the host restored hostState into it. */
inline juce::MemoryBlock restoredAndSaved (juce::AudioProcessor& rack, const juce::MemoryBlock& hostState)
{
    rack.setStateInformation (hostState.getData(), (int) hostState.getSize());
    return savedState (rack);
}

/** The shipped VST3 with one module alone in its chain: a slot of type holding stateText. */
struct HostedModule : HostedRack
{
    HostedModule (const juce::String& type, const juce::String& stateText)
    {
        if (instance != nullptr)
        {
            const auto block = chainWith (type, stateText);
            instance->setStateInformation (block.getData(), (int) block.getSize());
        }
    }

    /** What the host saves of the rack. */
    juce::MemoryBlock save() const { return savedState (*instance); }
};

/** What a fresh instance of the shipped VST3 saves after the host restored hostState into it;
    empty when the bundle does not load. */
inline juce::MemoryBlock savedByAFreshRack (const juce::MemoryBlock& hostState)
{
    HostedRack host;
    return host.instance != nullptr ? restoredAndSaved (*host.instance, hostState) : juce::MemoryBlock();
}

/** The module's own state block in the first slot of a host state, as XML; null when there is none. */
inline std::unique_ptr<juce::XmlElement> firstSlotXml (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock module;
    if (! module.fromBase64Encoding (firstSlotState (hostState)))
        return {};
    return juce::AudioProcessor::getXmlFromBinary (module.getData(), (int) module.getSize());
}

/** A sine at hz and amplitude on both channels through the hosted rack, in blocks of 512 at 48 kHz:
    the level change in dB over the blocks from firstMeasured on, measured on channel 0, or -1000
    when the output was silent or not finite. */
inline double toneGainDb (juce::AudioPluginInstance& rack, float hz, float amplitude, int blocks, int firstMeasured)
{
    rack.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double in = 0.0, out = 0.0;
    bool finite = true;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < 512; ++i)
        {
            const float v = amplitude * std::sin (2.0f * juce::MathConstants<float>::pi * hz * (float) (b * 512 + i) / 48000.0f);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        if (b >= firstMeasured)
            in += buffer.getRMSLevel (0, 0, 512);
        rack.processBlock (buffer, midi);
        for (int i = 0; i < 512; ++i)
            finite = finite && std::isfinite (buffer.getSample (0, i));
        if (b >= firstMeasured)
            out += buffer.getRMSLevel (0, 0, 512);
    }
    rack.releaseResources();
    return finite && out > 0.0 ? 20.0 * std::log10 (out / in) : -1000.0;
}

struct BurstLevels
{
    std::vector<double> rms; ///< channel 0, one a block of 512
    bool finite = true;
};

/** A short vocal-like burst (four blocks of 512 at 48 kHz) and then silence, 60 blocks in all,
    through the hosted rack: what a reverb or an echo leaves after it. */
inline BurstLevels renderBurst (juce::AudioPluginInstance& rack)
{
    rack.prepareToPlay (48000.0, 512);
    BurstLevels r;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 512);
    for (int block = 0; block < 60; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            const float x = block < 4 ? 0.4f * std::sin (0.09f * (float) (block * 512 + i)) : 0.0f;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        rack.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                r.finite = r.finite && std::isfinite (buffer.getSample (ch, i));
        r.rms.push_back (buffer.getRMSLevel (0, 0, 512));
    }
    rack.releaseResources();
    return r;
}

/** A chain holding type with stateText keeps its slot and still sounds the burst, finite. */
inline void expectBurstThrough (const juce::String& type, const juce::String& stateText)
{
    HostedModule host (type, stateText);
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    EXPECT_EQ (slotTypesOf (host.save()), juce::StringArray (type)) << stateText;

    const auto r = renderBurst (*host.instance);
    EXPECT_TRUE (r.finite) << stateText;
    EXPECT_GT (r.rms[2], 0.1) << stateText; // not silenced
}

/** Saves a chain holding type with stateText and restores it into a fresh rack, which must save the
    same bytes; the module's block from that second save, as XML (null when it holds none). */
inline std::unique_ptr<juce::XmlElement> moduleAfterAFreshRack (const juce::String& type, const juce::String& stateText)
{
    HostedModule host (type, stateText);
    if (host.instance == nullptr)
    {
        ADD_FAILURE() << host.loadError;
        return {};
    }
    const auto first = host.save();
    const auto second = savedByAFreshRack (first);
    EXPECT_EQ (fromHostState (first), fromHostState (second));
    return firstSlotXml (second);
}

/** Saves the rack, restores that into it and saves again: the slot's state must come back the same.
    The module's block of the first save, as XML (null when it holds none). */
inline std::unique_ptr<juce::XmlElement> moduleAfterARestore (juce::AudioPluginInstance& rack)
{
    const auto first = savedState (rack);
    EXPECT_EQ (firstSlotState (restoredAndSaved (rack, first)), firstSlotState (first));
    return firstSlotXml (first);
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
    EXPECT_EQ (slotTypesOf (restoredAndSaved (rack, chainWith (type, stateText))), juce::StringArray (type));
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
