#pragma once

#include "kit/ModuleProcessor.h"
#include "modules/nimbra/NimbraEngine.h"

#include <array>
#include <atomic>

namespace mod_nimbra
{
/** The kit's gain text with one decimal: "+1.5 dB", "0.0 dB", U+2212 "3.0 dB". */
juce::String trimText (float value);

/** A factory entry setting presence, air, silk, stereo and mix. */
vyr::FactoryPreset makePreset (const juce::String& name, float presence, float air, float silk,
                               float stereo, float mix);

/** VYR-NIMBRA, the air enhancer: the kit shell around one NimbraEngine, zero latency. */
class NimbraProcessor : public vyr::ModuleProcessor
{
public:
    NimbraProcessor();
    ~NimbraProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static std::vector<vyr::FactoryPreset> makeFactoryPresets();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;

    /** The engine; the editor reads its readout. */
    NimbraEngine engine;

    /** A parameter's current plain value (message thread). */
    float plainValue (const juce::String& id) const;

private:
    // The parameters the audio thread reads, bound once by ID.
    struct Values
    {
        std::atomic<float>* presence = nullptr;
        std::atomic<float>* air = nullptr;
        std::atomic<float>* silk = nullptr;
        std::atomic<float>* clean = nullptr;
        std::atomic<float>* stereo = nullptr;
        std::atomic<float>* bypass = nullptr;
        std::atomic<float>* trim = nullptr;
        std::atomic<float>* mix = nullptr;
    } values;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NimbraProcessor)
};
} // namespace mod_nimbra
