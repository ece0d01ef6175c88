#pragma once

// The limiter's engine as it stood before its speed work, frozen here: the null tests hold the
// shipped engine to its output on the same input.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mod_capro_reference
{
/** The brickwall limiter's signal path: drive, optional LOUD pre-shaping, sample or 4x true-peak
    detection, a sliding minimum over the lookahead, instant attack with release or auto release,
    a boxcar smoother, a hard guard at the ceiling, optional TPDF dither to 16 bit, and a
    K-weighted loudness meter of the output. No framework types; nothing allocates after prepare. */
class CaproEngine
{
public:
    struct Params
    {
        float threshold = 0.0f;   // dB, -30..0; the drive is minus this
        float ceiling = -1.0f;    // dB, -12..0
        float release = 60.0f;    // ms
        bool autoRelease = true;
        bool truePeak = true;
        bool dither = false;
        int mode = 0;             // 0 RECORD SAFE, 1 MIX, 2 LOUD; anything else behaves as MIX
    };

    enum Mode { recordSafe = 0, mix = 1, loud = 2 };

    /** Every loudness entry covers 100 ms, so 31 entries give the same 3 s window at every rate. */
    static constexpr int loudnessBlocks = 31;
    static constexpr int centreOffset = 8;
    static constexpr int historyLength = 16;
    static constexpr int phases = 3;

    CaproEngine();

    /** Sizes and clears everything; rate <= 0 means 48000, channels 1..2, block at least 16. */
    void prepare (double sampleRate, int channels, int maxBlock);

    /** In place; channels limited to the prepared count, samples to the prepared block size. */
    void process (float* const* channelData, int channels, int samples) noexcept;

    Params params;

    // Published to the editor (audio thread writes, message thread reads).
    std::atomic<float> inPeak { 0.0f };
    std::atomic<float> outPeak { 0.0f };
    std::atomic<float> grMaxDb { 0.0f };
    std::atomic<float> lufs { -70.0f };

    double getSampleRate() const noexcept { return sampleRate; }
    int getChannels() const noexcept { return channels; }
    int getMaxBlock() const noexcept { return maxBlock; }
    int getLookahead() const noexcept { return lookahead; }
    int getOutputDelay() const noexcept { return outputDelay; }
    int getRingSize() const noexcept { return ringSize; }
    int getLoudnessBlockLength() const noexcept { return loudnessBlockLength; }

    /** Interpolation taps of one phase (0..2), j = 0 applying to the newest sample. */
    const std::array<float, historyLength>& interpolationPhase (int p) const noexcept { return interp[(std::size_t) p]; }

    struct Biquad
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double z1 = 0, z2 = 0;

        double process (double in) noexcept
        {
            const double out = b0 * in + z1;
            z1 = b1 * in - a1 * out + z2;
            z2 = b2 * in - a2 * out;
            return out;
        }
    };

    /** The K-weighting stages of the prepared rate (shelf, then high-pass), states cleared. */
    Biquad kShelf() const noexcept { auto b = shelf[0]; b.z1 = b.z2 = 0; return b; }
    Biquad kHighPass() const noexcept { auto b = highPass[0]; b.z1 = b.z2 = 0; return b; }

private:
    void reset() noexcept;
    float nextRandom() noexcept;

    double sampleRate = 48000.0;
    int channels = 2;
    int maxBlock = 512;
    int lookahead = 72;
    int outputDelay = 79;
    int ringSize = 128;

    std::array<std::vector<float>, 2> delay;
    int delayWrite = 0;

    // Each history is kept twice in a row, so the newest 16 values are always contiguous.
    std::array<std::array<float, 2 * historyLength>, 2> history {};
    int historyIndex = 0;

    std::array<std::array<float, historyLength>, phases> interp {};

    std::vector<float> queueValues;
    std::vector<int64_t> queueStamps;
    int queueHead = 0, queueTail = 0, queueCount = 0;
    int64_t sampleCounter = 0;

    float gain = 1.0f;
    float envelope = 1.0f;

    std::vector<float> boxcar;
    int boxcarIndex = 0;
    double boxcarSum = 0.0;

    std::array<Biquad, 2> shelf, highPass;

    double blockSum = 0.0;
    int blockCount = 0;
    int loudnessBlockLength = 4800;
    std::array<double, loudnessBlocks> loudnessRing {};
    int loudnessIndex = 0;
    int loudnessFill = 0;

    uint64_t randomState = 1234;
};
} // namespace mod_capro_reference
