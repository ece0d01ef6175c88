/*
 * Shifts pitch and formants of a sample stream by rebuilding overlapping spectral frames.
 * processSample in the header feeds the analysis ring and calls processFrame once per hop; that
 * analyses the newest frame, moves its peaks and adds the result to the overlap ring that
 * processSample reads out. Phases carry over from frame to frame, so frames have to run in order.
 * prepare must come first, since it creates the FFT and sizes the buffers; reset clears the stream
 * but keeps the ratios.
 */
#include "modules/varion/SpectralVoice.h"

#include <algorithm>
#include <cmath>

namespace mod_varion
{
namespace
{
constexpr float pi = 3.14159265358979f;
constexpr float twoPi = 2.0f * pi;
// A bin's own phase advance over one hop: the hop is an eighth of the frame at every rate.
constexpr float hopAdvance = twoPi * (float) SpectralVoice::baseHop / (float) SpectralVoice::baseFrameSize;

// Brings an angle into -pi up to, but not including, pi: 1.5 pi becomes -0.5 pi.
inline float wrapPhase (float d) noexcept
{
    return d - std::floor ((d + pi) / twoPi) * twoPi;
}
} // namespace

SpectralVoice::SpectralVoice() = default;

int SpectralVoice::frameScaleFor (double rate) noexcept
{
    // 88.2 and 96 kHz get twice the frame, 176.4 and 192 kHz four times: the same frame time,
    // bin width and peak spacing as at 44.1 and 48 kHz. No more than four times, so that the
    // module latency stays within what the rack delays a slot by (16383 samples) at any rate.
    int scale = 1;
    // At 96 kHz one doubling leaves 48000 and the loop stops; at 192 kHz it takes two. The limit
    // of 4 ends it at higher rates.
    while (scale < 4 && rate / scale > 72000.0)
        scale *= 2;
    return scale;
}

void SpectralVoice::prepare (double rate)
{
    sampleRate = rate;
    const int scale = frameScaleFor (rate);
    int order = 11;
    // The order is the base-two logarithm of the frame size: 11 for 2048 samples, 13 for 8192.
    while ((1 << (order - 11)) < scale)
        ++order;
    frameSize = baseFrameSize * scale;
    hop = baseHop * scale;
    bins = frameSize / 2 + 1;
    // Both masks replace a modulo and work only because the ring sizes are powers of two.
    frameMask = frameSize - 1;
    overlapMask = 2 * frameSize - 1;
    fft = std::make_unique<juce::dsp::FFT> (order);

    window.resize ((size_t) frameSize);
    double sumSquares = 0.0;
    for (int i = 0; i < frameSize; ++i)
    {
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / frameSize));
        sumSquares += (double) window[(size_t) i] * window[(size_t) i];
    }
    // The window is applied twice, before analysis and after synthesis, so its squares add up
    // across overlapping frames. For this Hann window they sum to 768 on a 2048 frame; divided by
    // the hop of 256 that is 3 everywhere, so the gain is 1/3.
    olaGain = (float) (hop / sumSquares);
    // The lifter cuts at 1 ms of quefrency, within bounds that grow with the frame, and its taper
    // lasts as long at every rate, so the envelope has the same resolution in Hz.
    cutoff = std::clamp ((int) (sampleRate / 1000.0), 16 * scale, 120 * scale);
    taperLength = 8 * scale;
    // The reciprocal of taperLength; the two have to change together or the taper no longer ends
    // at zero.
    taperStep = 0.125f / (float) scale;

    scratch.resize ((size_t) frameSize);
    spectrum.resize ((size_t) frameSize);
    cepstrum.resize ((size_t) frameSize);
    analysisRing.resize ((size_t) frameSize, 0.0f);
    overlapRing.resize ((size_t) (2 * frameSize), 0.0f);
    for (auto* v : { &magnitude, &phase, &lastPhase, &binFrequency, &synthPhaseAccum, &synthMagnitude, &synthPhase,
                     &newPhase })
        v->resize ((size_t) bins, 0.0f);
    envelope.resize ((size_t) bins, 1.0f);
    written.resize ((size_t) bins, 0);
    // Peaks are local maxima over five bins among bins 2..bins - 4, so at most (bins - 5) / 2
    // of them (510 on 2048-sample frames).
    peaks.clear();
    // The room is reserved here so that adding peaks in processFrame never allocates.
    peaks.reserve ((size_t) ((bins - 5) / 2));
    reset();
}

void SpectralVoice::reset() noexcept
{
    std::fill (analysisRing.begin(), analysisRing.end(), 0.0f);
    std::fill (overlapRing.begin(), overlapRing.end(), 0.0f);
    std::fill (lastPhase.begin(), lastPhase.end(), 0.0f);
    std::fill (synthPhaseAccum.begin(), synthPhaseAccum.end(), 0.0f);
    inputWrite = hopCounter = outputRead = 0;
}

// Transforms out of place through scratch and copies back, so data must hold frameSize values.
void SpectralVoice::transform (std::vector<Complex>& data, bool inverse) noexcept
{
    fft->perform (data.data(), scratch.data(), inverse);
    std::copy (scratch.begin(), scratch.end(), data.begin());
}

float SpectralVoice::warpedEnvelope (int l) const noexcept
{
    // Output bin l takes the envelope from l / ratio: at a ratio of 2, a formant at bin 100
    // appears at bin 200.
    const float s = (float) l / (float) frameFormantRatio;
    if (s <= 0.0f)
        return envelope[0];
    // Beyond the analysed range the last value is used 20 dB lower. This check also keeps the i +
    // 1 below inside the envelope.
    if (s >= (float) (bins - 1))
        return envelope[(size_t) (bins - 1)] * 0.1f;
    const int i = (int) s;
    const float t = s - (float) i;
    return envelope[(size_t) i] + (envelope[(size_t) i + 1] - envelope[(size_t) i]) * t;
}

// Smooths the log spectrum: its inverse transform is cut to the slow variations, transformed back
// and raised again with exp.
void SpectralVoice::estimateEnvelope() noexcept
{
    for (int i = 0; i < frameSize; ++i)
    {
        const int b = i <= frameSize / 2 ? i : frameSize - i;
        // The upper half mirrors the lower, which keeps the cepstrum real. The small offset keeps
        // the logarithm finite in silent bins.
        cepstrum[(size_t) i] = { std::log (magnitude[(size_t) b] + 0.000001f), 0.0f };
    }
    transform (cepstrum, true);
    for (int i = 0; i < frameSize; ++i)
    {
        const int b = i <= frameSize / 2 ? i : frameSize - i;
        // Full gain below the cut-off, then a half cosine down to zero. At 48 kHz the cut-off is
        // 48 and the taper 8 long, so bin 52 gets 0.5.
        float g = 0.0f;
        if (b < cutoff)
            g = 1.0f;
        else if (b < cutoff + taperLength)
            g = 0.5f + 0.5f * std::cos ((float) (b - cutoff) * pi * taperStep);
        cepstrum[(size_t) i] *= g;
    }
    transform (cepstrum, false);
    for (int j = 0; j < bins; ++j)
        envelope[(size_t) j] = std::exp (cepstrum[(size_t) j].real());
}

void SpectralVoice::processFrame() noexcept
{
    // Copied once so that the whole frame, warpedEnvelope included, uses one pair of ratios.
    framePitchRatio = pitchRatio;
    frameFormantRatio = formantRatio;

    // inputWrite points at the oldest sample, the next to be overwritten, so the frame runs from
    // oldest to newest.
    for (int i = 0; i < frameSize; ++i)
        spectrum[(size_t) i] = { analysisRing[(size_t) ((inputWrite + i) & frameMask)] * window[(size_t) i], 0.0f };
    transform (spectrum, false);

    for (int j = 0; j < bins; ++j)
    {
        const auto x = spectrum[(size_t) j];
        magnitude[(size_t) j] = std::abs (x);
        phase[(size_t) j] = std::atan2 (x.imag(), x.real());
        // What remains after the bin's expected advance is the partial's offset from the bin
        // centre. As the hop is an eighth of a frame, pi / 4 means one bin and the range is four
        // bins either way.
        const float d = wrapPhase (phase[(size_t) j] - lastPhase[(size_t) j] - (float) j * hopAdvance);
        binFrequency[(size_t) j] = (float) j + d * (float) frameSize / (twoPi * (float) hop);
        lastPhase[(size_t) j] = phase[(size_t) j];
    }

    // At neutral ratios the spectrum passes unchanged. The accumulators still take the real
    // phases, so a shift that starts later continues from them.
    if (std::abs (framePitchRatio - 1.0) < 0.0001 && std::abs (frameFormantRatio - 1.0) < 0.0001)
    {
        std::copy (magnitude.begin(), magnitude.end(), synthMagnitude.begin());
        std::copy (phase.begin(), phase.end(), synthPhase.begin());
        std::copy (phase.begin(), phase.end(), synthPhaseAccum.begin());
    }
    else
    {
        estimateEnvelope();
        std::fill (synthMagnitude.begin(), synthMagnitude.end(), 0.0f);
        std::fill (written.begin(), written.end(), 0);
        peaks.clear();

        const float* mag = magnitude.data();
        for (int j = 2; j <= bins - 4; ++j)
            if (mag[j] > mag[j - 1] && mag[j] >= mag[j + 1] && mag[j] > mag[j - 2] && mag[j] >= mag[j + 2]
                && peaks.size() < peaks.capacity())
                peaks.push_back (j);

        const auto ratio = (float) framePitchRatio;
        const auto count = peaks.size();
        for (size_t pi_ = 0; pi_ < count; ++pi_)
        {
            const int u = peaks[pi_];
            // Regions meet halfway between peaks: with peaks at 10 and 20 the first ends at 15 and
            // the second starts at 16. Together they cover all bins once.
            const int start = pi_ == 0 ? 0 : (peaks[pi_ - 1] + u) / 2 + 1;
            const int end = pi_ + 1 == count ? bins - 1 : (u + peaks[pi_ + 1]) / 2;
            const auto target = (int) std::lround ((float) u * ratio);
            if (target < 1 || target > bins - 2 || end < start)
                continue;

            // The region moves by whole bins, but the phase advances by the peak's exact scaled
            // frequency, which keeps the pitch from snapping to bins.
            const float v = binFrequency[(size_t) u] * ratio * hopAdvance + synthPhaseAccum[(size_t) target];
            const float phaseU = phase[(size_t) u];
            for (int k = start; k <= end; ++k)
            {
                const int l = k + target - u;
                if (l < 0 || l > bins - 1)
                    continue;
                // Dividing by the envelope flattens the bin, and the envelope at the destination
                // gives it the level that belongs there.
                const float m = magnitude[(size_t) k] / envelope[(size_t) k] * warpedEnvelope (l);
                // When pitch goes down, regions can land on the same bin; the louder one wins with
                // its own phase.
                if (m > synthMagnitude[(size_t) l])
                {
                    synthMagnitude[(size_t) l] = m;
                    newPhase[(size_t) l] = phase[(size_t) k] - phaseU + v;
                    written[(size_t) l] = 1;
                }
            }
        }

        for (int k = 0; k < bins; ++k)
        {
            // Bins that no peak reached advance at their centre frequency, so a peak arriving
            // later finds a running phase.
            const float c = written[(size_t) k] ? newPhase[(size_t) k]
                                                : synthPhaseAccum[(size_t) k] + (float) k * hopAdvance;
            synthPhase[(size_t) k] = c;
            // Wrapping keeps the accumulator small, so float precision does not fade over a long
            // run.
            synthPhaseAccum[(size_t) k] = wrapPhase (c);
        }
    }

    for (int k = 0; k < bins; ++k)
    {
        const float m = synthMagnitude[(size_t) k];
        const float p = synthPhase[(size_t) k];
        spectrum[(size_t) k] = { m * std::cos (p), m * std::sin (p) };
        // The mirrored conjugates make the inverse transform real; the first and last bins have no
        // partner.
        if (k > 0 && k < bins - 1)
            spectrum[(size_t) (frameSize - k)] = std::conj (spectrum[(size_t) k]);
    }
    transform (spectrum, true);

    // Adds from the next sample to be read onward. processSample zeroes each slot after reading
    // it, so a reused slot starts empty.
    for (int i = 0; i < frameSize; ++i)
        overlapRing[(size_t) ((outputRead + i) & overlapMask)] += spectrum[(size_t) i].real() * window[(size_t) i] * olaGain;
}
} // namespace mod_varion
