#pragma once

#include "kit/ModuleProcessor.h"
#include "modules/varion/VarionEngine.h"

#include <array>
#include <atomic>

namespace mod_varion
{
/** Host text of the pitch: "+5 st", "0 st", "-7 st" (ASCII minus). */
juce::String pitchHostText (float value);
/** "8 ct", "-100 ct". */
juce::String centText (float value);
/** "OFF" at 21 Hz and below, else "100 Hz". */
juce::String lowCutText (float value);
/** The kit's gain text with one decimal. */
juce::String outputText (float value);

/** VYR-VARION, the pitch and formant shifter: the kit shell around one VarionEngine, fed in
    pieces of at most 512 samples, reporting the engine's latency. */
class VarionProcessor : public vyr::ModuleProcessor
{
public:
    using DisplayTaps = mod_varion::DisplayTaps;

    /** One row of the character table. */
    struct Character
    {
        const char* name;
        float pitch, formant, width;
        bool link;
    };
    static const std::array<Character, 9>& characters();

    VarionProcessor();
    ~VarionProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static std::vector<vyr::FactoryPreset> makeFactoryPresets();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;

    /** Turns one of the nine characters (clamped to 0..8) into parameter values, one gesture each. */
    void applyCharacter (int index);

    /** The engine's parameter snapshot from the tree's plain values. */
    VarionEngine::Params snapshotParams() const noexcept;

    /** A parameter's current plain value (message thread). */
    float plainValue (const juce::String& id) const;

    DisplayTaps displayTaps;
    VarionEngine engine;

private:
    // The parameters the audio thread reads, bound once by ID.
    struct Values
    {
        std::atomic<float>* mode = nullptr;
        std::atomic<float>* pitch = nullptr;
        std::atomic<float>* fine = nullptr;
        std::atomic<float>* formant = nullptr;
        std::atomic<float>* glide = nullptr;
        std::atomic<float>* width = nullptr;
        std::atomic<float>* dry = nullptr;
        std::atomic<float>* wet = nullptr;
        std::atomic<float>* output = nullptr;
        std::atomic<float>* lowcut = nullptr;
        std::atomic<float>* engine = nullptr;
        std::atomic<float>* link = nullptr;
        std::atomic<float>* character = nullptr;
    } values;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarionProcessor)
};
} // namespace mod_varion
