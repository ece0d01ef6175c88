// The de-esser's engine against its frozen earlier self (LissoReferenceEngine): work done for speed
// must leave the output where it was, on the sung phrase and on noise, in every mode, with the fixed
// and the automatic threshold, LISTEN, unlinked, mono, settings that move halfway, and blocks from
// one sample to 512.

#include "modules/lisso/LissoEngine.h"
#include "tests/NullTest.h"
#include "tests/modules/lisso/LissoReferenceEngine.h"

#include <gtest/gtest.h>

namespace
{
constexpr double fs = 48000.0;

struct Settings
{
    float freq = 7100.0f, width = 0.9f, amount = 0.58f, range = 12.0f, speed = 0.6f, mix = 1.0f;
    int mode = 1;
    bool listen = false, autoThr = true, link = true;
};

struct Case
{
    const char* name;
    int channels = 2;
    Settings first, second; // second applies from halfway on
    int block = 512; // 0: random sizes up to 512
};

template <typename Engine>
void apply (Engine& e, const Settings& s)
{
    e.freq = s.freq;
    e.width = s.width;
    e.amount = s.amount;
    e.range = s.range;
    e.speed = s.speed;
    e.mix = s.mix;
    e.mode = s.mode;
    e.listen = s.listen;
    e.autoThr = s.autoThr;
    e.link = s.link;
}

template <typename Engine>
std::vector<float> render (const Case& c, const vyr_test::NullSignal& signal)
{
    Engine engine;
    apply (engine, c.first);
    engine.prepare (fs, c.channels);
    return vyr_test::renderInBlocks (signal, c.channels, c.block, 6,
                                     [&] (const vyr_test::NullBlock& b)
                                     {
                                         apply (engine, b.secondHalf ? c.second : c.first);
                                         engine.process (b.channels, c.channels, b.length);
                                     });
}

class LissoEngineNull : public ::testing::TestWithParam<Case>
{
};

TEST_P (LissoEngineNull, OutputMatchesTheEngineBeforeItsSpeedWork)
{
    const auto& c = GetParam();
    for (const auto& signal : vyr_test::nullSignals (fs))
    {
        const auto reference = render<mod_lisso_reference::LissoEngine> (c, signal);
        const auto actual = render<mod_lisso::LissoEngine> (c, signal);
        EXPECT_LT (vyr_test::nullDb (reference, actual), -100.0) << c.name << " on " << signal.name;
    }
}

Settings with (int mode, bool autoThr, float amount = 0.58f)
{
    Settings s;
    s.mode = mode;
    s.autoThr = autoThr;
    s.amount = amount;
    return s;
}

Settings listening()
{
    auto s = with (2, true, 0.8f);
    s.listen = true;
    s.link = false;
    s.mix = 0.6f;
    return s;
}

INSTANTIATE_TEST_SUITE_P (
    Lisso, LissoEngineNull,
    ::testing::Values (Case { "split, automatic threshold", 2, with (1, true), with (1, true) },
                       Case { "wide, fixed threshold", 2, with (0, false, 0.8f), with (0, false, 0.8f) },
                       Case { "soft, automatic threshold", 2, with (2, true, 0.9f), with (2, true, 0.9f) },
                       Case { "mono, split", 1, with (1, true), with (1, true) },
                       Case { "moving: split to soft listen unlinked, random blocks", 2, with (1, true), listening(), 0 },
                       Case { "wide to split, fixed threshold, one sample per block", 2, with (0, false, 0.7f), with (1, false), 1 }),
    [] (const auto& info) { return vyr_test::testNameOf (info.param.name); });
} // namespace
