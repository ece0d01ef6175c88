#pragma once

#include "rack/ModuleCatalog.h"

#include <juce_audio_processors/juce_audio_processors.h>

// PLACEHOLDERS for modules this version does not have. A chain file or rack state written by a
// newer version may name a module type missing from the catalog: its slot holds a stand-in, which
// passes audio unchanged, has no editor, and keeps the state block byte for byte, so the module
// and its settings survive a save here and reach a version that has it.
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

/** The entry a slot of a type the catalog lacks goes under: the type as written is its type and
    its display name, its processor a stand-in. One entry per type, kept until exit like the
    catalog's own, so a slot may point at it for as long as it lives. Any thread. */
const ModuleDescriptor& descriptorForUnknownType (const juce::String& type);

/** The category line a placeholder shows in place of the module's category. */
constexpr const char* unknownCategory = "NOT IN THIS VERSION";
} // namespace rack_standin
