#include "tests/modules/lisso/LissoReferenceEngine.h"
#include "dsp/NonFinite.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace mod_lisso_reference
{
namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr float softK = 2.2222223f;      // Q 0.45
    constexpr float referenceK = 1.4144272f; // 1 / 0.707
    constexpr float envelopeFloor = 1.0e-12f;

    float rateCoefficient (float rate, float seconds) noexcept
    {
        return 1.0f - std::exp (-1.0f / (rate * seconds));
    }

    float clampCutoff (double hz, double sampleRate) noexcept
    {
        return (float) (hz < 20.0 ? 20.0 : std::min (hz, 0.45 * sampleRate));
    }

    // 0.8 dB of reduction per dB over, with a 6 dB wide knee around the threshold.
    float kneeReduction (float over) noexcept
    {
        if (over <= -3.0f)
            return 0.0f;
        if (over < 3.0f)
            return 0.8f * (over + 3.0f) * (over + 3.0f) / 12.0f;
        return 0.8f * over;
    }
} // namespace

float fastPowerToDb (float x) noexcept
{
    if (! (x > 0.0f))
        return -400.0f;

    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    int exponent = (int) ((bits >> 23) & 0xff) - 127;
    bits = (bits & 0x007fffffu) | 0x3f800000u; // mantissa in [1, 2)
    float m;
    std::memcpy (&m, &bits, sizeof m);
    if (m > 1.41421356f)
    {
        m *= 0.5f;
        ++exponent;
    }
    // ln m = 2 atanh s with s = (m - 1) / (m + 1), |s| < 0.172: four terms leave < 1e-6 dB.
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    const float lnM = 2.0f * s * (1.0f + s2 * (1.0f / 3.0f + s2 * (0.2f + s2 * (1.0f / 7.0f))));
    return 3.01029996f * (float) exponent + 4.34294482f * lnM;
}

float fastDbToGain (float reductionDb) noexcept
{
    // 2^t with t = -db log2 (10) / 20, split into a whole power of two and a rest in [-0.5, 0.5].
    const float t = std::clamp (-reductionDb * 0.166096405f, -120.0f, 0.0f);
    const int whole = (int) (t + 128.5f) - 128; // t rounded to the nearest integer
    const float f = (t - (float) whole) * 0.693147181f;
    const float poly = 1.0f + f * (1.0f + f * (0.5f + f * (1.0f / 6.0f + f * (1.0f / 24.0f + f * (1.0f / 120.0f)))));
    const auto bits = (std::uint32_t) (whole + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return poly * scale;
}

void Svf::setCoefficients (double cutoffHz, double sampleRate, float newK) noexcept
{
    g = (float) std::tan (cutoffHz * pi / sampleRate);
    k = newK;
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

LissoEngine::LissoEngine()
{
    // Sized at once, so a block that arrives before prepare finds a valid 1 ms line.
    for (auto& line : delayLines)
        line.assign ((size_t) delayLength, 0.0f);
}

void LissoEngine::prepare (double newSampleRate, int channels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    feedSampleRate.store (sampleRate);
    numChannels = std::clamp (channels, 1, 2);
    delayLength = std::max (1, (int) std::lround (sampleRate * 0.001));
    for (auto& line : delayLines)
        line.assign ((size_t) delayLength, 0.0f);

    for (auto* bank : { detectBand, splitBand, softBand, softDetect, referenceBand })
        for (int c = 0; c < 2; ++c)
            bank[c].ic1 = bank[c].ic2 = 0.0f;
    for (int c = 0; c < 2; ++c)
        detectEnv[c] = referenceEnv[c] = reduction[c] = 0.0f;
    delayPos = 0;
    cachedFreq = -1.0f;
}

float LissoEngine::detectorQ (float freqHz, float widthOctaves) noexcept
{
    const float spread = std::exp2 (0.5f * widthOctaves);
    const float lower = freqHz / spread, upper = spread * freqHz;
    const float centre = std::sqrt (lower * upper);
    const float q = 0.75f * centre / std::max (upper - lower, 1.0f);
    return q < 0.3f ? 0.3f : std::min (q, 6.0f);
}

void LissoEngine::updateFilters() noexcept
{
    cachedFreq = freq;
    cachedWidth = width;

    const float spread = std::exp2 (0.5f * width);
    const float centre = std::sqrt ((freq / spread) * (spread * freq));
    const float q = detectorQ (freq, width);
    const float detectCut = clampCutoff (centre, sampleRate);
    const float softCut = clampCutoff (std::min (1.25 * centre, 0.4 * sampleRate), sampleRate);
    const double referenceCut = std::min (0.45 * sampleRate, 2500.0);

    for (int c = 0; c < 2; ++c)
    {
        detectBand[c].setCoefficients (detectCut, sampleRate, 1.0f / q);
        splitBand[c].setCoefficients (detectCut, sampleRate, 1.0f / q);
        softBand[c].setCoefficients (softCut, sampleRate, softK);
        softDetect[c].setCoefficients (softCut, sampleRate, softK);
        referenceBand[c].setCoefficients (referenceCut, sampleRate, referenceK);
    }
}

void LissoEngine::process (float* const* channelData, int channels, int numSamples) noexcept
{
    channels = std::min (channels, numChannels);
    if (channelData == nullptr || channels < 1 || numSamples < 1)
        return;
    // A non-finite sample (a broken plug-in before us) counts as silence, else it stays in the state and the output.
    vyr_dsp::replaceNonFinite (channelData, channels, numSamples);

    if (! (freq == cachedFreq && width == cachedWidth))
        updateFilters();

    const auto rate = (float) sampleRate;
    const float detRise = rateCoefficient (rate, 0.0003f), detFall = rateCoefficient (rate, 0.008f);
    const float refRise = rateCoefficient (rate, 0.0008f), refFall = rateCoefficient (rate, 0.08f);
    const float gainRise = rateCoefficient (rate, 0.0006f);
    const float gainFall = rateCoefficient (rate, 0.01f + 0.09f * (1.0f - speed));
    const float autoMargin = 2.0f - 22.0f * amount;
    const float fixedThreshold = -10.0f - 40.0f * amount;

    // The knee's result is known without a logarithm outside the band where it bends or slopes:
    // 0 at 3 dB or more under the threshold, the range once 0.8 x over reaches it. The tests
    // against these powers give the same result as the dB rule, so most samples skip the logs.
    const float limit = std::max (range, 0.0f);
    const float fullOver = std::max (limit / 0.8f, 3.0f);
    const auto powerOf = [] (float db) { return std::pow (10.0f, db / 10.0f); };
    const float fixedSilent = powerOf (fixedThreshold - 3.0f) - envelopeFloor;
    const float fixedFull = powerOf (fixedThreshold + fullOver) - envelopeFloor;
    const float autoSilent = powerOf (-62.0f) - envelopeFloor;  // the automatic rule is silent below -62 dB
    const float autoFaded = powerOf (-54.0f) - envelopeFloor;   // and fully in from -54 dB
    const float ratioSilent = powerOf (autoMargin - 3.0f), ratioFull = powerOf (autoMargin + fullOver);

    const int currentMode = std::clamp (mode, 0, 2);
    const bool softMode = currentMode == soft;
    const float wet = std::clamp (mix, 0.0f, 1.0f);

    const bool wideMode = currentMode == wide;

    // Each piece of the block runs detection on every channel first (it reads only the input),
    // then the link, then the output; per sample that is the same order as one pass would take,
    // and it keeps each channel's filters and envelopes in registers.
    for (int start = 0; start < numSamples; start += chunk)
    {
        const int len = std::min (chunk, numSamples - start);

        for (int c = 0; c < channels; ++c)
        {
            Svf detector = softMode ? softDetect[c] : detectBand[c];
            Svf reference = referenceBand[c];
            float detEnv = detectEnv[c], refEnv = referenceEnv[c], inPeak = blockInPeak;
            const float* in = channelData[c] + start;
            float* target = targets[c];

            for (int i = 0; i < len; ++i)
            {
                const float x = in[i];
                inPeak = std::max (inPeak, std::abs (x));
                const float det = detector.k * detector.step (x);
                reference.step (x);
                const float ref = reference.low;

                const float detPower = det * det;
                detEnv += (detPower > detEnv ? detRise : detFall) * (detPower - detEnv);
                const float refPower = ref * ref;
                refEnv += (refPower > refEnv ? refRise : refFall) * (refPower - refEnv);

                float wanted = 0.0f;
                if (autoThr)
                {
                    if (detEnv > autoSilent)
                    {
                        const float ratio = (detEnv + envelopeFloor) / (refEnv + envelopeFloor);
                        if (detEnv > autoFaded)
                            wanted = ratio <= ratioSilent ? 0.0f
                                     : ratio >= ratioFull ? limit
                                                          : kneeReduction (fastPowerToDb (ratio) - autoMargin);
                        else
                        {
                            const float detDb = fastPowerToDb (detEnv + envelopeFloor);
                            const float w = std::clamp ((detDb + 62.0f) * 0.125f, 0.0f, 1.0f);
                            wanted = kneeReduction (w * (fastPowerToDb (ratio) - autoMargin) - (1.0f - w) * 20.0f);
                        }
                    }
                }
                else if (detEnv > fixedSilent)
                {
                    wanted = detEnv >= fixedFull ? limit : kneeReduction (fastPowerToDb (detEnv + envelopeFloor) - fixedThreshold);
                }
                target[i] = std::min (wanted, limit);
            }

            (softMode ? softDetect[c] : detectBand[c]) = detector;
            referenceBand[c] = reference;
            detectEnv[c] = detEnv;
            referenceEnv[c] = refEnv;
            blockInPeak = inPeak;
        }

        if (link && channels >= 2)
            for (int i = 0; i < len; ++i)
                targets[0][i] = targets[1][i] = std::max (targets[0][i], targets[1][i]);

        const auto output = [&] (int c, auto feedsAnalyser)
        {
            Svf splitFilter = splitBand[c], wideBand = softBand[c];
            float red = reduction[c], outPeak = blockOutPeak, maxRed = blockMaxReduction;
            float* line = delayLines[c].data();
            float* io = channelData[c] + start;
            const float* target = targets[c];
            int pos = delayPos;

            for (int i = 0; i < len; ++i)
            {
                const float t = target[i];
                red += (t > red ? gainRise : gainFall) * (t - red);
                maxRed = std::max (maxRed, red);

                // The output is the input delayed by exactly delayLength samples.
                const float d = line[pos];
                line[pos] = io[i];
                if (++pos >= delayLength)
                    pos = 0;

                // Under a thousandth of a dB the gain is 1 for all that can be heard or measured.
                const float gain = red < 0.001f ? 1.0f : fastDbToGain (red);
                const float sb = splitFilter.k * splitFilter.step (d);
                const float wb = wideBand.k * wideBand.step (d);
                const float treated = softMode ? wb : sb;
                // WIDE: gain x d; SPLIT and SOFT: d + (gain - 1) x band; then mixed with d.
                const float y = listen ? treated : d + wet * (gain - 1.0f) * (wideMode ? d : treated);

                io[i] = y;
                outPeak = std::max (outPeak, std::abs (y));
                if constexpr (decltype (feedsAnalyser)::value)
                    fifo.push (d, y);
            }

            splitBand[c] = splitFilter;
            softBand[c] = wideBand;
            reduction[c] = red;
            blockOutPeak = outPeak;
            blockMaxReduction = maxRed;
        };

        output (0, std::true_type {});
        if (channels > 1)
            output (1, std::false_type {});
        delayPos = (delayPos + len) % delayLength;
    }

    inputPeak.store (blockInPeak, std::memory_order_relaxed);
    outputPeak.store (blockOutPeak, std::memory_order_relaxed);
    currentReduction.store (reduction[0], std::memory_order_relaxed);
    blockInPeak = blockOutPeak = 0.0f;

    float previous = peakReduction.load (std::memory_order_relaxed);
    while (blockMaxReduction > previous
           && ! peakReduction.compare_exchange_weak (previous, blockMaxReduction, std::memory_order_relaxed))
    {
    }
    blockMaxReduction = 0.0f;
}
} // namespace mod_lisso_reference
