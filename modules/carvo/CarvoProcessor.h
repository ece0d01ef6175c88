#pragma once

#include "modules/carvo/CarvoEngine.h"
#include "modules/carvo/CarvoParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace mod_carvo
{
/** The equaliser's audio processor: the parameter tree, the engine and the audio callbacks. */
class CarvoProcessor : public juce::AudioProcessor,
                       private juce::AsyncUpdater
{
public:
    CarvoProcessor();
    ~CarvoProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout() { return createCarvoParameterLayout(); }

    juce::AudioProcessorValueTreeState parameters;
    carvo::Engine engine;

    /** The parameters as the engine sees them. */
    BandState readBandState() const noexcept;

    /** Bands whose "on" is set, bypassed ones included. */
    int countUsedBands() const noexcept;

    /** The engine's current sample rate: 48000 until prepared. */
    double sampleRate() const noexcept { return engine.getSampleRate(); }

    /** The feed of this instance's own editor. */
    AnalyzerFifo& screenFifo() noexcept { return engine.screenFifo; }

    //==============================================================================
    const juce::String getName() const override { return "VYR-CARVO"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

private:
    void handleAsyncUpdate() override;

    std::array<std::array<std::atomic<float>*, 16>, numBands> bandValues {};
    std::array<std::atomic<float>*, 6> globalValues {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CarvoProcessor)
};
} // namespace mod_carvo
