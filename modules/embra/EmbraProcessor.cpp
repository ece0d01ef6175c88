/*
 * Connects the host's parameter tree and audio callback to an EmbraEngine. The constructor builds
 * the tree and the presets, caches pointers to the live parameter values and prepares the engine
 * once, so a latency can be reported before playback. prepareToPlay sizes the engine again for the
 * host's rate and block, and processBlock hands it the current values and the audio in place.
 * Parameter ids link layout, presets and cached pointers, so they must be spelled alike in the
 * three places.
 */
#include "modules/embra/EmbraProcessor.h"

#include "kit/ModuleFactories.h"
#include "kit/ValueText.h"
#include "modules/embra/EmbraEditor.h"

#include <cmath>

namespace mod_embra
{
juce::String toneText (float tone)
{
    // Rounding comes before the sign test, so -0.3 reads FLAT instead of DARK with a zero.
    const int r = juce::roundToInt (tone);
    if (r == 0)
        return "FLAT";
    return r > 0 ? "BRIGHT +" + juce::String (r) : "DARK " + vyr::minusSign() + juce::String (-r);
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Float = juce::AudioParameterFloat;
    using Attributes = juce::AudioParameterFloatAttributes;
    using Range = juce::NormalisableRange<float>;
    // Adapts a one-argument formatter to JUCE's callback, whose maximum text length is ignored.
    // The formatter is captured by copy because the parameter calls it after this function has
    // returned.
    const auto text = [] (std::function<juce::String (float)> f)
    { return Attributes().withStringFromValueFunction ([f] (float v, int) { return f (v); }); };
    const auto whole = [] (float v) { return vyr::formatWhole (v, {}); };
    const auto percent = vyr::formatPercent;
    const auto db1 = [] (float v) { return vyr::formatDb (v, 1); };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Float> (juce::ParameterID { "press", 1 }, "Press", Range (0.0f, 100.0f, 0.1f), 45.0f, text (whole)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "makeup", 1 }, "Makeup", Range (0.0f, 24.0f, 0.1f), 6.0f, text (db1)));
    // The list order is the character index the engine receives: SMOOTH 0, PUNCH 1, LIMIT 2.
    // Reordering it would also change what the presets' character column selects.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "character", 1 }, "Character",
                                                              juce::StringArray { "SMOOTH", "PUNCH", "LIMIT" }, 0));
    layout.add (std::make_unique<Float> (juce::ParameterID { "warmth", 1 }, "Warmth", Range (0.0f, 100.0f, 0.1f), 30.0f, text (percent)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "tone", 1 }, "Tone", Range (-5.0f, 5.0f, 1.0f), 0.0f, text (toneText)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "mix", 1 }, "Mix", Range (0.0f, 100.0f, 0.1f), 100.0f, text (percent)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "output", 1 }, "Output", Range (-12.0f, 12.0f, 0.1f), 0.0f, text (db1)));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "hpf", 1 }, "Vocal HPF 80 Hz", true));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "view", 1 }, "Meter View",
                                                              juce::StringArray { "IN", "GR", "OUT" }, 1));
    return layout;
}

std::vector<vyr::FactoryPreset> makeFactoryPresets()
{
    // Values are in the parameters' own units, not normalised: press 45 lies on a 0 to 100 range.
    // Output, hpf and view have no column.
    struct Row
    {
        const char* name;
        float press, makeup, character, warmth, tone, mix;
    };
    const Row rows[] = {
        { "Default", 45.0f, 6.0f, 0.0f, 30.0f, 0.0f, 100.0f },
        { "Smooth Pop Vocal", 55.0f, 9.0f, 0.0f, 25.0f, 2.0f, 100.0f },
        { "Rap Upfront", 58.0f, 8.5f, 1.0f, 35.0f, 1.0f, 100.0f },
        { "R&B Silk", 50.0f, 6.5f, 0.0f, 40.0f, -1.0f, 100.0f },
        { "Podcast Leveler", 60.0f, 9.5f, 0.0f, 15.0f, 0.0f, 100.0f },
        { "Gentle Glue", 30.0f, 2.5f, 0.0f, 20.0f, 0.0f, 100.0f },
        { "Punchy Trap", 62.0f, 9.5f, 1.0f, 45.0f, 2.0f, 100.0f },
        { "Brick Limit", 55.0f, 10.5f, 2.0f, 10.0f, 0.0f, 100.0f },
        { "Parallel Crush", 85.0f, 5.0f, 1.0f, 50.0f, 1.0f, 45.0f },
        { "Warm Vintage", 50.0f, 6.0f, 0.0f, 70.0f, -2.0f, 100.0f },
    };

    std::vector<vyr::FactoryPreset> presets;
    for (const auto& r : rows)
        presets.push_back ({ r.name,
                             { { "press", r.press }, { "makeup", r.makeup }, { "character", r.character },
                               { "warmth", r.warmth }, { "tone", r.tone }, { "mix", r.mix } } });
    return presets;
}

//==============================================================================
juce::AudioProcessor::BusesProperties EmbraProcessor::makeBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

EmbraProcessor::EmbraProcessor()
    : vyr::ModuleProcessor (makeBuses(), "VYR-EMBRA", "VYREMBRA", "1.0.0", createParameterLayout())
{
    presets.excludedIds = { "view", "output" };
    presets.factory = makeFactoryPresets();

    // The ids must exist in the layout, because processBlock dereferences these pointers directly.
    pressValue = parameters.getRawParameterValue ("press");
    makeupValue = parameters.getRawParameterValue ("makeup");
    characterValue = parameters.getRawParameterValue ("character");
    warmthValue = parameters.getRawParameterValue ("warmth");
    toneValue = parameters.getRawParameterValue ("tone");
    mixValue = parameters.getRawParameterValue ("mix");
    outputValue = parameters.getRawParameterValue ("output");
    hpfValue = parameters.getRawParameterValue ("hpf");

    // The engine is prepared before its latency is read, as prepare is what builds the
    // oversampler.
    engine.prepare (48000.0, 2, 512);
    updateLatency();
}

EmbraProcessor::~EmbraProcessor() = default;

void EmbraProcessor::updateLatency()
{
    // The host takes whole samples, so a fractional latency is rounded: 30.4 would be reported as
    // 30.
    const int latency = juce::roundToInt (engine.getLatencyInSamples());
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void EmbraProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // A zero from the host is raised to 1. The block size becomes the step of the loop in
    // processBlock, which would not advance with a step of 0.
    engine.prepare (sampleRate, std::max (1, getTotalNumOutputChannels()), std::max (1, samplesPerBlock));
    updateLatency();
}

void EmbraProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    // Channels beyond the inputs can hold leftover data, so they are silenced before the engine
    // works in place.
    for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    const int n = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    if (n < 1 || numSamples < 1)
        return;

    // Read once per host block, so the pieces of a long block share one set of values.
    engine.setParameters (pressValue->load(), makeupValue->load(), characterValue->load(), warmthValue->load(),
                          toneValue->load(), mixValue->load(), outputValue->load(), hpfValue->load());

    const int piece = engine.getMaxBlockSize();
    // With a prepared size of 512, a block of 1200 samples runs as 512, 512 and 176.
    for (int offset = 0; offset < numSamples; offset += piece)
    {
        // In mono the second pointer is null and the channel count passed is 1.
        float* channels[2] = { buffer.getWritePointer (0, offset), n > 1 ? buffer.getWritePointer (1, offset) : nullptr };
        engine.process (channels, std::min (n, 2), std::min (piece, numSamples - offset));
    }
}

juce::AudioProcessorEditor* EmbraProcessor::createEditor()
{
    return new EmbraEditor (*this);
}
} // namespace mod_embra

juce::AudioProcessor* mod_embra::createProcessor()
{
    return new mod_embra::EmbraProcessor();
}
