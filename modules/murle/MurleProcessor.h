#pragma once

#include "kit/ModuleProcessor.h"
#include "modules/murle/MurleEngine.h"

#include <array>
#include <atomic>

namespace mod_murle
{
/** Value texts of the parameters, shared with the editor's knobs. */
juce::String reductionText (float value);
juce::String thresholdText (float value);
juce::String breathText (float value);

/** Reads a "noiseprint" text: true only for the framework's base64 form of exactly 512 bytes
    ("512." and 683 digits) holding 128 finite, non-negative floats. */
bool decodeNoisePrint (const juce::String& text, MurleEngine::Print& out);

/** The "noiseprint" text of a print: 128 little-endian floats in the framework's base64 form. */
juce::String encodeNoisePrint (const MurleEngine::Print& print);

/** VYR-MURLE, the noise suppressor: the kit shell around one MurleEngine. Its latency is one
    frame of the current quality; a quality switch reaches the host through the 100 ms timer. */
class MurleProcessor : public vyr::ModuleProcessor,
                       private juce::Timer
{
public:
    static constexpr const char* versionText = "1.0.1";

    MurleProcessor();
    ~MurleProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static vyr::FactoryPreset makeFactoryPreset (const juce::String& name, float reduction, float threshold,
                                                 float sensitivity, float smooth, float breath, bool keepBreaths,
                                                 bool studio);
    static std::vector<vyr::FactoryPreset> createFactoryPresets();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;

    /** The engine; the editor reads its meters and posts its requests. */
    MurleEngine engine;

    /** The timer's work, callable directly (tests). */
    void updateLatency();

protected:
    void writeExtraState (juce::ValueTree& stateCopy) override;
    void readExtraState (const juce::ValueTree& restored) override;

private:
    void timerCallback() override { updateLatency(); }

    // The parameters the audio thread reads, bound once by ID.
    struct Values
    {
        std::atomic<float>* reduction = nullptr;
        std::atomic<float>* threshold = nullptr;
        std::atomic<float>* sensitivity = nullptr;
        std::atomic<float>* smooth = nullptr;
        std::atomic<float>* breath = nullptr;
        std::atomic<float>* keepBreaths = nullptr;
        std::atomic<float>* listen = nullptr;
        std::atomic<float>* humCut = nullptr;
        std::atomic<float>* autoTrack = nullptr;
        std::atomic<float>* quality = nullptr;
    } values;
    std::atomic<bool> latencyChanged { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MurleProcessor)
};
} // namespace mod_murle
