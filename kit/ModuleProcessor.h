#pragma once

#include "kit/BusLayout.h"
#include "kit/PresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vyr
{
/** The processor shell every kit module derives from: the parameter tree with its preset
    manager, the factory table as host programs, and the module state block (the tree as
    binary XML with "preset" and "version" on its root, refused unless its tag is the module's).
    The module supplies its buses, parameter layout, factory table, excluded IDs and audio work:

        TwinaProcessor()
            : ModuleProcessor (buses, "VYR-TWINA", "VYRTWINA", "1.0.0", createLayout())
        {
            presets.factory = makeFactoryPresets();
            presets.excludedIds = { "dry", "mute1", ... };
        }

    and overrides createEditor, prepareToPlay, processBlock, releaseResources; where its buses
    accept more than the plain rule, it sets busRule in its constructor. */
class ModuleProcessor : public juce::AudioProcessor
{
public:
    /** displayName: "VYR-TWINA"; stateTag: the tree's state type, "VYRTWINA"; versionText: "1.0.0". */
    ModuleProcessor (const BusesProperties& buses,
                     const juce::String& displayName,
                     const juce::String& stateTag,
                     const juce::String& versionText,
                     juce::AudioProcessorValueTreeState::ParameterLayout layout);
    ~ModuleProcessor() override;

    /** The module's parameters; state type = the state tag. */
    juce::AudioProcessorValueTreeState parameters;

    /** Presets of the tree; state points at parameters. */
    PresetManager presets;

    const juce::String& getStateTag() const noexcept { return stateTag; }
    const juce::String& getVersionText() const noexcept { return versionText; }

    //==============================================================================
    const juce::String getName() const override { return displayName; }
    bool hasEditor() const override { return true; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    /** The layouts of busRule. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const final;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

protected:
    /** The layouts the module's buses accept; the plain rule (same set in and out, mono or
        stereo) unless the module's constructor says otherwise. */
    BusRule busRule = BusRule::sameInAndOut();

    /** Adds the module's own properties to the state copy before it is written. */
    virtual void writeExtraState (juce::ValueTree& stateCopy);

    /** Reads the module's own properties from an accepted state, before it replaces the tree. */
    virtual void readExtraState (const juce::ValueTree& restored);

private:
    const juce::String displayName;
    const juce::String stateTag;
    const juce::String versionText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModuleProcessor)
};
} // namespace vyr
