#pragma once

#include "modules/carvo/CarvoEngine.h"
#include "modules/carvo/CarvoProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace carvo_test
{
using mod_carvo::BandState;

inline BandState::Band bellBand (float freq, float gain, float q)
{
    BandState::Band b;
    b.active = true;
    b.type = mod_carvo::bell;
    b.freqHz = freq;
    b.gainDb = gain;
    b.q = q;
    return b;
}

struct Stereo
{
    std::vector<float> left, right;
};

/** Runs an engine over a signal in blocks of blockSize, applying the state before every block. */
inline Stereo run (mod_carvo::carvo::Engine& engine, const BandState& state, Stereo signal, int blockSize, int channels = 2)
{
    const int total = (int) signal.left.size();
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        float* ch[2] { signal.left.data() + start, signal.right.data() + start };
        engine.applyBandState (state);
        engine.processZeroLatency (ch, channels, n);
        engine.publishBlockValues();
    }
    return signal;
}

/** Amplitude of the component at freq over samples [start, start + count), by correlation;
    exact for a whole number of cycles. */
inline double amplitudeAt (const std::vector<float>& x, double freq, double fs, int start, int count)
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double phase = juce::MathConstants<double>::twoPi * freq * (start + i) / fs;
        re += x[(size_t) (start + i)] * std::cos (phase);
        im += x[(size_t) (start + i)] * std::sin (phase);
    }
    return 2.0 * std::sqrt (re * re + im * im) / count;
}

inline double toDb (double linear) { return 20.0 * std::log10 (std::max (linear, 1.0e-12)); }

/** Sets a parameter by plain value as a host would. */
inline void setPlain (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float plain)
{
    auto* p = tree.getParameter (id);
    jassert (p != nullptr);
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}
} // namespace carvo_test

namespace carvo_test
{
inline float plain (mod_carvo::CarvoProcessor& p, const juce::String& id)
{
    auto* r = p.parameters.getParameter (id);
    jassert (r != nullptr);
    return r->convertFrom0to1 (r->getValue());
}

/** One complete host gesture on a parameter, at a plain value. */
inline void edit (mod_carvo::CarvoProcessor& p, const juce::String& id, float value)
{
    auto* r = p.parameters.getParameter (id);
    r->beginChangeGesture();
    r->setValueNotifyingHost (r->convertTo0to1 (value));
    r->endChangeGesture();
}

inline juce::MemoryBlock blockOf (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    if (auto xml = juce::parseXML (xmlText))
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

inline void load (mod_carvo::CarvoProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}
} // namespace carvo_test
