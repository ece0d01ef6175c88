// The engine against its frozen earlier self (EmbraReferenceEngine): work done for speed must leave
// the output where it was, on the sung phrase and on noise, per character, with warmth off, fixed
// and moving, in mono and stereo, at one sample per block and at the largest block.

#include "modules/embra/EmbraEngine.h"
#include "tests/NullTest.h"
#include "tests/modules/embra/EmbraReferenceEngine.h"

#include <gtest/gtest.h>

namespace
{
constexpr double fs = 48000.0;

struct Parameters
{
    float press = 45.0f, makeup = 6.0f, character = 0.0f, warmth = 30.0f, tone = 0.0f, mix = 100.0f, output = 0.0f, hpf = 1.0f;
};

struct Case
{
    const char* name;
    Parameters first, second; // second applies from halfway on
    int channels = 2;
    int block = 512;  // 0: random sizes up to 512
};

// Templated because the two engines are separate types that merely share the same calls. Both
// renders get the same case and signal, so a difference in output comes from the engine.
template <typename Engine>
std::vector<float> render (const Case& c, const vyr_test::NullSignal& signal)
{
    const juce::ScopedNoDenormals noDenormals;
    Engine engine;
    const auto apply = [&engine] (const Parameters& p)
    { engine.setParameters (p.press, p.makeup, p.character, p.warmth, p.tone, p.mix, p.output, p.hpf); };
    // Set before prepare, so that the smoothers start settled on the first settings instead of
    // gliding to them.
    apply (c.first);
    engine.prepare (fs, c.channels, 512);
    return vyr_test::renderInBlocks (signal, c.channels, c.block, 9,
                                     [&] (const vyr_test::NullBlock& b)
                                     {
                                         // The second settings go in before the halfway block is
                                         // processed, so in the moving cases the ramps themselves
                                         // are compared too.
                                         if (b.halfway)
                                             apply (c.second);
                                         engine.process (b.channels, c.channels, b.length);
                                     });
}

class EmbraEngineNull : public ::testing::TestWithParam<Case>
{
};

TEST_P (EmbraEngineNull, OutputMatchesTheEngineBeforeItsSpeedWork)
{
    for (const auto& signal : vyr_test::nullSignals (fs))
    {
        const auto expected = render<mod_embra_reference::EmbraEngine> (GetParam(), signal);
        const auto actual = render<mod_embra::EmbraEngine> (GetParam(), signal);
        // A limit on the residual, not bit equality: reordered arithmetic may round differently,
        // but an audible change fails.
        EXPECT_LT (vyr_test::nullDb (expected, actual), -100.0) << signal.name;
    }
}

// Fields not passed keep the defaults of Parameters. The order is character, warmth, press, unlike
// the struct's: with (1, 100, 70) is character 1, warmth 100, press 70.
Parameters with (float character, float warmth, float press = 45.0f)
{
    Parameters p;
    p.character = character;
    p.warmth = warmth;
    p.press = press;
    return p;
}

// Leaves press at 45, character at 0 and warmth at 30, so these cases vary just the stages around
// the compressor.
Parameters dressed (float makeup, float tone, float mix, float output, float hpf)
{
    Parameters p;
    p.makeup = makeup;
    p.tone = tone;
    p.mix = mix;
    p.output = output;
    p.hpf = hpf;
    return p;
}

// The trailing numbers are channels, then block: "2, 0" is stereo in random sizes, and a lone 1 is
// mono at the default 512. Names become test names, so they must be unique and use only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P (
    Settings, EmbraEngineNull,
    ::testing::Values (Case { "SmoothDefault", {}, {} }, Case { "PunchWarmthFull", with (1, 100, 70), with (1, 100, 70) },
                       Case { "LimitWarmthOff", with (2, 0, 90), with (2, 0, 90) },
                       Case { "WarmthAndPressMoving", with (0, 0, 20), with (1, 80, 80), 2, 0 },
                       Case { "MonoRandomBlocks", with (0, 60), with (2, 10), 1, 0 },
                       Case { "StereoOneSampleBlocks", with (1, 50), with (1, 50), 2, 1 },
                       Case { "MakeupToneMixOutputMovingHighPassOff", dressed (2, -3, 60, -4, 1), dressed (10, 4, 100, 3, 0), 2, 0 },
                       Case { "MonoHighPassOff", dressed (6, 2, 80, 0, 0), dressed (6, 2, 80, 0, 0), 1 }),
    [] (const auto& test) { return std::string (test.param.name); });
} // namespace
