/*
 * Declares the compressor and gate parameters with their value texts and factory presets, and
 * passes the audio to the engine. The constructor looks up one atomic value per parameter;
 * processBlock reads them through snapshotParams once per block. From that snapshot it sets the
 * gain targets, then finds the sidechain channels in the shared buffer and hands both signals to
 * the engine in pieces no longer than the engine's block size. The id list here and ParamIndex in
 * the header are joined by position, so their order must stay the same.
 */
#include "modules/denso/DensoProcessor.h"

#include "kit/ModuleFactories.h"
#include "kit/ValueText.h"
#include "modules/denso/DensoEditor.h"

#include <cmath>

namespace mod_denso
{
juce::String ratioText (float ratio)
{
    // One decimal would turn 19.95 and above into "20.0", so the end of the range has a fixed
    // text.
    if (ratio >= 19.95f)
        return "20 : 1";
    if (ratio < 10.0f)
        return juce::String (ratio, 1) + " : 1";
    return juce::String (ratio) + " : 1";
}

juce::String kneeText (float db)
{
    return juce::String (db, 1) + " dB";
}

// The range is stored as a positive attenuation and shown as the gain it causes, so 30 reads as
// −30 dB.
juce::String rangeText (float db)
{
    return vyr::formatDb (-db, 0);
}

juce::String gainText (float db)
{
    return vyr::formatDb (db, 1);
}

// The plus sign is added without a test, which relies on makeup running from 0 to 24 dB.
juce::String makeupKnobText (float db)
{
    return "+" + juce::String (db, 1) + " dB";
}

vyr::FactoryPreset makePreset (const juce::String& name, int mode, int style, float threshold, float ratio,
                               float attack, float release, float knee, float makeup, float gateThreshold,
                               float gateRange, float gateHold, float mix)
{
    // The keys must equal the ids in createParameterLayout. Values are in parameter units, not
    // normalised: a mix of 45 means 45 percent.
    return { name,
             { { "mode", (float) mode }, { "style", (float) style }, { "threshold", threshold },
               { "ratio", ratio }, { "attack", attack }, { "release", release }, { "knee", knee },
               { "makeup", makeup }, { "autorel", 1.0f }, { "gatethr", gateThreshold },
               { "gaterange", gateRange }, { "gatehold", gateHold }, { "schpf", 1.0f }, { "extsc", 0.0f },
               { "mix", mix } } };
}

//==============================================================================
namespace
{
    // JUCE raises the proportion of the range to the skew, so this solves p^skew = 0.5 for mid.
    // For the ratio, p = (4 - 1) / (20 - 1) = 0.158 and the skew is about 0.376. mid must lie
    // strictly between start and end, or the logarithms give no usable skew.
    juce::NormalisableRange<float> skewedRange (float start, float end, float interval, float mid)
    {
        // Skew that puts mid at half travel.
        const auto skew = (float) (std::log (0.5) / std::log (((double) mid - start) / ((double) end - start)));
        return { start, end, interval, skew };
    }

    std::unique_ptr<juce::AudioParameterFloat> floatParam (const char* id, const char* name,
                                                           juce::NormalisableRange<float> range, float def,
                                                           juce::String (*text) (float))
    {
        return std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, 1 }, name, range, def,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction ([text] (float v, int) { return text (v); }));
    }

    // Entry i is stored in raw[i] and read back through ParamIndex. An id inserted in one list
    // only would shift the later values without a compile error.
    constexpr const char* parameterIds[] = { "mode", "style", "threshold", "ratio", "attack", "release",
                                             "knee", "makeup", "autorel", "gatethr", "gaterange", "gatehold",
                                             "schpf", "extsc", "mix", "output" };

    const int C = DensoEngine::comp, G = DensoEngine::gate, CG = DensoEngine::compGate;
    const int CLEAN = DensoEngine::clean, PUNCH = DensoEngine::punch, OPTO = DensoEngine::opto;
} // namespace

// Static because its result is an argument to the base class constructor, which runs before this
// class's own members exist.
juce::AudioProcessorValueTreeState::ParameterLayout DensoProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // A choice parameter holds the index of its text, and snapshotParams passes that index on as
    // the engine's mode or style. The texts must therefore follow the order of the engine's
    // constants.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode",
                                                              juce::StringArray { "COMP", "GATE", "COMP + GATE" }, 0));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "style", 1 }, "Style",
                                                              juce::StringArray { "CLEAN", "PUNCH", "OPTO" }, 0));
    layout.add (floatParam ("threshold", "Threshold", { -60.0f, 0.0f, 0.1f }, -18.0f, gainText));
    layout.add (floatParam ("ratio", "Ratio", skewedRange (1.0f, 20.0f, 0.1f, 4.0f), 4.0f, ratioText));
    layout.add (floatParam ("attack", "Attack", skewedRange (0.1f, 100.0f, 0.01f, 10.0f), 5.0f, vyr::formatMillisecondsFine));
    layout.add (floatParam ("release", "Release", skewedRange (10.0f, 1000.0f, 0.1f, 120.0f), 80.0f, vyr::formatMillisecondsFine));
    layout.add (floatParam ("knee", "Knee", { 0.0f, 18.0f, 0.1f }, 6.0f, kneeText));
    layout.add (floatParam ("makeup", "Makeup", { 0.0f, 24.0f, 0.1f }, 0.0f, gainText));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "autorel", 1 }, "Auto Release", true));
    layout.add (floatParam ("gatethr", "Gate Threshold", { -80.0f, -20.0f, 0.1f }, -52.0f, gainText));
    layout.add (floatParam ("gaterange", "Gate Range", { 0.0f, 80.0f, 0.1f }, 30.0f, rangeText));
    layout.add (floatParam ("gatehold", "Gate Hold", { 0.0f, 500.0f, 1.0f }, 60.0f, vyr::formatMillisecondsFine));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "schpf", 1 }, "Sidechain HPF 120 Hz", true));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "extsc", 1 }, "External Sidechain", false));
    layout.add (floatParam ("mix", "Mix", { 0.0f, 100.0f, 0.1f }, 100.0f, vyr::formatPercent));
    layout.add (floatParam ("output", "Output", { -12.0f, 12.0f, 0.1f }, 0.0f, gainText));
    return layout;
}

// The numbers after mode and style are threshold, ratio, attack, release, knee, makeup, gate
// threshold, gate range, gate hold and mix. Presets that use one stage still fill in the other, so
// a later change of mode finds defined values there.
std::vector<vyr::FactoryPreset> DensoProcessor::makeFactoryPresets()
{
    return {
        makePreset ("Default", C, CLEAN, -18, 4, 5, 80, 6, 0, -52, 30, 60, 100),
        makePreset ("Record Safe", CG, CLEAN, -14, 4, 3, 60, 6, 2, -55, 25, 80, 100),
        makePreset ("Rap Vocal Upfront", CG, PUNCH, -20, 5, 8, 70, 4, 5, -50, 30, 60, 100),
        makePreset ("Trap Tight", CG, CLEAN, -22, 6, 2, 50, 3, 6, -48, 35, 50, 100),
        makePreset ("Reggaeton Punch", CG, PUNCH, -19, 4.5f, 10, 60, 5, 4.5f, -50, 30, 60, 100),
        makePreset ("R&B Smooth", CG, OPTO, -20, 3, 12, 150, 9, 4, -55, 20, 90, 100),
        makePreset ("Pop Polish", C, CLEAN, -18, 3.5f, 6, 90, 8, 3.5f, -52, 30, 60, 100),
        makePreset ("Gentle Leveler", C, OPTO, -16, 2, 15, 200, 12, 2, -52, 30, 60, 100),
        makePreset ("Parallel Punch", C, PUNCH, -30, 8, 15, 60, 3, 8, -52, 30, 60, 45),
        makePreset ("Backing Vocals Glue", CG, OPTO, -22, 3, 10, 120, 10, 3, -50, 25, 70, 100),
        makePreset ("Noise Gate Only", G, CLEAN, -18, 4, 5, 80, 6, 0, -50, 40, 60, 100),
        makePreset ("Kill The Room", CG, CLEAN, -18, 4, 5, 80, 6, 2, -45, 45, 100, 100),
    };
}

// The sidechain is the second input declared, which makes it input bus 1 in the code below, and it
// starts disabled.
DensoProcessor::DensoProcessor()
    : vyr::ModuleProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false),
                            "VYR-DENSO", "VYRDENSO", "1.0.0", createParameterLayout())
{
    presets.factory = makeFactoryPresets();
    busRule = vyr::BusRule::withSidechain();

    for (int i = 0; i < numParams; ++i)
    {
        // The atomics belong to the parameter tree, which lives as long as the processor, so the
        // pointers stay valid. Looking them up here spares the audio thread a search by string.
        raw[(size_t) i] = parameters.getRawParameterValue (parameterIds[i]);
        jassert (raw[(size_t) i] != nullptr);
    }

    presets.excludedIds = { "output", "extsc" };
    // Gives the engine a prepared state before the host first calls prepareToPlay, which then sets
    // the real rate and sizes.
    engine.prepare (48000.0, 2, 512);
}

DensoProcessor::~DensoProcessor() = default;

// Each load is atomic, but the set as a whole is not: while a preset loads, one block can see a
// mix of old and new values, and a later block picks up the rest.
DensoEngine::Params DensoProcessor::snapshotParams() const noexcept
{
    auto v = [this] (int i) { return raw[(size_t) i]->load (std::memory_order_relaxed); };

    DensoEngine::Params p;
    p.mode = juce::roundToInt (v (pMode));
    p.style = juce::roundToInt (v (pStyle));
    p.threshold = v (pThreshold);
    p.ratio = v (pRatio);
    p.attack = v (pAttack);
    p.release = v (pRelease);
    p.knee = v (pKnee);
    p.makeup = v (pMakeup);
    p.autoRelease = v (pAutoRel) > 0.5f;
    p.gateThreshold = v (pGateThr);
    p.gateRange = v (pGateRange);
    p.gateHold = v (pGateHold);
    p.sidechainHpf = v (pSchpf) > 0.5f;
    p.externalSidechain = v (pExtsc) > 0.5f;
    p.mix = v (pMix) * 0.01f;
    p.output = v (pOutput);
    return p;
}

bool DensoProcessor::hasActiveSidechain() const
{
    const auto* bus = getBus (true, 1);
    return bus != nullptr && bus->isEnabled() && bus->getNumberOfChannels() > 0;
}

void DensoProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // Both counts are raised to at least 1, so an empty layout or a block size of 0 does not reach
    // the engine.
    engine.prepare (sampleRate, std::max (1, getMainBusNumOutputChannels()), std::max (1, maximumBlockSize));
}

void DensoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int mainIn = getMainBusNumInputChannels();

    // Channels beyond the inputs can hold leftover data. The total includes the sidechain, so its
    // channels are not cleared here.
    if (! buffer.hasBeenCleared())
        for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
            buffer.clear (ch, 0, n);

    const int channels = std::min ({ getMainBusNumOutputChannels(), mainIn, buffer.getNumChannels() });
    if (channels < 1 || n < 1)
        return;

    // The sidechain only exists when whoever hosts us enabled its bus (never inside the rack).
    const float* scPointers[2] = { nullptr, nullptr };
    int scChannels = 0;
    if (getBusCount (true) >= 2 && getChannelCountOfBus (true, 1) > 0)
    {
        // Main and sidechain share one buffer: with both in stereo, the main pair is 0 and 1 and
        // the sidechain starts at 2. If the buffer holds just 2 channels, the minimum is min (2,
        // 2, 0) = 0 and no pointer is taken.
        const int first = getChannelIndexInProcessBlockBuffer (true, 1, 0);
        scChannels = std::min ({ getChannelCountOfBus (true, 1), 2, buffer.getNumChannels() - first });
        for (int c = 0; c < std::max (scChannels, 0); ++c)
            scPointers[c] = buffer.getReadPointer (first + c);
        scChannels = std::max (scChannels, 0);
    }

    engine.params = snapshotParams();
    const auto& p = engine.params;
    // Gate mode ignores makeup, so the target becomes a gain of 1. DensoTransfer leaves makeup out
    // in the same mode, and the two must agree.
    const float makeupDb = p.mode == DensoEngine::gate ? 0.0f : p.makeup;
    engine.makeupGain.setTargetValue (std::pow (10.0f, makeupDb / 20.0f));
    engine.outputGain.setTargetValue (std::pow (10.0f, p.output / 20.0f));
    engine.mixAmount.setTargetValue (juce::jlimit (0.0f, 1.0f, p.mix));

    float* mainPointers[2] = { buffer.getWritePointer (0), channels >= 2 ? buffer.getWritePointer (1) : nullptr };
    const int piece = engine.getBlockSize();

    // A block longer than the engine's size is split: 1200 samples with a piece of 512 run as 512,
    // 512 and 176. The step must be above 0 or the loop would not advance.
    for (int pos = 0; pos < n; pos += piece)
    {
        const int len = std::min (n - pos, piece);
        // A missing second channel has to stay null, so the offset is added to real pointers only.
        float* mainAt[2] = { mainPointers[0] + pos, mainPointers[1] != nullptr ? mainPointers[1] + pos : nullptr };
        const float* scAt[2] = { scPointers[0] != nullptr ? scPointers[0] + pos : nullptr,
                                 scPointers[1] != nullptr ? scPointers[1] + pos : nullptr };
        engine.process (mainAt, channels, scChannels > 0 ? scAt : nullptr, scChannels, len);
    }
}

juce::AudioProcessorEditor* DensoProcessor::createEditor()
{
    // The caller takes ownership of the editor.
    return new DensoEditor (*this);
}
} // namespace mod_denso

juce::AudioProcessor* mod_denso::createProcessor()
{
    return new mod_denso::DensoProcessor();
}
