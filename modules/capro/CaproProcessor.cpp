/*
 * Connects the limiter engine to the host: parameters, factory presets, latency and the audio
 * callback. The constructor looks up each parameter's raw value once and keeps the pointer;
 * processBlock reads them into one snapshot, so all pieces of a host block run with the same
 * settings. The engine is prepared in the constructor and again in prepareToPlay, and each time
 * the latency is reported afterwards, because it is read from the engine.
 */
#include "modules/capro/CaproProcessor.h"

#include "kit/ModuleFactories.h"
#include "kit/ValueText.h"

#include <cmath>

namespace mod_capro
{
juce::String formatNegDb (float x)
{
    // Without this case a value such as -0.04 would show a minus sign in front of 0.0.
    if (std::abs (x) < 0.05f)
        return "0.0 dB";

    return vyr::minusSign() + juce::String (-x, 1) + " dB";
}

namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    using Float = juce::AudioParameterFloat;
    using Bool = juce::AudioParameterBool;
    auto dbText = [] (float v, int) { return vyr::formatDb (v, 1); };
    auto msText = [] (float v, int) { return vyr::formatMillisecondsFine (v); };

    // 80 ms sits at mid-travel.
    const float releaseSkew = (float) (std::log (0.5) / std::log (79.0 / 999.0));

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // The ids are repeated in the constructor, in preset and in the editor, and they also key the
    // saved state, so a changed id must be changed everywhere and loses that value from older
    // sessions.
    layout.add (std::make_unique<Float> (juce::ParameterID { "threshold", 1 }, "Threshold",
                                         juce::NormalisableRange<float> (-30.0f, 0.0f, 0.1f), 0.0f,
                                         juce::AudioParameterFloatAttributes().withStringFromValueFunction (dbText)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "ceiling", 1 }, "Ceiling",
                                         juce::NormalisableRange<float> (-12.0f, 0.0f, 0.1f), -1.0f,
                                         juce::AudioParameterFloatAttributes().withStringFromValueFunction (dbText)));
    // The skew is about 0.273: 80 ms is 79/999 of the way through the range, and that fraction to
    // the power 0.273 is 0.5, the middle of the travel.
    layout.add (std::make_unique<Float> (juce::ParameterID { "release", 1 }, "Release",
                                         juce::NormalisableRange<float> (1.0f, 1000.0f, 0.1f, releaseSkew), 60.0f,
                                         juce::AudioParameterFloatAttributes().withStringFromValueFunction (msText)));
    layout.add (std::make_unique<Bool> (juce::ParameterID { "autorel", 1 }, "Auto Release", true));
    // The position in this list is the mode number used by the presets, the editor's help text and
    // the engine's parameters, so new modes belong at the end.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode",
                                                              juce::StringArray { "RECORD SAFE", "MIX", "LOUD" }, 0));
    layout.add (std::make_unique<Bool> (juce::ParameterID { "truepeak", 1 }, "True Peak", true));
    layout.add (std::make_unique<Bool> (juce::ParameterID { "dither", 1 }, "Dither 16 bit", false));
    return layout;
}

// Gives a value in plain units for each of the seven parameters, with switches as 0 or 1. True
// peak has no argument because it is on in every factory preset.
vyr::FactoryPreset preset (const char* name, int mode, float threshold, float ceiling, float release,
                           bool autoRelease, bool dither)
{
    return { name,
             { { "mode", (float) mode }, { "threshold", threshold }, { "ceiling", ceiling },
               { "release", release }, { "autorel", autoRelease ? 1.0f : 0.0f },
               { "truepeak", 1.0f }, { "dither", dither ? 1.0f : 0.0f } } };
}
} // namespace

std::vector<vyr::FactoryPreset> makeFactoryPresets()
{
    // The first entry repeats the defaults of createLayout, so a changed default should be changed
    // in both places.
    return {
        preset ("Default", 0, 0.0f, -1.0f, 60.0f, true, false),
        preset ("Record Safe", 0, -2.0f, -1.0f, 60.0f, true, false),
        preset ("Vocal Catch", 1, -4.0f, -1.5f, 50.0f, true, false),
        preset ("Beat Master Clean", 1, -6.0f, -1.0f, 80.0f, true, false),
        preset ("Streaming Ready", 1, -5.0f, -1.0f, 100.0f, true, false),
        preset ("Trap Master Loud", 2, -8.0f, -0.5f, 50.0f, true, false),
        preset ("Loud Club", 2, -10.0f, -0.3f, 40.0f, true, false),
        preset ("Podcast Safe", 0, -3.0f, -1.5f, 60.0f, true, false),
        preset ("CD 16-bit", 1, -6.0f, -0.3f, 80.0f, true, true),
        preset ("Gentle Glue", 1, -2.0f, -0.5f, 200.0f, false, false),
    };
}

CaproProcessor::CaproProcessor()
    : vyr::ModuleProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                            "VYR-CAPRO", "VYRCAPRO", "1.0.0", createLayout())
{
    presets.factory = makeFactoryPresets();

    // The pointers stay valid as long as the parameter tree, and they spare the audio thread a
    // lookup by name.
    thresholdValue = parameters.getRawParameterValue ("threshold");
    ceilingValue = parameters.getRawParameterValue ("ceiling");
    releaseValue = parameters.getRawParameterValue ("release");
    autoReleaseValue = parameters.getRawParameterValue ("autorel");
    modeValue = parameters.getRawParameterValue ("mode");
    truePeakValue = parameters.getRawParameterValue ("truepeak");
    ditherValue = parameters.getRawParameterValue ("dither");

    // Provisional settings, so that a latency can be reported before the host has called
    // prepareToPlay.
    engine.prepare (48000.0, 2, 512);
    reportLatency();
}

CaproProcessor::~CaproProcessor() = default;

void CaproProcessor::reportLatency()
{
    // The framework notifies the host only when the value differs from the one reported.
    setLatencySamples (engine.getOutputDelay());
}

void CaproProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // Raises a channel count or block size of 0 to 1 before it reaches the engine.
    engine.prepare (sampleRate, std::max (1, getTotalNumOutputChannels()), std::max (1, maximumBlockSize));
    reportLatency();
}

CaproEngine::Params CaproProcessor::snapshotParams() const noexcept
{
    CaproEngine::Params p;
    p.threshold = thresholdValue->load();
    p.ceiling = ceilingValue->load();
    p.release = releaseValue->load();
    // Switches are stored as floats of 0 or 1, so 0.5 separates them; the mode index is rounded
    // for the same reason.
    p.autoRelease = autoReleaseValue->load() > 0.5f;
    p.truePeak = truePeakValue->load() > 0.5f;
    p.dither = ditherValue->load() > 0.5f;
    p.mode = (int) std::lround (modeValue->load());
    return p;
}

void CaproProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Output channels without a matching input may hold leftover data, so they are silenced before
    // processing.
    for (int c = getTotalNumInputChannels(); c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, buffer.getNumSamples());

    const int channels = std::min (buffer.getNumChannels(), getTotalNumOutputChannels());
    const int samples = buffer.getNumSamples();
    // An empty block ends here, before channel 0 is asked for a pointer.
    if (channels < 1 || samples < 1)
        return;

    // Must come before the loop, since the engine reads its settings from this member.
    engine.params = snapshotParams();

    // A host block longer than the engine's limit is cut up: with a limit of 512, 1200 samples run
    // as 512, 512 and 176. The limit must be at least 1, or the loop would not advance.
    const int piece = engine.getMaxBlock();
    for (int start = 0; start < samples; start += piece)
    {
        // The pointers are taken again for each piece at its start offset; with one channel the
        // second is null.
        float* pointers[2] = { buffer.getWritePointer (0, start),
                               channels >= 2 ? buffer.getWritePointer (1, start) : nullptr };
        engine.process (pointers, channels, std::min (piece, samples - start));
    }
}
} // namespace mod_capro

// The caller takes ownership of the new processor.
juce::AudioProcessor* mod_capro::createProcessor()
{
    return new mod_capro::CaproProcessor();
}
