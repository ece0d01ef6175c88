// The delay engine against its frozen earlier self (DelayReferenceEngine): work done for speed must
// leave the output where it was, on the sung phrase and on noise, in every mode, with tape, chorus,
// reverse and freeze, with settings that move, at one sample per block and at the largest.

#include "modules/replo/DelayEngine.h"
#include "tests/NullTest.h"
#include "tests/modules/replo/DelayReferenceEngine.h"

#include <gtest/gtest.h>

namespace
{
constexpr double fs = 48000.0;

// The settings a case may change, kept apart from the engines because each has its own settings
// type. Engine settings not listed here stay at their defaults, apart from sync and msR, which
// apply sets.
struct Settings
{
    int mode = 2;
    float tape = 0.35f, feedback = 0.46f, diffuse = 0.2f;
    bool mod = false, reverse = false, freeze = false, duck = true;
    float msL = 375.0f;
};

struct Case
{
    const char* name;
    Settings first, second; // second applies from halfway on
    int channels = 2;
    int block = 512; // 0: random sizes up to 512
};

// A template, so one copy of the assignments serves both engines and they cannot be set up
// differently. Sync is off, so the echo time comes from msL on both sides.
template <typename Target>
void apply (Target& s, const Settings& p)
{
    s.mode = p.mode;
    s.tape = p.tape;
    s.feedback = p.feedback;
    s.diffuse = p.diffuse;
    s.mod = p.mod;
    s.reverse = p.reverse;
    s.freeze = p.freeze;
    s.duck = p.duck;
    s.sync = false;
    s.msL = s.msR = p.msL;
}

// Settings go in before prepare, so the run starts on them. The second set is applied to the
// running engine, which puts the transitions into the comparison as well.
template <typename Engine>
std::vector<float> render (const Case& c, const vyr_test::NullSignal& signal)
{
    const juce::ScopedNoDenormals noDenormals;
    Engine engine;
    apply (engine.settings, c.first);
    engine.prepare (fs, c.channels);
    return vyr_test::renderInBlocks (signal, c.channels, c.block, 9,
                                     [&] (const vyr_test::NullBlock& b)
                                     {
                                         if (b.halfway)
                                             apply (engine.settings, c.second);
                                         engine.process (b.channels, c.channels, b.length);
                                     });
}

class DelayEngineNull : public ::testing::TestWithParam<Case>
{
};

// Each signal goes through two fresh engines with the same case. The limit is -100 dB and not
// exact equality, so reordered arithmetic may round differently.
TEST_P (DelayEngineNull, OutputMatchesTheEngineBeforeItsSpeedWork)
{
    for (const auto& signal : vyr_test::nullSignals (fs))
    {
        const auto expected = render<mod_replo_reference::DelayEngine> (GetParam(), signal);
        const auto actual = render<mod_replo::DelayEngine> (GetParam(), signal);
        EXPECT_LT (vyr_test::nullDb (expected, actual), -100.0) << signal.name;
    }
}

Settings with (int mode, float tape, bool mod = false, bool reverse = false)
{
    Settings s;
    s.mode = mode;
    s.tape = tape;
    s.mod = mod;
    s.reverse = reverse;
    return s;
}

// Ping-pong mode with chorus on, so that ShortTimeGlidesShorter differs only in its time, 30 ms
// against 21 ms.
Settings timed (float ms, float tape)
{
    Settings s = with (2, tape, true);
    s.msL = ms;
    return s;
}

// Equals the first half of PingPongFreezes in all but the freeze flag, so that case tests the
// switch alone.
Settings frozen()
{
    Settings s = with (2, 0.35f, true);
    s.freeze = true;
    return s;
}

// Cases that leave out the last two values run two channels in blocks of 512. The names become
// part of the test names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P (
    Settings, DelayEngineNull,
    ::testing::Values (Case { "Default", {}, {} }, Case { "MonoTapeHalf", with (0, 0.5f), with (0, 0.5f) },
                       Case { "StereoChorus", with (1, 0.2f, true), with (1, 0.8f, true) },
                       Case { "WideReverse", with (3, 0.35f, false, true), with (3, 0.0f, true, true) },
                       Case { "PingPongFreezes", with (2, 0.35f, true), frozen(), 2, 0 },
                       Case { "MonoChannelRandomBlocks", with (2, 0.6f, true), with (0, 0.1f), 1, 0 },
                       Case { "OneSampleBlocks", with (2, 0.35f, true), with (2, 0.35f, true), 2, 1 },
                       Case { "ShortTimeGlidesShorter", timed (30.0f, 0.8f), timed (21.0f, 0.8f), 2, 0 }),
    [] (const auto& test) { return std::string (test.param.name); });
} // namespace
