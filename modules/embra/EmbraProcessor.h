#pragma once

#include "kit/ModuleProcessor.h"
#include "modules/embra/EmbraEngine.h"

namespace mod_embra
{
/** The VYR-EMBRA optical compressor: nine parameters, ten factory presets, the engine and the
    latency of its oversampled warmth stage. Host blocks longer than the prepared size run through
    the engine in pieces of that size. */
class EmbraProcessor : public vyr::ModuleProcessor
{
public:
    EmbraProcessor();
    ~EmbraProcessor() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using vyr::ModuleProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;

    EmbraEngine engine;

private:
    static BusesProperties makeBuses();
    void updateLatency();

    std::atomic<float>* pressValue = nullptr;
    std::atomic<float>* makeupValue = nullptr;
    std::atomic<float>* characterValue = nullptr;
    std::atomic<float>* warmthValue = nullptr;
    std::atomic<float>* toneValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* outputValue = nullptr;
    std::atomic<float>* hpfValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbraProcessor)
};

/** The module's factory presets, in menu order. */
std::vector<vyr::FactoryPreset> makeFactoryPresets();

/** The parameter layout: press, makeup, character, warmth, tone, mix, output, hpf, view. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** "FLAT", "BRIGHT +2", "DARK −3" (with the minus sign U+2212). */
juce::String toneText (float tone);
} // namespace mod_embra
