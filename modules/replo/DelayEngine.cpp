/*
 * Runs a two-line feedback delay with tape wobble, chorus, saturation, diffusion, reversed grains,
 * freeze and ducking, in place on one or two channels. prepare sizes the buffers and tables for a
 * sample rate and ends in reset, which takes its starting values from the current settings; both
 * must precede process. process derives targets from the settings, then walks the block in short
 * stretches: taps are read from the lines, routed, mixed with the input, filtered, saturated,
 * diffused and written back. A stretch runs stage by stage or sample by sample; both paths share
 * the same member state and arithmetic, so a change to one belongs in the other too. Meter values
 * leave through atomics at the end of each call.
 */
#include "modules/replo/DelayEngine.h"

#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mod_replo
{
// Note lengths in beats, shortest first, indexed by the settings' division numbers. Index 8 is one
// beat, which is 0.5 s at 120 bpm. computeDelayTimes clamps its index to 0..13, so a change of
// size has to reach that clamp as well.
const double divisionBeats[14] = { 0.125, 1.0 / 6.0, 0.25, 1.0 / 3.0, 0.375, 0.5, 2.0 / 3.0,
                                   0.75,  1.0,       4.0 / 3.0, 1.5,  2.0, 3.0, 4.0 };

namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    // Allpass lengths for each side. They add up to 19.0 ms and 18.8 ms, just under the 20 ms
    // floor of computeDelayTimes, because the taps subtract this sum from the delay. Longer stages
    // would push short delays onto the taps' four-sample minimum.
    constexpr double diffuserMs[2][4] = { { 2.1, 3.7, 5.3, 7.9 }, { 2.3, 3.3, 5.9, 7.3 } };

    // Just under one, so a frozen loop fades very slowly instead of growing: after 1000 passes
    // about 0.61 of the level is left.
    constexpr float frozenLoopGain = 0.9995f;

    // What enters the lines and the detector is held at 60 dB above full scale, so a runaway input
    // cannot overflow the loop's filters (frozen, the loop is linear and keeps what it gets).
    constexpr float feedLimit = 1000.0f;

    // Step size of a one-pole smoother whose remaining distance falls to 1/e after the given time.
    // For 0.02 s at 48 kHz it is 1 - exp(-1/960), about 0.00104 per sample.
    float coefficient (double sampleRate, double seconds)
    {
        return (float) (1.0 - std::exp (-1.0 / (sampleRate * seconds)));
    }

    // Power-of-two sizes let the ring wrap with a bit mask, which also works for negative
    // positions. An n of 1 or less gives 1. At 48 kHz the reverse ring asks for about 211264
    // samples and gets 262144.
    int smallestPowerOfTwoAtLeast (int n)
    {
        int size = 1;
        while (size < n)
            size <<= 1;
        return size;
    }

    // Raises target to value unless it is already as high. A failed exchange reloads current, so
    // the comparison is repeated against what another thread has just stored and a lower value
    // cannot replace a higher one. A NaN value fails the comparison and leaves target alone.
    void raiseAtomicMax (std::atomic<float>& target, float value) noexcept
    {
        float current = target.load();
        while (value > current && ! target.compare_exchange_weak (current, value))
        {
        }
    }

    // The argument order matters: std::max (lo, v) returns lo when v is NaN, so a NaN comes out as
    // the lower bound. A NaN tempo therefore counts as 20 bpm.
    double clampDouble (double v, double lo, double hi)
    {
        return std::min (hi, std::max (lo, v));
    }

    // Same NaN rule as clampDouble. The four-lane clamp in runStretch makes its comparisons in
    // this same order, so both give equal results.
    float clampFloat (float v, float lo, float hi)
    {
        return std::min (hi, std::max (lo, v));
    }

    // Four samples in the lanes of one vector: each lane does what the scalar code does.
    typedef float Four __attribute__ ((vector_size (16)));
    // Integer lanes for indices and masks. Comparing two Four values gives -1 (all bits set) in a
    // lane where the test holds and 0 elsewhere, which the code below uses both as a number and as
    // a bit mask.
    typedef int FourInts __attribute__ ((vector_size (16)));

    // Copying through memcpy allows any alignment, so p may point into the middle of a buffer.
    // Four floats must be readable from p.
    Four load (const float* p) noexcept
    {
        Four v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    void store (float* p, Four v) noexcept { std::memcpy (p, &v, sizeof (v)); }

    // One name for both widths, so that the generic feed lambda in runStretch can write its result
    // whether it was called with vectors or with single samples.
    void put (float* p, Four v) noexcept { store (p, v); }
    void put (float* p, float v) noexcept { *p = v; }

    /** One allpass step (FixedDelay::allpass) over count samples of x, in place; the stage is at least
        count long, so none of these steps reads what another one writes. */
    void allpassRun (vyr_dsp::FixedDelay& stage, float g, float* x, int count) noexcept
    {
        float* const buffer = stage.buffer.data();
        int index = stage.index;
        for (int j = 0; j < count;)
        {
            // Goes no further than the end of the ring, so the inner loops need no wrapping. With
            // length 101, index 99 and count 32 the first run is 2 samples, then the index returns
            // to 0 and the second run is 30.
            const int run = std::min (count - j, stage.length - index);
            int m = 0;
            for (; m + 4 <= run; m += 4)
            {
                // The slot holds what was stored one stage length ago. It has to be read before
                // the store below replaces it with the new value.
                const Four y = load (buffer + index + m);
                const Four v = load (x + j + m) + g * y;
                store (buffer + index + m, v);
                store (x + j + m, y - g * v);
            }
            // The one to three samples left over in this run, with the same arithmetic as the
            // lanes above.
            for (; m < run; ++m)
            {
                const float y = buffer[index + m];
                const float v = x[j + m] + g * y;
                buffer[index + m] = v;
                x[j + m] = y - g * v;
            }
            j += run;
            index += run;
            if (index == stage.length)
                index = 0;
        }
        stage.index = index;
    }

    /** RingDelay::readCubic at four positions. */
    Four readCubicFour (const vyr_dsp::RingDelay& line, Four position) noexcept
    {
        // The conversion truncates towards zero, but a position is a write index minus a delay and
        // can be negative. For -1.5 truncation gives -1, the correction on the next line makes it
        // -2, and t becomes 0.5.
        FourInts i = __builtin_convertvector (position, FourInts);
        i += (FourInts) (__builtin_convertvector (i, Four) > position); // one down where truncation went up
        const Four t = position - __builtin_convertvector (i, Four);
        const float* const b = line.buffer.data();
        const int mask = line.mask;
        const FourInts base = i - 1;
        Four y0, y1, y2, y3;
        const int start = base[0] & mask;
        // The four lanes together touch the seven samples from start to start + 6, so start may be
        // at most mask - 6 for plain loads without wrapping. Lanes that are not exactly one apart,
        // or that reach the ring's end, take the other branch, where each index is masked by
        // itself.
        if (base[1] == base[0] + 1 && base[2] == base[0] + 2 && base[3] == base[0] + 3 && start <= mask - 6)
        {
            // Four neighbouring reads (the usual case: the delay moves by far less than a sample a step).
            y0 = load (b + start);
            y1 = load (b + start + 1);
            y2 = load (b + start + 2);
            y3 = load (b + start + 3);
        }
        else
        {
            y0 = Four { b[base[0] & mask], b[base[1] & mask], b[base[2] & mask], b[base[3] & mask] };
            y1 = Four { b[(base[0] + 1) & mask], b[(base[1] + 1) & mask], b[(base[2] + 1) & mask], b[(base[3] + 1) & mask] };
            y2 = Four { b[(base[0] + 2) & mask], b[(base[1] + 2) & mask], b[(base[2] + 2) & mask], b[(base[3] + 2) & mask] };
            y3 = Four { b[(base[0] + 3) & mask], b[(base[1] + 3) & mask], b[(base[2] + 3) & mask], b[(base[3] + 3) & mask] };
        }
        // Cubic through four neighbours, giving y1 at t = 0 and y2 at t = 1, so the curve joins up
        // from one sample interval to the next. The order of operations affects rounding, and the
        // stretch path relies on matching RingDelay::readCubic.
        return ((((y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3) + (1.5f * (y1 - y2) + 0.5f * (y3 - y0)) * t) * t + 0.5f * (y2 - y0)) * t) + y1;
    }
} // namespace

// Coefficients of a trapezoidal state-variable filter; the tangent makes the cutoff land on the
// requested frequency despite the bilinear warping. It grows without bound towards half the sample
// rate, so callers keep cutoff at or below 0.45 of the rate. k is read here but not changed.
void SvfCoefficients::set (double sampleRate, double cutoff) noexcept
{
    const float g = (float) std::tan (0.5 * twoPi * cutoff / sampleRate);
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

DelayEngine::DelayEngine() = default;

// Delay times of both sides in seconds. Each is held to 0.02..4 s: four beats at 20 bpm would be
// 12 s and come out as 4 s. It depends on nothing but the settings passed in, so reset and process
// arrive at the same targets.
std::pair<double, double> DelayEngine::computeDelayTimes (const DelaySettings& s) noexcept
{
    const double beat = 60.0 / clampDouble (s.bpm, 20.0, 400.0);
    const auto timeOf = [&] (int div, float ms) {
        return s.sync ? divisionBeats[std::min (13, std::max (0, div))] * beat : (double) ms * 0.001;
    };
    double left = timeOf (s.divL, s.msL);
    double right = s.link ? left : timeOf (s.divR, s.msR);
    // A damaged (NaN) time counts as the shortest one.
    left = left == left ? clampDouble (left, 0.02, 4.0) : 0.02;
    right = right == right ? clampDouble (right, 0.02, 4.0) : 0.02;
    // Wide mode feeds both lines the same mid signal, so this offset is what sets the sides apart:
    // 0.5 s on the left with link on gives 0.517 s on the right. It comes after the clamp, so the
    // right side can exceed 4 s, and the line length set in prepare has to cover that.
    if (s.mode == wide)
        right = std::min (right + 0.017, 4.05);
    return { left, right };
}

// Allocates the rings and builds the tables, so it has to run before process and again whenever
// the sample rate changes. Channel counts outside 1..2 are clamped. The closing reset needs the
// sizes and coefficients set here, which is why it comes last.
void DelayEngine::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    channels = std::min (2, std::max (1, numChannels));
    const double sr = sampleRate;

    for (int i = 0; i < 2; ++i)
    {
        // Room for the longest delay of about 4.02 s plus the chorus and tape excursions of a few
        // milliseconds.
        lines[(size_t) i].resize (64 + (int) (4.2 * sr));

        auto& r = reverse[(size_t) i];
        // A grain of length N reads backwards while recording moves forwards, so after pos samples
        // the two are 2 x pos apart. The longest grain is 2 s, which makes 4 s of distance; a
        // shorter ring would overwrite samples the grain still has to play.
        const int size = smallestPowerOfTwoAtLeast (64 + (int) (4.4 * sr));
        r.buffer.assign ((size_t) size, 0.0f);
        r.mask = size - 1;
        r.writePos = 0;
        // A squared-sine window with 1025 points, one more than its 1024 intervals, because the
        // grain code interpolates between j and j + 1. Two such windows half a length apart add up
        // to one, since sin² + cos² = 1.
        for (int j = 0; j <= 1024; ++j)
        {
            const double s = std::sin (0.5 * twoPi * j / 1024.0);
            r.window[j] = (float) (s * s);
        }

        diffusionDelay[(size_t) i] = 0;
        for (int j = 0; j < 4; ++j)
        {
            int length = (int) std::lround (diffuserMs[i][j] * 0.001 * sr);
            if (length < 2)
                length = 1;
            diffusers[(size_t) i][(size_t) j].resize (length);
            // The total is taken from the length the stage reports after resizing, and the taps
            // subtract it so that loop time and requested delay agree.
            diffusionDelay[(size_t) i] += diffusers[(size_t) i][(size_t) j].length;
            // Limits how many samples runStretch may handle at once. The first stage of side 0
            // restarts the minimum, so a value from an earlier sample rate does not linger. At 48
            // kHz the shortest stage is 2.1 ms, or 101 samples.
            shortestDiffuser = i == 0 && j == 0 ? length : std::min (shortestDiffuser, length);
        }
    }

    // The LFOs' steps: (j + 1) steps of 0.6, 6.5 and 0.9 Hz.
    const double lfoHz[3] = { 0.6, 6.5, 0.9 };
    // Table order is wow, flutter, chorus, and runLfos picks its tables by these indices. The
    // rates appear again in process as the phase steps; the two sets have to agree, or the phase
    // would jump at every stretch boundary.
    for (int o = 0; o < 3; ++o)
        for (int j = 0; j < lfoStretch; ++j)
        {
            const double angle = (double) (j + 1) * (twoPi * lfoHz[o] / sr);
            lfoCos[(size_t) o][(size_t) j] = std::cos (angle);
            lfoSin[(size_t) o][(size_t) j] = std::sin (angle);
        }

    // glide serves the delay times and smooth the gains and fades. The duck's release is missing
    // here because it follows a setting and is worked out per block.
    glide = coefficient (sr, 0.12);
    smooth = coefficient (sr, 0.02);
    detectorAttack = coefficient (sr, 0.005);
    detectorRelease = coefficient (sr, 0.03);
    duckAttack = coefficient (sr, 0.002);

    reset();
}

// Silences all audio memory and puts every smoothed value straight onto its setting, so playback
// starts without fades or a pitch sweep. The published meter atomics are left as they are.
void DelayEngine::reset() noexcept
{
    const int grainLength = std::max (1, (int) (0.375 * sampleRate));
    for (int i = 0; i < 2; ++i)
    {
        lines[(size_t) i].clear();
        auto& r = reverse[(size_t) i];
        std::fill (r.buffer.begin(), r.buffer.end(), 0.0f);
        r.writePos = 0;
        r.grains[0] = { 0, 0, grainLength };
        // The second grain starts half way through its window, at 9000 of 18000 samples for 48
        // kHz, so one grain is at full weight while the other restarts at zero weight.
        r.grains[1] = { 0, grainLength / 2, grainLength };
        for (auto& d : diffusers[(size_t) i])
            d.clear();
        feedbackHighPass[(size_t) i] = {};
        feedbackLowPass[(size_t) i] = {};
        reverseHighPass[(size_t) i] = {};
        reverseLowPass[(size_t) i] = {};
    }

    const auto [tL, tR] = computeDelayTimes (settings);
    // Starting on the target avoids a glide from the previous delay time, which would be heard as
    // a pitch bend.
    delaySamples[0] = (float) (sampleRate * tL);
    delaySamples[1] = (float) (sampleRate * tR);

    inputGain = settings.freeze ? 0.0f : 1.0f;
    freezeAmount = settings.freeze ? 1.0f : 0.0f;
    reverseAmount = settings.reverse ? 1.0f : 0.0f;
    wetGain = settings.wet;
    dryGain = settings.dry;
    width = settings.mode == mono ? 0.0f : settings.width;
    lowCutHz = settings.lowCut;
    highCutHz = settings.highCut;
    detectorEnvelope = 0.0f;
    duckGain = 1.0f;
    chorusPhase = wowPhase = flutterPhase = 0.0;
    inputPeakAcc = 0.0f;
    wetPeakAcc = 0.0f;
    detectorDbMax = -100.0f;
}

// Processes in place. An empty block, a null channelData or zero channels skips the audio part but
// still publishes the meters. With one channel left and right are the same pointer, so both input
// values must be read before an output is written.
void DelayEngine::process (float* const* channelData, int numChannels, int numSamples) noexcept
{
    const int nch = std::min (channels, numChannels);
    const double sr = sampleRate;
    const DelaySettings& s = settings;

    if (nch > 0 && numSamples > 0 && channelData != nullptr)
    {
        float* left = channelData[0];
        float* right = nch == 2 ? channelData[1] : channelData[0];

        // Once per block.
        const auto [tL, tR] = computeDelayTimes (s);
        const float targetSamples[2] = { (float) (sr * tL), (float) (sr * tR) };
        // Grains follow the delay time but stay within 50 ms and 2 s; the upper bound is what the
        // reverse ring was sized for. A 4 s delay thus plays 2 s grains.
        const int grainLength[2] = { (int) (clampDouble (tL, 0.05, 2.0) * sr), (int) (clampDouble (tR, 0.05, 2.0) * sr) };
        // Full feedback still loses 2 percent per pass, so repeats die away unless freeze takes
        // over the gain.
        const float fb = clampFloat (s.feedback, 0.0f, 1.0f) * 0.98f;

        // Cutoffs move 35 percent of the remaining way once per block, and the coefficients then
        // stay fixed for the whole block: from 1000 Hz towards 2000 Hz the first step reaches 1350
        // Hz.
        lowCutHz += (s.lowCut - lowCutHz) * 0.35f;
        highCutHz += (s.highCut - highCutHz) * 0.35f;
        SvfCoefficients highPass, lowPass;
        highPass.set (sr, clampDouble (lowCutHz, 10.0, 0.45 * sr));
        // The tape setting lowers the ceiling of the high cut, from 19 kHz at 0 to 10 kHz at 1.
        // The lower of this ceiling and the smoothed setting wins.
        lowPass.set (sr, clampDouble (std::min (highCutHz, 19000.0f - 9000.0f * s.tape), 200.0, 0.45 * sr));

        // The allpass gain has to stay below one in magnitude for the stages to be stable; this
        // caps it at 0.72.
        const float ga = clampFloat (s.diffuse, 0.0f, 1.0f) * 0.72f;
        const float chorusDepth = s.mod ? (float) (0.0025 * sr) : 0.0f;
        const float wowDepth = (float) (s.tape * 0.0012 * sr);
        const float flutterDepth = (float) (s.tape * 0.00012 * sr);
        // The offset keeps drive above zero with tape at 0, because the tanh result is divided by
        // it. Small signals pass at unity gain and loud ones level off at 1 / drive: 4.0 with tape
        // at 0, about 0.36 with tape at 1.
        const float drive = s.tape * 2.5f + 0.25f;

        const float inputTarget = s.freeze ? 0.0f : 1.0f;
        const float freezeTarget = s.freeze ? 1.0f : 0.0f;
        const float reverseTarget = s.reverse ? 1.0f : 0.0f;
        const float wetTarget = s.wet, dryTarget = s.dry;
        const float widthTarget = s.mode == mono ? 0.0f : clampFloat (s.width, 0.0f, 1.0f);

        const float amount = clampFloat (s.duckAmount, 0.0f, 40.0f);
        const float release = clampFloat (s.duckRelease, 0.03f, 3.0f);
        // The time constant is half the release setting, so after the full release time about 13.5
        // percent of the way back (1/e²) remains.
        const float releaseCoeff = (float) (1.0 - std::exp (-1.0 / (release * 0.5 * sr)));
        // The reduction is clamp ((level - threshold) / 12, 0, 1) x amount: constant below the threshold
        // and from 12 dB above it, so the logarithms run only in between.
        const float threshold = s.duckThreshold;
        // The knee's edges as linear amplitudes, to be compared with the envelope directly. A
        // threshold of -30 dB gives about 0.032 here and 0.126 for the upper edge at -18 dB.
        const float kneeLow = std::pow (10.0f, threshold / 20.0f);
        const float kneeHigh = std::pow (10.0f, (threshold + 12.0f) / 20.0f);
        const float fullDuck = std::pow (10.0f, -amount / 20.0f);

        const double chorusStep = twoPi * 0.9 / sr, wowStep = twoPi * 0.6 / sr, flutterStep = twoPi * 6.5 / sr;
        const int mode = s.mode;
        float maxEnvelope = 0.0f;

        // The LFOs for a stretch of samples at a time: the sines and cosines of the phases where the
        // stretch starts, then each sample's by the angle-sum rule from the steps' own (tabled at
        // prepare), in double precision: within about 1e-15 of each sample's sine.
        float wobbles[lfoStretch], chorusSin[lfoStretch], chorusCos[lfoStretch];
        const auto runLfos = [&] (int count)
        {
            // The vector functions work in place on four values; the fourth is filler. These are
            // the phases before the stretch, and the tables begin one step later, so entry 0
            // belongs to the stretch's first sample.
            double sines[4] = { wowPhase, flutterPhase, chorusPhase, 0.0 };
            double cosines[4] = { wowPhase, flutterPhase, chorusPhase, 0.0 };
            vyr_dsp::vector_math::sin (sines, 4);
            vyr_dsp::vector_math::cos (cosines, 4);
            // Wow and flutter depth both scale with the tape setting, so one test covers the two.
            // The phases advance further down even when the depths are zero, so the LFOs keep
            // running while they are not heard.
            if (wowDepth != 0.0f)
            {
                const auto &wowCos = lfoCos[0], &wowSin = lfoSin[0], &flutterCos = lfoCos[1], &flutterSin = lfoSin[1];
                for (int j = 0; j < count; ++j)
                {
                    const double wow = sines[0] * wowCos[(size_t) j] + cosines[0] * wowSin[(size_t) j];
                    const double flutter = sines[1] * flutterCos[(size_t) j] + cosines[1] * flutterSin[(size_t) j];
                    wobbles[j] = (float) (wow * wowDepth + flutter * flutterDepth);
                }
            }
            else
                std::fill (wobbles, wobbles + count, 0.0f);
            if (chorusDepth != 0.0f)
            {
                const auto &c = lfoCos[2], &sn = lfoSin[2];
                for (int j = 0; j < count; ++j)
                {
                    chorusSin[j] = (float) (sines[2] * c[(size_t) j] + cosines[2] * sn[(size_t) j]);
                    chorusCos[j] = (float) (cosines[2] * c[(size_t) j] - sines[2] * sn[(size_t) j]);
                }
            }
            else
            {
                std::fill (chorusSin, chorusSin + count, 0.0f);
                std::fill (chorusCos, chorusCos + count, 0.0f);
            }
            const auto advance = [count] (double& phase, double step)
            {
                // Taking off one turn is enough, because a stretch covers a small fraction of a
                // cycle even at 6.5 Hz. Keeping the phase small preserves its precision over long
                // runs.
                phase += step * count;
                if (phase > twoPi)
                    phase -= twoPi;
            };
            advance (chorusPhase, chorusStep);
            advance (wowPhase, wowStep);
            advance (flutterPhase, flutterStep);
        };

        // Where the loop is at least a stretch long (every tap of the stretch reads what was written
        // before it, and every diffuser is at least as long) and reverse is off, a stretch runs stage
        // by stage over its samples: only the loop's filters and the detector stay sample by sample,
        // and the tape's tanh runs over the stretch at once. Every value is computed as in the loop
        // below, sample by sample, so the two ways of running give the same output.
        const float wobbleRoom = std::abs (wowDepth) + std::abs (flutterDepth) + 1.0f;
        // Decides whether runStretch may handle the next count samples. It looks at the current
        // delays and the reverse fade, so the answer can change from one stretch to the next
        // within a block.
        const auto stretchRuns = [&] (int count)
        {
            // A reverse fade that has not died away still needs the grains, which exist only in
            // the sample loop; the limit of 0.0005 is the one that loop uses.
            if (count > shortestDiffuser || reverseAmount > 0.0005f || reverseTarget != 0.0f)
                return false;
            for (int i = 0; i < 2; ++i)
            {
                // The delay glides at most 0.25 samples a step; the chorus only adds.
                const float shortest = delaySamples[(size_t) i] - 0.25f * (float) count - (float) diffusionDelay[(size_t) i] - wobbleRoom;
                // Written as a negated test so that a NaN delay also refuses. The four extra
                // samples cover the cubic's reach ahead of its position. With 20 ms on the left at
                // 48 kHz, tape at 0: 960 - 912 - 1 = 47 samples, and 47 - count / 4 >= count + 4
                // holds up to a count of 34.
                if (! (shortest >= (float) count + 4.0f))
                    return false;
            }
            return true;
        };

        // Runs one stretch in the order smoothing, input, taps, routing, filters with output,
        // tanh, diffusers, line writes. The taps come before the writes, which is correct because
        // stretchRuns has made sure that no tap reaches into this stretch.
        const auto runStretch = [&] (int n0, int count)
        {
            // Smoothing and glide, as arrays; a value at its fixed point stays there.
            float inG[lfoStretch], frz[lfoStretch], rev[lfoStretch], wetG[lfoStretch], dryG[lfoStretch], wid[lfoStretch];
            float delays[2][lfoStretch];
            // The arrays have room for count rounded up to four.
            const auto fill = [count] (float* out, float x)
            {
                for (int j = 0; j < count; j += 4)
                    store (out + j, Four { x, x, x, x });
            };
            const auto ramp = [count, this, &fill] (float& x, float target, float* out)
            {
                // Near the target a step can become too small to change the float. From then on
                // the sample loop would repeat the same value too, so filling the array gives an
                // identical result.
                if (x + (target - x) * smooth == x)
                    fill (out, x);
                else
                    for (int j = 0; j < count; ++j)
                    {
                        x += (target - x) * smooth;
                        out[j] = x;
                    }
            };
            ramp (inputGain, inputTarget, inG);
            ramp (freezeAmount, freezeTarget, frz);
            ramp (reverseAmount, reverseTarget, rev);
            ramp (wetGain, wetTarget, wetG);
            ramp (dryGain, dryTarget, dryG);
            ramp (width, widthTarget, wid);
            for (int i = 0; i < 2; ++i)
            {
                float& d = delaySamples[(size_t) i];
                const float target = targetSamples[i];
                if (d + clampFloat ((target - d) * glide, -0.25f, 0.25f) == d)
                    fill (delays[i], d);
                else
                    for (int j = 0; j < count; ++j)
                    {
                        // The limit of 0.25 samples per step keeps the read speed between 0.75 and
                        // 1.25 of normal during a glide. Going from 0.5 s to 0.25 s at 48 kHz
                        // crosses 12000 samples and so takes at least one second.
                        d += clampFloat ((target - d) * glide, -0.25f, 0.25f);
                        delays[i][j] = d;
                    }
            }

            // Input, four at a time where there are four.
            float Ls[lfoStretch], Rs[lfoStretch], mids[lfoStretch], ins[2][lfoStretch];
            {
                float inPeak = inputPeakAcc;
                int j = 0;
                {
                    const FourInts exponent = { 0x7f800000, 0x7f800000, 0x7f800000, 0x7f800000 };
                    // Infinities and NaNs have all exponent bits set. For them the comparison
                    // gives a zero mask and the sample becomes 0; for other values the mask is all
                    // ones and the sample passes unchanged.
                    const auto finite = [&exponent] (Four x) { return (Four) ((FourInts) x & (((FourInts) x & exponent) != exponent)); };
                    const auto magnitude = [] (Four x) { return (Four) ((FourInts) x & 0x7fffffff); };
                    const auto clampFour = [] (Four v)
                    {
                        const Four lo = { -feedLimit, -feedLimit, -feedLimit, -feedLimit }, hi = -lo;
                        const Four t = lo < v ? v : lo;
                        return t < hi ? t : hi;
                    };
                    Four peak = { inPeak, inPeak, inPeak, inPeak };
                    for (; j + 4 <= count; j += 4)
                    {
                        const Four L = finite (load (left + n0 + j)), R = finite (load (right + n0 + j));
                        const Four larger = magnitude (L) < magnitude (R) ? magnitude (R) : magnitude (L);
                        peak = peak < larger ? larger : peak;
                        const Four mid = L * 0.5f + R * 0.5f;
                        const Four zero = {};
                        const Four in0 = mode == stereo ? L : mid;
                        // Mono and ping-pong leave the second line without input. In ping-pong it
                        // gets its signal from the first line through the crossed routing.
                        const Four in1 = mode == stereo ? R : (mode == wide ? mid : zero);
                        const Four gain = load (inG + j);
                        store (Ls + j, L);
                        store (Rs + j, R);
                        store (mids + j, mid);
                        // The limit applies to what enters the loop, while the dry path and the
                        // peak meter keep the unlimited sample.
                        store (ins[0] + j, clampFour (in0) * gain);
                        store (ins[1] + j, clampFour (in1) * gain);
                    }
                    inPeak = std::max (std::max (std::max (inPeak, peak[0]), peak[1]), std::max (peak[2], peak[3]));
                }
                // Finishes the last one to three samples of a stretch that is not a multiple of
                // four, with the same steps in scalar form.
                for (; j < count; ++j)
                {
                    float L = left[n0 + j], R = right[n0 + j];
                    if (! std::isfinite (L))
                        L = 0.0f;
                    if (! std::isfinite (R))
                        R = 0.0f;
                    inPeak = std::max (inPeak, std::max (std::abs (L), std::abs (R)));
                    const float mid = L * 0.5f + R * 0.5f;
                    float in0 = mid, in1 = 0.0f;
                    if (mode == stereo)
                    {
                        in0 = L;
                        in1 = R;
                    }
                    else if (mode == wide)
                        in1 = mid;
                    Ls[j] = L;
                    Rs[j] = R;
                    mids[j] = mid;
                    ins[0][j] = clampFloat (in0, -feedLimit, feedLimit) * inG[j];
                    ins[1][j] = clampFloat (in1, -feedLimit, feedLimit) * inG[j];
                }
                inputPeakAcc = inPeak;
            }

            // Taps; the reversed copies still record.
            float taps[2][lfoStretch];
            // Sine for one side and cosine for the other, a quarter cycle apart, so the chorus
            // moves the two sides differently.
            const float* const chorus[2] = { chorusSin, chorusCos };
            for (int i = 0; i < 2; ++i)
            {
                const auto& line = lines[(size_t) i];
                const auto diffusion = (float) diffusionDelay[(size_t) i];
                int j = 0;
                for (; j + 4 <= count; j += 4)
                {
                    // The diffusers sit inside the loop and add their own delay, so it is taken
                    // off the tap. The chorus LFO is mapped from -1..1 to 0..1 and can just
                    // lengthen the delay: at 48 kHz it adds 0, 60 or 120 samples for -1, 0 and 1.
                    Four d = load (delays[i] + j) - diffusion + load (wobbles + j) + (load (chorus[i] + j) * 0.5f + 0.5f) * chorusDepth;
                    d = d > 4.0f ? d : Four { 4.0f, 4.0f, 4.0f, 4.0f }; // std::max (d, 4) lane by lane
                    // The line's index stands still until the end of the stretch, so each lane
                    // works out the slot its own sample will be written to, masked as it would be
                    // in single steps.
                    const FourInts writes = (line.writeIndex + j + FourInts { 0, 1, 2, 3 }) & line.mask;
                    store (taps[i] + j, readCubicFour (line, __builtin_convertvector (writes, Four) - d));
                }
                for (; j < count; ++j)
                {
                    float d = delays[i][j] - diffusion + wobbles[j] + (chorus[i][j] * 0.5f + 0.5f) * chorusDepth;
                    d = std::max (d, 4.0f);
                    taps[i][j] = line.readCubic ((float) ((line.writeIndex + j) & line.mask) - d);
                }
                auto& r = reverse[(size_t) i];
                for (j = 0; j < count;)
                {
                    // Copies up to the ring's end and continues from its start if needed.
                    // Recording goes on while reverse is off, so the grains find real history as
                    // soon as it is switched on.
                    const int run = std::min (count - j, r.mask + 1 - r.writePos);
                    std::copy (ins[i] + j, ins[i] + j + run, r.buffer.begin() + r.writePos);
                    r.writePos = (r.writePos + run) & r.mask;
                    j += run;
                }
            }

            // Routing, and the loop's input.
            float loop[2][lfoStretch];
            // Turns one set of taps into the inputs of the two loops. It is generic so that four
            // lanes and single samples go through the same formula. tap1 is handed back because
            // mono silences it.
            const auto feed = [&] (auto tap0, auto tap1, auto freeze, auto reversing, auto in0, auto in1, float* out0, float* out1, float* tap1Out)
            {
                decltype (tap0) route0, route1;
                switch (mode)
                {
                    case mono:
                        route0 = tap0;
                        route1 = decltype (tap0) {};
                        tap1 = route1;
                        break;
                    case stereo: route0 = tap0; route1 = tap1; break;
                    case pingPong: route0 = tap1; route1 = tap0; break;
                    default:
                        // Wide bleeds a quarter of each side into the other. The weights add up to
                        // one, so the crossfeed does not raise the loop gain: taps of 1 and 0
                        // become 0.75 and 0.25.
                        route0 = 0.75f * tap0 + 0.25f * tap1;
                        route1 = 0.25f * tap0 + 0.75f * tap1;
                        break;
                }
                // Moves from the feedback setting to the frozen gain along with the freeze fade.
                // With fb at 0.49 and the fade half way, g is about 0.745.
                const auto g = fb + (frozenLoopGain - fb) * freeze;
                put (out0, (1.0f - reversing) * in0 + g * route0);
                put (out1, (1.0f - reversing) * in1 + g * route1);
                put (tap1Out, tap1);
            };
            {
                int j = 0;
                for (; j + 4 <= count; j += 4)
                    feed (load (taps[0] + j), load (taps[1] + j), load (frz + j), load (rev + j), load (ins[0] + j),
                          load (ins[1] + j), loop[0] + j, loop[1] + j, taps[1] + j);
                for (; j < count; ++j)
                    feed (taps[0][j], taps[1][j], frz[j], rev[j], ins[0][j], ins[1][j], loop[0] + j, loop[1] + j, taps[1] + j);
            }

            // Wet signal, the duck detector on the unprocessed input, mix and output, one sample at a time
            // in the loop filters' loop below: the two recursions are independent, so each one's steps
            // fill the other's waits. The states in locals, so that they stay in registers.
            float envelope = detectorEnvelope, gain = duckGain, peakEnvelope = maxEnvelope, wetPeak = wetPeakAcc;
            const auto finish = [&] (int j) __attribute__ ((always_inline))
            {
                float wetL, wetR;
                if (mode == mono)
                    wetL = wetR = taps[0][j];
                else
                {
                    const float m = (taps[0][j] + taps[1][j]) * 0.5f;
                    // Width scales just the difference of the sides: taps of 1 and 0 at width 0.5
                    // give m = 0.5 and side = 0.25, so 0.75 and 0.25. At width 0 both sides carry
                    // the mid.
                    const float side = (taps[0][j] - taps[1][j]) * 0.5f * wid[j];
                    wetL = m + side;
                    wetR = m - side;
                }

                const float a = std::min (std::abs (mids[j]), feedLimit);
                // Rises with the 5 ms coefficient and falls with the 30 ms one. The detector
                // listens to the dry input, so the repeats do not duck themselves.
                envelope += (a - envelope) * (envelope < a ? detectorAttack : detectorRelease);
                peakEnvelope = std::max (peakEnvelope, envelope);
                float target = 1.0f;
                if (s.duck && envelope > kneeLow)
                {
                    if (envelope >= kneeHigh)
                        target = fullDuck;
                    else
                    {
                        const float level = std::max (20.0f * std::log10 (envelope), -100.0f);
                        // Linear in dB across the 12 dB knee. With threshold -30, amount 12 and a
                        // level of -24 dB, half the amount applies: 6 dB of reduction, a gain of
                        // about 0.5.
                        target = std::pow (10.0f, -(clampFloat ((level - threshold) / 12.0f, 0.0f, 1.0f) * amount) / 20.0f);
                    }
                }
                // Ducks quickly with the 2 ms attack and recovers at the release setting's pace.
                gain += (target - gain) * (target < gain ? duckAttack : releaseCoeff);

                const float wg = gain * wetG[j];
                const float outL = wg * wetL + dryG[j] * Ls[j];
                const float outR = wg * wetR + dryG[j] * Rs[j];
                // The wet meter reads the signal after ducking and wet gain, before the dry signal
                // is added.
                wetPeak = std::max (wetPeak, std::max (std::abs (wetL), std::abs (wetR)) * wg);
                if (nch == 2)
                {
                    left[n0 + j] = outL;
                    right[n0 + j] = outR;
                }
                else
                    left[n0 + j] = (outL + outR) * 0.5f;
            };

            // Both high-passes and both low-passes in four lanes, the low-pass lanes one sample behind,
            // on the high-passed sample of the step before.
            float curve[2 * lfoStretch];
            {
                const Four a1 = { highPass.a1, highPass.a1, lowPass.a1, lowPass.a1 };
                const Four a2 = { highPass.a2, highPass.a2, lowPass.a2, lowPass.a2 };
                const Four a3 = { highPass.a3, highPass.a3, lowPass.a3, lowPass.a3 };
                // set leaves k untouched, so the high-pass and the low-pass share the same value
                // and a scalar is enough for all lanes.
                const float k = highPass.k;
                Four s1 = { feedbackHighPass[0].s1, feedbackHighPass[1].s1, feedbackLowPass[0].s1, feedbackLowPass[1].s1 };
                Four s2 = { feedbackHighPass[0].s2, feedbackHighPass[1].s2, feedbackLowPass[0].s2, feedbackLowPass[1].s2 };
                Four low, high;
                // Advances all four filters by one sample. s1 and s2 are the integrator states;
                // low and high are left for the caller, which takes high from lanes 0 and 1 and
                // low from lanes 2 and 3.
                const auto step = [&] (Four x)
                {
                    const Four t = x - s2;
                    const Four band = a1 * s1 + a2 * t;
                    low = s2 + a2 * s1 + a3 * t;
                    s1 = 2.0f * band - s1;
                    s2 = 2.0f * low - s2;
                    high = x - k * band - low;
                };
                // The first sample: the low-pass lanes keep their states (theirs was the last stretch's).
                Four kept1 = s1, kept2 = s2;
                step (Four { loop[0][0], loop[1][0], 0.0f, 0.0f });
                // The low-pass lanes had no input yet in this step, so their states are put back
                // and the dummy zeros leave no trace.
                s1 = Four { s1[0], s1[1], kept1[2], kept1[3] };
                s2 = Four { s2[0], s2[1], kept2[2], kept2[3] };
                finish (0);
                for (int j = 1; j < count; ++j)
                {
                    // high still holds the previous sample's result when the argument is built, so
                    // the low-pass lanes work on sample j - 1 and their output goes to that slot.
                    // For three samples the steps are: high 0; high 1 with low 0; high 2 with low
                    // 1; low 2.
                    step (Four { loop[0][j], loop[1][j], high[0], high[1] });
                    curve[j - 1] = low[2] * drive;
                    // The second side starts at count, not at lfoStretch, so that the tanh below
                    // covers one gapless range of 2 x count values. The blend further down uses
                    // the same offset.
                    curve[count + j - 1] = low[3] * drive;
                    finish (j);
                }
                // The last sample's low-pass step; the high-pass lanes keep their states.
                kept1 = s1;
                kept2 = s2;
                step (Four { 0.0f, 0.0f, high[0], high[1] });
                // Mirrors the first step: the high-pass lanes go back to their states after the
                // last real sample, so both filters end the stretch at the same point.
                s1 = Four { kept1[0], kept1[1], s1[2], s1[3] };
                s2 = Four { kept2[0], kept2[1], s2[2], s2[3] };
                curve[count - 1] = low[2] * drive;
                curve[2 * count - 1] = low[3] * drive;
                for (int i = 0; i < 2; ++i)
                {
                    feedbackHighPass[(size_t) i] = { s1[i], s2[i] };
                    feedbackLowPass[(size_t) i] = { s1[2 + i], s2[2 + i] };
                }
                detectorEnvelope = envelope;
                duckGain = gain;
                maxEnvelope = peakEnvelope;
                wetPeakAcc = wetPeak;
            }
            vyr_dsp::vector_math::tanh (curve, 2 * count);

            // Freeze blend, the diffusers (each longer than the stretch, so no step reads what this
            // stretch writes), into the lines.
            float fed[lfoStretch];
            for (int i = 0; i < 2; ++i)
            {
                const auto k = (size_t) i;
                int j = 0;
                for (; j + 4 <= count; j += 4)
                {
                    const Four saturated = load (curve + i * count + j) / drive;
                    // Fully frozen, this yields the loop input itself, skipping filters and
                    // saturation, so held sound does not get duller with each pass.
                    store (fed + j, saturated + (load (loop[i] + j) - saturated) * load (frz + j));
                }
                for (; j < count; ++j)
                {
                    const float saturated = curve[i * count + j] / drive;
                    fed[j] = saturated + (loop[i][j] - saturated) * frz[j];
                }
                // The stages run in series, each over the whole stretch in place, and carry their
                // ring and index on to the next stretch.
                for (auto& stage : diffusers[k])
                    allpassRun (stage, ga, fed, count);
                auto& line = lines[k];
                for (j = 0; j < count;)
                {
                    const int run = std::min (count - j, line.mask + 1 - line.writeIndex);
                    std::copy (fed + j, fed + j + run, line.buffer.begin() + line.writeIndex);
                    // The write index moves on here, after the taps of this stretch have been
                    // computed from its old value.
                    line.writeIndex = (line.writeIndex + run) & line.mask;
                    j += run;
                }
            }

        };
        for (int n0 = 0; n0 < numSamples; n0 += lfoStretch)
        {
            const int count = std::min (lfoStretch, numSamples - n0);
            // Both paths take their LFO values from these arrays, and the phases advance once per
            // stretch whichever path follows.
            runLfos (count);
            // Switching between the paths is seamless, because each leaves the filters, lines,
            // fades and envelopes in the state the other expects.
            if (stretchRuns (count))
            {
                runStretch (n0, count);
                continue;
            }
            for (int n = n0; n < n0 + count; ++n)
            {
                // 1. Smoothing and 2. glide.
                inputGain += (inputTarget - inputGain) * smooth;
                freezeAmount += (freezeTarget - freezeAmount) * smooth;
                reverseAmount += (reverseTarget - reverseAmount) * smooth;
                wetGain += (wetTarget - wetGain) * smooth;
                dryGain += (dryTarget - dryGain) * smooth;
                width += (widthTarget - width) * smooth;
                for (int i = 0; i < 2; ++i)
                    delaySamples[(size_t) i] += clampFloat ((targetSamples[i] - delaySamples[(size_t) i]) * glide, -0.25f, 0.25f);

                // 3. Input. A non-finite sample (a broken plug-in before us) counts as silence: it would
                // otherwise circulate in the lines and the detector for as long as they run.
                float L = left[n], R = right[n];
                if (! std::isfinite (L))
                    L = 0.0f;
                if (! std::isfinite (R))
                    R = 0.0f;
                inputPeakAcc = std::max (inputPeakAcc, std::max (std::abs (L), std::abs (R)));
                const float mid = L * 0.5f + R * 0.5f; // halves first, so two huge samples cannot overflow

                // 4. Line inputs.
                float in[2];
                switch (mode)
                {
                    case stereo: in[0] = L; in[1] = R; break;
                    case wide: in[0] = mid; in[1] = mid; break;
                    default: in[0] = mid; in[1] = 0.0f; break;
                }
                in[0] = clampFloat (in[0], -feedLimit, feedLimit) * inputGain;
                in[1] = clampFloat (in[1], -feedLimit, feedLimit) * inputGain;

                // 5. LFOs.
                const float wobble = wobbles[n - n0];
                const float chorus[2] = { chorusSin[n - n0], chorusCos[n - n0] };

                // 6. Taps, with the reversed grains added.
                float tap[2];
                for (int i = 0; i < 2; ++i)
                {
                    const auto k = (size_t) i;
                    float d = delaySamples[k] - (float) diffusionDelay[k] + wobble + (chorus[i] * 0.5f + 0.5f) * chorusDepth;
                    d = std::max (d, 4.0f);
                    auto& line = lines[k];
                    // writeIndex is the slot this sample will go into at step 9, so a delay of d
                    // reads d samples back from it.
                    tap[i] = line.readCubic ((float) line.writeIndex - d);

                    auto& r = reverse[k];
                    // Recorded before the grains run, so a grain that restarts now begins with
                    // this very sample.
                    r.buffer[(size_t) r.writePos] = in[i];
                    if (reverseAmount > 0.0005f)
                    {
                        float weights = 0.0f, sum = 0.0f;
                        for (auto& grain : r.grains)
                        {
                            // A finished grain restarts at the current write position and plays
                            // backwards from there. A new length is taken over at this point,
                            // where the window is zero, so a changed delay time does not cause a
                            // click in mid-grain.
                            if (grain.pos >= grain.length)
                            {
                                grain.start = r.writePos;
                                grain.pos = 0;
                                grain.length = std::max (1, grainLength[i]);
                            }
                            // Maps the position onto the window table: 4500 of 18000 gives 256,
                            // where the weight is 0.5. The cap at 1023 on the next line keeps j +
                            // 1 inside the table even if rounding brings p up to 1024.
                            const float p = (float) grain.pos / (float) grain.length * 1024.0f;
                            const int j = std::min ((int) p, 1023);
                            const float weight = r.window[j] + (r.window[j + 1] - r.window[j]) * (p - (float) j);
                            const float sample = r.buffer[(size_t) ((grain.start - grain.pos) & r.mask)];
                            ++grain.pos;
                            weights += weight;
                            sum += weight * sample;
                        }
                        r.writePos = (r.writePos + 1) & r.mask;
                        // Divides just when the weights exceed one, which can happen while the two
                        // grains differ in length. A smaller sum is left alone, because dividing
                        // by it would undo the fades.
                        const float reversed = sum / std::max (weights, 1.0f);
                        float high;
                        // The reversed signal goes through the same cutoffs as the loop but has
                        // filter states of its own, since it is a separate signal.
                        reverseHighPass[k].process (highPass, reversed, high);
                        float unused;
                        const float low = reverseLowPass[k].process (lowPass, high, unused);
                        tap[i] += low * reverseAmount;
                    }
                    else
                    {
                        r.writePos = (r.writePos + 1) & r.mask;
                    }
                }

                // 7. Feedback routing.
                float route[2];
                switch (mode)
                {
                    case mono:
                        route[0] = tap[0];
                        route[1] = 0.0f;
                        tap[1] = 0.0f;
                        break;
                    case stereo: route[0] = tap[0]; route[1] = tap[1]; break;
                    case pingPong: route[0] = tap[1]; route[1] = tap[0]; break;
                    default:
                        route[0] = 0.75f * tap[0] + 0.25f * tap[1];
                        route[1] = 0.25f * tap[0] + 0.75f * tap[1];
                        break;
                }

                // 8. and 9. The loop: filters, tape, diffusion, into the lines.
                // The tape's tanh of both sides in one step.
                const float g = fb + (frozenLoopGain - fb) * freezeAmount;
                // tanh4 works on four values at once; the last two stay zero and are not used.
                float loopIn[2], curve[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
                for (int i = 0; i < 2; ++i)
                {
                    const auto k = (size_t) i;
                    // As reverse fades in, the direct input to the loop fades out, and new sound
                    // then arrives by way of the reversed grains already mixed into the taps.
                    loopIn[i] = (1.0f - reverseAmount) * in[i] + g * route[i];
                    float high, unused;
                    feedbackHighPass[k].process (highPass, loopIn[i], high);
                    curve[i] = feedbackLowPass[k].process (lowPass, high, unused) * drive;
                }
                vyr_dsp::vector_math::tanh4 (curve);
                for (int i = 0; i < 2; ++i)
                {
                    const auto k = (size_t) i;
                    const float x = loopIn[i];
                    const float saturated = curve[i] / drive;
                    float w = saturated + (x - saturated) * freezeAmount;
                    for (auto& stage : diffusers[k])
                        w = stage.allpass (w, ga);
                    // Comes after both taps have been read, so neither side hears this sample
                    // before its delay has passed.
                    lines[k].write (w);
                }

                // 10. Wet signal.
                float wetL, wetR;
                if (mode == mono)
                {
                    wetL = wetR = tap[0];
                }
                else
                {
                    const float m = (tap[0] + tap[1]) * 0.5f;
                    const float side = (tap[0] - tap[1]) * 0.5f * width;
                    wetL = m + side;
                    wetR = m - side;
                }

                // 11. Duck detector on the unprocessed input.
                const float a = std::min (std::abs (mid), feedLimit);
                detectorEnvelope += (a - detectorEnvelope) * (detectorEnvelope < a ? detectorAttack : detectorRelease);
                maxEnvelope = std::max (maxEnvelope, detectorEnvelope);
                float target = 1.0f;
                if (s.duck && detectorEnvelope > kneeLow)
                {
                    if (detectorEnvelope >= kneeHigh)
                        target = fullDuck;
                    else
                    {
                        const float level = std::max (20.0f * std::log10 (detectorEnvelope), -100.0f);
                        target = std::pow (10.0f, -(clampFloat ((level - threshold) / 12.0f, 0.0f, 1.0f) * amount) / 20.0f);
                    }
                }
                duckGain += (target - duckGain) * (target < duckGain ? duckAttack : releaseCoeff);

                // 12. Mix and 13. output.
                const float wg = duckGain * wetGain;
                const float outL = wg * wetL + dryGain * L;
                const float outR = wg * wetR + dryGain * R;
                wetPeakAcc = std::max (wetPeakAcc, std::max (std::abs (wetL), std::abs (wetR)) * wg);
                if (nch == 2)
                {
                    left[n] = outL;
                    right[n] = outR;
                }
                else
                {
                    left[n] = (outL + outR) * 0.5f;
                }
            }
        }

        // The level is monotonic in the envelope, so the block's highest level is that of its peak.
        if (maxEnvelope > 0.0f)
            detectorDbMax = std::max (detectorDbMax, std::max (20.0f * std::log10 (maxEnvelope), -100.0f));
    }

    // Published after every block, also an empty one.
    raiseAtomicMax (wetPeakHold, wetPeakAcc);
    // The holds keep the highest peak across blocks, so the block accumulators can start again
    // from zero right after.
    raiseAtomicMax (inputPeakHold, inputPeakAcc);
    wetPeakAcc = 0.0f;
    inputPeakAcc = 0.0f;
    // Reduction in dB, at most 0 and no lower than -60; a gain of zero goes straight to the floor
    // instead of into the logarithm. A gain of 0.25 shows as about -12.
    duckGainDb.store (duckGain > 0.0f ? std::max (20.0f * std::log10 (duckGain), -60.0f) : -60.0f);
    // Unlike the peak holds this is replaced on every call, so an empty block publishes the -100
    // dB floor.
    detectorDb.store (detectorDbMax);
    detectorDbMax = -100.0f;
}
} // namespace mod_replo
