#pragma once

#include "kit/ModuleProcessor.h"
#include "modules/capro/CaproEngine.h"

namespace mod_capro
{
/** Text of a dB value that is 0 or below: "0.0 dB" under 0.05, else U+2212, one decimal, " dB". */
juce::String formatNegDb (float x);

/** The module's factory presets, in host-program order. */
std::vector<vyr::FactoryPreset> makeFactoryPresets();

/** The brickwall limiter module: parameters, presets and the host framing of CaproEngine. */
class CaproProcessor : public vyr::ModuleProcessor
{
public:
    CaproProcessor();
    ~CaproProcessor() override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;

    /** The parameter values as the engine takes them, read once per block. */
    CaproEngine::Params snapshotParams() const noexcept;

    CaproEngine& getEngine() noexcept { return engine; }

private:
    void reportLatency();

    CaproEngine engine;

    std::atomic<float>* thresholdValue = nullptr;
    std::atomic<float>* ceilingValue = nullptr;
    std::atomic<float>* releaseValue = nullptr;
    std::atomic<float>* autoReleaseValue = nullptr;
    std::atomic<float>* modeValue = nullptr;
    std::atomic<float>* truePeakValue = nullptr;
    std::atomic<float>* ditherValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CaproProcessor)
};
} // namespace mod_capro
