/*
 * Wraps the leveling engine in a JUCE processor. The constructor sets up parameters, presets and
 * buses and keeps raw pointers to the parameter values, so that processBlock can copy them into
 * the rider without looking up ids. The rider then works in place on the main channels, with the
 * sidechain channels as an optional extra input. Its gain comes back through
 * writeAutomationOutput, which offers it to the host as the "levraout" parameter. The automation
 * switch is not a parameter and is saved by the two extra-state methods.
 */
#include "modules/levra/LevraProcessor.h"

#include "kit/ModuleFactories.h"
#include "kit/ParameterState.h"
#include "kit/ValueText.h"
#include "modules/levra/LevraEditor.h"

#include <cmath>

namespace mod_levra
{
namespace
{
    juce::String rangeText (float v)
    {
        const bool whole = std::abs (v - std::round (v)) < 0.001f;
        // The sign is two UTF-8 bytes, which juce::String's plain char constructor would not
        // accept as ASCII, so fromUTF8 is needed.
        return juce::String::fromUTF8 ("\xc2\xb1 ") + juce::String (v, whole ? 0 : 1) + " dB";
    }

    juce::String speedText (float v)
    {
        // The editor has its own speedText with the same limits, 34 and 67. Change both, or the
        // knob and the host will show different words.
        return v < 34.0f ? "SLOW" : v < 67.0f ? "MEDIUM" : "FAST";
    }
} // namespace

// The id strings are the keys for the editor's controls, the presets, the cached pointers and
// saved sessions, so renaming one breaks those links.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Float = juce::AudioParameterFloat;
    using Attributes = juce::AudioParameterFloatAttributes;
    using Range = juce::NormalisableRange<float>;
    const auto text = [] (std::function<juce::String (float)> f)
    { return Attributes().withStringFromValueFunction ([f] (float v, int) { return f (v); }); };
    const auto db0 = [] (float v) { return vyr::formatDb (v, 0); };
    const auto db1 = [] (float v) { return vyr::formatDb (v, 1); };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Float> (juce::ParameterID { "target", 1 }, "Target", Range (-36.0f, -6.0f, 0.5f), -18.0f, text (db0)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "range", 1 }, "Range", Range (1.0f, 12.0f, 0.5f), 6.0f, text (rangeText)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "speed", 1 }, "Speed", Range (0.0f, 100.0f, 0.1f), 50.0f, text (speedText)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "music", 1 }, "Music", Range (0.0f, 100.0f, 0.1f), 0.0f,
                                         text (vyr::formatPercent)));
    // The index in this list is what presets store and what the rider receives as its style, so
    // the order must stay as it is.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "style", 1 }, "Style",
                                                              juce::StringArray { "SING", "RAP", "SPEECH" }, 0));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "breath", 1 }, "Breath Guard", true));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "sidechain", 1 }, "Sidechain", false));
    layout.add (std::make_unique<Float> (juce::ParameterID { "output", 1 }, "Output", Range (-12.0f, 12.0f, 0.1f), 0.0f, text (db1)));
    layout.add (std::make_unique<vyr::AutomationOutputParameter> (juce::ParameterID { "levraout", 1 }, "Levra (out)", Range (-12.0f, 12.0f, 0.01f), 0.0f, text (db1)));
    return layout;
}

// Inside the rack no bus can feed the sidechain, so "Follow The Beat" leaves SIDECHAIN off there rather
// than switch on something nothing reaches.
std::vector<vyr::FactoryPreset> makeFactoryPresets (bool insideRack)
{
    struct Row
    {
        const char* name;
        // Style and sidechain are stored as plain parameter values too: 2 means SPEECH, and 1
        // means the switch is on.
        float target, range, speed, music, style, sidechain;
    };
    const Row rows[] = {
        { "Default", -18.0f, 6.0f, 50.0f, 0.0f, 0.0f, 0.0f },
        { "Pop Vocal", -16.0f, 6.0f, 55.0f, 0.0f, 0.0f, 0.0f },
        { "Rap Steady", -15.0f, 8.0f, 75.0f, 0.0f, 1.0f, 0.0f },
        { "Podcast Even", -18.0f, 10.0f, 50.0f, 0.0f, 2.0f, 0.0f },
        { "Gentle Ride", -18.0f, 3.0f, 35.0f, 0.0f, 0.0f, 0.0f },
        { "Ballad", -20.0f, 6.0f, 30.0f, 0.0f, 0.0f, 0.0f },
        { "Hard Control", -16.0f, 12.0f, 80.0f, 0.0f, 1.0f, 0.0f },
        { "Follow The Beat", -18.0f, 6.0f, 50.0f, 60.0f, 0.0f, 1.0f },
        { "Live Vocal", -18.0f, 6.0f, 65.0f, 0.0f, 0.0f, 0.0f },
        { "Audiobook", -20.0f, 9.0f, 45.0f, 0.0f, 2.0f, 0.0f },
    };

    std::vector<vyr::FactoryPreset> presets;
    for (const auto& r : rows)
        presets.push_back ({ r.name,
                             { { "target", r.target }, { "range", r.range }, { "speed", r.speed }, { "music", r.music },
                               { "style", r.style }, { "sidechain", insideRack ? 0.0f : r.sidechain } } });
    return presets;
}

//==============================================================================
juce::AudioProcessor::BusesProperties LevraProcessor::makeBuses()
{
    // The sidechain has to remain the second input, since the code below finds it as bus 1. It
    // starts disabled, so a host has to enable it.
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
        .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false);
}

// The base class is built first, so makeBuses and createParameterLayout run before this class's
// own members exist and cannot rely on them.
LevraProcessor::LevraProcessor (bool isInsideRack)
    : vyr::ModuleProcessor (makeBuses(), "VYR-LEVRA", "VYRLEVRA", "1.0.0", createParameterLayout()),
      insideRack (isInsideRack)
{
    presets.excludedIds = { "output", "levraout" };
    presets.factory = makeFactoryPresets (insideRack);
    busRule = vyr::BusRule::withSidechain();

    // processBlock reads these pointers without a null check, so each id here must exist in
    // createParameterLayout.
    targetValue = parameters.getRawParameterValue ("target");
    rangeValue = parameters.getRawParameterValue ("range");
    speedValue = parameters.getRawParameterValue ("speed");
    musicValue = parameters.getRawParameterValue ("music");
    styleValue = parameters.getRawParameterValue ("style");
    breathValue = parameters.getRawParameterValue ("breath");
    sidechainValue = parameters.getRawParameterValue ("sidechain");
    outputValue = parameters.getRawParameterValue ("output");
    automationParameter = parameters.getParameter ("levraout");

    // Gives the rider a usable setup before the host first calls prepareToPlay.
    rider.prepare (48000.0, 2);
    // Called by hand so that sidechainConnected reflects the starting layout, not just later
    // changes.
    processorLayoutsChanged();
    startTimer (automationIntervalMs);
}

LevraProcessor::~LevraProcessor()
{
    // Stops callbacks before the members they use are destroyed; the timer base class would do so
    // only afterwards.
    stopTimer();
}

void LevraProcessor::prepareToPlay (double sampleRate, int)
{
    rider.prepare (sampleRate, std::max (1, getMainBusNumOutputChannels()));
}

void LevraProcessor::processorLayoutsChanged()
{
    const auto* bus = getBusCount (true) > 1 ? getBus (true, 1) : nullptr;
    sidechainConnected = bus != nullptr && bus->isEnabled() && bus->getNumberOfChannels() > 0;
}

void LevraProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    // Channels without a matching input may hold leftover data, so they are silenced before
    // anything can return early.
    for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    // The smallest count wins, so no channel is touched that one side lacks: stereo in with mono
    // out gives 1.
    const int n = std::min ({ getMainBusNumInputChannels(), getMainBusNumOutputChannels(), rider.channels,
                              buffer.getNumChannels() });
    if (n < 1 || numSamples < 1)
        return;

    // Settings are copied once per block, so a change made during a block takes effect in the next
    // one. Percentages become fractions, 50 to 0.5.
    rider.targetDb = targetValue->load();
    rider.rangeDb = rangeValue->load();
    rider.speed = speedValue->load() * 0.01f;
    rider.music = musicValue->load() * 0.01f;
    rider.outputDb = outputValue->load();
    rider.style = juce::roundToInt (styleValue->load());
    rider.breathGuard = breathValue->load() > 0.5f;
    rider.sidechainOn = sidechainValue->load() > 0.5f;

    const float* sidechain[2] { nullptr, nullptr };
    int sidechainChannels = 0;
    if (getBusCount (true) > 1)
    {
        const auto* bus = getBus (true, 1);
        const int count = bus != nullptr && bus->isEnabled() ? std::min (2, bus->getNumberOfChannels()) : 0;
        // Sidechain channels follow the main ones in the same buffer. With a stereo main bus first
        // is 2, so a stereo sidechain needs four channels. Requiring first >= n keeps it apart
        // from the channels being rewritten in place.
        const int first = count > 0 ? getChannelIndexInProcessBlockBuffer (true, 1, 0) : 0;
        // A host buffer narrower than the layout carries no sidechain.
        if (count > 0 && first >= n && first + count <= buffer.getNumChannels())
        {
            for (int c = 0; c < count; ++c)
                sidechain[c] = buffer.getReadPointer (first + c);
            sidechainChannels = count;
        }
    }

    rider.process (buffer.getArrayOfWritePointers(), n, numSamples, sidechainChannels > 0 ? sidechain : nullptr,
                   sidechainChannels);
}

void LevraProcessor::writeAutomationOutput()
{
    if (! autoOut.load() || automationParameter == nullptr || insideRack)
        return;

    const auto& range = automationParameter->getNormalisableRange();
    // Snapping comes first, to keep the gain on legal 0.01 dB steps within ±12. Normalised, 0 dB
    // becomes 0.5 and +6 dB becomes 0.75.
    const float v = range.convertTo0to1 (range.snapToLegalValue (rider.riderGainDb.load()));
    // Small differences are held back so that a steady gain does not flood the host with changes.
    if (std::abs (v - automationParameter->getValue()) > automationThreshold)
        automationParameter->setValueNotifyingHost (v);
}

void LevraProcessor::writeExtraState (juce::ValueTree& stateCopy)
{
    stateCopy.setProperty ("autoOut", autoOut.load(), nullptr);
}

void LevraProcessor::readExtraState (const juce::ValueTree& restored)
{
    // State saved without this property turns the automation output off.
    autoOut = (bool) restored.getProperty ("autoOut", false);
}

juce::AudioProcessorEditor* LevraProcessor::createEditor()
{
    return new LevraEditor (*this);
}
} // namespace mod_levra

// The processor is created as a rack module: its presets leave the sidechain off and
// writeAutomationOutput returns at once. The caller owns the result.
juce::AudioProcessor* mod_levra::createProcessor()
{
    return new mod_levra::LevraProcessor (true);
}
