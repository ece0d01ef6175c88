#pragma once

// The equaliser's band model and its one filter design, shared by the processing path, the
// response curve, the auto-gain estimate and the match fit. No framework headers.

#include <array>

namespace mod_carvo
{
enum BandType
{
    bell = 0,
    lowShelf,
    highShelf,
    lowCut,
    highCut,
    notch,
    bandPass,
    tiltShelf
};

enum Placement
{
    placeStereo = 0,
    placeLeft,
    placeRight,
    placeMid,
    placeSide
};

constexpr int numBands = 24;
constexpr int maxStages = 8;

/** Every band setting and the global settings, as the engine sees them for one block. */
struct BandState
{
    struct Band
    {
        bool active = false;
        int type = bell;
        float freqHz = 1000.0f;
        float gainDb = 0.0f;
        float q = 0.71f;
        int slopeIndex = 1;
        int stereo = placeStereo;
        bool dynamic = false;
        bool solo = false;
        float thresholdDb = -30.0f;
        float rangeDb = 0.0f;
        float attackMs = 5.0f;
        float releaseMs = 80.0f;
        bool autoThreshold = true;
        bool externalSidechain = false;
    };

    std::array<Band, numBands> bands {};

    bool autoGain = false;
    int msMode = 0;
    float outputDb = 0.0f;
    float gainScale = 1.0f;
    bool linearPhase = false;
    int lpResolution = 2;
};

/** One filter stage: a zero-delay-feedback state-variable filter (second order) or one-pole
    (first order), with the output mix m0·x + m1·bp + m2·lp. */
struct FilterStage
{
    float g = 0.0f, k = 1.4142f, m0 = 1.0f, m1 = 0.0f, m2 = 0.0f;
    bool firstOrder = false;
};

/** 6, 12, 18, 24, 36, 48, 72, 96 dB/oct; indices outside 0..7 read the nearest end. */
int slopeDbPerOct (int slopeIndex) noexcept;

/** Slope / 6, with the band-pass slope capped at 48 dB/oct. */
int filterOrder (const BandState::Band& band) noexcept;

/** How many stages the band's type and slope need (1..8). */
int stageCount (const BandState::Band& band) noexcept;

/** A Stereo band acts as Mid or Side when the global M/S mode says so. */
int effectivePlacement (const BandState::Band& band, int msMode) noexcept;

/** Bell and shelf types: the ones whose gain the dynamics move. */
bool isGainType (int type) noexcept;

/** True for a band that is active, dynamic and of a gain type. */
inline bool isDynamicGainBand (const BandState::Band& band) noexcept
{
    return band.active && band.dynamic && isGainType (band.type);
}

/** The identity stage at the band's (clamped) frequency. */
FilterStage identityStage (const BandState::Band& band, double sampleRate) noexcept;

/** Stage stageIndex of the band at gainDb (the caller applies dynamics and gain scale). */
FilterStage designStage (const BandState::Band& band, double sampleRate, int stageIndex, float gainDb) noexcept;

/** |H| of one designed stage at w = tan(pi f / fs). */
double stageMagnitude (const FilterStage& stage, double w) noexcept;

/** Linear magnitude of the whole band at one frequency; 1 for an inactive band. */
double bandMagnitude (const BandState::Band& band, double sampleRate, double frequencyHz, float gainDb) noexcept;

/** w = tan(pi f / fs) with f clamped to [1 Hz, 0.4999 fs], as bandMagnitude evaluates it. */
double magnitudeWarp (double sampleRate, double frequencyHz) noexcept;

/** One sample through a second-order stage; s holds its two state values. */
inline float runSecondOrder (const FilterStage& st, float* s, float x) noexcept
{
    const float a1 = 1.0f / (1.0f + st.g * (st.g + st.k));
    const float a2 = st.g * a1;
    const float a3 = st.g * a2;
    const float t = x - s[1];
    const float bp = a1 * s[0] + a2 * t;
    const float lp = s[1] + a2 * s[0] + a3 * t;
    s[0] = 2.0f * bp - s[0];
    s[1] = 2.0f * lp - s[1];
    return st.m0 * x + st.m1 * bp + st.m2 * lp;
}

/** One sample through a first-order stage; uses s[0]. */
inline float runFirstOrder (const FilterStage& st, float* s, float x) noexcept
{
    const float G = st.g / (1.0f + st.g);
    const float v = G * (x - s[0]);
    const float lp = s[0] + v;
    s[0] = lp + v;
    return st.m0 * x + st.m2 * lp;
}

inline float runStage (const FilterStage& st, float* s, float x) noexcept
{
    return st.firstOrder ? runFirstOrder (st, s, x) : runSecondOrder (st, s, x);
}
} // namespace mod_carvo
