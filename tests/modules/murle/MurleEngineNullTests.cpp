// The noise suppressor's engine against its frozen earlier self (MurleReferenceEngine): work done
// for speed must leave the output where it was, on the sung phrase and on noise, in LIVE and
// STUDIO, mono and stereo, with the hum cut on and off, LISTEN, settings that move halfway, and
// blocks from one sample to 512.

#include "modules/murle/MurleEngine.h"
#include "tests/NullTest.h"
#include "tests/modules/murle/MurleReferenceEngine.h"

#include <gtest/gtest.h>

namespace
{
constexpr double fs = 48000.0;

struct Settings
{
    float reductionDb = 18.0f, thresholdDb = -52.0f, smooth = 0.35f;
    bool humCut = true, listen = false, autoTrack = true;
};

struct Case
{
    const char* name;
    bool studio = false;
    int channels = 2;
    Settings first, second; // second applies from halfway on
    int block = 512; // 0: random sizes up to 512
};

template <typename Target>
void apply (Target& s, const Settings& p)
{
    s.reductionDb = p.reductionDb;
    s.thresholdDb = p.thresholdDb;
    s.smooth = p.smooth;
    s.humCut = p.humCut;
    s.listen = p.listen;
    s.autoTrack = p.autoTrack;
}

template <typename Engine>
std::vector<float> render (const Case& c, const vyr_test::NullSignal& signal)
{
    Engine engine;
    apply (engine.settings, c.first);
    engine.prepare (fs, c.channels, c.studio);
    return vyr_test::renderInBlocks (signal, c.channels, c.block, 5,
                                     [&] (const vyr_test::NullBlock& b)
                                     {
                                         if (b.halfway)
                                             apply (engine.settings, c.second);
                                         engine.process (b.channels, c.channels, b.length);
                                     });
}

class MurleEngineNull : public ::testing::TestWithParam<Case>
{
};

TEST_P (MurleEngineNull, OutputMatchesTheEngineBeforeItsSpeedWork)
{
    const auto& c = GetParam();
    for (const auto& signal : vyr_test::nullSignals (fs))
    {
        const auto reference = render<mod_murle_reference::MurleEngine> (c, signal);
        const auto actual = render<mod_murle::MurleEngine> (c, signal);
        EXPECT_LT (vyr_test::nullDb (reference, actual), -100.0) << c.name << " on " << signal.name;
    }
}

Settings moved()
{
    Settings s;
    s.reductionDb = 30.0f;
    s.thresholdDb = -40.0f;
    s.smooth = 0.8f;
    return s;
}

Settings noHumListen()
{
    Settings s;
    s.humCut = false;
    s.listen = true;
    s.thresholdDb = -80.0f;
    return s;
}

INSTANTIATE_TEST_SUITE_P (
    Murle, MurleEngineNull,
    ::testing::Values (Case { "live stereo", false, 2, {}, {} }, Case { "studio stereo", true, 2, {}, {} },
                       Case { "live mono", false, 1, {}, {} }, Case { "studio mono, moving", true, 1, {}, moved() },
                       Case { "live stereo, moving, random blocks", false, 2, {}, moved(), 0 },
                       Case { "live stereo, one sample per block", false, 2, {}, {}, 1 },
                       Case { "studio stereo, no hum cut, listen, gate off", true, 2, noHumListen(), noHumListen(), 37 }),
    [] (const auto& info) { return vyr_test::testNameOf (info.param.name); });
} // namespace
