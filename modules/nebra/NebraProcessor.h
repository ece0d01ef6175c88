#pragma once

#include "kit/ModuleProcessor.h"
#include "modules/nebra/ReverbEngine.h"

#include <atomic>

namespace mod_nebra
{
/** Value texts of the parameters; the editor's knobs show the same. */
juce::String decayText (float value);        ///< "2.4 s", from 10 s the plain number
juce::String divisionName (float value);     ///< "1/64" .. "1/4"

/** The VYR-NEBRA vocal reverb: parameters, factory presets, host tempo and one ReverbEngine. */
class NebraProcessor : public vyr::ModuleProcessor
{
public:
    static constexpr int numFactoryPresets = 10;

    NebraProcessor();
    ~NebraProcessor() override;

    double getTailLengthSeconds() const override { return 20.0; }

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;

    /** The engine's snapshot of every parameter's current raw value and the host tempo. */
    ReverbSettings readSettings() const noexcept;

    /** The engine (the editor reads its meters). */
    ReverbEngine engine;

    /** The last host tempo accepted (20 < bpm < 400), 120 until then. */
    std::atomic<double> hostBpm { 120.0 };

private:
    static BusesProperties makeBuses();
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    std::atomic<float>* algoValue = nullptr;
    std::atomic<float>* sizeValue = nullptr;
    std::atomic<float>* decayValue = nullptr;
    std::atomic<float>* predelayValue = nullptr;
    std::atomic<float>* predivValue = nullptr;
    std::atomic<float>* syncValue = nullptr;
    std::atomic<float>* dampValue = nullptr;
    std::atomic<float>* lowcutValue = nullptr;
    std::atomic<float>* widthValue = nullptr;
    std::atomic<float>* modValue = nullptr;
    std::atomic<float>* wetValue = nullptr;
    std::atomic<float>* dryValue = nullptr;
    std::atomic<float>* reverbeqValue = nullptr;
    std::atomic<float>* freezeValue = nullptr;
    std::atomic<float>* duckValue = nullptr;
    std::atomic<float>* duckamtValue = nullptr;
    std::atomic<float>* duckthrValue = nullptr;
    std::atomic<float>* duckrelValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NebraProcessor)
};

/** The catalog's create function: a new, unprepared reverb. */
juce::AudioProcessor* createProcessor();
} // namespace mod_nebra
