// MAGIC's analysis of a whole take: 60 s of sung vowel at 48 kHz pushed in 33 ms ticks as the
// panel drains the capture ring, then the final report with pitch and key.

#include "magic/Analyzer.h"
#include "tests/magic/MagicTakes.h"

#include <benchmark/benchmark.h>

namespace
{
const std::vector<float>& take()
{
    static const auto signal = magic_test::sungTake ({ 57, 60, 64, 62, 60, 59 }, 60.0, 48000.0, -60.0f, true);
    return signal;
}

void MagicPushSixtySeconds (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto analyzer = std::make_shared<magic::Analyzer>();
        analyzer->prepare (48000.0);
        for (size_t start = 0; start < take().size(); start += 1600)
            analyzer->push (take().data() + start, (int) std::min<size_t> (1600, take().size() - start));
        benchmark::DoNotOptimize (analyzer->frameLevels.data());
    }
}

void MagicFinalReportOfSixtySeconds (benchmark::State& state)
{
    auto analyzer = std::make_shared<magic::Analyzer>();
    analyzer->prepare (48000.0);
    analyzer->push (take().data(), (int) take().size());
    for (auto _ : state)
        benchmark::DoNotOptimize (analyzer->createReport (true));
}
} // namespace

BENCHMARK (MagicPushSixtySeconds)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (MagicFinalReportOfSixtySeconds)->Unit (benchmark::kMillisecond)->MinTime (1.0);
