#pragma once

#include "kit/ModuleProcessor.h"
#include "modules/lisso/LissoEngine.h"

#include <array>
#include <atomic>

namespace mod_lisso
{
/** "SLOW" below 34, "MEDIUM" below 67, else "FAST". */
juce::String speedText (float speed);

/** The range as a reduction: U+2212 "12 dB" for 12, "0 dB" for 0, U+2212 "12.5 dB" for 12.5. */
juce::String rangeText (float rangeDb);

/** VYR-LISSO, the de-esser: ten parameters, nine factory presets, the engine and its 1 ms
    lookahead as latency. */
class LissoProcessor : public vyr::ModuleProcessor
{
public:
    LissoProcessor();
    ~LissoProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static std::vector<vyr::FactoryPreset> makeFactoryPresets();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;

    /** The engine; the editor reads its published values and drains its analyser feed. */
    LissoEngine engine;

    /** A parameter's current plain value (message thread). */
    float plainValue (const juce::String& id) const;

private:
    void updateLatency();

    // The parameters the audio thread reads, bound once by ID.
    struct Values
    {
        std::atomic<float>* freq = nullptr;
        std::atomic<float>* width = nullptr;
        std::atomic<float>* amount = nullptr;
        std::atomic<float>* range = nullptr;
        std::atomic<float>* speed = nullptr;
        std::atomic<float>* mix = nullptr;
        std::atomic<float>* mode = nullptr;
        std::atomic<float>* listen = nullptr;
        std::atomic<float>* autoThr = nullptr;
        std::atomic<float>* link = nullptr;
    } values;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LissoProcessor)
};
} // namespace mod_lisso
