#pragma once

#include "kit/ModuleProcessor.h"
#include "modules/twina/DoublerEngine.h"

#include <array>
#include <atomic>

namespace mod_twina
{
/** Value texts of the parameters; the editor's knobs show the same. */
juce::String centsText (float value);                                   ///< "± 8 c"
juce::String delayRangeText (float value, const juce::String& joiner);  ///< "9-21 ms" with joiner "-"

/** VYR-TWINA: the doubler's parameters, factory presets and state around one DoublerEngine. */
class TwinaProcessor : public vyr::ModuleProcessor
{
public:
    TwinaProcessor();
    ~TwinaProcessor() override;

    /** The current plain parameter values in the engine's units (atomic reads only). */
    DoublerSettings readSettings() const noexcept;

    /** The factory table, in menu order. */
    static std::vector<vyr::FactoryPreset> makeFactoryPresets();

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.2; }
    juce::AudioProcessorEditor* createEditor() override;

    DoublerEngine engine;

private:
    static BusesProperties makeBuses();

    std::atomic<float>* mode = nullptr;
    std::atomic<float>* voices = nullptr;
    std::atomic<float>* spread = nullptr;
    std::atomic<float>* detune = nullptr;
    std::atomic<float>* timing = nullptr;
    std::atomic<float>* variation = nullptr;
    std::atomic<float>* tone = nullptr;
    std::atomic<float>* wet = nullptr;
    std::atomic<float>* dry = nullptr;
    std::atomic<float>* keepCenter = nullptr;
    std::atomic<float>* octave = nullptr;
    std::atomic<float>* softS = nullptr;
    std::array<std::atomic<float>*, DoublerEngine::numClones> mutes {};
    std::atomic<float>* muteOriginal = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TwinaProcessor)
};

/** The catalog hook: a new, unprepared TwinaProcessor. */
juce::AudioProcessor* createProcessor();
} // namespace mod_twina
