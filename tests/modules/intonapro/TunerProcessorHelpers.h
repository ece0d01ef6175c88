/*
 * Drives the tuner as a host would, so that tests can work on plain vectors of samples. Parameters
 * go in by plain value, prepareToPlay follows, and runTuner then cuts the signal into blocks and
 * joins the results. The output keeps the input's length with the latency still in it, so callers
 * shift their comparisons. State stays in the processor from one runTuner call to the next.
 */
#pragma once

#include "modules/intonapro/VyrIntonaAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace intonapro_test
{
/** Sets a parameter by its plain value, as the host would. */
inline void setPlain (mod_intonapro::VyrIntonaAudioProcessor& tuner, const juce::String& id, float plain)
{
    auto* parameter = tuner.parameters.getParameter (id);
    jassert (parameter != nullptr);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

inline float getPlain (mod_intonapro::VyrIntonaAudioProcessor& tuner, const juce::String& id)
{
    auto* parameter = tuner.parameters.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

// Prepares with the default parameters. Tests that need a mode or voice in force from the first
// sample set it themselves before prepareToPlay.
inline std::unique_ptr<mod_intonapro::VyrIntonaAudioProcessor> makeTuner (double fs = 48000.0, int blockSize = 512)
{
    auto tuner = std::make_unique<mod_intonapro::VyrIntonaAudioProcessor>();
    // JUCE's prepareToPlay does not store the rate and block size in the base class; a host makes
    // this call first.
    tuner->setRateAndBufferSizeDetails (fs, blockSize);
    tuner->prepareToPlay (fs, blockSize);
    return tuner;
}

struct Stereo
{
    std::vector<float> left, right;
};

/** Runs a tuner over a stereo signal in blocks; midiAt(blockIndex, buffer) may add events to a block. */
template <typename MidiFn>
Stereo runTuner (juce::AudioProcessor& tuner, const Stereo& input, int blockSize, MidiFn&& midiAt)
{
    Stereo out { std::vector<float> (input.left.size()), std::vector<float> (input.left.size()) };
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int block = 0;
    for (size_t start = 0; start < input.left.size(); start += (size_t) blockSize, ++block)
    {
        const int n = (int) std::min ((size_t) blockSize, input.left.size() - start);
        // The last block may be shorter: 1000 samples in blocks of 512 run as 512 and 488. The
        // final argument keeps the memory already allocated.
        buffer.setSize (2, n, false, false, true);
        buffer.copyFrom (0, 0, input.left.data() + start, n);
        buffer.copyFrom (1, 0, input.right.data() + start, n);
        midi.clear();
        midiAt (block, midi);
        tuner.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.left.data() + start);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, out.right.data() + start);
    }
    return out;
}

inline Stereo runTuner (juce::AudioProcessor& tuner, const Stereo& input, int blockSize = 512)
{
    return runTuner (tuner, input, blockSize, [] (int, juce::MidiBuffer&) {});
}

inline Stereo dualMono (const std::vector<float>& signal) { return { signal, signal }; }
} // namespace intonapro_test
