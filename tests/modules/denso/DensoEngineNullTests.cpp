// The compressor-gate's engine against its frozen earlier self (DensoReferenceEngine): work done for
// speed must leave the output where it was, on the sung phrase and on noise, in every mode and
// character, with makeup, mix and output moving, mono, settings that move halfway, and blocks from one
// sample to 512.

#include "modules/denso/DensoEngine.h"
#include "tests/NullTest.h"
#include "tests/modules/denso/DensoReferenceEngine.h"

#include <gtest/gtest.h>

namespace
{
constexpr double fs = 48000.0;

// One set of engine settings. The defaults are comp and gate together with the clean character,
// unity gains and a fully wet mix.
struct Settings
{
    int mode = 2, style = 0;
    float threshold = -18.0f, ratio = 4.0f, makeupDb = 0.0f, mix = 1.0f, outputDb = 0.0f;
    bool autoRelease = true;
};

struct Case
{
    const char* name;
    int channels = 2;
    Settings first, second; // second applies from halfway on
    int block = 512; // 0: random sizes up to 512
};

// Works on both engines because they share these member names. Makeup and output go to the
// smoothers as linear gain, so 6 dB is set as 10^(6/20), about 1.995, and mix goes to the
// parameters as well as to its smoother.
template <typename Engine>
void apply (Engine& e, const Settings& s)
{
    e.params.mode = s.mode;
    e.params.style = s.style;
    e.params.threshold = s.threshold;
    e.params.ratio = s.ratio;
    e.params.autoRelease = s.autoRelease;
    e.params.mix = s.mix;
    e.makeupGain.setTargetValue (std::pow (10.0f, s.makeupDb / 20.0f));
    e.outputGain.setTargetValue (std::pow (10.0f, s.outputDb / 20.0f));
    e.mixAmount.setTargetValue (s.mix);
}

// Runs a new engine over the whole signal, so nothing carries over from one case or signal to the
// next.
template <typename Engine>
std::vector<float> render (const Case& c, const vyr_test::NullSignal& signal)
{
    Engine engine;
    // The settings must be in place before prepare, so that the run begins with them.
    apply (engine, c.first);
    engine.prepare (fs, c.channels, 512);
    return vyr_test::renderInBlocks (signal, c.channels, c.block, 8,
                                     [&] (const vyr_test::NullBlock& b)
                                     {
                                         // Set again for every block; the second settings take
                                         // over at the first block marked as second half, and the
                                         // smoothers carry the gains there.
                                         apply (engine, b.secondHalf ? c.second : c.first);
                                         // No side chain is passed, so the engine is keyed by its
                                         // own input.
                                         engine.process (b.channels, c.channels, nullptr, 0, b.length);
                                     });
}

class DensoEngineNull : public ::testing::TestWithParam<Case>
{
};

// Feeds the same signal, settings and block choice to both engines and asks for a difference below
// -100 dB.
TEST_P (DensoEngineNull, OutputMatchesTheEngineBeforeItsSpeedWork)
{
    const auto& c = GetParam();
    for (const auto& signal : vyr_test::nullSignals (fs))
    {
        const auto reference = render<mod_denso_reference::DensoEngine> (c, signal);
        const auto actual = render<mod_denso::DensoEngine> (c, signal);
        EXPECT_LT (vyr_test::nullDb (reference, actual), -100.0) << c.name << " on " << signal.name;
    }
}

Settings with (int mode, int style, float threshold = -18.0f)
{
    Settings s;
    s.mode = mode;
    s.style = style;
    s.threshold = threshold;
    return s;
}

// Against either starting point it is used with, everything but the mode moves: character,
// threshold, ratio, makeup, mix, output and auto release.
Settings moved()
{
    auto s = with (2, 2, -30.0f);
    s.ratio = 8.0f;
    s.makeupDb = 6.0f;
    s.mix = 0.7f;
    s.outputDb = -3.0f;
    s.autoRelease = false;
    return s;
}

// The first five cases keep their settings throughout; the last two change them halfway, once in
// random block sizes and once a sample at a time. The case name becomes part of the test name.
INSTANTIATE_TEST_SUITE_P (Denso, DensoEngineNull,
                          ::testing::Values (Case { "comp and gate, clean", 2, with (2, 0), with (2, 0) },
                                             Case { "comp, punch", 2, with (0, 1, -28.0f), with (0, 1, -28.0f) },
                                             Case { "comp and gate, opto", 2, with (2, 2), with (2, 2) },
                                             Case { "gate", 2, with (1, 0), with (1, 0) },
                                             Case { "mono, comp and gate", 1, with (2, 0), with (2, 0) },
                                             Case { "moving: clean to opto with makeup, mix and output, random blocks", 2,
                                                    with (2, 0), moved(), 0 },
                                             Case { "one sample per block", 2, with (2, 1, -25.0f), moved(), 1 }),
                          [] (const auto& info) { return vyr_test::testNameOf (info.param.name); });
} // namespace
