#pragma once

#include "kit/ModuleProcessor.h"
#include "modules/denso/DensoEngine.h"

#include <array>
#include <atomic>

namespace mod_denso
{
// Value texts of the host and the editor.
juce::String ratioText (float ratio);       // "4.0 : 1", "12.5 : 1", "20 : 1"
juce::String kneeText (float db);           // "6.0 dB"
juce::String rangeText (float db);          // "−30 dB"
juce::String gainText (float db);           // "−18.0 dB", "0.0 dB", "+6.0 dB"
juce::String makeupKnobText (float db);     // "+0.0 dB": always signed

/** A factory entry from the twelve values of the table; auto release and the sidechain
    high-pass on, external sidechain off; the output gain is never part of a preset. */
vyr::FactoryPreset makePreset (const juce::String& name, int mode, int style, float threshold, float ratio,
                               float attack, float release, float knee, float makeup, float gateThreshold,
                               float gateRange, float gateHold, float mix);

/** VYR-DENSO: compressor and gate with soft knee, three detector characters, auto release,
    sidechain high-pass and an external sidechain input. */
class DensoProcessor : public vyr::ModuleProcessor
{
public:
    DensoProcessor();
    ~DensoProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static std::vector<vyr::FactoryPreset> makeFactoryPresets();

    /** The engine parameters from the current raw values. */
    DensoEngine::Params snapshotParams() const noexcept;

    /** True when the sidechain bus exists and is enabled, so "extsc" can take effect. */
    bool hasActiveSidechain() const;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;

    DensoEngine engine;

private:
    enum ParamIndex { pMode, pStyle, pThreshold, pRatio, pAttack, pRelease, pKnee, pMakeup, pAutoRel,
                      pGateThr, pGateRange, pGateHold, pSchpf, pExtsc, pMix, pOutput, numParams };

    std::array<std::atomic<float>*, numParams> raw {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DensoProcessor)
};
} // namespace mod_denso
