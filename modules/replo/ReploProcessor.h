#pragma once

#include "kit/ModuleProcessor.h"
#include "modules/replo/DelayEngine.h"

#include <atomic>

namespace mod_replo
{
/** Value texts of the parameters; the editor's knobs show the same. */
juce::String divisionName (float value);     ///< "1/32" .. "1/1"

/** The VYR-REPLO ping-pong delay: parameters, factory presets, host tempo and one DelayEngine. */
class ReploProcessor : public vyr::ModuleProcessor
{
public:
    static constexpr int numFactoryPresets = 10;

    ReploProcessor();
    ~ReploProcessor() override;

    double getTailLengthSeconds() const override { return 8.0; }

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;

    /** The engine's snapshot of every parameter's current raw value and the host tempo. */
    DelaySettings makeSettings() const noexcept;

    /** The engine (the editor reads its meters). */
    DelayEngine engine;

    /** The last host tempo accepted (20 < bpm < 400), 120 until then. */
    std::atomic<double> hostBpm { 120.0 };

private:
    static BusesProperties makeBuses();
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    std::atomic<float>* mode = nullptr;
    std::atomic<float>* sync = nullptr;
    std::atomic<float>* divl = nullptr;
    std::atomic<float>* divr = nullptr;
    std::atomic<float>* msl = nullptr;
    std::atomic<float>* msr = nullptr;
    std::atomic<float>* link = nullptr;
    std::atomic<float>* feedback = nullptr;
    std::atomic<float>* lowcut = nullptr;
    std::atomic<float>* highcut = nullptr;
    std::atomic<float>* tape = nullptr;
    std::atomic<float>* diffuse = nullptr;
    std::atomic<float>* width = nullptr;
    std::atomic<float>* wet = nullptr;
    std::atomic<float>* dry = nullptr;
    std::atomic<float>* duck = nullptr;
    std::atomic<float>* freeze = nullptr;
    std::atomic<float>* reverse = nullptr;
    std::atomic<float>* mod = nullptr;
    std::atomic<float>* duckamt = nullptr;
    std::atomic<float>* duckthr = nullptr;
    std::atomic<float>* duckrel = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReploProcessor)
};

/** The catalog's create function: a new, unprepared delay. */
juce::AudioProcessor* createProcessor();
} // namespace mod_replo
