#pragma once

#include "dsp/PitchEngine.h"

namespace mod_varion
{
/** What the voice engine asks of a NATURAL tracker before every call. */
struct TrackerSettings
{
    double retuneMs = 0.0;
    double humanize = 0.0;
    double formantInverse = 1.0; ///< 1 / formant ratio
    double transpose = 0.0;      ///< semitones
    double tracking = 0.5;
    double mix = 1.0;
    uint16_t scaleMask = 0; ///< allowed pitch classes (bit 0 = C); 0 = no correction
    int scaleSource = 0;    ///< 0: the mask
    double referenceHz = 440.0;
};

/** Sets a tracker up for voices between 85 and 900 Hz in its studio (lookahead) mode and resets it. */
void prepareTracker (vyr_dsp::PitchEngine& engine, double sampleRate);

/** Writes the settings into the tracker's own fields. */
void applyTrackerSettings (vyr_dsp::PitchEngine& engine, const TrackerSettings& settings) noexcept;

/** Consumes n input samples and writes n shifted samples, studioLatency samples late. */
void renderTracked (vyr_dsp::PitchEngine& engine, const float* in, float* out, int n) noexcept;

/** Extends the mark list up to the newest input sample. */
void placeMarks (vyr_dsp::PitchEngine& engine) noexcept;
} // namespace mod_varion
