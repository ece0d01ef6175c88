/*
 * Defines the de-esser's parameters and presets and connects them to the engine. The constructor
 * looks up each parameter's atomic once by id; processBlock copies those values into the engine's
 * plain settings and then lets it process the buffer in place. The engine's delay is reported to
 * the host after every prepare. The ids are repeated in the layout, the presets, the lookups and
 * the editor, so a renamed parameter has to change in all of them.
 */
#include "modules/lisso/LissoProcessor.h"

#include "kit/ModuleFactories.h"
#include "kit/ValueText.h"
#include "modules/lisso/LissoEditor.h"

#include <cmath>

namespace mod_lisso
{
juce::String speedText (float speed)
{
    // Thirds of the 0..100 travel: the default of 60 reads "MEDIUM", and 67 is the first value to
    // read "FAST".
    return speed < 34.0f ? "SLOW" : speed < 67.0f ? "MEDIUM" : "FAST";
}

juce::String rangeText (float rangeDb)
{
    // The parameter holds a positive depth, but the text shows it as a reduction, so 12 is
    // formatted as -12 without decimals.
    return vyr::formatDb (-rangeDb, 0);
}

namespace
{
    using Float = juce::AudioParameterFloat;
    using Range = juce::NormalisableRange<float>;

    juce::AudioParameterFloatAttributes textOf (std::function<juce::String (float)> f)
    {
        // Adapts a one-argument formatter to the signature JUCE expects. The second argument, the
        // maximum text length, is ignored.
        return juce::AudioParameterFloatAttributes().withStringFromValueFunction ([f] (float v, int) { return f (v); });
    }

    vyr::FactoryPreset preset (const char* name, float freq, float width, float amount, float range, float speed, int mode)
    {
        // Sets six parameters only. mix, listen, autoThr and link are not named, so a factory
        // preset carries no value for them.
        return { name, { { "freq", freq }, { "width", width }, { "amount", amount }, { "range", range },
                         { "speed", speed }, { "mode", (float) mode } } };
    }
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout LissoProcessor::createParameterLayout()
{
    // 7000 Hz at the middle of the travel.
    const float freqSkew = (float) (std::log (0.5) / std::log (5000.0 / 14000.0));

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Float> (juce::ParameterID { "freq", 1 }, "Frequency", Range (2000.0f, 16000.0f, 1.0f, freqSkew),
                                         7100.0f, textOf ([] (float v) { return vyr::formatFrequency (v); })));
    layout.add (std::make_unique<Float> (juce::ParameterID { "width", 1 }, "Width", Range (0.3f, 2.0f, 0.01f), 0.9f,
                                         textOf ([] (float v) { return juce::String (v, 2) + " oct"; })));
    layout.add (std::make_unique<Float> (juce::ParameterID { "amount", 1 }, "Smooth", Range (0.0f, 100.0f, 0.1f), 58.0f, textOf (vyr::formatPercent)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "range", 1 }, "Range", Range (0.0f, 24.0f, 0.1f), 12.0f, textOf (rangeText)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "speed", 1 }, "Speed", Range (0.0f, 100.0f, 0.1f), 60.0f, textOf (speedText)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "mix", 1 }, "Mix", Range (0.0f, 100.0f, 0.1f), 100.0f, textOf (vyr::formatPercent)));
    // The order defines the stored index: 0 WIDE, 1 SPLIT, 2 SOFT. The presets pass these numbers
    // and the editor's selector lists the same order, so a new mode belongs at the end.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode",
                                                              juce::StringArray { "WIDE", "SPLIT", "SOFT" }, 1));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "listen", 1 }, "Listen S", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "autoThr", 1 }, "Auto Threshold", true));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "link", 1 }, "Stereo Link", true));
    return layout;
}

std::vector<vyr::FactoryPreset> LissoProcessor::makeFactoryPresets()
{
    // The last number is the mode index. "Default" repeats the layout's defaults for the six
    // values, so both should be changed together.
    return { preset ("Default", 7100, 0.9f, 58, 12, 60, 1),
             preset ("Gentle Female", 8200, 1.0f, 50, 9, 55, 2),
             preset ("Male Rap", 6200, 0.9f, 65, 12, 75, 1),
             preset ("Harsh Mic", 7500, 1.0f, 75, 15, 65, 1),
             preset ("Podcast Voice", 6500, 1.2f, 60, 10, 55, 2),
             preset ("Bright Pop", 9000, 1.0f, 55, 8, 60, 2),
             preset ("Whisper / ASMR", 7000, 1.4f, 45, 6, 30, 2),
             preset ("Hard Esses", 7000, 0.9f, 85, 18, 85, 1),
             preset ("Classic Broadband", 6500, 0.9f, 60, 8, 60, 0) };
}

LissoProcessor::LissoProcessor()
    : vyr::ModuleProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                            "VYR-LISSO", "VYRLISSO", "1.0.0", createParameterLayout())
{
    presets.excludedIds = { "listen" };
    presets.factory = makeFactoryPresets();

    // The pointers stay valid as long as the parameter tree lives, and keeping them spares
    // processBlock a lookup by string. An unknown id would give null, which processBlock does not
    // test for.
    values.freq = parameters.getRawParameterValue ("freq");
    values.width = parameters.getRawParameterValue ("width");
    values.amount = parameters.getRawParameterValue ("amount");
    values.range = parameters.getRawParameterValue ("range");
    values.speed = parameters.getRawParameterValue ("speed");
    values.mix = parameters.getRawParameterValue ("mix");
    values.mode = parameters.getRawParameterValue ("mode");
    values.listen = parameters.getRawParameterValue ("listen");
    values.autoThr = parameters.getRawParameterValue ("autoThr");
    values.link = parameters.getRawParameterValue ("link");

    // Prepares with a provisional rate so that a latency can be reported before the host first
    // calls prepareToPlay.
    engine.prepare (48000.0, 2);
    updateLatency();
}

LissoProcessor::~LissoProcessor() = default;

void LissoProcessor::updateLatency()
{
    // Has to follow engine.prepare, because the delay length is read back from the engine.
    if (engine.getDelayLength() != getLatencySamples())
        setLatencySamples (engine.getDelayLength());
}

void LissoProcessor::prepareToPlay (double sampleRate, int)
{
    // The max gives the engine at least one channel even when the layout has no outputs. The block
    // size is not used here.
    engine.prepare (sampleRate, std::max (1, getTotalNumOutputChannels()));
    updateLatency();
}

void LissoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    // Channels without an input may hold leftovers from the host, so they are silenced before the
    // engine can read them.
    for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    const int channels = std::min (buffer.getNumChannels(), getTotalNumOutputChannels());
    if (channels < 1 || numSamples < 1)
        return;

    // Settings are read once per block, so a change takes effect at the next block. Percentages
    // become 0..1, for example 58 becomes 0.58, while freq, width and range keep their own units.
    engine.freq = values.freq->load();
    engine.width = values.width->load();
    engine.amount = values.amount->load() / 100.0f;
    engine.range = values.range->load();
    engine.speed = values.speed->load() / 100.0f;
    engine.mix = values.mix->load() / 100.0f;
    // A choice parameter stores its index as a float, so it is rounded rather than cut off. The
    // switches below store 0 or 1 and are split at 0.5.
    engine.mode = juce::roundToInt (values.mode->load());
    engine.listen = values.listen->load() > 0.5f;
    engine.autoThr = values.autoThr->load() > 0.5f;
    engine.link = values.link->load() > 0.5f;

    engine.process (buffer.getArrayOfWritePointers(), channels, numSamples);
}

float LissoProcessor::plainValue (const juce::String& id) const
{
    // Looks the parameter up by string and returns its value in its own unit, not normalised. An
    // unknown id gives 0, which a caller cannot tell from a real 0.
    if (auto* param = parameters.getParameter (id))
        return vyr::getParameterPlainValue (*param);
    return 0.0f;
}

juce::AudioProcessorEditor* LissoProcessor::createEditor()
{
    return new LissoEditor (*this);
}

juce::AudioProcessor* createProcessor()
{
    // The caller takes ownership of the new processor.
    return new LissoProcessor();
}
} // namespace mod_lisso
