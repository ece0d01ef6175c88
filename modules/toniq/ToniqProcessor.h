#pragma once

#include "kit/ModuleProcessor.h"
#include "modules/toniq/KeyAnalyzer.h"

#include <atomic>
#include <vector>

namespace mod_toniq
{
/** The key and scale finder: passes its audio through unchanged and feeds a mono mix to the
    key analyser; the key found is kept in the state, read by the rack through getKeyResult and
    sent to the key record by the editor. */
class ToniqProcessor : public vyr::ModuleProcessor
{
public:
    ToniqProcessor();

    void prepareToPlay (double sampleRate, int blockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;

    KeyAnalyzer analyzer;

    /** Set by the editor's RESET, carried out by the next block (also while not listening). */
    std::atomic<bool> resetRequested { false };

protected:
    void writeExtraState (juce::ValueTree& stateCopy) override;
    void readExtraState (const juce::ValueTree& restored) override;

private:
    std::vector<float> monoBuffer;
    std::atomic<float>* sourceValue = nullptr;
    std::atomic<float>* listenValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToniqProcessor)
};
} // namespace mod_toniq
