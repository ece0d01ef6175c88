// Factory presets as programs, their records, and each preset as one undo step.

#include "CarvoTestHelpers.h"

#include "modules/carvo/CarvoPresets.h"

#include <gtest/gtest.h>

using namespace carvo_test;
using namespace mod_carvo;

TEST (CarvoPresets, ProgramsAndLabels)
{
    CarvoProcessor eq;
    // Valid programs are therefore 0 to 22, and the checks with -1 and 23 probe the first index
    // beyond each end.
    ASSERT_EQ (eq.getNumPrograms(), 23);
    EXPECT_EQ (eq.getProgramName (21), "De-Esser (Dynamic)");
    EXPECT_EQ (eq.getProgramName (0), "Default");
    EXPECT_EQ (eq.getProgramName (23), "");
    EXPECT_EQ (eq.getProgramName (-1), "");

    // Moves the state away from the defaults. If an out-of-range program fell back to Default,
    // band 1 would be switched off and the snapshots would differ.
    edit (eq, "b1_on", 1.0f);
    const auto before = eq.captureSnapshot();
    eq.setCurrentProgram (-1);
    eq.setCurrentProgram (23);
    EXPECT_EQ (eq.captureSnapshot(), before);

    // The result is zero-based: b1 is taken, so index 1, which is b2, is the first free one. Once
    // all 24 are on there is none, and -1 says so.
    EXPECT_EQ (eq.findFreeBand(), 1);
    for (int b = 0; b < 24; ++b)
        edit (eq, bandParamId (b, "on"), 1.0f);
    EXPECT_EQ (eq.findFreeBand(), -1);

    EXPECT_EQ (bandTypeLabel (9), "TILT SHELF");
    EXPECT_EQ (bandTypeLabel (3), "LOW CUT");
    // A placement outside the known range is labelled as stereo.
    EXPECT_EQ (placementLabel (-3), "STEREO");
    EXPECT_EQ (placementLabel (4), "SIDE");
}

TEST (CarvoPresets, RecordsOfTheTable)
{
    CarvoProcessor eq;
    eq.clock = [] { return 0.0; }; // every gesture joins one step per preset below
    // These four are set by hand before any preset and must still hold their values after the last
    // one.
    edit (eq, "output", 4.0f);
    edit (eq, "ms", 1.0f);
    edit (eq, "lpres", 0.0f);
    edit (eq, "b7_solo", 1.0f);

    eq.setCurrentProgram (1); // Vocal Starter
    EXPECT_EQ (eq.presets.currentName, "Vocal Starter");
    EXPECT_EQ (plain (eq, "autogain"), 1.0f);
    EXPECT_EQ (plain (eq, "b1_type"), 3.0f);
    EXPECT_EQ (plain (eq, "b1_slope"), 3.0f); // 24 dB/oct
    EXPECT_NEAR (plain (eq, "b5_freq"), 6800.0f, 0.1f);
    EXPECT_NEAR (plain (eq, "b5_q"), 3.0f, 1.0e-4f);
    EXPECT_EQ (plain (eq, "b5_dyn"), 1.0f);
    EXPECT_NEAR (plain (eq, "b5_drng"), -4.0f, 1.0e-4f);
    EXPECT_EQ (plain (eq, "b5_dauto"), 1.0f);
    // Band 6 is on and band 7 is off, so the next preset, which needs fewer bands, has something
    // to clear.
    EXPECT_EQ (plain (eq, "b6_on"), 1.0f);
    EXPECT_EQ (plain (eq, "b7_on"), 0.0f);

    eq.setCurrentProgram (9); // Telephone: three bands; 4 to 6 go back to their defaults
    EXPECT_EQ (plain (eq, "b1_slope"), 5.0f);
    for (int b = 3; b < 6; ++b)
    {
        EXPECT_EQ (plain (eq, bandParamId (b, "on")), 0.0f) << b;
        // Band 5 was dynamic a moment ago, so merely switching the band off would not pass; its
        // other settings have to be reset too.
        EXPECT_EQ (plain (eq, bandParamId (b, "dyn")), 0.0f) << b;
        EXPECT_NEAR (plain (eq, bandParamId (b, "gain")), 0.0f, 1.0e-4f) << b;
    }

    eq.setCurrentProgram (17); // Female - Belt Control
    // This band brings its own threshold and turns the automatic one off. Bands 3 and 4 stay
    // automatic and keep the default threshold of -30 dB.
    EXPECT_EQ (plain (eq, "b2_dauto"), 0.0f);
    EXPECT_NEAR (plain (eq, "b2_dthr"), -22.0f, 1.0e-4f);
    for (const char* band : { "b3", "b4" })
    {
        EXPECT_EQ (plain (eq, juce::String (band) + "_dauto"), 1.0f);
        EXPECT_NEAR (plain (eq, juce::String (band) + "_dthr"), -30.0f, 1.0e-4f);
    }

    eq.setCurrentProgram (18); // Backing Vocals (M/S)
    EXPECT_EQ (plain (eq, "b3_st"), 3.0f);
    EXPECT_EQ (plain (eq, "b4_st"), 4.0f);

    eq.setCurrentProgram (0); // Default: every band and auto gain off, the excluded ones kept
    for (int b = 0; b < 24; ++b)
        EXPECT_EQ (plain (eq, bandParamId (b, "on")), 0.0f);
    EXPECT_EQ (plain (eq, "autogain"), 0.0f);
    EXPECT_NEAR (plain (eq, "output"), 4.0f, 1.0e-4f);
    EXPECT_EQ (plain (eq, "ms"), 1.0f);
    EXPECT_EQ (plain (eq, "lpres"), 0.0f);
    EXPECT_EQ (plain (eq, "b7_solo"), 1.0f);
    for (int b = 0; b < 24; ++b)
        EXPECT_EQ (plain (eq, bandParamId (b, "dsc")), 0.0f);

    // Slope steps: the first at least as steep.
    const auto slopeOf = [] (int dbPerOct)
    {
        // Builds a one-band preset and looks up the slope index among its records; -1 means that
        // no such record was written.
        PresetBand band;
        band.slopeDbPerOct = dbPerOct;
        for (const auto& [id, v] : makeFactoryPreset ("x", { band }, false).values)
            if (id == "b1_slope")
                return (int) v;
        return -1;
    };
    // Index 3 is 24 dB/oct and index 4 is 36, so 30 goes up to 4. 120 is steeper than the last
    // step, 96 dB/oct, and stays at index 7.
    EXPECT_EQ (slopeOf (18), 2);
    EXPECT_EQ (slopeOf (36), 4);
    EXPECT_EQ (slopeOf (30), 4);
    EXPECT_EQ (slopeOf (120), 7);
}

TEST (CarvoPresets, EachPresetIsOneUndoStep)
{
    CarvoProcessor eq;
    double now = 0.0;
    eq.clock = [&now] { return now; };
    for (int program = 0; program < 23; ++program)
    {
        // Moves the clock well on, so this preset can't join the previous one's undo step, as it
        // would with a clock that stands still.
        now += 1000.0;
        const auto before = eq.captureSnapshot();
        const auto depth = eq.getUndoDepth();
        eq.setCurrentProgram (program);
        // A preset that changes nothing (Default over the defaults) leaves no empty step.
        const auto applied = eq.captureSnapshot();
        // Decides from the values themselves whether a step is due, with the same 1e-6 limit that
        // the undo check uses.
        bool changed = false;
        for (size_t i = 0; i < applied.size(); ++i)
            changed = changed || std::abs (applied[i] - before[i]) >= 1.0e-6f;
        EXPECT_EQ (eq.getUndoDepth(), depth + (changed ? 1u : 0u)) << program;
        // Only program 0 may change nothing, because it runs first, on a fresh processor.
        EXPECT_TRUE (changed || program == 0) << program;
        if (! changed)
            continue;
        eq.undo();
        const auto after = eq.captureSnapshot();
        float largest = 0.0f; // a default written back may differ from itself by a rounding
        for (size_t i = 0; i < after.size(); ++i)
            largest = std::max (largest, std::abs (after[i] - before[i]));
        EXPECT_LT (largest, 1.0e-6f) << program;
        // Puts the preset back, so the next round goes from preset to preset and not from the
        // defaults each time.
        eq.redo();
    }
}
