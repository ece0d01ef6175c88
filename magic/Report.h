#pragma once

#include <array>
#include <vector>

namespace magic
{
/** The band grid: 34 quarter-octave bands, centre 50 x 2^(i/4) Hz (50 Hz to about 15.2 kHz). */
constexpr int numBands = 34;
float bandHz (int band);

/** Linear mean squared FFT magnitude per band of one frame. */
using BandPowers = std::array<float, numBands>;

/** The element at floor((n - 1) p) of the sorted list; -90 for an empty list. */
float percentile (std::vector<float> values, float p);

/** The levels above -85 dB, in order; the whole list when fewer than 8 remain. */
std::vector<float> audibleLevels (const std::vector<float>& levels);

/** The reference vocal curve in dB at f, linear in log-frequency between its 17 points. */
float referenceDb (float hz);

/** Mean of values[i] over the bands whose centre c has lo <= c < hi; 0 when none. */
float bandMean (const float* values, float lo, float hi);

/** What MAGIC measured of a take: levels, noise, tone against the reference curve, sibilance,
    dynamics and, from the final pass, pitch range, singing style and key. */
struct Report
{
    bool valid = false;
    double capturedSeconds = 0.0;
    double voicedSeconds = 0.0;
    float noiseFloorDb = -90.0f;
    float voiceLevelDb = -90.0f;
    float snrDb = 0.0f;
    int pauseFrames = 0;
    float bandsDb[numBands] {};
    float micTiltDb = 0.0f;
    float mudDb = 0.0f;
    float mudHz = 300.0f;
    float boxDb = 0.0f;
    float boxHz = 800.0f;
    float presenceLackDb = 0.0f;
    float harshDb = 0.0f;
    float harshHz = 3500.0f;
    float airLackDb = 0.0f;
    float essDb = -30.0f;
    float essHz = 7000.0f;
    float essFraction = 0.0f;
    float dynamicsDb = 0.0f;
    float lowCutHz = 80.0f;
    bool pitched = false;
    bool sung = false;
    float pitchMedianHz = 0.0f;
    float pitchLowHz = 0.0f;
    float pitchHighHz = 0.0f;
    int keyRoot = 0;
    bool keyMinor = false;
    float keyConfidence = 0.0f;
};

/** One pitch found by the final pass: frequency and clarity (1 minus the normalised difference). */
struct PitchPoint
{
    float hz, clarity;
};

/** The pitch of every 20 ms window of a 16 kHz signal that starts in a voiced analysis frame. */
std::vector<PitchPoint> trackPitch (const std::vector<float>& signal16k, const std::vector<bool>& voicedFrames, double frameSeconds);

/** Pearson correlation of a pitch-class histogram with a key profile turned to the root. */
double profileCorrelation (const double* histogram, const double* profile, int root);

/** Krumhansl-Kessler key profiles, index 0 = tonic. */
extern const double kMajorProfile[12];
extern const double kMinorProfile[12];

/** The final pass over a whole take: pitch range, sung or spoken, key. Writes only those fields. */
void analysePitchAndKey (const std::vector<float>& samples, double sampleRate, int hop, const std::vector<bool>& voicedFrames,
                         double voicedSeconds, Report& report);
} // namespace magic
