#include "modules/nebra/NebraProcessor.h"

#include "kit/PresetTable.h"
#include "kit/ValueText.h"
#include "modules/common/EffectViews.h"
#include "modules/nebra/NebraEditor.h"

#include <cmath>

namespace mod_nebra
{
juce::String decayText (float value)
{
    return (value < 10.0f ? juce::String (value, 1) : juce::String (value)) + " s";
}

juce::String divisionName (float value)
{
    static const char* const names[] = { "1/64", "1/32", "1/16 T", "1/16", "1/8 T", "1/8", "1/8 D", "1/4" };
    return names[juce::jlimit (0, 7, juce::roundToInt (value))];
}

namespace
{
    // name, then algo, size, decay, predelay, sync, prediv, damp, lowcut, width, mod, wet,
    // reverbeq, duck, duckamt, duckrel. Unlisted IDs return to their defaults.
    const char* const presetIds[15] = { "algo",  "size", "decay", "predelay", "sync",     "prediv", "damp",   "lowcut",
                                        "width", "mod",  "wet",   "reverbeq", "duck",     "duckamt", "duckrel" };

    const vyr::PresetRow<15> presetRows[NebraProcessor::numFactoryPresets] = {
        { "Default", { 2, 68, 2.4f, 24, 0, 1, 6500, 180, 100, 25, 35, 1, 1, 8, 300 } },
        { "Vocal Plate", { 1, 50, 1.6f, 30, 0, 1, 8000, 200, 100, 15, 30, 1, 1, 8, 250 } },
        { "Small Room", { 0, 40, 0.6f, 5, 0, 1, 7000, 150, 80, 10, 25, 1, 0, 8, 300 } },
        { "Rap Booth", { 0, 25, 0.4f, 0, 0, 1, 6000, 250, 60, 5, 18, 1, 1, 10, 150 } },
        { "R&B Hall", { 2, 75, 3.2f, 40, 0, 1, 6000, 200, 100, 30, 32, 1, 1, 9, 400 } },
        { "Ballad Chamber", { 3, 65, 2.2f, 35, 0, 1, 5500, 180, 100, 20, 30, 1, 1, 7, 500 } },
        { "Cathedral", { 4, 85, 6.5f, 50, 0, 1, 4500, 200, 100, 30, 30, 1, 1, 8, 600 } },
        { "Nebra Ambient", { 5, 90, 12, 60, 0, 1, 4000, 250, 100, 60, 35, 1, 1, 10, 800 } },
        { "Trap Dark Plate", { 1, 60, 2.0f, 24, 1, 3, 4000, 300, 100, 20, 28, 1, 1, 10, 200 } },
        { "Pop Shine Hall", { 2, 60, 1.8f, 20, 0, 1, 10000, 220, 100, 20, 28, 1, 1, 8, 300 } },
    };
} // namespace

juce::AudioProcessor::BusesProperties NebraProcessor::makeBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

juce::AudioProcessorValueTreeState::ParameterLayout NebraProcessor::createLayout()
{
    using Float = juce::AudioParameterFloat;
    using Bool = juce::AudioParameterBool;
    using Attributes = juce::AudioParameterFloatAttributes;
    using Range = juce::NormalisableRange<float>;

    const auto text = [] (juce::String (*format) (float)) {
        return Attributes().withStringFromValueFunction ([format] (float v, int) { return format (v); });
    };
    const auto frequencyText = Attributes().withStringFromValueFunction ([] (float v, int) { return vyr::formatFrequency (v); });

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { "algo", 1 }, "Space",
        juce::StringArray { "ROOM", "PLATE", "HALL", "CHAMBER", "CATHEDRAL", "NEBRA" }, 2));
    layout.add (std::make_unique<Float> (juce::ParameterID { "size", 1 }, "Size", Range (0.0f, 100.0f, 0.1f), 68.0f,
                                         text (vyr::formatPercent)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "decay", 1 }, "Decay", vyr::rangeWithCentre (0.2f, 20.0f, 0.01f, 2.5f),
                                         2.4f, text (decayText)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "predelay", 1 }, "Pre-Delay (ms)",
                                         vyr::rangeWithCentre (0.0f, 500.0f, 1.0f, 60.0f), 24.0f, text (vyr::formatMilliseconds)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "prediv", 1 }, "Pre-Delay (sync)", Range (0.0f, 7.0f, 1.0f), 1.0f,
                                         text (divisionName)));
    layout.add (std::make_unique<Bool> (juce::ParameterID { "sync", 1 }, "Tempo Sync", false));
    layout.add (std::make_unique<Float> (juce::ParameterID { "damp", 1 }, "Damp", vyr::rangeWithCentre (1000.0f, 20000.0f, 10.0f, 6000.0f),
                                         6500.0f, frequencyText));
    layout.add (std::make_unique<Float> (juce::ParameterID { "lowcut", 1 }, "Low Cut", vyr::rangeWithCentre (20.0f, 1000.0f, 1.0f, 200.0f),
                                         180.0f, frequencyText));
    layout.add (std::make_unique<Float> (juce::ParameterID { "width", 1 }, "Width", Range (0.0f, 100.0f, 0.1f), 100.0f,
                                         text (vyr::formatPercent)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "mod", 1 }, "Mod", Range (0.0f, 100.0f, 0.1f), 25.0f, text (vyr::formatPercent)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "wet", 1 }, "Wet", Range (0.0f, 100.0f, 0.1f), 35.0f, text (vyr::formatPercent)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "dry", 1 }, "Dry", Range (0.0f, 100.0f, 0.1f), 100.0f, text (vyr::formatPercent)));
    layout.add (std::make_unique<Bool> (juce::ParameterID { "reverbeq", 1 }, "Reverb EQ", true));
    layout.add (std::make_unique<Bool> (juce::ParameterID { "freeze", 1 }, "Freeze", false));
    layout.add (std::make_unique<Bool> (juce::ParameterID { "duck", 1 }, "Duck", true));
    layout.add (std::make_unique<Float> (juce::ParameterID { "duckamt", 1 }, "Duck Amount", Range (0.0f, 30.0f, 0.1f), 8.0f,
                                         text (mod_common::duckAmountText)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "duckthr", 1 }, "Duck Threshold", Range (-60.0f, -10.0f, 0.1f), -42.0f,
                                         Attributes().withStringFromValueFunction ([] (float v, int) { return vyr::formatDb (v, 0); })));
    layout.add (std::make_unique<Float> (juce::ParameterID { "duckrel", 1 }, "Duck Release",
                                         vyr::rangeWithCentre (30.0f, 2000.0f, 1.0f, 250.0f), 300.0f, text (vyr::formatMilliseconds)));
    return layout;
}

NebraProcessor::NebraProcessor()
    : vyr::ModuleProcessor (makeBuses(), "VYR-NEBRA", "VYRNEBRA", "1.0.0", createLayout())
{
    presets.factory = vyr::makeFactoryPresets (presetIds, presetRows);
    busRule = vyr::BusRule::withMonoIntoStereo();
    presets.excludedIds = { "freeze", "dry" };

    algoValue = parameters.getRawParameterValue ("algo");
    sizeValue = parameters.getRawParameterValue ("size");
    decayValue = parameters.getRawParameterValue ("decay");
    predelayValue = parameters.getRawParameterValue ("predelay");
    predivValue = parameters.getRawParameterValue ("prediv");
    syncValue = parameters.getRawParameterValue ("sync");
    dampValue = parameters.getRawParameterValue ("damp");
    lowcutValue = parameters.getRawParameterValue ("lowcut");
    widthValue = parameters.getRawParameterValue ("width");
    modValue = parameters.getRawParameterValue ("mod");
    wetValue = parameters.getRawParameterValue ("wet");
    dryValue = parameters.getRawParameterValue ("dry");
    reverbeqValue = parameters.getRawParameterValue ("reverbeq");
    freezeValue = parameters.getRawParameterValue ("freeze");
    duckValue = parameters.getRawParameterValue ("duck");
    duckamtValue = parameters.getRawParameterValue ("duckamt");
    duckthrValue = parameters.getRawParameterValue ("duckthr");
    duckrelValue = parameters.getRawParameterValue ("duckrel");

    // A processor that is never prepared still renders at 48 kHz stereo.
    engine.settings = readSettings();
    engine.prepare (48000.0, 2);
}

NebraProcessor::~NebraProcessor() = default;

ReverbSettings NebraProcessor::readSettings() const noexcept
{
    ReverbSettings s;
    s.algo = juce::roundToInt (algoValue->load());
    s.size = sizeValue->load() * 0.01f;
    s.decay = decayValue->load();
    s.predelayMs = predelayValue->load();
    s.damp = dampValue->load();
    s.lowCut = lowcutValue->load();
    s.width = widthValue->load() * 0.01f;
    s.mod = modValue->load() * 0.01f;
    s.wet = wetValue->load() * 0.01f;
    s.dry = dryValue->load() * 0.01f;
    s.sync = syncValue->load() > 0.5f;
    s.preDiv = juce::roundToInt (predivValue->load());
    s.duck = duckValue->load() > 0.5f;
    s.freeze = freezeValue->load() > 0.5f;
    s.reverbEq = reverbeqValue->load() > 0.5f;
    s.duckAmount = duckamtValue->load();
    s.duckThreshold = duckthrValue->load();
    s.duckRelease = duckrelValue->load() * 0.001f;
    s.bpm = hostBpm.load();
    return s;
}

void NebraProcessor::prepareToPlay (double sampleRate, int)
{
    engine.settings = readSettings();
    engine.prepare (sampleRate, std::max (1, getTotalNumOutputChannels()));
}

void NebraProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int ins = getTotalNumInputChannels();
    const int outs = getTotalNumOutputChannels();
    if (n <= 0 || outs <= 0)
        return;

    const int available = buffer.getNumChannels();
    int firstToClear = ins;
    if (ins == 1 && outs == 2 && available >= 2)
    {
        if (! buffer.hasBeenCleared())
            buffer.copyFrom (1, 0, buffer, 0, 0, n);
        firstToClear = 2;
    }
    if (! buffer.hasBeenCleared())
        for (int ch = firstToClear; ch < available; ++ch)
            buffer.clear (ch, 0, n);

    vyr::takeHostTempo (getPlayHead(), hostBpm);

    engine.settings = readSettings();
    // Marks the buffer as holding audio: the engine writes into it even after a cleared input.
    auto* const* channels = buffer.getArrayOfWritePointers();
    engine.process (channels, std::min ({ outs, 2, available }), n);
}

juce::AudioProcessorEditor* NebraProcessor::createEditor()
{
    return new NebraEditor (*this);
}

juce::AudioProcessor* createProcessor()
{
    return new NebraProcessor();
}
} // namespace mod_nebra
