#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// STAND-INS for modules that are not built yet. Each catalog entry whose module has not landed
// creates one of these: it passes audio unchanged, reports the latency a test sets (0 by default)
// and keeps any state block byte for byte, so chains that name the module survive a save and
// reload untouched. A module's own work deletes its line in ModuleStandIns.cpp.
namespace rack_standin
{
class StandInProcessor : public juce::AudioProcessor
{
public:
    StandInProcessor (juce::String stateTag, bool withSidechain);

    /** The XML root tag the real module's state block carries. */
    const juce::String& getStateTag() const noexcept { return stateTag; }

    /** Lets tests give the stand-in a latency; reported through setLatencySamples. */
    void setTestLatency (int samples) { setLatencySamples (samples); }

    const juce::String getName() const override { return "Stand-in " + stateTag; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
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
    static BusesProperties makeBuses (bool withSidechain);

    juce::String stateTag;
    juce::MemoryBlock state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandInProcessor)
};

/** True when the processor is a stand-in, not the real module. */
bool isStandIn (const juce::AudioProcessor* processor);
} // namespace rack_standin
