// Linear phase: the latency, impulses and tones measured at the output, the builder's rebuild
// rule and its cross-fades, the slot hand-over under automation, and the processor's switch.

#include "tests/modules/carvo/CarvoTestHelpers.h"

#include "tests/AllocationCounter.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace mod_carvo;
using namespace carvo_test;
using mod_carvo::carvo::Engine;

namespace
{
constexpr double fs = 48000.0;
constexpr int block = 512;

BandState linearState (int resolution = 2)
{
    BandState s;
    s.linearPhase = true;
    s.lpResolution = resolution;
    return s;
}

/** Feeds blocks through the engine in linear phase, applying the state before each. */
struct LinearRunner
{
    Engine& engine;
    BandState state;
    int channels = 2;

    void process (std::vector<float>& left, std::vector<float>& right)
    {
        const int total = (int) left.size();
        for (int start = 0; start < total; start += block)
        {
            const int n = std::min (block, total - start);
            float* ch[2] { left.data() + start, right.data() + start };
            engine.applyBandState (state);
            engine.setLinearPhaseActive (state.linearPhase);
            engine.processLinearPhase (ch, channels, n);
            engine.publishBlockValues();
        }
    }

    /** Plays silence until the builder has handed over a filter set newer than `after` and its
        fade is done. */
    bool waitForBuild (int after)
    {
        std::vector<float> l ((size_t) block), r ((size_t) block);
        for (int tries = 0; tries < 400; ++tries)
        {
            std::fill (l.begin(), l.end(), 0.0f);
            std::fill (r.begin(), r.end(), 0.0f);
            process (l, r);
            const auto slots = engine.getConvolver().getSlots();
            if (engine.getBuildCount() > after && slots.pending < 0 && engine.getConvolver().getFadeBlocksLeft() == 0)
            {
                for (int k = 0; k < 4; ++k)
                    process (l, r); // past the fade, which ends at a 256-sample boundary
                return true;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return false;
    }
};

/** A stretch of a continuous tone, starting at sample `start` of it. */
std::vector<float> toneAt (double freq, int start, int n, float amplitude)
{
    return vyr_test::sine (freq, fs, n, amplitude, 2.0 * 3.14159265358979323846 * freq * start / fs);
}

std::vector<float> impulseAt (int at, int length)
{
    std::vector<float> x ((size_t) length, 0.0f);
    x[(size_t) at] = 1.0f;
    return x;
}

int peakIndex (const std::vector<float>& x)
{
    int best = 0;
    for (int i = 1; i < (int) x.size(); ++i)
        if (std::abs (x[(size_t) i]) > std::abs (x[(size_t) best]))
            best = i;
    return best;
}

/** Largest magnitude outside [centre - guard, centre + guard]. */
double largestAway (const std::vector<float>& x, int centre, int guard)
{
    double m = 0.0;
    for (int i = 0; i < (int) x.size(); ++i)
        if (std::abs (i - centre) > guard)
            m = std::max (m, (double) std::abs (x[(size_t) i]));
    return m;
}

/** Lag of the largest cross-correlation of y against x within [0, maxLag]. */
int correlationLag (const std::vector<float>& x, const std::vector<float>& y, int maxLag)
{
    int best = 0;
    double bestValue = -1.0e300;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double c = 0.0;
        for (size_t i = 0; i + (size_t) lag < y.size() && i < x.size(); ++i)
            c += (double) x[i] * y[i + (size_t) lag];
        if (c > bestValue)
        {
            bestValue = c;
            best = lag;
        }
    }
    return best;
}
} // namespace

TEST (CarvoLinearPhase, LatencyFollowsResolutionAndRate)
{
    struct Row
    {
        double rate;
        int latency[4];
    };
    const Row rows[] { { 48000.0, { 1280, 2304, 4352, 8448 } },
                       { 96000.0, { 2304, 4352, 8448, 8448 } },
                       { 192000.0, { 4352, 8448, 8448, 8448 } } };
    Engine engine;
    for (const auto& row : rows)
    {
        engine.prepare (row.rate, 2, block);
        for (int r = 0; r < 4; ++r)
        {
            engine.applyBandState (linearState (r));
            EXPECT_EQ (engine.getLatencySamples(), row.latency[r]) << row.rate << " Hz, resolution " << r;
        }
        BandState zero = linearState (3);
        zero.linearPhase = false;
        engine.applyBandState (zero);
        EXPECT_EQ (engine.getLatencySamples(), 0);
    }
}

TEST (CarvoLinearPhase, FlatFilterIsAnImpulseAtTheLatencyFromTheFirstSampleOn)
{
    for (int resolution : { 0, 2, 3 })
    {
        Engine engine;
        engine.prepare (fs, 2, block);
        LinearRunner run { engine, linearState (resolution) };
        engine.applyBandState (run.state);
        const int latency = engine.getLatencySamples();
        const int length = latency + 4096;

        // Straight after prepare, before the builder has made anything: the delayed dry signal.
        auto l = impulseAt (0, length), r = impulseAt (0, length);
        run.process (l, r);
        EXPECT_EQ (peakIndex (l), latency) << resolution;
        EXPECT_GE (l[(size_t) latency], 0.99f);
        EXPECT_LT (toDb (largestAway (l, latency, 0)), -60.0);

        // With the built filter in place: the same.
        ASSERT_TRUE (run.waitForBuild (0));
        // Each channel keeps to itself: different impulse times left and right.
        l = impulseAt (100, length);
        r = impulseAt (300, length);
        run.process (l, r);
        for (const auto& [x, at] : { std::pair { &l, 100 }, std::pair { &r, 300 } })
        {
            EXPECT_EQ (peakIndex (*x), at + latency) << resolution;
            EXPECT_GE ((*x)[(size_t) (at + latency)], 0.99f);
            EXPECT_LT (toDb (largestAway (*x, at + latency, 0)), -60.0);
        }
    }
}

TEST (CarvoLinearPhase, StaticBellIsInTheFilterWithASymmetricResponse)
{
    Engine engine;
    engine.prepare (fs, 2, block);
    LinearRunner run { engine, linearState (2) };
    run.state.bands[0] = bellBand (1000.0f, 6.0f, 1.0f);
    ASSERT_TRUE (run.waitForBuild (0));
    const int latency = engine.getLatencySamples();

    auto l = impulseAt (0, latency * 2 + 1024), r = l;
    run.process (l, r);
    EXPECT_EQ (peakIndex (l), latency);
    double asymmetry = 0.0, energy = 0.0;
    for (int k = 1; k < latency - 256; ++k)
    {
        asymmetry = std::max (asymmetry, (double) std::abs (l[(size_t) (latency + k)] - l[(size_t) (latency - k)]));
        energy = std::max (energy, (double) std::abs (l[(size_t) (latency + k)]));
    }
    EXPECT_GT (energy, 1.0e-3);
    EXPECT_LT (asymmetry, 1.0e-5);

    // +6 dB at the centre, unchanged far away.
    for (auto [freq, expected] : { std::pair { 1000.0, 6.0 }, std::pair { 60.0, 0.0 }, std::pair { 15000.0, 0.0 } })
    {
        auto tl = vyr_test::sine (freq, fs, 48000, 0.25f), tr = tl;
        run.process (tl, tr);
        const double gain = toDb (amplitudeAt (tl, freq, fs, 24000, 24000) / 0.25);
        EXPECT_NEAR (gain, expected, 0.1) << freq;
    }
}

TEST (CarvoLinearPhase, DynamicBellActsAfterTheFilterOnTheDelayedSignal)
{
    Engine engine;
    engine.prepare (fs, 2, block);
    LinearRunner run { engine, linearState (1) };
    auto& dyn = run.state.bands[0];
    dyn = bellBand (1000.0f, 0.0f, 1.0f);
    dyn.dynamic = true;
    dyn.autoThreshold = false;
    dyn.thresholdDb = -40.0f;
    dyn.rangeDb = -9.0f;
    ASSERT_TRUE (run.waitForBuild (0));
    const int latency = engine.getLatencySamples();

    // The dynamic band is not in the filter: a quiet impulse passes flat and on time.
    auto l = impulseAt (0, latency + 2048), r = l;
    for (auto& v : l)
        v *= 1.0e-4f;
    r = l;
    run.process (l, r);
    EXPECT_EQ (peakIndex (l), latency);
    EXPECT_NEAR (l[(size_t) latency], 1.0e-4f, 1.0e-6f);

    // A loud tone at its frequency is pulled down by the range once the detector, fed with the
    // delayed input, has caught up; its delay is the latency.
    auto tl = vyr_test::sine (1000.0, fs, 48000, 0.5f), tr = tl;
    const auto dry = tl;
    run.process (tl, tr);
    EXPECT_NEAR (toDb (amplitudeAt (tl, 1000.0, fs, 36000, 12000) / 0.5), -9.0, 0.5);
    EXPECT_GT (engine.bandAmount[0].load(), 0.95f);
    EXPECT_EQ (correlationLag (dry, tl, latency + 50) % 48, latency % 48); // a 1 kHz tone's lag is known modulo its period
    // Nothing comes out before the delayed tone arrives.
    EXPECT_LT (largestAway (std::vector<float> (tl.begin(), tl.begin() + latency - 8), -100000, 0), 1.0e-4);
}

TEST (CarvoLinearPhase, SmallGainMovesBuildNothingAndFadesHaveNoStep)
{
    Engine engine;
    engine.prepare (fs, 2, block);
    LinearRunner run { engine, linearState (0) };
    run.state.bands[3] = bellBand (1000.0f, 0.0f, 1.0f);
    ASSERT_TRUE (run.waitForBuild (0));
    // On a slow machine the builder may still be finishing a set it took before the band was
    // in: wait until the count has stood still for 200 ms.
    int built = engine.getBuildCount();
    for (int still = 0, tries = 0; still < 40 && tries < 2000; ++tries)
    {
        std::vector<float> l (block), r (block);
        run.process (l, r);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        const int now = engine.getBuildCount();
        still = now == built && engine.getConvolver().getSlots().pending < 0 ? still + 1 : 0;
        built = now;
    }

    // Under 0.02 dB: no new filter.
    run.state.bands[3].gainDb = 0.015f;
    std::vector<float> l (block), r (block);
    for (int k = 0; k < 30; ++k)
    {
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        run.process (l, r);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    EXPECT_EQ (engine.getBuildCount(), built);

    // A 9 dB move on a playing tone: the change is a 1024-sample ramp, with no step in it.
    auto tl = vyr_test::sine (1000.0, fs, 24000, 0.3f), tr = tl;
    run.process (tl, tr);
    run.state.bands[3].gainDb = 9.0f;
    std::vector<float> out;
    for (int k = 0; k < 400 && (engine.getBuildCount() == built || out.size() < 40000); ++k)
    {
        auto bl = toneAt (1000.0, 24000 + k * block, block, 0.3f), br = bl;
        run.process (bl, br);
        out.insert (out.end(), bl.begin(), bl.end());
        if (engine.getBuildCount() == built)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    ASSERT_GT (engine.getBuildCount(), built);

    // The second difference of a clean tone is at most A·w²; a step would stand far above it.
    const double w = 2.0 * 3.14159265358979 * 1000.0 / fs;
    const double ceiling = 0.3 * std::pow (10.0, 9.0 / 20.0) * w * w;
    double worst = 0.0;
    for (size_t i = 2; i < out.size(); ++i)
        worst = std::max (worst, (double) std::abs (out[i] - 2.0f * out[i - 1] + out[i - 2]));
    EXPECT_LT (worst, ceiling * 1.1);
    const size_t n = out.size();
    EXPECT_NEAR (toDb (amplitudeAt (out, 1000.0, fs, (int) n - 9600, 9600) / 0.3), 9.0, 0.1);
}

TEST (CarvoLinearPhase, FirstFilterFadesInFromTheDelayedDrySignal)
{
    Engine engine;
    engine.prepare (fs, 1, block);
    LinearRunner run { engine, linearState (0), 1 };
    run.state.bands[0] = bellBand (1000.0f, 12.0f, 1.0f);
    engine.applyBandState (run.state);

    std::vector<float> out, unused (block);
    for (int k = 0; k < 400 && (engine.getBuildCount() == 0 || out.size() < 20000); ++k)
    {
        auto b = toneAt (1000.0, k * block, block, 0.2f);
        run.process (b, unused);
        out.insert (out.end(), b.begin(), b.end());
        if (engine.getBuildCount() == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    ASSERT_GT (engine.getBuildCount(), 0);
    const double w = 2.0 * 3.14159265358979 * 1000.0 / fs;
    double worst = 0.0;
    for (size_t i = 2000; i < out.size(); ++i) // after the tone's own onset at the latency
        worst = std::max (worst, (double) std::abs (out[i] - 2.0f * out[i - 1] + out[i - 2]));
    EXPECT_LT (worst, 0.2 * 4.0 * w * w * 1.1);
    EXPECT_NEAR (toDb (amplitudeAt (out, 1000.0, fs, (int) out.size() - 4800, 4800) / 0.2), 12.0, 0.1);
}

TEST (CarvoLinearPhase, SlotHandOverStaysConsistentUnderAutomation)
{
    Engine engine;
    engine.prepare (fs, 2, block);
    BandState state = linearState (1);
    for (int b = 0; b < 6; ++b)
        state.bands[(size_t) b] = bellBand (200.0f * (float) (b + 1), 0.0f, 1.5f);
    state.bands[5].stereo = placeMid;

    // The audio side runs flat out while every block moves the gains: the builder keeps
    // handing over new filters while the audio thread takes and fades them.
    std::vector<float> l (block), r (block);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (1500);
    int k = 0;
    bool finite = true;
    while (std::chrono::steady_clock::now() < until)
    {
        for (int b = 0; b < 6; ++b)
            state.bands[(size_t) b].gainDb = 6.0f * std::sin (0.01f * (float) k + (float) b);
        for (int i = 0; i < block; ++i)
            l[(size_t) i] = r[(size_t) i] = 0.1f * std::sin (0.05f * (float) (k * block + i));
        float* ch[2] { l.data(), r.data() };
        engine.applyBandState (state);
        engine.setLinearPhaseActive (true);
        engine.processLinearPhase (ch, 2, block);
        finite = finite && std::isfinite (l[0]) && std::isfinite (r[block - 1]);
        ++k;
    }
    EXPECT_TRUE (finite);
    EXPECT_GT (engine.getBuildCount(), 10);
    EXPECT_EQ (engine.getConvolver().getSlotCollisions(), 0);
    const auto slots = engine.getConvolver().getSlots();
    EXPECT_GE (slots.current, 0);
    EXPECT_NE (slots.current, slots.pending);
}

TEST (CarvoLinearPhase, ProcessorReportsLatencyAndSwitchesWithoutSilenceOrAllocation)
{
    CarvoProcessor processor;
    processor.prepareToPlay (fs, block);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    setPlain (processor.parameters, "b1_on", 1.0f);
    setPlain (processor.parameters, "b1_gain", 4.0f);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto tone = vyr_test::sine (300.0, fs, block, 0.2f);
    for (int k = 0; k < 10; ++k)
    {
        buffer.copyFrom (0, 0, tone.data(), block);
        buffer.copyFrom (1, 0, tone.data(), block);
        processor.processBlock (buffer, midi);
    }

    // Switch during playback: from the next block the output is the input delayed by the
    // latency the processor reports once its update has run.
    setPlain (processor.parameters, "phase", 1.0f);
    setPlain (processor.parameters, "b1_on", 0.0f);
    const int latency = 4352;
    // Whole blocks only: the latency is not a multiple of the block size.
    std::vector<float> in ((size_t) ((latency + 5 * block - 1) / block * block), 0.0f), out;
    in[10] = 1.0f;
    std::size_t allocations = 0;
    for (size_t start = 0; start + (size_t) block <= in.size(); start += block)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, in.data() + start, block);
        vyr_test::ScopedAllocationCounter counter;
        processor.processBlock (buffer, midi);
        allocations += counter.getCount();
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    }
    EXPECT_EQ (peakIndex (out), 10 + latency);
    EXPECT_GE (out[(size_t) (10 + latency)], 0.99f);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (200); // the timer reports the latency
    EXPECT_EQ (processor.getLatencySamples(), latency);

    // Prepared in linear phase, the latency is reported at once; blocks allocate nothing once
    // the filters are built either.
    processor.prepareToPlay (fs, block);
    EXPECT_EQ (processor.getLatencySamples(), latency);
    setPlain (processor.parameters, "b1_on", 1.0f);
    for (int k = 0; k < 200; ++k)
    {
        buffer.copyFrom (0, 0, tone.data(), block);
        buffer.copyFrom (1, 0, tone.data(), block);
        processor.parameters.getRawParameterValue ("b1_gain")->store (3.0f + 0.1f * (float) k);
        vyr_test::ScopedAllocationCounter counter;
        processor.processBlock (buffer, midi);
        allocations += counter.getCount();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_GT (processor.engine.getBuildCount(), 0);
}

TEST (CarvoLinearPhase, SidechainReachesTheDynamicsDelayedLikeTheSignal)
{
    Engine engine;
    engine.prepare (fs, 2, block);
    LinearRunner run { engine, linearState (0) };
    auto& dyn = run.state.bands[0];
    dyn = bellBand (1000.0f, 0.0f, 1.0f);
    dyn.dynamic = true;
    dyn.autoThreshold = false;
    dyn.thresholdDb = -40.0f;
    dyn.rangeDb = -9.0f;
    dyn.externalSidechain = true;
    ASSERT_TRUE (run.waitForBuild (0));
    const int latency = engine.getLatencySamples();

    // A quiet tone on the main input all along; the sidechain turns loud at `onset`.
    const int total = 48000, onset = 20000;
    auto l = vyr_test::sine (1000.0, fs, total, 0.01f), r = l;
    auto sc = vyr_test::sine (1000.0, fs, total, 0.5f);
    std::fill (sc.begin(), sc.begin() + onset, 0.0f);
    for (int start = 0; start < total; start += block)
    {
        float* ch[2] { l.data() + start, r.data() + start };
        const float* side[2] { sc.data() + start, sc.data() + start };
        engine.applyBandState (run.state);
        engine.setSidechain (side, 1);
        engine.processLinearPhase (ch, 2, std::min (block, total - start));
        engine.setSidechain (nullptr, 0);
    }
    // Untouched until the delayed sidechain arrives, 9 dB down once it has.
    EXPECT_NEAR (toDb (amplitudeAt (l, 1000.0, fs, onset + latency - 2400, 1920) / 0.01), 0.0, 0.2);
    EXPECT_NEAR (toDb (amplitudeAt (l, 1000.0, fs, onset + latency + 4800, 9600) / 0.01), -9.0, 0.5);
}

TEST (CarvoLinearPhase, SoloReplacesTheFilterByTheBandPass)
{
    Engine engine;
    engine.prepare (fs, 2, block);
    LinearRunner run { engine, linearState (1) };
    run.state.bands[2] = bellBand (1000.0f, 9.0f, 2.0f);
    run.state.bands[2].solo = true;
    run.state.bands[4] = bellBand (150.0f, -6.0f, 1.0f);
    ASSERT_TRUE (run.waitForBuild (0));
    // The soloed band's band-pass alone: unity at its centre, far down an octave and more away;
    // the other band and the soloed band's own gain are not heard.
    for (auto [freq, low, high] : { std::tuple { 1000.0, -0.2, 0.2 }, std::tuple { 150.0, -40.0, -14.0 }, std::tuple { 8000.0, -40.0, -14.0 } })
    {
        auto l = vyr_test::sine (freq, fs, 48000, 0.25f), r = l;
        run.process (l, r);
        const double db = toDb (amplitudeAt (l, freq, fs, 24000, 24000) / 0.25);
        EXPECT_GT (db, low) << freq;
        EXPECT_LT (db, high) << freq;
    }
}
