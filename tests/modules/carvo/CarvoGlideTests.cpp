// The zero-latency path when settings move and when they stand still: a band that never
// changes gives exactly the floats it always gave (pinned by hashes of the output), and no
// jump of a band's settings makes the output louder than the louder of the two settled
// settings while the band glides from one to the other.

#include "CarvoTestHelpers.h"

#include "tests/NullTest.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

using namespace carvo_test;
using namespace mod_carvo;

namespace
{
constexpr double fs = 48000.0;

std::uint64_t hashOf (const std::vector<float>& a, const std::vector<float>& b)
{
    std::uint64_t h = 1469598103934665603ull;
    for (const auto* v : { &a, &b })
        for (const float x : *v)
        {
            std::uint32_t bits;
            std::memcpy (&bits, &x, sizeof bits);
            for (int k = 0; k < 4; ++k)
            {
                h ^= (bits >> (8 * k)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
    return h;
}

Stereo stereoTake (int total)
{
    auto left = vyr_test::whiteNoise (total, 0.3f, 11);
    auto right = vyr_test::whiteNoise (total, 0.3f, 12);
    const auto saw = vyr_test::sawtooth (147.0, fs, total, 0.3f);
    for (int i = 0; i < total; ++i)
    {
        left[(size_t) i] += saw[(size_t) i];
        right[(size_t) i] -= 0.5f * saw[(size_t) i];
    }
    return { left, right };
}

BandState::Band band (int type, float freq, float gain, float q, int slope, int placement = placeStereo)
{
    auto b = bellBand (freq, gain, q);
    b.type = type;
    b.slopeIndex = slope;
    b.stereo = placement;
    return b;
}

struct StaticCase
{
    const char* name;
    std::function<BandState()> state;
    int channels;
    std::uint64_t hash;
};

BandState oneTypeAtEverySlope (int type)
{
    BandState s;
    for (int slope = 0; slope < 8; ++slope)
        s.bands[(size_t) (3 * slope)] = band (type, 60.0f * std::pow (2.0f, (float) slope * 0.9f), slope % 2 == 0 ? 7.5f : -9.0f,
                                              0.5f + 0.6f * (float) slope, slope);
    return s;
}
} // namespace

TEST (CarvoGlide, SettingsThatStandStillGiveThePinnedOutput)
{
    // Recorded from the engine whose bands glided their raw coefficients: moving settings may
    // glide in a new way, standing ones must not change by a single bit.
    const std::vector<StaticCase> cases {
        { "bell", [] { return oneTypeAtEverySlope (bell); }, 2, 0xe1d22bc80642f5aaull },
        { "low shelf", [] { return oneTypeAtEverySlope (lowShelf); }, 2, 0xfae5c0dad9ec0a6bull },
        { "high shelf", [] { return oneTypeAtEverySlope (highShelf); }, 2, 0x109715ca569a200dull },
        { "low cut", [] { return oneTypeAtEverySlope (lowCut); }, 2, 0x2be90444c746dbb8ull },
        { "high cut", [] { return oneTypeAtEverySlope (highCut); }, 2, 0x6f3ce03319590837ull },
        { "notch", [] { return oneTypeAtEverySlope (notch); }, 2, 0xce27dfe29a11fddfull },
        { "band pass", [] { return oneTypeAtEverySlope (bandPass); }, 2, 0xe3f6a2f26a9cfe26ull },
        { "tilt shelf", [] { return oneTypeAtEverySlope (tiltShelf); }, 2, 0xbe6f4b48f3943b1eull },
        { "placements",
          []
          {
              BandState s;
              s.bands[0] = band (bell, 300.0f, 6.0f, 1.0f, 1, placeLeft);
              s.bands[1] = band (highShelf, 4000.0f, -5.0f, 0.7f, 3, placeRight);
              s.bands[4] = band (lowShelf, 150.0f, 4.0f, 0.7f, 2, placeMid);
              s.bands[9] = band (bell, 2500.0f, 9.0f, 3.0f, 1, placeSide);
              s.bands[11] = band (lowCut, 80.0f, 0.0f, 2.0f, 4, placeStereo);
              s.outputDb = -3.0f;
              return s;
          },
          2, 0xc656ced4248d037ull },
        { "side mode, scaled gains, auto gain",
          []
          {
              BandState s;
              s.bands[2] = band (bell, 900.0f, 8.0f, 2.0f, 1);
              s.bands[3] = band (tiltShelf, 1200.0f, 6.0f, 0.7f, 2, placeLeft);
              s.bands[6] = band (highCut, 9000.0f, 0.0f, 4.0f, 5);
              s.msMode = 2;
              s.gainScale = 0.6f;
              s.autoGain = true;
              return s;
          },
          2, 0x935e41fa425c7bbaull },
        { "mono: mid acts, side is silent",
          []
          {
              BandState s;
              s.bands[0] = band (bell, 500.0f, 7.0f, 1.0f, 1, placeMid);
              s.bands[1] = band (highShelf, 3000.0f, 12.0f, 0.7f, 1, placeSide);
              s.bands[2] = band (bandPass, 1500.0f, 0.0f, 0.8f, 3);
              return s;
          },
          1, 0xad63dbfa67c3049cull },
        { "dynamic band with no range",
          []
          {
              BandState s;
              s.bands[0] = band (bell, 700.0f, 3.0f, 1.0f, 1);
              s.bands[0].dynamic = true;
              s.bands[0].thresholdDb = -60.0f;
              s.bands[0].autoThreshold = false;
              s.bands[5] = band (lowShelf, 200.0f, -4.0f, 0.7f, 3);
              return s;
          },
          2, 0xba70d02e3b1c97bull },
    };

    // The four-wide lanes give the same floats on every x86-64 processor.
    const bool wide = carvo::Engine::allowWideLanes (false);
    const int total = 24000;
    const auto take = stereoTake (total);
    for (const auto& c : cases)
        for (const int block : { 512, 37 })
        {
            carvo::Engine engine;
            engine.prepare (fs, c.channels, 512);
            const auto state = c.state();
            engine.applyBandState (state);
            engine.prepare (fs, c.channels, 512); // starts from the state, as the processor does
            engine.settleAutoGain();
            const auto out = run (engine, state, take, block, c.channels);
            const auto h = hashOf (out.left, c.channels == 2 ? out.right : std::vector<float>());
            EXPECT_EQ (h, c.hash) << c.name << ", blocks of " << block << ": 0x" << std::hex << h << "ull";
        }
    carvo::Engine::allowWideLanes (wide);
}

namespace
{
struct Jump
{
    const char* name;
    BandState from, to;
};

BandState withBand (const BandState::Band& b, float gainScale = 1.0f)
{
    BandState s;
    s.bands[3] = b;
    s.gainScale = gainScale;
    return s;
}

BandState::Band off (BandState::Band b)
{
    b.active = false;
    return b;
}

/** Noise on two channels with the low end of a vocal track: high-passed at 80 Hz (second
    order), so that the few random cycles below it, boosted by a low shelf, do not decide a
    20 ms power reading by their phase. */
Stereo vocalBandNoise (int total, int seed)
{
    Stereo out { vyr_test::whiteNoise (total, 0.3f, seed), vyr_test::whiteNoise (total, 0.3f, seed + 1) };
    const float a = 1.0f / (1.0f + 2.0f * juce::MathConstants<float>::pi * 80.0f / (float) fs);
    for (auto* x : { &out.left, &out.right })
        for (int pass = 0; pass < 2; ++pass)
        {
            float previousIn = 0.0f, previousOut = 0.0f;
            for (auto& v : *x)
            {
                const float y = a * (previousOut + v - previousIn);
                previousIn = v;
                previousOut = y;
                v = y;
            }
        }
    return out;
}

/** Running sums of squares, for the power of any window in constant time. */
std::vector<double> squareSums (const std::vector<float>& x)
{
    std::vector<double> sums (x.size() + 1, 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        sums[i + 1] = sums[i] + (double) x[i] * x[i];
    return sums;
}

/** How far the output rises above the louder of the two settled responses when a band jumps
    between two settings, either way (dB, over both channels). One take runs through an engine
    held at each setting and through one that jumps back and forth at block boundaries; the
    short-term power after a jump is averaged over the jumps of one direction. */
double overshootDb (const Jump& j)
{
    const int spacing = 16 * 256, jumps = 64, window = 1024, total = (jumps + 1) * spacing;
    const auto take = vocalBandNoise (total, 100);
    auto render = [&] (int mode) // 0 held at `from`, 1 held at `to`, 2 jumping
    {
        carvo::Engine engine;
        engine.prepare (fs, 2, 256);
        engine.applyBandState (mode == 1 ? j.to : j.from);
        engine.prepare (fs, 2, 256);
        auto signal = take;
        for (int start = 0; start < total; start += 256)
        {
            float* ch[2] { signal.left.data() + start, signal.right.data() + start };
            const bool second = mode == 1 || (mode == 2 && (start / spacing) % 2 == 1);
            engine.applyBandState (second ? j.to : j.from);
            engine.processZeroLatency (ch, 2, std::min (256, total - start));
        }
        return signal;
    };
    const Stereo outputs[3] { render (0), render (1), render (2) };

    double worst = -100.0;
    for (int ch = 0; ch < 2; ++ch)
    {
        std::vector<double> sums[3];
        for (int k = 0; k < 3; ++k)
            sums[k] = squareSums (ch == 0 ? outputs[k].left : outputs[k].right);
        for (int direction = 0; direction < 2; ++direction)
            for (int offset = 0; offset < spacing; offset += 32)
            {
                double power[3] {};
                for (int jump = 1 + direction; jump <= jumps; jump += 2)
                {
                    const int end = jump * spacing + offset;
                    for (int k = 0; k < 3; ++k)
                        power[k] += sums[k][(size_t) end] - sums[k][(size_t) (end - window)];
                }
                worst = std::max (worst, 10.0 * std::log10 (power[2] / std::max (power[0], power[1])));
            }
    }
    return worst;
}
} // namespace

TEST (CarvoGlide, NoJumpOfABandRaisesTheOutputAboveBothSettledResponses)
{
    auto b = [] (int type, float freq, float gain, float q, int slope, int placement = placeStereo)
    { return band (type, freq, gain, q, slope, placement); };
    const std::vector<Jump> jumps {
        // Every jump is measured both ways. Type, with frequency and slope at once: the loudest
        // case there is.
        { "5.7 kHz high cut to a +36 dB low shelf at 34 Hz", withBand (b (highCut, 5700.0f, 0.0f, 0.71f, 1), 2.0f),
          withBand (b (lowShelf, 34.0f, 18.0f, 0.71f, 1), 2.0f) },
        { "+18 dB bell to a notch", withBand (b (bell, 1000.0f, 18.0f, 4.0f, 1)), withBand (b (notch, 1000.0f, 0.0f, 4.0f, 1)) },
        { "low cut to +18 dB high shelf", withBand (b (lowCut, 200.0f, 0.0f, 6.0f, 3)), withBand (b (highShelf, 200.0f, 18.0f, 0.71f, 3)) },
        { "tilt +18 dB to band pass", withBand (b (tiltShelf, 500.0f, 18.0f, 0.71f, 2)), withBand (b (bandPass, 3000.0f, 0.0f, 2.0f, 4)) },
        { "-18 dB low shelf to +18 dB high shelf", withBand (b (lowShelf, 120.0f, -18.0f, 0.71f, 5)),
          withBand (b (highShelf, 8000.0f, 18.0f, 0.71f, 5)) },
        // Frequency from end to end of its range, and within an octave.
        { "+18 dB bell 20 Hz to 20 kHz", withBand (b (bell, 20.0f, 18.0f, 2.0f, 1)), withBand (b (bell, 20000.0f, 18.0f, 2.0f, 1)) },
        { "+18 dB bell 1 to 1.9 kHz (a glide)", withBand (b (bell, 1000.0f, 18.0f, 2.0f, 1)), withBand (b (bell, 1900.0f, 18.0f, 2.0f, 1)) },
        { "resonant high cut 2 to 1.1 kHz (a glide)", withBand (b (highCut, 2000.0f, 0.0f, 18.0f, 1)),
          withBand (b (highCut, 1100.0f, 0.0f, 18.0f, 1)) },
        { "+36 dB low shelf 20 Hz to 20 kHz", withBand (b (lowShelf, 20.0f, 18.0f, 0.71f, 3), 2.0f),
          withBand (b (lowShelf, 20000.0f, 18.0f, 0.71f, 3), 2.0f) },
        { "+18 dB high shelf 20 kHz to 20 Hz", withBand (b (highShelf, 20000.0f, 18.0f, 0.71f, 1)),
          withBand (b (highShelf, 20.0f, 18.0f, 0.71f, 1)) },
        { "resonant 96 dB/oct low cut 20 Hz to 20 kHz", withBand (b (lowCut, 20.0f, 0.0f, 18.0f, 7)),
          withBand (b (lowCut, 20000.0f, 0.0f, 18.0f, 7)) },
        { "resonant high cut 20 kHz to 20 Hz", withBand (b (highCut, 20000.0f, 0.0f, 18.0f, 1)),
          withBand (b (highCut, 20.0f, 0.0f, 18.0f, 1)) },
        { "band pass 20 Hz to 20 kHz", withBand (b (bandPass, 20.0f, 0.0f, 4.0f, 5)), withBand (b (bandPass, 20000.0f, 0.0f, 4.0f, 5)) },
        // Gain, Q and slope.
        { "bell -36 to +36 dB", withBand (b (bell, 300.0f, -18.0f, 1.0f, 1), 2.0f), withBand (b (bell, 300.0f, 18.0f, 1.0f, 1), 2.0f) },
        { "96 dB/oct low shelf -18 to +18 dB", withBand (b (lowShelf, 200.0f, -18.0f, 0.71f, 7)),
          withBand (b (lowShelf, 200.0f, 18.0f, 0.71f, 7)) },
        { "+18 dB bell Q 0.1 to 18", withBand (b (bell, 2000.0f, 18.0f, 0.1f, 1)), withBand (b (bell, 2000.0f, 18.0f, 18.0f, 1)) },
        { "high cut Q 18 to 0.1", withBand (b (highCut, 1000.0f, 0.0f, 18.0f, 3)), withBand (b (highCut, 1000.0f, 0.0f, 0.1f, 3)) },
        { "low cut 6 to 96 dB/oct", withBand (b (lowCut, 2000.0f, 0.0f, 0.71f, 0)), withBand (b (lowCut, 2000.0f, 0.0f, 0.71f, 7)) },
        { "+18 dB low shelf 96 to 6 dB/oct", withBand (b (lowShelf, 300.0f, 18.0f, 2.0f, 7)), withBand (b (lowShelf, 300.0f, 18.0f, 2.0f, 0)) },
        // Placement, and the band switched on and off.
        { "+18 dB bell stereo to left", withBand (b (bell, 150.0f, 18.0f, 1.0f, 1)), withBand (b (bell, 150.0f, 18.0f, 1.0f, 1, placeLeft)) },
        { "+18 dB bell left to mid", withBand (b (bell, 150.0f, 18.0f, 1.0f, 1, placeLeft)),
          withBand (b (bell, 150.0f, 18.0f, 1.0f, 1, placeMid)) },
        { "+18 dB low shelf mid to side", withBand (b (lowShelf, 80.0f, 18.0f, 0.71f, 2, placeMid)),
          withBand (b (lowShelf, 80.0f, 18.0f, 0.71f, 2, placeSide)) },
        { "+36 dB low shelf switched on and off", withBand (off (b (lowShelf, 34.0f, 18.0f, 0.71f, 1)), 2.0f),
          withBand (b (lowShelf, 34.0f, 18.0f, 0.71f, 1), 2.0f) },
    };

    for (const auto& j : jumps)
        EXPECT_LE (overshootDb (j), 1.0) << j.name;
}

namespace
{
BandState spreadBells (int count)
{
    // Bells from 40 Hz to 16 kHz, alternately up and down, as the peer comparisons set them.
    BandState s;
    for (int b = 0; b < count; ++b)
        s.bands[(size_t) b] = bellBand ((float) (40.0 * std::pow (400.0, b / (double) (count - 1))), b % 2 == 0 ? 3.0f : -2.5f, 1.4f);
    return s;
}

// Settings held for stretches and then moved: a gain step, a type change, a band switched on,
// dynamics on and off, auto gain and the output level, each followed by a still stretch.
BandState movingState (int sample)
{
    auto s = spreadBells (6);
    const int phase = sample / 12000;
    if (phase >= 1)
        s.bands[2].gainDb = 9.0f;
    if (phase >= 2)
        s.bands[4].type = highShelf;
    if (phase >= 3)
        s.bands[7] = bellBand (5000.0f, -6.0f, 2.0f);
    if (phase == 4 || phase == 5)
    {
        s.bands[1].dynamic = true;
        s.bands[1].rangeDb = -6.0f;
    }
    if (phase >= 5)
        s.autoGain = true;
    if (phase >= 6)
        s.outputDb = -4.0f;
    return s;
}
} // namespace

TEST (CarvoGlide, SettledBellsGiveThePinnedOutputOnVocalAndNoise)
{
    // Recorded before settled stretches skipped their grid steps and ran in long segments: not a
    // float may move, in the eight-wide lanes (where the processor has them) nor in the four-wide.
    struct Case
    {
        const char* name;
        std::function<BandState (int)> stateAt;
        std::uint64_t hash[2][2][2]; // [eight-wide][vocal, noise][blocks of 512, 37]
    };
    const std::vector<Case> cases {
        { "24 bells", [] (int) { return spreadBells (24); },
          { { { 0x1cb5f97998b33a94ull, 0x1cb5f97998b33a94ull }, { 0x415948a88cb21c60ull, 0x415948a88cb21c60ull } }, { { 0x25443b12fb3ad875ull, 0x25443b12fb3ad875ull }, { 0x5d55e67b5af67daaull, 0x5d55e67b5af67daaull } } } },
        { "6 bells", [] (int) { return spreadBells (6); },
          { { { 0x2a8688dca0187401ull, 0x2a8688dca0187401ull }, { 0x7b98169ea870a621ull, 0x7b98169ea870a621ull } }, { { 0x9d2cc298bebf7ea7ull, 0x9d2cc298bebf7ea7ull }, { 0x5e4ea9fb7573ada0ull, 0x5e4ea9fb7573ada0ull } } } },
        { "moving, then still", movingState,
          { { { 0x28104eda7ce96dc4ull, 0x99cacdeafa305f49ull }, { 0xc9f33f5d88d214d7ull, 0xc39ace741013e571ull } }, { { 0x455f3560c6a43048ull, 0x5f224b71d4521d2ull }, { 0x25d7edf7e3e54ac5ull, 0xe1e5381296507f1cull } } } },
    };

    bool haveWide = false;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    haveWide = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#endif
    const auto signals = vyr_test::nullSignals (fs);
    const bool wideBefore = carvo::Engine::allowWideLanes (true);
    for (int wide = 0; wide < (haveWide ? 2 : 1); ++wide)
    {
        carvo::Engine::allowWideLanes (wide == 1);
        for (const auto& c : cases)
            for (int sig = 0; sig < 2; ++sig)
                for (int bi = 0; bi < 2; ++bi)
                {
                    const int blockSize = bi == 0 ? 512 : 37;
                    carvo::Engine engine;
                    engine.prepare (fs, 2, 512);
                    engine.applyBandState (c.stateAt (0));
                    engine.prepare (fs, 2, 512);
                    engine.settleAutoGain();
                    auto left = signals[(size_t) sig].left, right = signals[(size_t) sig].right;
                    const int total = (int) left.size();
                    for (int start = 0; start < total; start += blockSize)
                    {
                        float* ch[2] { left.data() + start, right.data() + start };
                        engine.applyBandState (c.stateAt (start));
                        engine.processZeroLatency (ch, 2, std::min (blockSize, total - start));
                        engine.publishBlockValues();
                    }
                    const auto h = hashOf (left, right);
                    EXPECT_EQ (h, c.hash[wide][sig][bi]) << c.name << (wide == 1 ? ", eight-wide, " : ", four-wide, ")
                                                         << signals[(size_t) sig].name << ", blocks of " << blockSize << ": 0x"
                                                         << std::hex << h << "ull";
                }
    }
    carvo::Engine::allowWideLanes (wideBefore);
}
