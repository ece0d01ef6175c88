#pragma once

#include "magic/PlanItem.h"
#include "magic/Report.h"

namespace magic
{
/** A colour-coded marker on the result curve. */
struct EqMark
{
    juce::String label;
    float freqHz = 0.0f;
    float gainDb = 0.0f;
    juce::uint32 colour = 0;
};

/** A whole proposed chain: modules in order, the predicted curve of the voice after it, tags
    describing the voice, and the EQ marks of the result view. */
struct ChainPlan
{
    std::vector<PlanItem> items;
    float curve[numBands] {};
    juce::StringArray tags;
    std::vector<EqMark> marks;
};

/** What a style sets: tuner speed, leveler target, compression character, tone offsets. */
struct StyleRow
{
    const char* name;
    float retuneMs, humanize, pressOffset, levraTarget, airOffset, presenceOffset, mudReference;
    int character; ///< 1 punch, 0 smooth
};

/** RAP, TRAP, REGGAETON, POP, R&B. */
extern const StyleRow kStyles[5];

namespace markColours
{
constexpr juce::uint32 lowCut = 0xff1fe0a6, mud = 0xffff4fc4, harsh = 0xffff5fa2, air = 0xff59d8ff;
}

/** The chain for a voice in a style (0..4), every corrective move scaled by amount (0..1). */
ChainPlan buildPlan (const Report& report, int style, float amount);

/** "C MAJOR", "F# MINOR", ... (sharps). */
juce::String keyName (int root, bool minor);

/** "+2.4 dB", "−2.4 dB" (U+2212), one decimal. */
juce::String dbText (float db);

/** "3.2 kHz" from 1 kHz up, else whole "Hz". */
juce::String hzText (float hz);

/** Appends equaliser band n + 1 (on, type, freq, gain, q, slope, dyn 0, byp 0, solo 0, st 0). */
void addEqBand (PlanItem& carvo, int& n, int type, float freq, float gain, float q, int slope);

/** Adds a bell of the gain at f with that Q to the working curve. */
void addBell (float* curve, float f, float gain, float q);
} // namespace magic
