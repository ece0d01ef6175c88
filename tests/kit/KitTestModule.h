/*
 * Supplies a processor with fixed parameters and presets, so that tests can compare exact values.
 * makeLayout() builds the parameters, the constructor passes them to the shell and then fills the
 * preset tables, and plain() and set() work in plain values rather than the normalised 0 to 1
 * range. Audio is left untouched.
 */
#pragma once

// A small module built on the kit shell, for the preset and shell tests: four presettable
// parameters (one skewed, one choice, one bool), two excluded ones, three factory presets.

#include "kit/ModuleProcessor.h"

namespace kit_test
{
inline juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain",
                                                             juce::NormalisableRange<float> (-24.0f, 24.0f, 0.5f), 0.0f));
    // Step 0 means no snapping. The skew of 0.25 gives low values more travel: 1000 normalises to
    // (980 / 19980) ^ 0.25, about 0.47.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "freq", 1 }, "Freq",
                                                             juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.25f), 1000.0f));
    // The plain value is the index into the list, so the default 1 is "Mid" and a preset's 2.0 is
    // "Hard".
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode",
                                                              juce::StringArray { "Soft", "Mid", "Hard" }, 1));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "hpf", 1 }, "HPF", false));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "out", 1 }, "Output",
                                                             juce::NormalisableRange<float> (-12.0f, 12.0f), 0.0f));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "mute", 1 }, "Mute", false));
    return layout;
}

class TestModuleProcessor : public vyr::ModuleProcessor
{
public:
    // The tag becomes the root element name of the saved state, so a second tag yields blocks that
    // this module has to refuse.
    explicit TestModuleProcessor (const juce::String& tag = "VYRTESTMOD")
        : vyr::ModuleProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                                "VYR-TESTMOD", tag, "1.0.0", makeLayout())
    {
        presets.excludedIds = { "out", "mute" };
        presets.factory = {
            { "Warm", { { "gain", 3.0f }, { "freq", 250.0f } } },
            { "Bright", { { "gain", -1.5f }, { "mode", 2.0f }, { "hpf", 1.0f } } },
            { "Loud", { { "gain", 12.0f }, { "out", 6.0f } } },
        };
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::AudioProcessorEditor* createEditor() override;

    // The id must be one from makeLayout(), because the looked-up pointer is dereferenced
    // unchecked here and in set().
    float plain (const juce::String& id) { return vyr::getParameterPlainValue (*parameters.getParameter (id)); }
    void set (const juce::String& id, float value) { vyr::setParameterPlainValue (*parameters.getParameter (id), value); }
};
} // namespace kit_test
