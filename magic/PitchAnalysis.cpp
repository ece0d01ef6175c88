/*
 * Finds the pitch range, the singing style and the key of a take. The samples are low-passed and
 * resampled to 16 kHz, trackPitch measures pitches in the voiced stretches, and the points with
 * clarity above 0.75 feed both the percentiles and a pitch-class histogram. That histogram is
 * correlated with a major and a minor profile on 12 roots, and the best match becomes the key.
 * With fewer than 25 clear pitches the caller's Report stays untouched.
 */
#include "magic/Report.h"

#include <algorithm>
#include <cmath>

namespace magic
{
const double kMajorProfile[12] { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
const double kMinorProfile[12] { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };

namespace
{
// At 16 kHz a step of 320 samples is 20 ms, and lags 16 to 230 span 1000 Hz down to about 69.6 Hz.
constexpr int windowLength = 512, windowStep = 320, largestLag = 230, smallestLag = 16;
constexpr double trackerRate = 16000.0;

// Two one-pole low-passes at 5 kHz, then linear interpolation to 16 kHz.
std::vector<float> toTrackerRate (const std::vector<float>& samples, double sampleRate)
{
    const auto a = (float) std::exp (-2.0 * 3.141592653589793 * 5000.0 / sampleRate);
    std::vector<float> filtered (samples.size());
    float y1 = 0.0f, y2 = 0.0f;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        // Each stage weighs its old state by a and the input by 1 - a, so a steady input passes at
        // full level. Filtering must precede the interpolation to reduce aliasing.
        y1 = (y1 - samples[i]) * a + samples[i];
        y2 = (y2 - y1) * a + y1;
        filtered[i] = y2;
    }
    std::vector<float> out;
    const size_t n = filtered.size();
    if (n <= 1)
        return out;
    const double step = sampleRate / trackerRate;
    out.reserve ((size_t) ((double) n / step) + 1);
    // The bound keeps filtered[i + 1] inside the array. At 48 kHz the step is 3, so no blending
    // happens.
    for (double pos = 0.0; pos + 1.0 < (double) n; pos += step)
    {
        const auto i = (size_t) pos;
        out.push_back (filtered[i] + (filtered[i + 1] - filtered[i]) * (float) (pos - (double) i));
    }
    return out;
}
} // namespace

std::vector<PitchPoint> trackPitch (const std::vector<float>& s, const std::vector<bool>& voicedFrames, double frameSeconds)
{
    std::vector<PitchPoint> pitches;
    float d[largestLag + 1], c[largestLag + 1];
    for (size_t start = 0; start + windowLength + largestLag < s.size(); start += windowStep)
    {
        const auto k = (size_t) (((double) start / trackerRate) / frameSeconds);
        if (k >= voicedFrames.size() || ! voicedFrames[k])
            continue;
        c[0] = 1.0f;
        double running = 0.0;
        for (int t = 1; t <= largestLag; ++t)
        {
            double sum = 0.0;
            for (int j = 0; j < windowLength; ++j)
            {
                const float diff = s[start + (size_t) j] - s[start + (size_t) (j + t)];
                sum += diff * diff;
            }
            d[t] = (float) sum;
            running += d[t];
            // Dividing by the mean difference so far keeps tiny lags from looking periodic.
            // Silence has a zero sum and gets 1, which means no pitch.
            c[t] = running > 0.0 ? (float) (d[t] * t / running) : 1.0f;
        }
        int t = -1;
        // Taking the first lag under the threshold, not the deepest dip, favours the shortest
        // period and avoids octave-down errors. Stopping at 229 leaves c[t + 1] readable.
        for (int lag = smallestLag; lag <= largestLag - 1; ++lag)
            if (c[lag] < 0.15f)
            {
                t = lag;
                break;
            }
        if (t < 0)
            continue;
        while (t + 1 <= largestLag - 1 && c[t] > c[t + 1])
            ++t;
        double refined = t;
        // A parabola through three points places the dip between lags: 0.10, 0.05 and 0.08 around
        // lag 100 give 100.125, or 159.8 Hz.
        if (t >= 17 && t <= 228)
        {
            const double den = (double) c[t - 1] - 2.0 * c[t] + c[t + 1];
            if (std::abs (den) > 1.0e-9)
                refined = t + 0.5 * (c[t - 1] - c[t + 1]) / den;
        }
        const auto f = (float) (trackerRate / refined);
        if (f >= 70.0f && f <= 1000.0f)
            pitches.push_back ({ f, 1.0f - c[t] });
    }
    return pitches;
}

double profileCorrelation (const double* h, const double* profile, int root)
{
    double meanH = 0.0, meanP = 0.0;
    for (int k = 0; k < 12; ++k)
    {
        meanH += h[k] / 12.0;
        meanP += profile[k] / 12.0;
    }
    double products = 0.0, squaresH = 0.0, squaresP = 0.0;
    for (int k = 0; k < 12; ++k)
    {
        // Turns the profile so its tonic lands on root: with root 9, k = 0 reads index 3. The
        // added 12 handles a negative k - root.
        const double a = h[k] - meanH, b = profile[((k - root) % 12 + 12) % 12] - meanP;
        products += a * b;
        squaresH += a * a;
        squaresP += b * b;
    }
    if (squaresH <= 0.0 || squaresP <= 0.0)
        return 0.0;
    return products / std::sqrt (squaresH * squaresP);
}

void analysePitchAndKey (const std::vector<float>& samples, double sampleRate, int hop, const std::vector<bool>& voicedFrames,
                         double voicedSeconds, Report& report)
{
    const auto pitches = trackPitch (toTrackerRate (samples, sampleRate), voicedFrames, hop / sampleRate);
    std::vector<float> confident;
    for (const auto& p : pitches)
        if (p.clarity > 0.75f)
            confident.push_back (p.hz);
    if (confident.size() < 25)
        return;

    report.pitched = true;
    report.pitchMedianHz = percentile (confident, 0.5f);
    report.pitchLowHz = percentile (confident, 0.1f);
    report.pitchHighHz = percentile (confident, 0.9f);

    std::vector<float> jumps;
    for (size_t k = 1; k < pitches.size(); ++k)
        if (pitches[k - 1].clarity > 0.75f && pitches[k].clarity > 0.75f)
            jumps.push_back (std::abs (12.0f * std::log2 (pitches[k].hz / pitches[k - 1].hz)));
    const float medianJump = jumps.size() >= 11 ? percentile (jumps, 0.5f) : 1.0f;
    // Sung means small steps between neighbouring pitches and enough clear ones: 10 voiced seconds
    // make 500 steps, so more than 175 must be clear. Fewer than 11 jumps count as not sung.
    report.sung = medianJump < 0.35f && (double) confident.size() / std::max (voicedSeconds / 0.02, 1.0) > 0.35;

    double histogram[12] {};
    for (float f : confident)
    {
        const float m = 12.0f * std::log2 (f / 440.0f) + 69.0f;
        if (std::abs (m - std::round (m)) < 0.35f)
            histogram[((std::lround (m) % 12) + 12) % 12] += 1.0;
    }
    double best = -2.0;
    for (int root = 0; root < 12; ++root)
        for (const bool minor : { false, true })
        {
            const double r = profileCorrelation (histogram, minor ? kMinorProfile : kMajorProfile, root);
            if (r > best)
            {
                best = r;
                report.keyRoot = root;
                report.keyMinor = minor;
            }
        }
    // Root and mode are written even for a weak match, so a confidence of 0 is what marks them as
    // undecided.
    report.keyConfidence = best > 0.55 && confident.size() >= 60 ? (float) best : 0.0f;
}
} // namespace magic
