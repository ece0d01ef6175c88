/*
 * Shifts pitch and formants independently with a phase vocoder that takes and returns one sample
 * at a time. processSample stores input in a ring and every 256 samples runs processFrame, which
 * windows the last 2048 samples, transforms them, moves the region around each spectral peak to
 * its new bin and adds the result to an output ring. Loudness is divided by a smooth spectral
 * envelope and multiplied by a warped one, so formants need not follow pitch. Phase accumulators
 * link one frame to the next. prepare must run first, since it sizes the buffers and creates the
 * FFT.
 */
#pragma once

// The spectral voice as it was when it always ran on 2048-sample frames, kept verbatim as the
// reference its output at 44.1 and 48 kHz must match bit for bit.

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace varion_test
{
class ReferenceSpectralVoice
{
public:
    // Must be a power of two, because the rings wrap with bit masks, and must match the order 11
    // given to the FFT in prepare (2^11 = 2048).
    static constexpr int frameSize = 2048;
    static constexpr int hop = 256;
    static constexpr int bins = frameSize / 2 + 1;
    static constexpr int maxPeaks = 510;


    void prepare (double sampleRate);
    void reset() noexcept;

    /** Set before each call; a frame uses the values in force when it starts. */
    double pitchRatio = 1.0, formantRatio = 1.0;

    /** One input sample in, one output sample out. */
    float processSample (float x) noexcept
    {
        // A NaN or infinity becomes silence here. Otherwise it would spread through the transform
        // into the phase accumulators, which carry over from frame to frame.
        analysisRing[(size_t) inputWrite] = std::isfinite (x) ? x : 0.0f;
        inputWrite = (inputWrite + 1) & (frameSize - 1);
        const float y = overlapRing[(size_t) outputRead];
        // The slot is cleared once read, because frames add to the ring and would otherwise pile
        // onto old output when it comes round. A frame run below starts at the next slot, which
        // makes the total delay 2048 samples.
        overlapRing[(size_t) outputRead] = 0.0f;
        outputRead = (outputRead + 1) & (2 * frameSize - 1);
        if (++hopCounter >= hop)
        {
            hopCounter = 0;
            processFrame();
        }
        return y;
    }

    void processFrame() noexcept;
    void estimateEnvelope() noexcept;

    /** Lifter cut-off of the envelope, in cepstral bins. */
    int lifterCutoff() const noexcept { return cutoff; }

    // Frame state, readable by tests.
    std::vector<float> magnitude, phase, envelope, synthMagnitude;
    std::vector<int> peaks;
    double framePitchRatio = 1.0, frameFormantRatio = 1.0;

private:
    using Complex = juce::dsp::Complex<float>;

    void transform (std::vector<Complex>& data, bool inverse) noexcept;
    float warpedEnvelope (int l) const noexcept;

    double sampleRate = 48000.0;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<Complex> scratch, spectrum, cepstrum;
    std::vector<float> window, analysisRing, overlapRing;
    std::vector<float> lastPhase, binFrequency, synthPhaseAccum, synthPhase, newPhase;
    // Marks the bins that a peak region filled in this frame; newPhase holds stale values wherever
    // this is 0.
    std::vector<char> written;
    float olaGain = 1.0f;
    int cutoff = 48;
    int inputWrite = 0, hopCounter = 0, outputRead = 0;
};


namespace reference_detail
{
constexpr float pi = 3.14159265358979f;
constexpr float twoPi = 2.0f * pi;
// Phase that a tone exactly on bin 1 gains over one hop: 2 pi * 256 / 2048, or pi / 4. Bin j gains
// j times as much.
constexpr float hopAdvance = twoPi * (float) ReferenceSpectralVoice::hop / (float) ReferenceSpectralVoice::frameSize;

// Brings a phase into the range from -pi up to but not including pi, apart from rounding: 1.5 pi
// becomes -0.5 pi.
inline float wrapPhase (float d) noexcept
{
    return d - std::floor ((d + pi) / twoPi) * twoPi;
}
} // namespace reference_detail

inline void ReferenceSpectralVoice::prepare (double rate)
{
    sampleRate = rate;
    fft = std::make_unique<juce::dsp::FFT> (11);

    window.resize ((size_t) frameSize);
    double sumSquares = 0.0;
    for (int i = 0; i < frameSize; ++i)
    {
        // Dividing by frameSize and not frameSize - 1 gives the periodic Hann window, whose
        // overlapping squares add up to a constant.
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / frameSize));
        sumSquares += (double) window[(size_t) i] * window[(size_t) i];
    }
    // The window is applied twice, before and after the transforms, so its squares matter. They
    // sum to 768, or 3 per output sample at a hop of 256, and the gain of 1/3 brings that back to
    // unity.
    olaGain = (float) (hop / sumSquares);
    // One millisecond in samples, kept within 16 to 120: 48 at 48 kHz and 44 at 44.1 kHz.
    cutoff = std::clamp ((int) (sampleRate / 1000.0), 16, 120);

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
    // Peaks are local maxima over five bins among bins 2..1021, so at most 510 of them.
    peaks.clear();
    // Reserved here so that push_back in processFrame does not allocate on the audio path.
    peaks.reserve ((size_t) maxPeaks);
    reset();
}

// Clears only what carries over between samples and frames. The remaining buffers are rewritten in
// a frame before they are read.
inline void ReferenceSpectralVoice::reset() noexcept
{
    std::fill (analysisRing.begin(), analysisRing.end(), 0.0f);
    std::fill (overlapRing.begin(), overlapRing.end(), 0.0f);
    std::fill (lastPhase.begin(), lastPhase.end(), 0.0f);
    std::fill (synthPhaseAccum.begin(), synthPhaseAccum.end(), 0.0f);
    inputWrite = hopCounter = outputRead = 0;
}

inline void ReferenceSpectralVoice::transform (std::vector<Complex>& data, bool inverse) noexcept
{
    fft->perform (data.data(), scratch.data(), inverse);
    std::copy (scratch.begin(), scratch.end(), data.begin());
}

// Reads the envelope at l / formant ratio with linear interpolation: at a ratio of 2, bin 100
// takes the value of bin 50, so formants move up an octave. Positions at or past the top bin get a
// tenth of its value, which also keeps i + 1 in range.
inline float ReferenceSpectralVoice::warpedEnvelope (int l) const noexcept
{
    const float s = (float) l / (float) frameFormantRatio;
    if (s <= 0.0f)
        return envelope[0];
    if (s >= (float) (bins - 1))
        return envelope[(size_t) (bins - 1)] * 0.1f;
    const int i = (int) s;
    const float t = s - (float) i;
    return envelope[(size_t) i] + (envelope[(size_t) i + 1] - envelope[(size_t) i]) * t;
}

inline void ReferenceSpectralVoice::estimateEnvelope() noexcept
{
    for (int i = 0; i < frameSize; ++i)
    {
        // Mirrors the upper half onto the lower, so 2047 reads bin 1. That makes the log spectrum
        // symmetric and its transform real. The small constant below keeps the log finite for
        // empty bins.
        const int b = i <= frameSize / 2 ? i : frameSize - i;
        cepstrum[(size_t) i] = { std::log (magnitude[(size_t) b] + 0.000001f), 0.0f };
    }
    transform (cepstrum, true);
    for (int i = 0; i < frameSize; ++i)
    {
        const int b = i <= frameSize / 2 ? i : frameSize - i;
        // Keeps the slow variation of the log spectrum and drops the fine harmonic pattern. The
        // cosine fades over 8 steps to avoid a hard edge: the gain is 1 at cutoff, 0.5 at cutoff +
        // 4 and 0 from cutoff + 8.
        float g = 0.0f;
        if (b < cutoff)
            g = 1.0f;
        else if (b < cutoff + 8)
            g = 0.5f + 0.5f * std::cos ((float) (b - cutoff) * reference_detail::pi * 0.125f);
        cepstrum[(size_t) i] *= g;
    }
    transform (cepstrum, false);
    for (int j = 0; j < bins; ++j)
        envelope[(size_t) j] = std::exp (cepstrum[(size_t) j].real());
}

inline void ReferenceSpectralVoice::processFrame() noexcept
{
    framePitchRatio = pitchRatio;
    frameFormantRatio = formantRatio;

    // inputWrite already points past the newest sample, that is at the oldest, so the frame is
    // read in time order.
    for (int i = 0; i < frameSize; ++i)
        spectrum[(size_t) i] = { analysisRing[(size_t) ((inputWrite + i) & (frameSize - 1))] * window[(size_t) i], 0.0f };
    transform (spectrum, false);

    for (int j = 0; j < bins; ++j)
    {
        const auto x = spectrum[(size_t) j];
        magnitude[(size_t) j] = std::abs (x);
        phase[(size_t) j] = std::atan2 (x.imag(), x.real());
        const float d = reference_detail::wrapPhase (phase[(size_t) j] - lastPhase[(size_t) j] - (float) j * reference_detail::hopAdvance);
        // Turns the phase error into an offset in bins: an error of pi / 4 is one bin. Wrapping
        // limits the measurable offset to four bins either way.
        binFrequency[(size_t) j] = (float) j + d * (float) frameSize / (reference_detail::twoPi * (float) hop);
        lastPhase[(size_t) j] = phase[(size_t) j];
    }

    // With both ratios at 1 the spectrum passes unchanged. The accumulators still take the
    // measured phases, so a later shifted frame continues from them without a jump.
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
        // The limits keep j - 2 and j + 2 inside the bins. Strict comparison below and >= above
        // makes two equal neighbouring maxima count once, at the lower bin.
        for (int j = 2; j <= bins - 4; ++j)
            if (mag[j] > mag[j - 1] && mag[j] >= mag[j + 1] && mag[j] > mag[j - 2] && mag[j] >= mag[j + 2]
                && peaks.size() < peaks.capacity())
                peaks.push_back (j);

        const auto ratio = (float) framePitchRatio;
        const auto count = peaks.size();
        for (size_t pi_ = 0; pi_ < count; ++pi_)
        {
            const int u = peaks[pi_];
            // Regions meet midway between peaks without gap or overlap: peaks at 10 and 21 give an
            // end of 15 and a start of 16. The first region reaches down to bin 0 and the last up
            // to the top bin.
            const int start = pi_ == 0 ? 0 : (peaks[pi_ - 1] + u) / 2 + 1;
            const int end = pi_ + 1 == count ? bins - 1 : (u + peaks[pi_ + 1]) / 2;
            const auto target = (int) std::lround ((float) u * ratio);
            if (target < 1 || target > bins - 2 || end < start)
                continue;

            // Advances the peak's phase by its shifted frequency over one hop, starting from the
            // target bin's accumulator. The accumulators are not updated until all peaks are
            // placed, so each peak sees the previous frame's values.
            const float v = binFrequency[(size_t) u] * ratio * reference_detail::hopAdvance + synthPhaseAccum[(size_t) target];
            const float phaseU = phase[(size_t) u];
            for (int k = start; k <= end; ++k)
            {
                const int l = k + target - u;
                if (l < 0 || l > bins - 1)
                    continue;
                const float m = magnitude[(size_t) k] / envelope[(size_t) k] * warpedEnvelope (l);
                // When shifted regions land on the same bin, the louder contribution wins instead
                // of being summed.
                if (m > synthMagnitude[(size_t) l])
                {
                    synthMagnitude[(size_t) l] = m;
                    // Keeps each bin's phase relative to its peak, so the peak's shape survives
                    // the move.
                    newPhase[(size_t) l] = phase[(size_t) k] - phaseU + v;
                    written[(size_t) l] = 1;
                }
            }
        }

        for (int k = 0; k < bins; ++k)
        {
            // Bins that received nothing stay silent, but their accumulator still advances at the
            // bin's own frequency, ready for a peak that arrives later.
            const float c = written[(size_t) k] ? newPhase[(size_t) k]
                                                : synthPhaseAccum[(size_t) k] + (float) k * reference_detail::hopAdvance;
            synthPhase[(size_t) k] = c;
            // Wrapping stops the stored phase from growing frame after frame and losing float
            // precision.
            synthPhaseAccum[(size_t) k] = reference_detail::wrapPhase (c);
        }
    }

    for (int k = 0; k < bins; ++k)
    {
        const float m = synthMagnitude[(size_t) k];
        const float p = synthPhase[(size_t) k];
        spectrum[(size_t) k] = { m * std::cos (p), m * std::sin (p) };
        // The conjugate mirror makes the inverse transform real. Bin 0 and the top bin have no
        // partner, so they are skipped.
        if (k > 0 && k < bins - 1)
            spectrum[(size_t) (frameSize - k)] = std::conj (spectrum[(size_t) k]);
    }
    transform (spectrum, true);

    for (int i = 0; i < frameSize; ++i)
        overlapRing[(size_t) ((outputRead + i) & (2 * frameSize - 1))] += spectrum[(size_t) i].real() * window[(size_t) i] * olaGain;
}
} // namespace varion_test
