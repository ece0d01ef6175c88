#pragma once

#include "kit/ModuleProcessor.h"
#include "modules/braxe/DriveEngine.h"

#include <atomic>

namespace mod_braxe
{
/** The drive type's name ("TUBE" .. "RADIO"); indices outside 0..7 are clamped. */
juce::String typeName (int type);

/** VYR-BRAXE: the drive's parameters, factory presets, state and latency around one DriveEngine. */
class BraxeProcessor : public vyr::ModuleProcessor
{
public:
    BraxeProcessor();
    ~BraxeProcessor() override;

    /** The current plain parameter values in the engine's units (atomic reads only). */
    DriveSettings readSettings() const noexcept;

    /** The factory table, in menu order. */
    static std::vector<vyr::FactoryPreset> makeFactoryPresets();

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.05; }
    bool supportsMPE() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;

    DriveEngine engine;

private:
    static BusesProperties makeBuses();

    struct StageParameters
    {
        std::atomic<float>* on = nullptr;
        std::atomic<float>* type = nullptr;
        std::atomic<float>* drive = nullptr;
        std::atomic<float>* shape = nullptr;
        std::atomic<float>* tone = nullptr;
        std::atomic<float>* mix = nullptr;
    };

    StageParameters stageA, stageB;
    std::atomic<float>* routing = nullptr;
    std::atomic<float>* vocalSafe = nullptr;
    std::atomic<float>* autoGain = nullptr;
    std::atomic<float>* input = nullptr;
    std::atomic<float>* dynamic = nullptr;
    std::atomic<float>* lowCut = nullptr;
    std::atomic<float>* highCut = nullptr;
    std::atomic<float>* mix = nullptr;
    std::atomic<float>* output = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BraxeProcessor)
};

/** The catalog hook: a new, unprepared BraxeProcessor. */
juce::AudioProcessor* createProcessor();
} // namespace mod_braxe
