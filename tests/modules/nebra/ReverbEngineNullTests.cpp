// The reverb engine against its frozen earlier self (ReverbReferenceEngine): work done for speed must
// leave the output where it was (to float rounding: the feed's filters now step eight samples at a
// time; the null figures are in the XML report, --gtest_output=xml), on the sung phrase and on noise, for every space, with modulation,
// freeze, ducking and settings that move halfway, in mono and stereo, at one sample per block and at
// random sizes. The meters must read the same too.

#include "modules/nebra/ReverbEngine.h"
#include "tests/NullTest.h"
#include "tests/modules/nebra/ReverbReferenceEngine.h"

#include <gtest/gtest.h>

namespace
{
constexpr double fs = 48000.0;

struct Case
{
    const char* name;
    mod_nebra::ReverbSettings first, second; // second applies from halfway on
    int channels = 2;
    int block = 512; // 0: random sizes up to 512
};

void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

struct Rendered
{
    std::vector<float> samples;
    float duckDb = 0.0f, levelDb = 0.0f, inPeak = 0.0f, revPeak = 0.0f;
};

template <typename Engine> Rendered render (const Case& c, const vyr_test::NullSignal& signal)
{
    const juce::ScopedNoDenormals noDenormals;
    Engine engine;
    engine.settings = c.first;
    engine.prepare (fs, c.channels);

    auto padded = signal;
    // A tail after the input: the network alone, where the lines' modulation shows most.
    padded.left.resize (padded.left.size() + 24000, 0.0f);
    padded.right.resize (padded.right.size() + 24000, 0.0f);
    Rendered r;
    r.samples = vyr_test::renderInBlocks (std::move (padded), c.channels, c.block, 11,
                                          [&] (const vyr_test::NullBlock& b)
                                          {
                                              if (b.halfway)
                                                  engine.settings = c.second;
                                              engine.process (b.channels, c.channels, b.length);
                                              r.duckDb = std::min (r.duckDb, engine.duckGainDb.load());
                                              r.levelDb = std::max (r.levelDb, engine.inputLevelDb.load());
                                          });
    r.inPeak = engine.inputPeakHold.load();
    r.revPeak = engine.reverbPeakHold.load();
    return r;
}

class ReverbEngineNull : public ::testing::TestWithParam<Case>
{
};

TEST_P (ReverbEngineNull, OutputMatchesTheEngineBeforeItsSpeedWork)
{
    for (const auto& signal : vyr_test::nullSignals (fs))
    {
        const auto expected = render<mod_nebra_reference::ReverbEngine> (GetParam(), signal);
        const auto actual = render<mod_nebra::ReverbEngine> (GetParam(), signal);
        const double null = vyr_test::nullDb (expected.samples, actual.samples);
        EXPECT_LT (null, -100.0) << signal.name;
        RecordProperty (std::string ("null_db_") + signal.name, juce::String (null, 1).toStdString());
        EXPECT_NEAR (actual.duckDb, expected.duckDb, 1.0e-3f) << signal.name;
        EXPECT_NEAR (actual.levelDb, expected.levelDb, 1.0e-3f) << signal.name;
        EXPECT_FLOAT_EQ (actual.inPeak, expected.inPeak) << signal.name;
        EXPECT_NEAR (actual.revPeak, expected.revPeak, 1.0e-5f * expected.revPeak) << signal.name;
    }
}

mod_nebra::ReverbSettings space (int algo, float mod = 0.25f)
{
    mod_nebra::ReverbSettings s;
    s.algo = algo;
    s.mod = mod;
    return s;
}

mod_nebra::ReverbSettings moved (mod_nebra::ReverbSettings s)
{
    s.size = 0.2f;
    s.decay = 6.0f;
    s.predelayMs = 80.0f;
    s.damp = 2500.0f;
    s.lowCut = 60.0f;
    s.width = 0.3f;
    s.wet = 0.8f;
    s.dry = 0.5f;
    return s;
}

mod_nebra::ReverbSettings with (mod_nebra::ReverbSettings s, bool freeze, bool duck, bool eq)
{
    s.freeze = freeze;
    s.duck = duck;
    s.reverbEq = eq;
    s.duckThreshold = -30.0f;
    s.duckAmount = 20.0f;
    return s;
}

INSTANTIATE_TEST_SUITE_P (
    Settings, ReverbEngineNull,
    ::testing::Values (Case { "Default", {}, {} }, Case { "Room", space (0), space (0) },
                       Case { "Plate", space (1, 0.8f), space (1, 0.8f) },
                       Case { "Chamber", space (3), moved (space (3)) },
                       Case { "CathedralModulated", space (4, 1.0f), space (4, 1.0f) },
                       Case { "NebraModulatedMoving", space (5, 0.9f), moved (space (5, 0.3f)), 2, 0 },
                       Case { "FreezeOnHalfway", space (2, 0.6f), with (space (2, 0.6f), true, true, true) },
                       Case { "DeepDuckNoEq", with (space (2), false, true, false),
                              with (space (1), false, true, false) },
                       Case { "MonoRandomBlocks", space (2, 0.7f), moved (space (0)), 1, 0 },
                       Case { "StereoOneSampleBlocks", space (5, 0.5f), space (5, 0.5f), 2, 1 }),
    [] (const auto& test) { return std::string (test.param.name); });
} // namespace
