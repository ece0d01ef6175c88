/*
 * Builds test signals (tones, noise, sung vowels) as float vectors and measures their level, delay
 * and pitch. Contours hold one frequency in Hz per sample, which the sine and the glottal vowel
 * sum into a phase, so output length follows contour length. Both vowel makers run a source
 * through formant resonators in series, then scale the result. Results depend on the arguments
 * alone: noise takes an explicit seed, and each vowel call builds its own resonators, the one type
 * here with running state.
 */
#pragma once

// Test signals and measurements shared by the test suites.

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vyr_test
{
// The phase offset is in radians. Each sample's angle comes from its index, so no rounding error
// builds up over a long tone.
inline std::vector<float> sine (double freq, double sampleRate, int numSamples, float amplitude = 0.5f, double phase = 0.0)
{
    std::vector<float> out ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        out[(size_t) i] = amplitude * (float) std::sin (phase + juce::MathConstants<double>::twoPi * freq * i / sampleRate);
    return out;
}

// Uniform noise from -amplitude up to amplitude. Equal seeds repeat the same samples, so channels
// that must differ need different seeds.
inline std::vector<float> whiteNoise (int numSamples, float amplitude = 0.5f, juce::int64 seed = 1)
{
    juce::Random random (seed);
    std::vector<float> out ((size_t) numSamples);
    for (auto& v : out)
        v = amplitude * (2.0f * random.nextFloat() - 1.0f);
    return out;
}

// A plain ramp with no band-limiting: harmonics above half the sample rate fold back into the
// output.
inline std::vector<float> sawtooth (double freq, double sampleRate, int numSamples, float amplitude = 0.5f)
{
    std::vector<float> out ((size_t) numSamples);
    double phase = 0.0;
    for (auto& v : out)
    {
        v = amplitude * (float) (2.0 * phase - 1.0);
        phase += freq / sampleRate;
        phase -= std::floor (phase);
    }
    return out;
}

inline double rms (const float* data, int numSamples)
{
    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i)
        sum += (double) data[i] * data[i];
    // An empty range counts as silence instead of dividing by zero.
    return numSamples > 0 ? std::sqrt (sum / numSamples) : 0.0;
}

inline double rmsDb (const float* data, int numSamples)
{
    // Silence reads as -200 dB, not -infinity, so differences of two levels stay finite.
    return juce::Decibels::gainToDecibels (rms (data, numSamples), -200.0);
}

/** The lag (0..maxLag) at which `delayed` best matches `reference`, by cross-correlation. */
inline int bestLag (const std::vector<float>& reference, const std::vector<float>& delayed, int maxLag)
{
    int best = 0;
    // Starts below any real score, so lag 0 is accepted even when its correlation is negative.
    double bestScore = -1.0e300;
    const int n = (int) std::min (reference.size(), delayed.size());
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double score = 0.0;
        // Starting at the lag keeps the reference index from going negative. Longer lags sum fewer
        // products and the score is not normalised, so the signals should be much longer than
        // maxLag.
        for (int i = lag; i < n; ++i)
            score += (double) reference[(size_t) (i - lag)] * delayed[(size_t) i];
        // Strictly greater, so a tie keeps the shorter lag; two silent signals give 0.
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}
/** A pitch contour in Hz per sample: notes (MIDI number plus cents offset) held for given
    durations, joined by short glides, with sinusoidal vibrato and a slow linear drift. */
struct SungNote
{
    double midiNote = 60.0;
    double centsOffset = 0.0;
    double seconds = 0.5;
};

inline std::vector<double> pitchContour (const std::vector<SungNote>& notes, double sampleRate, double vibratoCents = 0.0,
                                         double vibratoHz = 5.5, double driftCentsPerSecond = 0.0, double glideSeconds = 0.03)
{
    std::vector<double> hz;
    // The glide's starting point is the first note's own pitch, so the phrase begins without a
    // slide.
    double previous = notes.empty() ? 60.0 : notes.front().midiNote + notes.front().centsOffset / 100.0;
    for (const auto& note : notes)
    {
        const double target = note.midiNote + note.centsOffset / 100.0;
        const int length = (int) std::lround (note.seconds * sampleRate);
        // A note shorter than the glide spends its whole length gliding.
        const int glide = std::min (length, (int) std::lround (glideSeconds * sampleRate));
        for (int i = 0; i < length; ++i)
        {
            const double g = glide > 0 && i < glide ? (double) i / glide : 1.0;
            // Raised-cosine glide in semitones, flat at both ends: from 57 to 60, the halfway
            // point g = 0.5 gives 58.5.
            const double n = previous + (target - previous) * (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * g));
            hz.push_back (440.0 * std::pow (2.0, (n - 69.0) / 12.0));
        }
        previous = target;
    }
    // Vibrato and drift run on the time since the phrase began, so they carry on across note
    // boundaries instead of restarting.
    for (size_t i = 0; i < hz.size(); ++i)
    {
        const double t = (double) i / sampleRate;
        const double cents = vibratoCents * std::sin (juce::MathConstants<double>::twoPi * vibratoHz * t) + driftCentsPerSecond * t;
        hz[i] *= std::pow (2.0, cents / 1200.0);
    }
    return hz;
}

/** A constant pitch contour. */
inline std::vector<double> steadyPitch (double hz, double sampleRate, double seconds)
{
    return std::vector<double> ((size_t) std::lround (seconds * sampleRate), hz);
}

/** Phase-continuous sine following a pitch contour. */
inline std::vector<float> sineFromContour (const std::vector<double>& hz, double sampleRate, float amplitude = 0.5f)
{
    std::vector<float> out (hz.size());
    double phase = 0.0;
    for (size_t i = 0; i < hz.size(); ++i)
    {
        out[i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * phase);
        // Summing the frequency keeps the wave continuous when the pitch moves; multiplying the
        // current pitch by the elapsed time would make the phase jump.
        phase += hz[i] / sampleRate;
        phase -= std::floor (phase);
    }
    return out;
}

/** Two-pole resonator (unity gain at its centre) used to impose formants. */
struct FormantResonator
{
    double a1 = 0.0, a2 = 0.0, gain = 1.0, y1 = 0.0, y2 = 0.0;

    FormantResonator (double centreHz, double bandwidthHz, double sampleRate)
    {
        // The bandwidth sets the pole radius: 110 Hz at 48 kHz gives about 0.993. Any positive
        // bandwidth keeps it below 1, hence stable.
        const double r = std::exp (-juce::MathConstants<double>::pi * bandwidthHz / sampleRate);
        const double theta = juce::MathConstants<double>::twoPi * centreHz / sampleRate;
        a1 = 2.0 * r * std::cos (theta);
        a2 = -r * r;
        // The product of the distances from the centre frequency on the unit circle to the two
        // poles, which cancels the resonance's gain there.
        gain = (1.0 - r) * std::sqrt (1.0 - 2.0 * r * std::cos (2.0 * theta) + r * r);
    }

    double process (double x)
    {
        const double y = gain * x + a1 * y1 + a2 * y2;
        // Shift the older output first, or both would hold the new one.
        y2 = y1;
        y1 = y;
        return y;
    }
};

/** The formants of an open "ah"-like vowel: centre and bandwidth in Hz. */
struct Formant
{
    double hz, bandwidth;
};

inline std::vector<Formant> vowelAh() { return { { 700.0, 110.0 }, { 1220.0, 120.0 }, { 2600.0, 160.0 } }; }

/** Sung vowel: a glottal-pulse train (differentiated Rosenberg pulse) following the contour,
    through cascaded formant resonators, normalised to the given peak. */
inline std::vector<float> glottalVowel (const std::vector<double>& hz, double sampleRate, float peak = 0.5f,
                                        const std::vector<Formant>& formants = vowelAh())
{
    std::vector<FormantResonator> resonators;
    for (const auto& f : formants)
        resonators.emplace_back (f.hz, f.bandwidth, sampleRate);

    std::vector<float> out (hz.size());
    // The tiny starting peak keeps the final division defined when the signal is silent.
    double phase = 0.0, previousFlow = 0.0, largest = 1.0e-12;
    std::vector<double> raw (hz.size());
    for (size_t i = 0; i < hz.size(); ++i)
    {
        double flow = 0.0;
        // Flow rises from 0 to 1 over the first 40 % of the period, falls to 0 by 60 % (0.71 at
        // phase 0.5) and stays closed for the rest.
        if (phase < 0.4)
            flow = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * phase / 0.4);
        else if (phase < 0.6)
            flow = std::cos (juce::MathConstants<double>::pi * (phase - 0.4) / 0.4);
        double v = flow - previousFlow;
        previousFlow = flow;
        for (auto& r : resonators)
            v = r.process (v);
        raw[i] = v;
        phase += hz[i] / sampleRate;
        phase -= std::floor (phase);
    }
    // The peak search skips the first tenth, where the resonators are still building up, so
    // samples there may exceed `peak`.
    for (size_t i = hz.size() / 10; i < hz.size(); ++i)
        largest = std::max (largest, std::abs (raw[i]));
    for (size_t i = 0; i < hz.size(); ++i)
        out[i] = (float) (raw[i] * peak / largest);
    return out;
}

/** Sawtooth through the formant resonators: a buzzy vowel with a flat harmonic source. */
inline std::vector<float> sawVowel (double hz, double sampleRate, int numSamples, float peak = 0.5f,
                                    const std::vector<Formant>& formants = vowelAh())
{
    // The source level is arbitrary, as the output is rescaled below.
    auto saw = sawtooth (hz, sampleRate, numSamples, 1.0f);
    std::vector<FormantResonator> resonators;
    for (const auto& f : formants)
        resonators.emplace_back (f.hz, f.bandwidth, sampleRate);
    std::vector<double> raw (saw.size());
    double largest = 1.0e-12;
    for (size_t i = 0; i < saw.size(); ++i)
    {
        double v = saw[i];
        for (auto& r : resonators)
            v = r.process (v);
        raw[i] = v;
        if (i >= saw.size() / 10)
            largest = std::max (largest, std::abs (v));
    }
    std::vector<float> out (saw.size());
    for (size_t i = 0; i < saw.size(); ++i)
        out[i] = (float) (raw[i] * peak / largest);
    return out;
}

/** Fundamental frequency of data[start, start + length) by normalised autocorrelation with
    parabolic refinement: the shortest lag whose correlation is within 3 % of the best one.
    Returns 0 when nothing periodic is found. */
inline double pitchByAutocorrelation (const float* data, int length, double sampleRate, double minHz = 60.0, double maxHz = 1000.0)
{
    const int minLag = std::max (2, (int) std::floor (sampleRate / maxHz));
    const int maxLag = (int) std::ceil (sampleRate / minHz);
    // The same window serves each lag and leaves room for the longest. At 48 kHz with the default
    // range, maxLag is 800, so fewer than 1601 samples return 0.
    const int window = length - maxLag - 1;
    if (window < maxLag)
        return 0.0;

    std::vector<double> r ((size_t) maxLag + 2, 0.0);
    double e0 = 0.0;
    for (int i = 0; i < window; ++i)
        e0 += (double) data[i] * data[i];
    for (int lag = minLag - 1; lag <= maxLag + 1 && lag < length - window; ++lag)
    {
        double c = 0.0, e1 = 0.0;
        for (int i = 0; i < window; ++i)
        {
            c += (double) data[i] * data[i + lag];
            e1 += (double) data[i + lag] * data[i + lag];
        }
        // Dividing by both windows' energies bounds the value to -1..1, whatever the level; the
        // small term covers silence.
        r[(size_t) lag] = c / std::sqrt (e0 * e1 + 1.0e-30);
    }
    double best = 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag)
        best = std::max (best, r[(size_t) lag]);
    if (best < 0.5)
        return 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        // Multiples of the period correlate almost as well, so taking the highest value could
        // report an octave too low. The first local peak close to the best wins.
        if (r[(size_t) lag] >= 0.97 * best && r[(size_t) lag] >= r[(size_t) lag - 1] && r[(size_t) lag] >= r[(size_t) lag + 1])
        {
            const double den = r[(size_t) lag - 1] - 2.0 * r[(size_t) lag] + r[(size_t) lag + 1];
            // Vertex of the parabola through three points: 0.98, 1.00, 0.99 give +0.17, so lag 109
            // at 48 kHz reads 439.7 Hz instead of 440.4.
            const double delta = std::abs (den) > 1.0e-12 ? 0.5 * (r[(size_t) lag - 1] - r[(size_t) lag + 1]) / den : 0.0;
            return sampleRate / (lag + delta);
        }
    }
    return 0.0;
}

/** Distance from a to b in cents. */
inline double centsBetween (double a, double b)
{
    // Positive when b is higher: 440 to 880 gives 1200. Both must be above zero, so check for the
    // pitch finder's 0 first.
    return 1200.0 * std::log2 (b / a);
}

} // namespace vyr_test
