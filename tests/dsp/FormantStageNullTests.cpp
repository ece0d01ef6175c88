// The formant stage against its frozen earlier self (FormantReferenceStage): work done for speed
// must leave the output where it was, on the sung phrase and on noise, at the rates and orders the
// tuners and the shifter run, with a warp that holds, fades in, fades out and jumps, through
// silence (the idle lattices) and through an overload (the restart).

#include "dsp/FormantAnalyzer.h"
#include "dsp/VectorSums.h"
#include "tests/NullTest.h"
#include "tests/dsp/FormantReferenceStage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace
{
struct Case
{
    const char* name;
    double rate;
    bool lowOrder;
    double firstWarp, secondWarp; // the second from halfway on
    bool overload = false;        // one sample far out of range a quarter in
};

std::vector<float> withSilence (std::vector<float> signal, double rate)
{
    // 0.3 s of silence a third in: the lattices glide to identity and go idle, then wake.
    const auto at = signal.size() / 3, length = (size_t) (0.3 * rate);
    signal.insert (signal.begin() + (std::ptrdiff_t) at, length, 0.0f);
    return signal;
}

class FormantStageNull : public testing::TestWithParam<Case>
{
};

TEST_P (FormantStageNull, MatchesTheStageBeforeItsSpeedWork)
{
    const auto& c = GetParam();
    // The vector forms (where the processor has them) and the plain ones.
    for (const int level : { 2, 0 })
    for (const auto& signal : vyr_test::nullSignals (c.rate))
    {
        const int previousLevel = vyr_dsp::limitVectorSums (level);
        auto input = withSilence (signal.left, c.rate);
        if (c.overload)
            input[input.size() / 4] = 3000.0f;

        auto stage = std::make_unique<vyr_dsp::FormantAnalyzer>();
        auto reference = std::make_unique<vyr_dsp_reference::FormantStage>();
        stage->prepare (c.rate, c.lowOrder);
        reference->prepare (c.rate, c.lowOrder);

        std::vector<float> expected (input.size()), actual (input.size());
        for (size_t i = 0; i < input.size(); ++i)
        {
            const double warp = i < input.size() / 2 ? c.firstWarp : c.secondWarp;
            stage->warp = reference->warp = warp;
            expected[i] = (float) reference->processSample (input[i]);
            actual[i] = (float) stage->processSample (input[i]);
        }
        vyr_dsp::limitVectorSums (previousLevel);
        const double nullDb = vyr_test::nullDb (expected, actual);
        std::printf ("[ %s, %s, level %d ] null %.1f dB\n", c.name, signal.name, level, nullDb);
        EXPECT_LT (nullDb, -100.0) << c.name << ", " << signal.name << ", level " << level;
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, FormantStageNull,
                          testing::Values (Case { "throat120_48k", 48000.0, false, 1.0 / 1.2, 1.0 / 1.2 },
                                           Case { "fadeOut_44k1", 44100.0, false, 1.25, 1.0 },
                                           Case { "fadeIn_96k", 96000.0, false, 1.0, 0.8 },
                                           Case { "jump_lowOrder_48k", 48000.0, true, 0.6, 1.6 },
                                           Case { "overload_48k", 48000.0, false, 0.8, 0.8, true }),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
