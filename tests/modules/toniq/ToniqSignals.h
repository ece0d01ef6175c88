#pragma once

// Musical fixtures for the key finder: chord takes with bass, a sung melody, a drum loop, a click
// track. Tones are harmonic (1/h partials) so the analysis sees what real instruments give it.

#include "tests/TestSignals.h"

#include <cmath>
#include <vector>

namespace toniq_test
{
inline double midiHz (double midi) { return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0); }

/** Adds a harmonic tone with a short attack and a gentle decay. */
inline void addTone (std::vector<float>& out, size_t start, size_t length, double hz, float amplitude, double rate)
{
    for (size_t i = 0; i < length && start + i < out.size(); ++i)
    {
        const double t = (double) i / rate;
        const double envelope = std::min (1.0, t / 0.01) * std::exp (-1.2 * t);
        double v = 0.0;
        for (int h = 1; h <= 6; ++h)
            if (h * hz < 0.45 * rate)
                v += std::sin (2.0 * juce::MathConstants<double>::pi * h * hz * t) / h;
        out[start + i] += (float) (amplitude * envelope * v);
    }
}

struct Chord
{
    int root;  ///< pitch class
    bool minor;
};

/** Chords in turn, each `chordSeconds` long: the triad around middle C and the root two octaves
    below as the bass, repeated to fill `seconds`. */
inline std::vector<float> chordTake (const std::vector<Chord>& chords, double seconds, double rate, double chordSeconds = 1.25)
{
    std::vector<float> out ((size_t) (seconds * rate), 0.0f);
    const auto length = (size_t) (chordSeconds * rate);
    for (size_t n = 0, start = 0; start < out.size(); ++n, start += length)
    {
        const auto& c = chords[n % chords.size()];
        const int root = 60 + c.root;
        for (int interval : { 0, c.minor ? 3 : 4, 7 })
            addTone (out, start, length, midiHz (root + interval), 0.08f, rate);
        addTone (out, start, length, midiHz (36 + c.root), 0.16f, rate);
    }
    return out;
}

/** A sung line through the notes (MIDI numbers), each held `noteSeconds`, repeated to fill `seconds`. */
inline std::vector<float> sungMelody (const std::vector<double>& notes, double seconds, double rate, double noteSeconds = 0.35)
{
    std::vector<vyr_test::SungNote> sung;
    for (double n : notes)
        sung.push_back ({ n, 0.0, noteSeconds });
    auto once = vyr_test::glottalVowel (vyr_test::pitchContour (sung, rate, 15.0, 5.5, 3.0), rate, 0.4f);
    std::vector<float> out;
    while ((double) out.size() < seconds * rate)
        out.insert (out.end(), once.begin(), once.end());
    out.resize ((size_t) (seconds * rate));
    return out;
}

/** Kick, snare and hats at 120 BPM: no pitch to speak of. */
inline std::vector<float> drumLoop (double seconds, double rate)
{
    std::vector<float> out ((size_t) (seconds * rate), 0.0f);
    const auto noise = vyr_test::whiteNoise ((int) out.size(), 1.0f, 3);
    const auto beat = (size_t) (0.5 * rate);
    for (size_t b = 0, start = 0; start < out.size(); ++b, start += beat)
        for (size_t i = 0; i < (size_t) (0.2 * rate) && start + i < out.size(); ++i)
        {
            const double t = (double) i / rate;
            if (b % 2 == 0) // kick: a falling sine
                out[start + i] += (float) (0.6 * std::exp (-18.0 * t) * std::sin (2.0 * juce::MathConstants<double>::pi * (50.0 * t + 60.0 * (1.0 - std::exp (-30.0 * t)) / 30.0)));
            else // snare: noise
                out[start + i] += (float) (0.3 * std::exp (-25.0 * t) * noise[start + i]);
            if (i < (size_t) (0.03 * rate)) // hat on every beat
                out[start + i] += (float) (0.1 * std::exp (-120.0 * t) * noise[(start + i * 7) % out.size()]);
        }
    return out;
}

/** A short click every `period` seconds. */
inline std::vector<float> clickTrack (double seconds, double period, double rate)
{
    std::vector<float> out ((size_t) (seconds * rate), 0.0f);
    const auto step = (size_t) std::lround (period * rate);
    for (size_t start = 0; start < out.size(); start += step)
        for (size_t i = 0; i < 48 && start + i < out.size(); ++i)
            out[start + i] = (float) (0.8 * std::exp (-(double) i / 8.0) * (i % 2 == 0 ? 1.0 : -1.0));
    return out;
}
} // namespace toniq_test
