// Plans made at once the way the rack makes them: modules prepared on different threads (the
// suppressor's frames depend on the rate, the shifter plans in its prepare) while the equaliser's
// linear-phase builder plans its kernel transforms on its own thread. FFTW's planner is shared by
// all of them; every output must come out sound.

#include "modules/carvo/CarvoProcessor.h"
#include "modules/murle/MurleProcessor.h"
#include "modules/varion/VarionProcessor.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
bool playsSoundly (juce::AudioProcessor& processor, int blocks)
{
    const auto noise = vyr_test::whiteNoise (512 * blocks, 0.1f, 5);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double energy = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.copyFrom (0, 0, noise.data() + 512 * b, 512);
        buffer.copyFrom (1, 0, noise.data() + 512 * b, 512);
        processor.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                const float v = buffer.getSample (ch, i);
                if (! std::isfinite (v))
                    return false;
                energy += (double) v * v;
            }
    }
    return energy > 0.0;
}
} // namespace

TEST (FftPlanning, ModulesPreparedOnSeveralThreadsWhileTheLinearPhaseBuilderPlans)
{
    constexpr int rounds = 6;
    std::atomic<int> unsound { 0 };
    std::atomic<bool> go { false };
    auto waitForGo = [&] {
        while (! go.load())
            std::this_thread::yield();
    };

    std::vector<std::thread> threads;
    threads.emplace_back ([&] {
        waitForGo();
        for (int r = 0; r < rounds; ++r)
        {
            mod_murle::MurleProcessor murle;
            murle.prepareToPlay (r % 2 == 0 ? 48000.0 : 96000.0, 512);
            if (! playsSoundly (murle, 8))
                ++unsound;
        }
    });
    threads.emplace_back ([&] {
        waitForGo();
        for (int r = 0; r < rounds; ++r)
        {
            mod_varion::VarionProcessor varion;
            vyr::setParameterPlainValue (*varion.parameters.getParameter ("engine"), 1.0f);
            varion.prepareToPlay (r % 2 == 0 ? 44100.0 : 48000.0, 512);
            if (! playsSoundly (varion, 8))
                ++unsound;
        }
    });
    threads.emplace_back ([&] {
        waitForGo();
        for (int r = 0; r < rounds; ++r)
        {
            // Each resolution is a new kernel length: the builder plans a new transform.
            mod_carvo::CarvoProcessor eq;
            vyr::setParameterPlainValue (*eq.parameters.getParameter ("phase"), 1.0f);
            vyr::setParameterPlainValue (*eq.parameters.getParameter ("lpres"), (float) (r % 4));
            vyr::setParameterPlainValue (*eq.parameters.getParameter ("b1_on"), 1.0f);
            eq.prepareToPlay (48000.0, 512);
            for (int tries = 0; tries < 400 && eq.engine.getBuildCount() == 0; ++tries)
            {
                playsSoundly (eq, 1);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
            if (eq.engine.getBuildCount() == 0)
                ++unsound;
        }
    });
    go = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (unsound.load(), 0);
}
