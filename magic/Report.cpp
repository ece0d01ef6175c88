/*
 * Condenses the analyser's stored frames into a Report. Band powers averaged over the voiced
 * frames are compared with an idealised vocal curve to give the tone figures, while pauses give
 * the noise floor, loud frames the sibilance and overlapping windows the dynamics. Frame levels
 * are averaged as linear power and converted to decibels afterwards, since a mean of decibels
 * would understate the loud parts. Later steps use earlier results, so the order within
 * createReport matters.
 */
#include "magic/Analyzer.h"

#include <cmath>

namespace magic
{
namespace
{
struct CurvePoint
{
    float hz, db;
};

// An idealised long-term spectrum of a well-recorded vocal, relative to its 1..2.5 kHz region.
constexpr CurvePoint kReferenceCurve[17] { { 50, -6 },    { 100, 5 },    { 150, 9 },    { 300, 10 },   { 450, 9 },   { 700, 6 },
                                           { 1000, 2 },   { 1700, 0 },   { 2500, -3 },  { 3500, -6 },  { 5000, -9 }, { 6500, -12 },
                                           { 8000, -14 }, { 10000, -16 }, { 12500, -18 }, { 16000, -22 }, { 20000, -26 } };

// The floor of 1e-12 keeps silence at -120 dB instead of minus infinity.
float levelDb (double meanSquare) { return (float) (10.0 * std::log10 (std::max (1.0e-12, meanSquare))); }
double powerOf (float db) { return std::pow (10.0, db / 10.0); }
} // namespace

float referenceDb (float hz)
{
    if (hz <= 50.0f)
        return -6.0f;
    for (int i = 1; i < 17; ++i)
        if (kReferenceCurve[i].hz >= hz)
        {
            const auto a = kReferenceCurve[i - 1], b = kReferenceCurve[i];
            // Interpolates on the logarithm of frequency: 200 Hz lies 0.415 of the way from 150 to
            // 300 Hz, giving about 9.4 dB.
            return a.db + (b.db - a.db) * std::log (hz / a.hz) / std::log (b.hz / a.hz);
        }
    return -26.0f;
}

float bandMean (const float* values, float lo, float hi)
{
    double sum = 0.0;
    int count = 0;
    for (int i = 0; i < numBands; ++i)
    {
        const float c = bandHz (i);
        if (c >= lo && c < hi)
        {
            sum += values[i];
            ++count;
        }
    }
    return count > 0 ? (float) (sum / count) : 0.0f;
}

// Stops early with fewer than 12 frames or 8 voiced ones, leaving valid false and the remaining
// fields at their defaults. The voiced minimum also protects the later divisions by v.
Report Analyzer::createReport (bool isFinal) const
{
    Report report;
    report.capturedSeconds = getCapturedSeconds();
    const int frames = (int) frameLevels.size();
    if (frames < 12)
        return report;

    const auto audible = audibleLevels (frameLevels);
    const float p3 = percentile (audible, 0.03f);
    const auto voiced = voicedFrames();
    const int v = (int) std::count (voiced.begin(), voiced.end(), true);
    report.voicedSeconds = (double) v * hop / sampleRate;
    if (v < 8)
        return report;

    // Noise: the pauses between the first and the last voiced frame.
    const int first = (int) (std::find (voiced.begin(), voiced.end(), true) - voiced.begin());
    // The reverse search counts the unvoiced frames at the end: with 20 frames, 2 of them trailing
    // and unvoiced, last is 19 - 2 = 17.
    const int last = frames - 1 - (int) (std::find (voiced.rbegin(), voiced.rend(), true) - voiced.rbegin());
    std::vector<float> pauses;
    for (int f = first; f <= last; ++f)
        if (! voiced[(size_t) f] && frameLevels[(size_t) f] > -85.0f)
            pauses.push_back (frameLevels[(size_t) f]);
    report.pauseFrames = (int) pauses.size();
    float noise = -95.0f;
    if (pauses.size() >= 6)
    {
        // Averaging the quietest quarter keeps breaths and word tails from raising the noise
        // estimate.
        const float q = percentile (pauses, 0.25f);
        double sum = 0.0;
        int count = 0;
        for (float l : pauses)
            if (l <= q)
            {
                sum += powerOf (l);
                ++count;
            }
        noise = levelDb (sum / std::max (1, count));
    }

    double levelSum = 0.0, bandSums[numBands] {};
    for (int f = 0; f < frames; ++f)
        if (voiced[(size_t) f])
        {
            levelSum += powerOf (frameLevels[(size_t) f]);
            for (int b = 0; b < numBands; ++b)
                bandSums[b] += frameBands[(size_t) f][(size_t) b];
        }
    report.voiceLevelDb = levelDb (levelSum / v);
    float absolute[numBands];
    for (int b = 0; b < numBands; ++b)
        absolute[b] = levelDb (bandSums[b] / v);
    const float refLevel = bandMean (absolute, 1000.0f, 2500.0f);
    // Holds the floor at least 24 dB under the voice: a voice at -20 dB with noise at -30 dB gives
    // a floor of -44 dB and an snrDb of 24.
    report.noiseFloorDb = std::min (noise, report.voiceLevelDb - 24.0f);
    report.snrDb = report.voiceLevelDb - report.noiseFloorDb;

    float smoothed[numBands];
    for (int b = 0; b < numBands; ++b)
    {
        double sum = 0.0;
        int count = 0;
        for (int n = std::max (0, b - 1); n <= std::min (numBands - 1, b + 1); ++n)
        {
            sum += bandSums[n] / v;
            ++count;
        }
        smoothed[b] = levelDb (sum / count);
    }
    const float smoothedLevel = bandMean (smoothed, 1000.0f, 2500.0f);
    float ref[numBands];
    for (int b = 0; b < numBands; ++b)
    {
        // Measuring from the take's own 1 to 2.5 kHz level takes the recording gain out, so the
        // tone figures compare shape alone.
        report.bandsDb[b] = smoothed[b] - smoothedLevel;
        ref[b] = referenceDb (bandHz (b));
    }

    const float* bands = report.bandsDb;
    report.micTiltDb = bandMean (bands, 5000.0f, 12500.0f) - bandMean (ref, 5000.0f, 12500.0f);
    report.mudDb = bandMean (bands, 150.0f, 450.0f) - bandMean (ref, 150.0f, 450.0f);
    report.boxDb = bandMean (bands, 500.0f, 1100.0f) - bandMean (ref, 500.0f, 1100.0f);
    // The lack figures are subtracted the other way round: positive means less than the reference
    // has.
    report.presenceLackDb = bandMean (ref, 2500.0f, 5000.0f) - bandMean (bands, 2500.0f, 5000.0f);
    report.airLackDb = bandMean (ref, 8000.0f, 16000.0f) - bandMean (bands, 8000.0f, 16000.0f);

    auto strongestAboveReference = [&] (float lo, float hi, float& hz) {
        float best = -100.0f;
        for (int b = 0; b < numBands; ++b)
        {
            const float c = bandHz (b);
            if (c >= lo && c <= hi && bands[b] - ref[b] > best)
            {
                best = bands[b] - ref[b];
                hz = c;
            }
        }
    };
    strongestAboveReference (160.0f, 500.0f, report.mudHz);
    strongestAboveReference (500.0f, 1200.0f, report.boxHz);

    float peak = 0.0f;
    // Running from 3 to 30 keeps the seven-band neighbourhood inside 0 to 33. The band counts in
    // its own mean, so a lone 7 dB bump scores 6 dB.
    for (int b = 3; b <= 30; ++b)
    {
        const float c = bandHz (b);
        if (c < 2000.0f || c > 5500.0f)
            continue;
        float neighbourhood = 0.0f;
        for (int n = b - 3; n <= b + 3; ++n)
            neighbourhood += bands[n];
        const float local = bands[b] - neighbourhood / 7.0f;
        if (local > peak)
        {
            peak = local;
            report.harshHz = c;
        }
    }
    // A presence lack of -6 dB with a peak of 4 dB gives 0.5 * 4 + 0.5 * 4 = 4 dB.
    report.harshDb = report.presenceLackDb < -2.0f ? 0.5f * (-report.presenceLackDb - 2.0f) + 0.5f * peak : 0.0f;

    // Sibilance: every frame loud enough, voiced or not (an "s" may fall outside the voiced rule).
    int sibilant = 0;
    double peakSum = 0.0, essPower[numBands] {};
    for (int f = 0; f < frames; ++f)
    {
        if (frameLevels[(size_t) f] < p3 + 10.0f)
            continue;
        float d[numBands];
        for (int b = 0; b < numBands; ++b)
            d[b] = levelDb (frameBands[(size_t) f][(size_t) b]);
        if (bandMean (d, 4500.0f, 11000.0f) - bandMean (d, 300.0f, 2500.0f) <= -6.0f)
            continue;
        ++sibilant;
        float largest = -200.0f;
        for (int b = 0; b < numBands; ++b)
        {
            const float c = bandHz (b);
            if (c >= 4500.0f && c <= 11000.0f)
                largest = std::max (largest, d[b]);
            essPower[b] += frameBands[(size_t) f][(size_t) b];
        }
        peakSum += largest;
    }
    // This is a ratio to the voiced frames, not a share of them: unvoiced frames count above the
    // line too, so it can exceed 1.
    report.essFraction = (float) sibilant / (float) v;
    if (sibilant > 0)
    {
        report.essDb = (float) (peakSum / sibilant) - refLevel;
        double best = -1.0e9;
        for (int b = 0; b < numBands; ++b)
        {
            const float c = bandHz (b);
            // The limit is lower than the 11 kHz used for the level, so the band near 10.8 kHz can
            // raise essDb but cannot become essHz.
            if (c >= 4500.0f && c <= 10500.0f && essPower[b] > best)
            {
                best = essPower[b];
                report.essHz = c;
            }
        }
    }

    std::vector<float> windowLevels;
    // Windows of 8 frames overlap by half, and one counts when at least 4 of its frames are
    // voiced.
    for (int start = 0; start + 8 <= frames; start += 4)
    {
        double sum = 0.0;
        int count = 0;
        for (int f = start; f < start + 8; ++f)
            if (voiced[(size_t) f])
            {
                sum += powerOf (frameLevels[(size_t) f]);
                ++count;
            }
        if (count >= 4)
            windowLevels.push_back (levelDb (sum / count));
    }
    if (windowLevels.size() >= 6)
        report.dynamicsDb = percentile (windowLevels, 0.9f) - percentile (windowLevels, 0.1f);

    report.valid = report.voicedSeconds >= 3.0;
    // Must run before the low cut is chosen, because it sets pitched and pitchLowHz. It needs 2
    // voiced seconds, so a report that is not valid can still carry a pitch.
    if (isFinal && report.voicedSeconds >= 2.0)
        analysePitchAndKey (samples, sampleRate, hop, voiced, report.voicedSeconds, report);
    // The cut sits a quarter below the low pitch: 100 Hz gives 75 Hz, while 70 Hz gives 52.5 and
    // is raised to 60.
    report.lowCutHz = report.pitched ? juce::jlimit (60.0f, 150.0f, 0.75f * report.pitchLowHz) : 85.0f;
    return report;
}
} // namespace magic
