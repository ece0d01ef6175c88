#pragma once

#include "kit/ModuleProcessor.h"
#include "modules/levra/Rider.h"

#include <atomic>

namespace mod_levra
{
/** The VYR-LEVRA vocal leveler: nine parameters, ten factory presets, the rider, an optional
    "Sidechain" input carrying the music, and the automation output: a message-thread timer that
    writes the rider's gain into "levraout" so a host can record the rides. */
class LevraProcessor : public vyr::ModuleProcessor,
                       private juce::Timer
{
public:
    static constexpr int automationIntervalMs = 33;
    /** Smallest move of "levraout" (normalised) that the automation output writes. */
    static constexpr float automationThreshold = 0.002f;

    /** insideRack: made by the catalog for the rack, where the automation output reaches no host,
        so it is not written there. */
    explicit LevraProcessor (bool insideRack = false);
    ~LevraProcessor() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using vyr::ModuleProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;

    /** Main in == main out, mono or stereo; a second input bus disabled, mono or stereo. */

    /** True while the "Sidechain" bus is enabled with at least one channel. Inside the rack it never
        is (the rack gives a module only its main buses), so SIDECHAIN and MUSIC do nothing there. */
    bool isSidechainConnected() const noexcept { return sidechainConnected.load(); }

    /** The automation output: writes the rider's gain into "levraout" when autoOut is set and the
        gain moved by more than the threshold. Runs every 33 ms on the message thread. */
    void writeAutomationOutput();

    RiderState rider;

    /** Whether the automation output is written; kept in the state block, not in presets. */
    std::atomic<bool> autoOut { false };

protected:
    void writeExtraState (juce::ValueTree& stateCopy) override;
    void readExtraState (const juce::ValueTree& restored) override;
    void processorLayoutsChanged() override;

private:
    static BusesProperties makeBuses();
    void timerCallback() override { writeAutomationOutput(); }

    std::atomic<float>* targetValue = nullptr;
    std::atomic<float>* rangeValue = nullptr;
    std::atomic<float>* speedValue = nullptr;
    std::atomic<float>* musicValue = nullptr;
    std::atomic<float>* styleValue = nullptr;
    std::atomic<float>* breathValue = nullptr;
    std::atomic<float>* sidechainValue = nullptr;
    std::atomic<float>* outputValue = nullptr;
    juce::RangedAudioParameter* automationParameter = nullptr;

    std::atomic<bool> sidechainConnected { false };
    const bool insideRack;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevraProcessor)
};

/** The module's factory presets, in menu order; inside the rack none switches the sidechain on. */
std::vector<vyr::FactoryPreset> makeFactoryPresets (bool insideRack = false);

/** The parameter layout: target, range, speed, music, style, breath, sidechain, output, levraout. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace mod_levra
