/*
 * Drives the noise suppressor's engine from the outside and checks its frame sizes, delay, channel
 * separation, hum filter, LISTEN output, learned print, gate and noise reduction. Tests prepare a
 * fresh engine, change its settings or raise a request flag, and look at the result after audio
 * has gone through it. Requests about the print take effect while blocks are processed, so some
 * tests feed a short block of zeros between a request and its check. Where output is compared with
 * input, the two are shifted by one frame length, the engine's delay.
 */
#include "modules/murle/MurleEngine.h"
#include "tests/modules/murle/MurleTestHelpers.h"

#include <gtest/gtest.h>

#include <future>

using mod_murle::MurleEngine;
using namespace murle_test;

namespace
{
// Gain of the engine for a steady sine, as the RMS difference between output and input. With the
// reduction at 0 dB the spectral part changes nothing, so what remains is the effect of the hum
// cut.
double sineGainDb (double hz, bool humCut)
{
    MurleEngine engine;
    engine.prepare (48000.0, 1, false);
    engine.settings.reductionDb = 0.0f;
    engine.settings.humCut = humCut;
    // Two seconds are rendered and only the second one is measured, which leaves out the frame
    // delay at the start and the settling of the filter.
    const int n = 48000 * 2;
    const auto in = vyr_test::sine (hz, 48000.0, n, 0.25f);
    const auto out = run (engine, in);
    return vyr_test::rmsDb (out.data() + n / 2, n / 2) - vyr_test::rmsDb (in.data() + n / 2, n / 2);
}

// Learns two seconds of the given noise at a quality; returns the engine with the print in use.
void learn (MurleEngine& engine, const std::vector<float>& noise)
{
    // The flag only asks for a pass; the frames that follow do the learning. A LIVE or STUDIO pass
    // at 48 kHz uses up 96000 samples, so shorter noise leaves the pass running into whatever is
    // processed next.
    engine.learnRequested = true;
    run (engine, noise);
}

// The bins hold power, hence 10 and not 20 times the logarithm. The floor turns a zero bin into
// -200 dB instead of minus infinity.
double binDb (float v) { return 10.0 * std::log10 (std::max (v, 1.0e-20f)); }
} // namespace

TEST (MurleEngine, FrameGeometryFollowsTheRateAndQuality)
{
    struct Row { double rate; int live, studio, subLive, subStudio; };
    // Frame lengths double with the rate to keep their duration near 11 ms in LIVE and 21 to 23 ms
    // in STUDIO. The sub-window is counted in hops and stays near 0.2 s: 76 * 128 / 48000 = 0.203
    // s in LIVE, 38 * 256 / 48000 is the same in STUDIO, and 69 * 128 / 44100 = 0.200 s.
    const Row rows[] = { { 44100.0, 512, 1024, 69, 35 }, { 48000.0, 512, 1024, 76, 38 },
                         { 96000.0, 1024, 2048, 76, 38 }, { 192000.0, 2048, 4096, 76, 38 } };
    for (const auto& r : rows)
    {
        MurleEngine engine;
        // STUDIO comes last, so the setQuality call after the loop is a real change back to LIVE.
        for (bool studio : { false, true })
        {
            engine.prepare (r.rate, 2, studio);
            const int length = studio ? r.studio : r.live;
            EXPECT_EQ (engine.getFrameLength(), length) << r.rate;
            EXPECT_EQ (engine.getHop(), length / 4) << r.rate;
            EXPECT_EQ (engine.getNumBins(), length / 2 + 1) << r.rate;
            EXPECT_EQ (engine.getSubWindowLength(), studio ? r.subStudio : r.subLive) << r.rate;
        }
        // A switch without prepare lands on the same geometry.
        engine.setQuality (false, false);
        EXPECT_EQ (engine.getFrameLength(), r.live);
        EXPECT_EQ (engine.getSubWindowLength(), r.subLive);
    }
}

TEST (MurleEngine, BiasFactorsAreStableAcrossPreparesAndInRange)
{
    MurleEngine a, b;
    a.prepare (48000.0, 2, false);
    const float live = a.getBias (false), studio = a.getBias (true);
    // The three prepares are 48 kHz LIVE, 96 kHz LIVE and 48 kHz STUDIO, all mono. Exact equality
    // with the stereo engine afterwards shows that the factors depend neither on rate, channel
    // count or current quality, nor on how often prepare has run.
    for (int i = 0; i < 3; ++i)
        b.prepare (i == 1 ? 96000.0 : 48000.0, 1, i == 2);
    EXPECT_EQ (b.getBias (false), live);
    EXPECT_EQ (b.getBias (true), studio);
    for (float bias : { live, studio })
    {
        EXPECT_GE (bias, 1.12f);
        EXPECT_LE (bias, 6.72f);
        EXPECT_GT (bias, 1.3f) << "the minimum of smoothed noise power lies well below its mean";
    }
}

// Without reduction the mask is 1 everywhere, so LISTEN has nothing to output but the signal,
// delayed by exactly one frame.
TEST (MurleEngine, NoReductionIsTheInputDelayedByOneFrame)
{
    for (bool studio : { false, true })
        for (bool listen : { false, true })
        {
            MurleEngine engine;
            engine.prepare (48000.0, 1, studio);
            engine.settings.reductionDb = 0.0f;
            engine.settings.humCut = false;
            engine.settings.listen = listen;
            const int length = engine.getFrameLength();
            const auto in = vyr_test::whiteNoise (48000, 0.3f, 5);
            // Blocks of 300 samples are no multiple of the hop (128 or 256), so frame boundaries
            // fall inside blocks as well as at their edges.
            const auto out = run (engine, in, 300);
            double worst = 0.0;
            // The first frame length of output is skipped because it has no input sample to be
            // compared with.
            for (size_t i = (size_t) length; i < in.size(); ++i)
                worst = std::max (worst, (double) std::abs (out[i] - in[i - (size_t) length]));
            EXPECT_LT (worst, 2.0e-5) << "studio " << studio << " listen " << listen;

            // With the hum cut on, the lag is still one frame.
            MurleEngine filtered;
            filtered.prepare (48000.0, 1, studio);
            filtered.settings.reductionDb = 0.0f;
            filtered.settings.listen = listen;
            // The high-pass alters the waveform, so a sample by sample comparison no longer works
            // and the best matching lag is looked for instead.
            EXPECT_EQ (vyr_test::bestLag (in, run (filtered, in), 3000), length);
        }
}

// Two channels go through the transforms together; each still comes out as itself.
TEST (MurleEngine, StereoChannelsStaySeparate)
{
    for (bool studio : { false, true })
    {
        MurleEngine engine;
        engine.prepare (48000.0, 2, studio);
        engine.settings.reductionDb = 0.0f;
        engine.settings.humCut = false;
        const int length = engine.getFrameLength();
        const auto left = vyr_test::whiteNoise (24000, 0.3f, 8);
        // Noise on one side and a tone on the other make leakage or swapped channels show up as an
        // error far over the limit.
        const auto right = vyr_test::sine (1000.0, 48000.0, 24000, 0.2f);
        // The engine writes its output over the input, so it works on copies and the originals
        // stay for the comparison.
        auto l = left, r = right;
        for (int start = 0; start < 24000; start += 480)
        {
            float* ch[2] = { l.data() + start, r.data() + start };
            engine.process (ch, 2, 480);
        }
        double worst = 0.0;
        for (size_t i = (size_t) length; i < l.size(); ++i)
            worst = std::max ({ worst, (double) std::abs (l[i] - left[i - (size_t) length]),
                                (double) std::abs (r[i] - right[i - (size_t) length]) });
        EXPECT_LT (worst, 2.0e-5) << studio;
    }
}

TEST (MurleEngine, HumCutIsAFourthOrderHighPassAt75Hz)
{
    // The expected values fit a fourth order Butterworth response, whose loss is 10 * log10 (1 +
    // (75 / f)^8): 14.2 dB at 50 Hz, 3.0 dB at 75 Hz and under 0.01 dB at 200 Hz.
    EXPECT_NEAR (sineGainDb (50.0, true), -14.0, 1.5);
    EXPECT_NEAR (sineGainDb (75.0, true), -3.0, 0.3);
    EXPECT_NEAR (sineGainDb (200.0, true), 0.0, 0.1);
    EXPECT_NEAR (sineGainDb (50.0, false), 0.0, 0.05);
}

// LISTEN outputs what the mask takes away: kept plus removed is the delayed input.
TEST (MurleEngine, ListenIsTheComplementOfTheKeptSignal)
{
    const auto track = noisyVoice (48000.0, 4.0, 0.05f, 0.003f, 0.0f);
    std::vector<float> outs[2];
    for (int listen = 0; listen < 2; ++listen)
    {
        MurleEngine engine;
        engine.prepare (48000.0, 1, false);
        // The sum is compared with the unfiltered mix, so the hum cut has to stay out of both
        // renders.
        engine.settings.humCut = false;
        engine.settings.listen = listen == 1;
        outs[listen] = run (engine, track.mix);
    }
    double worst = 0.0;
    // 512 is the LIVE frame length at 48 kHz, which is the delay of both outputs.
    for (size_t i = 512; i < track.mix.size(); ++i)
        worst = std::max (worst, (double) std::abs (outs[0][i] + outs[1][i] - track.mix[i - 512]));
    EXPECT_LT (worst, 1.0e-4);
    // Guards against an empty pass: an engine that removed nothing would also satisfy the sum
    // check above.
    EXPECT_GT (vyr_test::rms (outs[1].data(), (int) outs[1].size()), 1.0e-3) << "something was removed";
}

TEST (MurleEngine, LearningTakesTwoSecondsOfFrames)
{
    for (bool studio : { false, true })
    {
        MurleEngine engine;
        engine.prepare (48000.0, 1, studio);
        const int hop = engine.getHop();
        // Both counts are two seconds: 375 hops of 256 samples and 750 hops of 128 samples each
        // make 96000.
        const int target = studio ? 375 : 750;
        auto noise = pinkNoise (hop * target, 0.01f);
        engine.learnRequested = true;
        for (int frame = 0; frame < target; ++frame)
        {
            // Checked before every block, so a pass that ended even one frame early would fail
            // here.
            EXPECT_FALSE (engine.printLearned.load()) << frame;
            float* ch[1] = { noise.data() + (size_t) (frame * hop) };
            engine.process (ch, 1, hop);
            // At this point target - 1 frames have been learned, for example 749 of 750 in LIVE:
            // the pass must still be running, with its progress one step below 1.
            if (frame == target - 2)
            {
                EXPECT_TRUE (engine.learning.load());
                EXPECT_NEAR (engine.learnProgress.load(), (float) (target - 1) / (float) target, 1.0e-6f);
            }
        }
        EXPECT_FALSE (engine.learning.load());
        EXPECT_TRUE (engine.printLearned.load());
        EXPECT_TRUE (engine.isPrintInUse());
        EXPECT_EQ (engine.learnProgress.load(), 1.0f);
        MurleEngine::Print print {};
        EXPECT_TRUE (engine.copyExportedPrint (print));
        for (float v : print)
            EXPECT_GT (v, 0.0f);
    }
}

// The exported print carries the learned per-bin print into another engine (or another frame
// length) within interpolation error; a prepare or a quality switch rebuilds it from there.
TEST (MurleEngine, PrintSurvivesExportImportPrepareAndQualitySwitch)
{
    const auto noise = pinkNoise (48000 * 3, 0.01f);
    MurleEngine live, studio;
    live.prepare (48000.0, 1, false);
    studio.prepare (48000.0, 1, true);
    learn (live, noise);
    learn (studio, noise);
    ASSERT_TRUE (live.isPrintInUse() && studio.isPrintInUse());

    // Compares two prints within 1.5 dB per bin from 150 Hz to 16 kHz, which is bins 1 to 169 in
    // LIVE and 3 to 340 in STUDIO. The tracked noise must equal the print exactly, because it is
    // set from it and no noise has been tracked since. A failed ASSERT leaves only this lambda,
    // not the test.
    auto expectClose = [] (const MurleEngine& got, const MurleEngine& want, const char* what)
    {
        ASSERT_EQ (got.getNumBins(), want.getNumBins()) << what;
        const double binHz = got.getSampleRate() / got.getFrameLength();
        for (int k = (int) (150.0 / binHz); k < (int) (16000.0 / binHz); ++k)
        {
            ASSERT_NEAR (binDb (got.learnedPrintData()[k]), binDb (want.learnedPrintData()[k]), 1.5) << what << " bin " << k;
            ASSERT_EQ (got.trackedNoiseData()[k], got.learnedPrintData()[k]) << what << ": the tracker is seeded";
        }
    };

    MurleEngine::Print print {};
    ASSERT_TRUE (live.copyExportedPrint (print));
    MurleEngine other;
    other.prepare (48000.0, 1, false);
    // Storing only leaves the print for the engine to pick up, and the next processed block puts
    // it to use. The 64 samples fed below are half a hop, so the import does not depend on a
    // complete frame.
    other.storeImportedPrint (print);
    EXPECT_FALSE (other.printLearned.load());
    run (other, std::vector<float> (64, 0.0f));
    EXPECT_TRUE (other.printLearned.load());
    expectClose (other, live, "imported");

    // The print was learned with 257 bins and is now needed at 513, so it is compared with one
    // learned directly in STUDIO.
    live.setQuality (true, false);
    expectClose (live, studio, "after the switch to STUDIO");
    live.prepare (48000.0, 1, true);
    expectClose (live, studio, "after prepare");
    EXPECT_TRUE (live.printLearned.load());
}

// A pass that spans a quality switch would mix two bin spacings: it starts again at the new one.
TEST (MurleEngine, AQualitySwitchDuringLearningRestartsThePass)
{
    const auto noise = pinkNoise (48000 * 4, 0.01f);
    MurleEngine engine, reference;
    engine.prepare (48000.0, 1, false);
    reference.prepare (48000.0, 1, true);
    learn (reference, noise);

    engine.learnRequested = true;
    // One second is half of a LIVE pass, so the quality switch falls in the middle of learning.
    run (engine, std::vector<float> (noise.begin(), noise.begin() + 48000));
    ASSERT_TRUE (engine.learning.load());
    engine.setQuality (true, false);
    EXPECT_EQ (engine.learnProgress.load(), 0.0f);
    const int hop = engine.getHop();
    // 374 hops are one less than a STUDIO pass needs. Were the frames learned before the switch
    // still counted, the pass would already be over after these.
    auto rest = std::vector<float> (noise.begin() + 48000, noise.begin() + 48000 + 374 * hop);
    run (engine, rest, hop);
    EXPECT_TRUE (engine.learning.load()) << "one frame short of a STUDIO pass";
    run (engine, std::vector<float> (noise.begin() + 48000 + 374 * hop, noise.begin() + 48000 + 375 * hop), hop);
    EXPECT_TRUE (engine.printLearned.load());
    const double binHz = 48000.0 / engine.getFrameLength();
    for (int k = (int) (150.0 / binHz); k < (int) (16000.0 / binHz); ++k)
        ASSERT_NEAR (binDb (engine.learnedPrintData()[k]), binDb (reference.learnedPrintData()[k]), 1.5) << k;
}

TEST (MurleEngine, AClearWaitsForABusyPrintLockAndIsNotLost)
{
    MurleEngine engine;
    engine.prepare (48000.0, 1, false);
    learn (engine, pinkNoise (48000 * 3, 0.01f));
    MurleEngine::Print print {};
    ASSERT_TRUE (engine.copyExportedPrint (print));

    engine.clearRequested = true;
    {
        // The lock is held by the thread that also processes, and a SpinLock is not re-entrant, so
        // an engine that waited for it here would hang the test.
        const juce::SpinLock::ScopedLockType busy (engine.printLock); // the state writer, say
        run (engine, std::vector<float> (512, 0.0f));
    }
    // The print goes out of use at once even though the lock is taken. Only the exported copy has
    // to wait, and it is removed in the next block, when the lock is free.
    EXPECT_FALSE (engine.printLearned.load());
    EXPECT_FALSE (engine.isPrintInUse());
    run (engine, std::vector<float> (512, 0.0f));
    EXPECT_FALSE (engine.copyExportedPrint (print)) << "a reload must not bring the cleared print back";
}

// The end of a learn pass hands the print to the state writer without waiting for its lock.
TEST (MurleEngine, LearnEndNeverWaitsOnThePrintLock)
{
    MurleEngine engine;
    engine.prepare (48000.0, 1, false);
    auto noise = pinkNoise (48000 * 3, 0.01f);
    // Taken by hand and not through a scoped lock, since it has to be released before done.wait().
    // Should learning block on it, the five second wait runs out, the release lets the task end,
    // and the test fails instead of hanging.
    engine.printLock.enter();
    auto done = std::async (std::launch::async, [&] { learn (engine, noise); });
    const bool finished = done.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
    engine.printLock.exit();
    done.wait();
    ASSERT_TRUE (finished);
    EXPECT_TRUE (engine.printLearned.load());
    MurleEngine::Print print {};
    EXPECT_FALSE (engine.copyExportedPrint (print)) << "not yet handed over";
    // With the lock free again, the next block hands the print over, even one shorter than a hop.
    run (engine, std::vector<float> (64, 0.0f));
    EXPECT_TRUE (engine.copyExportedPrint (print));
}

TEST (MurleEngine, GateClosesOnQuietPassagesAndSparesBreaths)
{
    // A quiet tone far above a learned print: the gate closes (level under the threshold) while
    // the frame SNR marks it as a breath.
    struct Case { float thresholdDb; bool keepBreaths; float expectDb; };
    // The tone lies about 7 dB under the -52 dB threshold and 20 dB over the -80 dB one. So the
    // gate stays open in the first case, closes by the full 18 dB in the last, and with
    // keepBreaths closes by only a fifth of that: 0.2 * 18 = 3.6 dB.
    const Case cases[] = { { -80.0f, true, 0.0f }, { -52.0f, true, -3.6f }, { -52.0f, false, -18.0f } };
    for (const auto& c : cases)
    {
        MurleEngine engine;
        engine.prepare (48000.0, 1, false);
        engine.settings.autoTrack = false;
        engine.settings.humCut = false;
        learn (engine, pinkNoise (48000 * 3, 1.0e-5f));
        engine.settings.thresholdDb = c.thresholdDb;
        engine.settings.keepBreaths = c.keepBreaths;
        run (engine, vyr_test::sine (400.0, 48000.0, 48000, 0.0015f)); // about -59 dB mean square
        EXPECT_GT (engine.getSnrDb(), 6.0f);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (engine.getGateGain()), c.expectDb, 0.2f)
            << c.thresholdDb << " " << c.keepBreaths;
    }
}

// The tracked floor of noise falls by about the set reduction in pauses while the vowel keeps
// its level; a learned print does the same.
TEST (MurleEngine, ReducesTheNoiseFloorAndKeepsTheVoice)
{
    const double rate = 48000.0;
    const auto track = noisyVoice (rate, 8.0, 0.06f, 0.0019f, 0.0006f); // voice 30 dB over the noise
    for (bool learned : { false, true })
        for (float reduction : { 12.0f, 18.0f })
        {
            MurleEngine engine;
            engine.prepare (rate, 1, false);
            engine.settings.reductionDb = reduction;
            engine.settings.thresholdDb = -80.0f; // the spectral part alone
            if (learned)
            {
                engine.settings.autoTrack = false;
                // One second is 375 hops, half of a LIVE pass, so learning ends within the first
                // second of the render below, well before the measurement starts at 2.5 s.
                learn (engine, std::vector<float> (track.mix.begin(), track.mix.begin() + 48000));
            }
            const auto out = run (engine, track.mix);

            // Voiced and pause stretches after 2.5 s, away from the edges by 100 ms.
            double inPause = 0, outPause = 0, voiceIn = 0, voiceOut = 0;
            // The output is read one frame later than the input, so that both sums cover the same
            // stretch of the track.
            const int edge = 4800, delay = engine.getFrameLength();
            for (int i = (int) (2.5 * rate); i + delay < (int) out.size() && i + edge < (int) track.voiced.size(); ++i)
            {
                // A sample counts only if the track is in the same state 100 ms before and after
                // it, which keeps fades and the gain's movement at the edges out of both sums. The
                // start at 2.5 s keeps i - edge from going negative.
                bool steady = true;
                for (int d : { -edge, edge })
                    steady = steady && track.voiced[(size_t) (i + d)] == track.voiced[(size_t) i];
                if (! steady)
                    continue;
                const double o = out[(size_t) (i + delay)];
                if (track.voiced[(size_t) i])
                {
                    // The voice is measured against the clean voice and not the mix; noise 30 dB
                    // below it hardly adds to the output's energy.
                    voiceIn += (double) track.voice[(size_t) i] * track.voice[(size_t) i];
                    voiceOut += o * o;
                }
                else
                {
                    inPause += (double) track.mix[(size_t) i] * track.mix[(size_t) i];
                    outPause += o * o;
                }
            }
            // Input and output sums cover equally many samples, so their ratio needs no division
            // by the count.
            const double floorDrop = 10.0 * std::log10 (outPause / inPause);
            const double voiceChange = 10.0 * std::log10 (voiceOut / voiceIn);
            // Allows 3 dB less than the setting: a reduction of 18 dB must lower the floor by more
            // than 15 dB, and one of 12 dB by more than 9 dB.
            EXPECT_LT (floorDrop, -(reduction - 3.0)) << "learned " << learned << " reduction " << reduction;
            EXPECT_LT (std::abs (voiceChange), 1.0) << "learned " << learned << " reduction " << reduction;
            EXPECT_GT (engine.reductionDb.load(), 0.0f);
        }
}
