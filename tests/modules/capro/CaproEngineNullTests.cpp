// The limiter's engine against its frozen earlier self (CaproReferenceEngine): work done for speed
// must leave the output where it was, on the sung phrase and on noise (each driven hard into the
// limiter), in every mode, with and without true peak and dither, mono and stereo, with settings
// that move halfway, and blocks from one sample to 512.

#include "modules/capro/CaproEngine.h"
#include "tests/NullTest.h"
#include "tests/modules/capro/CaproReferenceEngine.h"

#include <gtest/gtest.h>

namespace
{
constexpr double fs = 48000.0;

struct Settings
{
    float threshold = -8.0f, ceiling = -1.0f, release = 60.0f;
    bool autoRelease = true, truePeak = true, dither = false;
    int mode = 1;
};

struct Case
{
    const char* name;
    int channels = 2;
    Settings first, second; // second applies from halfway on
    int block = 512; // 0: random sizes up to 512
};

template <typename Target>
void apply (Target& p, const Settings& s)
{
    p.threshold = s.threshold;
    p.ceiling = s.ceiling;
    p.release = s.release;
    p.autoRelease = s.autoRelease;
    p.truePeak = s.truePeak;
    p.dither = s.dither;
    p.mode = s.mode;
}

template <typename Engine>
std::vector<float> render (const Case& c, const vyr_test::NullSignal& signal)
{
    Engine engine;
    apply (engine.params, c.first);
    engine.prepare (fs, c.channels, 512);

    auto driven = signal;
    for (auto* side : { &driven.left, &driven.right })
        for (auto& v : *side)
            v *= 2.0f; // peaks well over full scale
    return vyr_test::renderInBlocks (std::move (driven), c.channels, c.block, 3,
                                     [&] (const vyr_test::NullBlock& b)
                                     {
                                         if (b.halfway)
                                             apply (engine.params, c.second);
                                         engine.process (b.channels, c.channels, b.length);
                                     });
}

class CaproEngineNull : public ::testing::TestWithParam<Case>
{
};

TEST_P (CaproEngineNull, OutputMatchesTheEngineBeforeItsSpeedWork)
{
    const auto& c = GetParam();
    for (const auto& signal : vyr_test::nullSignals (fs))
    {
        const auto reference = render<mod_capro_reference::CaproEngine> (c, signal);
        const auto actual = render<mod_capro::CaproEngine> (c, signal);
        EXPECT_LT (vyr_test::nullDb (reference, actual), -100.0) << c.name << " on " << signal.name;
    }
}

Settings with (int mode, bool truePeak, bool dither, bool autoRelease = true)
{
    Settings s;
    s.mode = mode;
    s.truePeak = truePeak;
    s.dither = dither;
    s.autoRelease = autoRelease;
    return s;
}

INSTANTIATE_TEST_SUITE_P (
    Capro, CaproEngineNull,
    ::testing::Values (Case { "mix, true peak", 2, with (1, true, false), with (1, true, false) },
                       Case { "record safe, true peak, dither", 2, with (0, true, true), with (0, true, true) },
                       Case { "loud, sample peaks", 2, with (2, false, false), with (2, false, false) },
                       Case { "mix mono, true peak, fixed release", 1, with (1, true, false, false), with (1, true, false, false) },
                       Case { "moving: mix to loud, true peak on and off, random blocks", 2, with (1, true, false),
                              with (2, false, true), 0 },
                       Case { "mix, true peak, one sample per block", 2, with (1, true, false), with (1, true, false), 1 }),
    [] (const auto& info) { return vyr_test::testNameOf (info.param.name); });
} // namespace
