#pragma once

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

    and overrides createEditor, prepareToPlay, processBlock, releaseResources, and, where its
    rule differs, isBusesLayoutSupported. */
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

    /** The plain bus rule: main input set == main output set, mono or stereo. */
    static bool isPlainLayout (const BusesLayout& layouts);

    /** Mono or stereo out, fed by the same set or by mono into stereo. */
    static bool isMonoOrStereoLayoutWithUpmix (const BusesLayout& layouts);

    //==============================================================================
    const juce::String getName() const override { return displayName; }
    bool hasEditor() const override { return true; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    /** The plain rule; modules with another rule override. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

protected:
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
