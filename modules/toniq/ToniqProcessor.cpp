/*
 * Passes audio through while feeding a mono mix of it to the key analyser, and keeps the key found
 * in the saved state. In a non-empty block, processBlock first handles a requested reset and a
 * pending seed, then stops early unless listening is on. Results come back through the analyser's
 * snapshot, which prepareToPlay, writeExtraState and getKeyResult read. A key restored from the
 * state, or kept across a new prepare, goes back in through seed.
 */
#include "modules/toniq/ToniqProcessor.h"
#include "dsp/NonFinite.h"

#include "kit/ModuleFactories.h"

#include <cmath>
#include <limits>

namespace mod_toniq
{
namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "source", 1 }, "Source",
                                                              juce::StringArray { "AUTO", "BEAT", "VOZ" }, 0));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "listen", 1 }, "Listen", true));
    return layout;
}
} // namespace

ToniqProcessor::ToniqProcessor()
    : vyr::ModuleProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                            "VYR-TONIQ", "VYRTONIQ", "1.0.0", makeLayout())
{
    // Values are plain choice indexes, not normalised ones: 2.0 selects VOZ, the third entry in
    // makeLayout.
    presets.factory = {
        { "Default", { { "source", 0.0f }, { "listen", 1.0f } } },
        { "Instrumental", { { "source", 1.0f }, { "listen", 1.0f } } },
        { "Acapella", { { "source", 2.0f }, { "listen", 1.0f } } },
    };
    analyzer.prepare (48000.0);
    monoBuffer.assign (8192, 0.0f);
    sourceValue = parameters.getRawParameterValue ("source");
    listenValue = parameters.getRawParameterValue ("listen");
}

void ToniqProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // Read before prepare and seeded back after it, so that a key already found outlives a change
    // of sample rate; a key below 0 means there is none.
    const auto last = analyzer.readSnapshot();
    analyzer.prepare (sampleRate);
    if (last.key >= 0)
        analyzer.seed (last.key, last.score, last.bpm);
    // At least 8192 samples, so the chunk size in processBlock cannot be zero and its loop moves
    // on.
    monoBuffer.assign ((size_t) std::max (8192, maximumBlockSize), 0.0f);
    setLatencySamples (0);
}

void ToniqProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    const int inputs = getTotalNumInputChannels();
    for (int ch = inputs; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
    const int n = std::min (buffer.getNumChannels(), inputs);
    if (buffer.getNumSamples() == 0 || n < 1)
        return;
    // The key finder passes its input on: a non-finite sample (a broken plug-in before us) goes on as silence.
    vyr_dsp::replaceNonFinite (buffer.getArrayOfWritePointers(), n, buffer.getNumSamples());

    // exchange clears the flag as it reads it, so one request gives one reset.
    if (resetRequested.exchange (false))
        analyzer.reset();
    analyzer.takePendingSeed();
    if (listenValue->load() <= 0.5f)
        return;
    analyzer.source = juce::jlimit (0, 2, (int) std::lround (sourceValue->load()));

    const float scale = 1.0f / (float) n;
    const int chunkMax = (int) monoBuffer.size();
    // A block longer than the buffer is split instead of growing the buffer on the audio thread:
    // 20000 samples with 8192 slots go in as 8192, 8192 and 3616.
    for (int start = 0; start < buffer.getNumSamples(); start += chunkMax)
    {
        const int count = std::min (chunkMax, buffer.getNumSamples() - start);
        float* mono = monoBuffer.data();
        const float* const* in = buffer.getArrayOfReadPointers();
        for (int i = 0; i < count; ++i)
        {
            float sum = 0.0f;
            for (int ch = 0; ch < n; ++ch)
                sum += in[ch][start + i];
            mono[i] = sum * scale;
        }
        analyzer.processBlock (mono, count);
    }
}

void ToniqProcessor::writeExtraState (juce::ValueTree& stateCopy)
{
    const auto snapshot = analyzer.readSnapshot();
    stateCopy.setProperty ("lastKey", snapshot.key, nullptr);
    stateCopy.setProperty ("lastScore", (double) snapshot.score, nullptr);
    stateCopy.setProperty ("lastBpm", (double) snapshot.bpm, nullptr);
}

void ToniqProcessor::readExtraState (const juce::ValueTree& restored)
{
    // Read as a number first: "1e30" is no key, though its leading digit would read as key 1.
    const double key = restored.getProperty ("lastKey", -1);
    // The negated test also refuses NaN, which fails both comparisons; floor refuses fractions
    // such as 4.5. The negative key saved when nothing was found ends here too.
    if (! (key >= 0.0 && key <= 23.0) || key != std::floor (key))
        return;
    const double score = restored.getProperty ("lastScore", 0.0);
    const double bpm = restored.getProperty ("lastBpm", 0.0);
    // A damaged number would be shown and sent on as it is: such a key is not restored.
    if (! std::isfinite (score) || ! std::isfinite (bpm))
        return;
    // A finite tempo may still lie beyond what a float holds.
    analyzer.seed ((int) key, (float) juce::jlimit (0.0, 1.0, score),
                   (float) juce::jlimit (0.0, (double) std::numeric_limits<float>::max(), bpm));
}

KeyResult getKeyResult (juce::AudioProcessor* processor)
{
    auto* toniq = dynamic_cast<ToniqProcessor*> (processor);
    if (toniq == nullptr)
        return {};
    const auto snapshot = toniq->analyzer.readSnapshot();
    if (snapshot.key < 0)
        return {};
    // Keys 0 to 11 are major and 12 to 23 minor: 21 gives root 9, minor. A locked key reports full
    // confidence.
    return { true, snapshot.key % 12, snapshot.key > 11, snapshot.locked ? 1.0f : snapshot.confidence };
}

juce::AudioProcessor* createProcessor()
{
    return new ToniqProcessor();
}
} // namespace mod_toniq
