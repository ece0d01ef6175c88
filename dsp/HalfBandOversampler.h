#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace vyr_dsp
{
/** Four times up and down in two half-band stages, the framework's equiripple FIR oversampler
    (juce::dsp::Oversampling<float> with two stages, filterHalfBandFIREquiripple, normal quality) with
    the same coefficients, latency and arithmetic per output sample, so its output matches the
    framework's to the last bit where no fused multiply-add is involved. The filters run polyphase:
    only the nonzero taps, on the even and odd phases, and eight (or four) output samples at a time
    over a history buffer instead of shifting a delay line on every sample. Allocates only in
    prepare. */
class HalfBandOversampler
{
public:
    static constexpr int factor = 4;

    /** Designs the filters with the framework's designer and sizes every buffer. Not on the audio thread. */
    void prepare (int numChannels, int maxBlockSize);

    /** Empties every filter's history. */
    void reset() noexcept;

    /** The delay of up then down, in samples at the base rate (38 for these filters, at every rate). */
    float getLatencyInSamples() const noexcept { return latency; }

    int getNumChannels() const noexcept { return numChannels; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }

    /** Filters the block's channels (at most the prepared ones, at most maxBlockSize samples) up to
        four times the rate; the returned block, factor times as long, stays valid until the next call. */
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept;

    /** Filters the block returned by the last processSamplesUp (possibly changed in place) back down
        into output, which has that call's channel and sample counts. */
    void processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept;

    /** One half-band filter: the nonzero taps of the outer pairs, outermost first, and the centre tap.
        The outer taps weigh x[i - (2 n + 1) + j] + x[i - j] for j = 0 .. n. */
    struct HalfBand
    {
        std::vector<float> taps;
        float centre = 0.0f;
        int order = 0;

        int n() const noexcept { return (int) taps.size() - 1; }
        int span() const noexcept { return 2 * n() + 1; }
    };

private:
    struct Stage
    {
        HalfBand up, down;
        int maxInput = 0;                        ///< samples at the stage's lower rate
        std::vector<std::vector<float>> upHistory; ///< per channel: span() older inputs, then the block
        std::vector<std::vector<float>> downEven, downOdd;
        std::vector<std::vector<float>> output;  ///< per channel: the stage's higher-rate block
        std::vector<float> scratch;

        void prepare (int channels, int maxInputSamples, const HalfBand& upFilter, const HalfBand& downFilter);
        void reset() noexcept;
        void processUp (int channel, const float* input, int count) noexcept;
        void processDown (int channel, float* output, int count) noexcept;
    };

    Stage stages[2];
    std::vector<float*> upPointers;
    int numChannels = 0, maxBlockSize = 0;
    float latency = 0.0f;
};
} // namespace vyr_dsp
