// The air enhancer's engine against its frozen earlier self (NimbraReferenceEngine): work done for
// speed must leave the output where it was, on the sung phrase and on noise, with the default
// settings, stereo air, bypass, mono, settings that move halfway, and blocks from one sample to 512.

#include "modules/nimbra/NimbraEngine.h"
#include "tests/NullTest.h"
#include "tests/modules/nimbra/NimbraReferenceEngine.h"

#include <gtest/gtest.h>

namespace
{
constexpr double fs = 48000.0;

// Holds one set of values that paramsOf copies into either engine's own parameter type, so both
// engines get equal settings. Switches are floats, 0 or 1.
struct Settings
{
    float presence = 40.0f, air = 50.0f, silk = 40.0f, clean = 1.0f, stereo = 0.0f, bypass = 0.0f, trim = 0.0f, mix = 100.0f;
};

struct Case
{
    const char* name;
    int channels = 2;
    Settings first, second; // second applies from halfway on
    int block = 512; // 0: random sizes up to 512
};

// Works for both parameter types because their fields share these names. A field left out here
// would keep each engine's own default, which need not agree between the two.
template <typename Params>
Params paramsOf (const Settings& s)
{
    Params p;
    p.presence = s.presence;
    p.air = s.air;
    p.silk = s.silk;
    p.clean = s.clean;
    p.stereo = s.stereo;
    p.bypass = s.bypass;
    p.trim = s.trim;
    p.mix = s.mix;
    return p;
}

// Each call builds a fresh engine, so no filter or glide state passes from one signal to the next.
// The settings are chosen anew for every block, which puts the change at a block boundary.
template <typename Engine, typename Params>
std::vector<float> render (const Case& c, const vyr_test::NullSignal& signal)
{
    Engine engine;
    engine.prepare (fs, c.channels);
    return vyr_test::renderInBlocks (signal, c.channels, c.block, 4,
                                     [&] (const vyr_test::NullBlock& b)
                                     {
                                         const auto params = paramsOf<Params> (b.secondHalf ? c.second : c.first);
                                         engine.process (b.channels, c.channels, b.length, c.channels, c.channels, params);
                                     });
}

class NimbraEngineNull : public ::testing::TestWithParam<Case>
{
};

TEST_P (NimbraEngineNull, OutputMatchesTheEngineBeforeItsSpeedWork)
{
    const auto& c = GetParam();
    for (const auto& signal : vyr_test::nullSignals (fs))
    {
        const auto reference = render<mod_nimbra_reference::NimbraEngine, mod_nimbra_reference::NimbraParameters> (c, signal);
        const auto actual = render<mod_nimbra::NimbraEngine, mod_nimbra::NimbraParameters> (c, signal);
        // The bound allows rounding differences: the outputs need not be bit-identical. -100 dB is
        // an amplitude ratio of 0.00001.
        EXPECT_LT (vyr_test::nullDb (reference, actual), -100.0) << c.name << " on " << signal.name;
    }
}

// Trim and mix are moved off their neutral values too, so the output gain and the dry path are
// compared along with the boosts.
Settings wide()
{
    Settings s;
    s.stereo = 1.0f;
    s.air = 100.0f;
    s.presence = 100.0f;
    s.silk = 80.0f;
    s.trim = -3.0f;
    s.mix = 70.0f;
    return s;
}

Settings bypassed()
{
    Settings s;
    s.bypass = 1.0f;
    return s;
}

// Equal first and second settings give a steady run, and an omitted block means 512. The last case
// moves from wide back to the defaults, the reverse of the "moving" case.
INSTANTIATE_TEST_SUITE_P (Nimbra, NimbraEngineNull,
                          ::testing::Values (Case { "defaults", 2, {}, {} }, Case { "stereo air, presence and air 100 %", 2, wide(), wide() },
                                             Case { "mono", 1, {}, {} }, Case { "moving: defaults to wide, random blocks", 2, {}, wide(), 0 },
                                             Case { "bypass switched on halfway", 2, {}, bypassed(), 37 },
                                             Case { "one sample per block", 2, wide(), {}, 1 }),
                          [] (const auto& info) { return vyr_test::testNameOf (info.param.name); });
} // namespace
