/*
 * Checks the tuner from outside, through the calls a host makes: set parameters, prepare, process
 * blocks, then let handlePendingChanges or the timer do the work left over from the audio thread.
 * Test signals with a known pitch, level or delay go in, and the output is compared with what the
 * settings imply. Live and Studio mode are mostly run through the same checks in a loop. Further
 * tests cover saved state, allocation during processing, the tuner inside a rack slot and use from
 * two threads.
 */
#include "modules/common/TunerTables.h"
#include "rack/ModuleCatalog.h"
#include "rack/ModuleStandIns.h"
#include "rack/RackProcessor.h"
#include "tests/AllocationCounter.h"
#include "tests/modules/intonapro/TunerProcessorHelpers.h"
#include "tests/dsp/PitchTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace intonapro_test;
using mod_intonapro::VyrIntonaAudioProcessor;

namespace
{
// The counter must see a real allocation, or a zero from it would mean nothing.
void expectCounterWorks()
{
    // Counts only while it is in scope, so the vector has to be created after it.
    vyr_test::ScopedAllocationCounter probe;
    std::vector<float> v (64, 1.0f);
    // The random index and the volatile read keep the optimiser from removing the vector together
    // with its allocation.
    volatile float sink = v[(size_t) juce::Random::getSystemRandom().nextInt (64)];
    (void) sink;
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but runs
    // on.
    ASSERT_GT (probe.getCount(), 0u);
}

// Expected latency in samples at 48 kHz, indexed by the voice parameter, 0 to 2. Other rates need
// their own figures.
int latencyFor (int voice, bool studio)
{
    const int live[] = { 123, 154, 196 }, studioTable[] = { 690, 1134, 1553 };
    return studio ? studioTable[voice] : live[voice];
}
} // namespace

TEST (IntonaTuner, CatalogCreatesTheRealTuner)
{
    const auto* entry = ModuleCatalog::findByType ("INTONAPRO");
    ASSERT_NE (entry, nullptr);
    std::unique_ptr<juce::AudioProcessor> processor (entry->createProcessor());
    EXPECT_FALSE (rack_standin::isStandIn (processor.get()));
    ASSERT_NE (dynamic_cast<VyrIntonaAudioProcessor*> (processor.get()), nullptr);
    EXPECT_EQ (processor->getName(), "VYR-INTONA Pro");
    EXPECT_TRUE (processor->acceptsMidi());
    EXPECT_TRUE (processor->hasEditor());
}

TEST (IntonaTuner, LatencyTableIsReportedAndMeasuredInBothModes)
{
    // Noise under the voicing floor keeps the pitch ratio at 1, so the wet path is a pure delay.
    const auto noise = vyr_test::whiteNoise (12000, 0.002f, 21);
    for (const bool studio : { false, true })
    {
        for (int voice = 0; voice < 3; ++voice)
        {
            // Mode and voice are set before prepareToPlay, because the latency is read straight
            // after it, with no block processed in between.
            auto tuner = std::make_unique<VyrIntonaAudioProcessor>();
            setPlain (*tuner, "voice", (float) voice);
            setPlain (*tuner, "mode", studio ? 1.0f : 0.0f);
            tuner->prepareToPlay (48000.0, 512);
            const int expected = latencyFor (voice, studio);
            EXPECT_EQ (tuner->getLatencySamples(), expected) << voice << (studio ? " studio" : " live");
            const auto out = runTuner (*tuner, dualMono (noise));
            // The reported figure alone could be wrong together with the table, so the delay is
            // also measured from the audio. The search limit of 1700 lies above the longest
            // latency, 1553.
            EXPECT_EQ (vyr_test::bestLag (noise, out.left, 1700), expected) << voice << (studio ? " studio" : " live");
        }
    }
    auto tuner = makeTuner (44100.0);
    EXPECT_EQ (tuner->getLatencySamples(), 142);
    // 142 samples at 44.1 kHz last 3.22 ms, given here as a whole 3.
    EXPECT_EQ (tuner->getLatencyMs(), 3);
}

TEST (IntonaTuner, ModeSwitchReportsTheNewLatencyAfterTheNextBlock)
{
    auto tuner = std::make_unique<VyrIntonaAudioProcessor>();
    setPlain (*tuner, "voice", 2.0f);
    setPlain (*tuner, "mode", 1.0f);
    tuner->prepareToPlay (48000.0, 512);
    EXPECT_EQ (tuner->getLatencySamples(), 1553);
    // The change comes after prepareToPlay, so the new figure has to arrive through a processed
    // block followed by handlePendingChanges. For voice 2 it goes from 1553 to 196.
    setPlain (*tuner, "mode", 0.0f);
    runTuner (*tuner, dualMono (std::vector<float> (512, 0.0f)));
    tuner->handlePendingChanges();
    EXPECT_EQ (tuner->getLatencySamples(), 196);
}

TEST (IntonaTuner, MixZeroIsEachChannelDelayedByExactlyTheLatency)
{
    const auto vowel = vyr_test::glottalVowel (vyr_test::pitchContour ({ { 57.0, 30.0, 0.4 } }, 48000.0, 25.0), 48000.0);
    // The two channels differ, so swapping them or mixing them to mono would fail the comparison.
    const Stereo input { vowel, vyr_test::whiteNoise ((int) vowel.size(), 0.2f, 4) };
    for (const bool studio : { false, true })
    {
        auto tuner = std::make_unique<VyrIntonaAudioProcessor>();
        setPlain (*tuner, "mode", studio ? 1.0f : 0.0f);
        setPlain (*tuner, "mix", 0.0f);
        // Retune 0 with a vowel 30 cents off gives the wet path plenty to correct, so any of it
        // leaking into the output breaks the exact match.
        setPlain (*tuner, "retune", 0.0f);
        tuner->prepareToPlay (48000.0, 480);
        const auto latency = (size_t) tuner->getLatencySamples();
        const auto out = runTuner (*tuner, input, 480);
        for (size_t i = 0; i < vowel.size(); ++i)
        {
            // Compared bit for bit: the dry path may delay but not scale or filter. The first
            // latency samples have no input behind them yet and must be exactly zero.
            ASSERT_EQ (out.left[i], i >= latency ? input.left[i - latency] : 0.0f) << i;
            ASSERT_EQ (out.right[i], i >= latency ? input.right[i - latency] : 0.0f) << i;
        }
    }
}

TEST (IntonaTuner, RunawayBlockFallsBackToTheMonoMixDelayedLikeTheDryPath)
{
    // Loud enough that the wet signal passes 64 in every block, so every block takes the fallback;
    // whole blocks longer than the studio latency let each one reach it after the engines restart.
    const auto loud = vyr_test::sine (220.0, 48000.0, 7 * 2048, 120.0f);
    for (const bool studio : { false, true })
    {
        // Both mixes expect the same result, so the fallback has to replace the whole output and
        // not just the wet share.
        for (const float mix : { 100.0f, 50.0f })
        {
            auto tuner = std::make_unique<VyrIntonaAudioProcessor>();
            setPlain (*tuner, "mode", studio ? 1.0f : 0.0f);
            setPlain (*tuner, "mix", mix);
            tuner->prepareToPlay (48000.0, 2048);
            const auto latency = (size_t) tuner->getLatencySamples();
            const auto out = runTuner (*tuner, dualMono (loud), 2048);
            for (size_t i = 0; i < loud.size(); ++i)
                ASSERT_EQ (out.left[i], i >= latency ? std::clamp (loud[i - latency], -8.0f, 8.0f) : 0.0f)
                    << i << (studio ? " studio " : " live ") << mix;
        }
    }
}

TEST (IntonaTuner, DetunedSungVowelLandsOnTheScaleAtRetuneZero)
{
    // Each note is 25 to 40 cents off a note of C Major: C, E, G and D. The nearest allowed target
    // is therefore the intended one, and an uncorrected note would miss the 5 cent limit by far.
    const std::vector<vyr_test::SungNote> melody { { 60.0, 40.0, 0.45 }, { 64.0, -35.0, 0.45 }, { 67.0, 30.0, 0.45 }, { 62.0, -25.0, 0.45 } };
    const auto hz = vyr_test::pitchContour (melody, 48000.0, 15.0, 5.5, 6.0, 0.04);
    const auto vowel = vyr_test::glottalVowel (hz, 48000.0);

    for (const bool studio : { false, true })
    {
        auto tuner = std::make_unique<VyrIntonaAudioProcessor>();
        setPlain (*tuner, "mode", studio ? 1.0f : 0.0f);
        setPlain (*tuner, "retune", 0.0f);
        setPlain (*tuner, "scale", 1.0f); // C Major
        // Applies the scale to the twelve note toggles. It has to run before the audio, or the
        // blocks would still see the old set.
        tuner->handlePendingChanges();
        ASSERT_EQ (getPlain (*tuner, "n1"), 0.0f) << "the scale rewrote the note toggles";
        tuner->prepareToPlay (48000.0, 512);
        const auto latency = (size_t) tuner->getLatencySamples();
        const auto out = runTuner (*tuner, dualMono (vowel));

        size_t noteStart = 0;
        for (const auto& note : melody)
        {
            const auto length = (size_t) std::lround (note.seconds * 48000.0);
            // Skips 150 ms after each note's delayed start, while the pitch settles, and stops 25
            // ms before its end. With a latency of 154, the first note of 21600 samples is
            // measured from 7354 to 20554.
            const size_t begin = noteStart + latency + 7200, end = noteStart + latency + length - 1200;
            const double measured = medianPitch (out.left, 48000.0, begin, end, 2048);
            // Compared with the plain MIDI note, without the detune that was sung.
            EXPECT_NEAR (vyr_test::centsBetween (noteToHz (note.midiNote), measured), 0.0, 5.0)
                << (studio ? "Studio " : "Live ") << note.midiNote << ": " << measured << " Hz";
            noteStart += length;
        }
    }
}

TEST (IntonaTuner, MidiNotesChooseTheTargets)
{
    auto tuner = makeTuner();
    setPlain (*tuner, "retune", 0.0f);
    setPlain (*tuner, "scale", 1.0f);
    tuner->handlePendingChanges();
    // At 64.3 the tone is nearest to E (64), so a target other than 64 shows that held notes took
    // over. Each step gets 40 blocks, about 0.43 s.
    const auto tone = vyr_test::sine (noteToHz (64.3), 48000.0, 512 * 40, 0.4f);

    struct Step
    {
        const char* what;
        int midiMode;
        std::vector<juce::MidiMessage> events;
        float expectedTarget;
        uint16_t expectedMask;
    };
    using M = juce::MidiMessage;
    // The steps share one tuner and build on each other, so their order matters: notes held in one
    // step stay held in the next. Bit 0 of the mask is C.
    const Step steps[] = {
        { "toggles without MIDI", 0, {}, 64.0f, 0 },
        { "Scale mode, no notes held: toggles", 1, {}, 64.0f, 0 },
        { "Scale mode, C and G held", 1, { M::noteOn (1, 48, (juce::uint8) 100), M::noteOn (2, 79, (juce::uint8) 90) }, 67.0f, 0x0081 },
        { "Exact mode follows the last held note", 2, { M::noteOn (1, 60, (juce::uint8) 100), M::noteOn (1, 64, (juce::uint8) 100) }, 64.0f, 0x0091 },
        { "releasing it returns to the earlier one", 2, { M::noteOff (1, 64) }, 60.0f, 0x0081 },
        { "a note-on of velocity 0 releases", 2, { M::noteOn (1, 60, (juce::uint8) 0) }, 79.0f, 0x0081 },
        { "controller 123 clears every held note", 2, { M::controllerEvent (1, 123, 0) }, 64.0f, 0 },
    };
    for (const auto& step : steps)
    {
        setPlain (*tuner, "midiMode", (float) step.midiMode);
        runTuner (*tuner, dualMono (tone), 512, [&] (int block, juce::MidiBuffer& midi) {
            // Events go in at the first sample of the step; the other 39 blocks let the target
            // settle before it is read.
            if (block == 0)
                for (const auto& event : step.events)
                    midi.addEvent (event, 0);
        });
        EXPECT_EQ (tuner->getCurrentEngine().targetNote.load(), step.expectedTarget) << step.what;
        EXPECT_EQ (tuner->heldMask.load(), step.expectedMask) << step.what;
    }
}

TEST (IntonaTuner, ScaleChoiceRewritesTheNoteTogglesOnce)
{
    auto tuner = makeTuner();
    setPlain (*tuner, "key", 9.0f);
    setPlain (*tuner, "scale", 7.0f); // A Blues
    tuner->handlePendingChanges();
    juce::String on;
    for (int i = 0; i < 12; ++i)
        if (getPlain (*tuner, "n" + juce::String (i)) > 0.5f)
            on << mod_intonapro::keyNames[i] << " ";
    // A Blues is A, C, D, D#, E and G; the loop lists the toggles from C upwards, so A comes last.
    EXPECT_EQ (on, "C D D# E G A ");

    setPlain (*tuner, "n0", 0.0f); // a custom edit stays until key or scale change
    // Key and scale have not changed since the last call, so this one must leave the edited toggle
    // alone.
    tuner->handlePendingChanges();
    EXPECT_EQ (getPlain (*tuner, "n0"), 0.0f);
    // The mask starts at C and not at the key: 0x029D has bits 0, 2, 3, 4, 7 and 9 set, the same
    // six notes as above.
    EXPECT_EQ (mod_intonapro::scaleMask (9, 7), 0x029D);
    // The octave number is note / 12 - 1, so 60 gives 4. A negative note stands for none and shows
    // as a dash.
    EXPECT_EQ (mod_intonapro::noteName (60), "C4");
    EXPECT_EQ (mod_intonapro::noteName (69), "A4");
    EXPECT_EQ (mod_intonapro::noteName (-1), "-");
}

TEST (IntonaTuner, StateRoundTripKeepsCustomNotesAndClampsThePreset)
{
    juce::MemoryBlock saved;
    {
        auto tuner = makeTuner();
        setPlain (*tuner, "key", 2.0f);
        setPlain (*tuner, "scale", 2.0f); // D Minor
        // Must come before the custom edit: it fills the toggles from D Minor, and run afterwards
        // for the first time it would overwrite the added C#.
        tuner->handlePendingChanges();
        setPlain (*tuner, "n1", 1.0f); // custom: add C#
        setPlain (*tuner, "retune", 33.3f);
        // Comes last on purpose. The later checks then also require that the program replaced the
        // retune but left key, scale and toggles as they were.
        tuner->setCurrentProgram (3);
        tuner->getStateInformation (saved);
    }
    auto tuner = makeTuner();
    tuner->setStateInformation (saved.getData(), (int) saved.getSize());
    // The loaded key and scale differ from what this new tuner had, yet the call must not take
    // that as a fresh choice and rewrite the stored toggles.
    tuner->handlePendingChanges();
    EXPECT_EQ (getPlain (*tuner, "key"), 2.0f);
    EXPECT_EQ (getPlain (*tuner, "scale"), 2.0f);
    EXPECT_EQ (getPlain (*tuner, "n1"), 1.0f) << "the stored custom set survives";
    EXPECT_EQ (getPlain (*tuner, "n11"), 0.0f);
    EXPECT_EQ (tuner->getCurrentProgram(), 3);
    EXPECT_EQ (getPlain (*tuner, "retune"), 12.0f) << "program 3 set the retune after the edit";

    juce::MemoryBlock again;
    tuner->getStateInformation (again);
    EXPECT_EQ (again, saved) << "state survives a reload byte for byte";

    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VYRINTONA");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.0.3");
    // Programs run from 0 to 12, so a stored 40 has to end up at 12, the last one.
    xml->setAttribute ("preset", 40);
    juce::MemoryBlock clamped;
    juce::AudioProcessor::copyXmlToBinary (*xml, clamped);
    tuner->setStateInformation (clamped.getData(), (int) clamped.getSize());
    EXPECT_EQ (tuner->getCurrentProgram(), 12);

    xml->setTagName ("OTHER");
    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (*xml, foreign);
    // Differs from the 12 held in the saved block, so a load that went through despite the tag
    // would show.
    setPlain (*tuner, "retune", 77.0f);
    tuner->setStateInformation (foreign.getData(), (int) foreign.getSize());
    EXPECT_EQ (getPlain (*tuner, "retune"), 77.0f) << "a block with another tag is ignored";
}

TEST (IntonaTuner, ProgramsAndValueTexts)
{
    auto tuner = makeTuner();
    EXPECT_EQ (tuner->getNumPrograms(), 13);
    EXPECT_EQ (tuner->getProgramName (10), "Monster (Octave Down)");
    // 13 is one past the last program. The name is empty, and choosing it below is ignored, unlike
    // a stored preset, which is clamped.
    EXPECT_EQ (tuner->getProgramName (13), "");
    tuner->setCurrentProgram (11);
    EXPECT_EQ (getPlain (*tuner, "transpose"), 12.0f);
    EXPECT_NEAR (getPlain (*tuner, "throat"), 76.0f, 0.05f);
    EXPECT_EQ (tuner->getCurrentProgram(), 11);
    tuner->setCurrentProgram (13);
    EXPECT_EQ (tuner->getCurrentProgram(), 11);

    // Goes through the normalised value, because getText expects 0 to 1; 64 is the longest text
    // allowed.
    auto text = [&] (const char* id, float plain)
    {
        auto* p = tuner->parameters.getParameter (id);
        return p->getText (p->convertTo0to1 (plain), 64);
    };
    // Under the smallest shown step the text is a plain 0, 4 ms gets one decimal, and 120 ms gets
    // none.
    EXPECT_EQ (text ("retune", 0.3f), "0 ms");
    EXPECT_EQ (text ("retune", 4.0f), "4.0 ms");
    EXPECT_EQ (text ("retune", 120.0f), "120 ms");
    EXPECT_EQ (text ("transpose", 3.0f), "+3 st");
    EXPECT_EQ (text ("transpose", -3.0f), "-3 st");
    EXPECT_EQ (text ("output", 1.5f), "+1.5 dB");
    EXPECT_EQ (text ("mix", 50.0f), "50 %");
    EXPECT_NEAR (tuner->parameters.getParameter ("throat")->convertTo0to1 (100.0f), 0.5f, 1e-4f) << "100 % sits at mid travel";
}

TEST (IntonaTuner, LongHostBlocksMatchShortOnesWithoutAllocating)
{
    expectCounterWorks();
    const auto vowel = vyr_test::glottalVowel (vyr_test::pitchContour ({ { 55.0, 20.0, 0.5 } }, 48000.0, 20.0), 48000.0);
    for (const bool studio : { false, true })
    {
        auto shortBlocks = std::make_unique<VyrIntonaAudioProcessor>();
        auto longBlocks = std::make_unique<VyrIntonaAudioProcessor>();
        // Both are prepared for 256 samples, so the long block is far beyond what its tuner was
        // told to expect. The transposition makes sure the wet path is really shifting.
        for (auto* t : { shortBlocks.get(), longBlocks.get() })
        {
            setPlain (*t, "mode", studio ? 1.0f : 0.0f);
            setPlain (*t, "transpose", 2.0f);
            t->prepareToPlay (48000.0, 256);
        }
        const auto expected = runTuner (*shortBlocks, dualMono (vowel), 256);

        juce::AudioBuffer<float> buffer (2, (int) vowel.size());
        buffer.copyFrom (0, 0, vowel.data(), (int) vowel.size());
        buffer.copyFrom (1, 0, vowel.data(), (int) vowel.size());
        juce::MidiBuffer midi;
        size_t allocations = 0;
        {
            vyr_test::ScopedAllocationCounter counter;
            longBlocks->processBlock (buffer, midi); // 24000 samples against 256 prepared
            allocations = counter.getCount();
        }
        EXPECT_EQ (allocations, 0u);
        // Exact equality means the result cannot depend on how the host cuts the signal: one call
        // of 24000 samples equals 94 calls of at most 256.
        for (size_t i = 0; i < vowel.size(); ++i)
            ASSERT_EQ (buffer.getSample (0, (int) i), expected.left[i]) << i;
    }
}

TEST (IntonaTuner, ProcessBlockNeverAllocates)
{
    // Spans two octaves with jumps in between, so the count covers pitch changes and not just a
    // steady note.
    const auto hz = vyr_test::pitchContour ({ { 48.0, 30.0, 0.4 }, { 72.0, -20.0, 0.4 }, { 60.0, 0.0, 0.4 } }, 48000.0, 30.0, 5.5, 10.0);
    const auto vowel = vyr_test::glottalVowel (hz, 48000.0);
    expectCounterWorks();
    for (const bool studio : { false, true })
    {
        for (int voice = 0; voice < 3; ++voice)
        {
            auto tuner = std::make_unique<VyrIntonaAudioProcessor>();
            setPlain (*tuner, "mode", studio ? 1.0f : 0.0f);
            setPlain (*tuner, "voice", (float) voice);
            // A throat other than 100 brings in the formant stage, so its work is counted too.
            setPlain (*tuner, "throat", 120.0f);
            setPlain (*tuner, "midiMode", 2.0f);
            tuner->prepareToPlay (48000.0, 512);

            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            midi.ensureSize (256);
            size_t allocations = 0;
            for (size_t start = 0; start + 512 <= vowel.size(); start += 512)
            {
                buffer.copyFrom (0, 0, vowel.data() + start, 512);
                buffer.copyFrom (1, 0, vowel.data() + start, 512);
                midi.clear();
                // Every 16th block adds a note, 60 to 66 over the run. None is released, so the
                // list of held notes keeps growing while allocations are counted.
                if (start % 8192 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60 + (int) (start / 8192), (juce::uint8) 100), 10);
                // Created after the copies and the added event, so only processBlock is counted.
                vyr_test::ScopedAllocationCounter counter;
                tuner->processBlock (buffer, midi);
                allocations += counter.getCount();
            }
            EXPECT_EQ (allocations, 0u) << (studio ? "Studio" : "Live") << " voice " << voice;
        }
    }
}

TEST (IntonaTuner, LiveFormantWarpDividesOutTheTransposition)
{
    struct Case
    {
        float transpose, throat;
        double warp;
    };
    // The warp is 100 / throat divided by 2^(transpose / 12). For +12 st and throat 70 that is
    // 1.4286 / 2 = 0.7143. The last case would reach 2.857 and is held at 2.
    for (const auto c : { Case { 12.0f, 100.0f, 0.5 }, Case { 12.0f, 70.0f, 0.7142857 }, Case { -12.0f, 140.0f, 1.4285714 },
                          Case { 0.0f, 125.0f, 0.8 }, Case { -12.0f, 70.0f, 2.0 } })
    {
        auto tuner = makeTuner();
        setPlain (*tuner, "transpose", c.transpose);
        setPlain (*tuner, "throat", c.throat);
        // The parameters were set after prepareToPlay, so one block has to run before the engine's
        // warp follows them. Silence is enough for that.
        runTuner (*tuner, dualMono (std::vector<float> (512, 0.0f)));
        EXPECT_NEAR (tuner->getCurrentEngine().formant.warp, c.warp, 1e-6) << c.transpose << " st, throat " << c.throat;
    }
}

TEST (IntonaTuner, SilentRightChannelStillGetsTheWetSignalFromTheHalvedMonoMix)
{
    const auto vowel = vyr_test::glottalVowel (vyr_test::pitchContour ({ { 57.0, 0.0, 0.4 } }, 48000.0), 48000.0, 0.5f);
    auto tuner = makeTuner();
    setPlain (*tuner, "mode", 1.0f);
    // makeTuner already prepared the tuner in the default mode; preparing again puts Studio in
    // force from the first sample.
    tuner->prepareToPlay (48000.0, 512);
    const auto out = runTuner (*tuner, { vowel, std::vector<float> (vowel.size(), 0.0f) });
    const int n = 9600;
    const float* tail = vowel.data() + vowel.size() - n;
    // Half of left plus half of silence is half the level, and 20 * log10(0.5) is -6.02 dB. Only
    // the last 200 ms are measured, well after the latency has passed.
    EXPECT_NEAR (vyr_test::rmsDb (out.left.data() + out.left.size() - n, n), vyr_test::rmsDb (tail, n) - 6.02, 1.0);
    EXPECT_NEAR (vyr_test::rmsDb (out.right.data() + out.right.size() - n, n), vyr_test::rmsDb (tail, n) - 6.02, 1.0);
    EXPECT_EQ (out.left, out.right) << "the wet signal is mono";
    EXPECT_GT (tuner->inputLevel.load(), 0.2f);
}

TEST (IntonaTuner, RackSlotReportsAndCompensatesTheTunerLatency)
{
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (rack.getChain().addSlot ("INTONAPRO"));
    // The slot was added after prepareToPlay, so the rack's total has to be brought up to date
    // before it is read.
    rack.updateLatency();
    // With a single slot the rack's latency is the tuner's own: 154, the Live figure for voice 1
    // in latencyFor.
    EXPECT_EQ (rack.getLatencySamples(), 154);

    // Bypassed, the slot delays by the same latency: noise under the voicing floor lines up both ways.
    const auto noise = vyr_test::whiteNoise (9600, 0.002f, 8);
    for (const bool bypassed : { false, true })
    {
        rack.getChain().setSlotBypassed (0, bypassed);
        const auto out = runTuner (rack, dualMono (noise));
        EXPECT_EQ (vyr_test::bestLag (noise, out.left, 400), 154) << (bypassed ? "bypassed" : "running");
    }

    // Running in a slot, the tuner allocates nothing either.
    rack.getChain().setSlotBypassed (0, false);
    {
        expectCounterWorks();
        const auto vowel = vyr_test::glottalVowel (vyr_test::pitchContour ({ { 57.0, 30.0, 0.3 } }, 48000.0, 20.0), 48000.0);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        size_t allocations = 0;
        for (size_t start = 0; start + 512 <= vowel.size(); start += 512)
        {
            buffer.copyFrom (0, 0, vowel.data() + start, 512);
            buffer.copyFrom (1, 0, vowel.data() + start, 512);
            vyr_test::ScopedAllocationCounter counter;
            // Counts the rack's own work as well, so an allocation in the chain around the tuner
            // fails the test too.
            rack.processBlock (buffer, midi);
            allocations += counter.getCount();
        }
        EXPECT_EQ (allocations, 0u) << "the tuner in a rack slot";
    }
}

TEST (IntonaTuner, ExtremeRatesRunCleanAndStillCorrect)
{
    for (const double fs : { 8000.0, 384000.0 })
    {
        const auto vowel = vyr_test::glottalVowel (vyr_test::pitchContour ({ { 57.0, 30.0, 0.4 } }, fs, 10.0), fs, 0.4f);
        for (const bool studio : { false, true })
        {
            auto tuner = std::make_unique<VyrIntonaAudioProcessor>();
            setPlain (*tuner, "mode", studio ? 1.0f : 0.0f);
            setPlain (*tuner, "retune", 0.0f);
            setPlain (*tuner, "throat", 110.0f);
            tuner->prepareToPlay (fs, 512);
            const auto out = runTuner (*tuner, dualMono (vowel));
            for (const float v : out.left)
                ASSERT_TRUE (std::isfinite (v) && std::abs (v) < 2.0f);
            // The last third of a single held note: by then the tuner has settled, and the level
            // is steady enough to compare without lining up the latency.
            const auto n = vowel.size() / 3;
            EXPECT_NEAR (vyr_test::rmsDb (out.left.data() + out.left.size() - n, (int) n), vyr_test::rmsDb (vowel.data() + vowel.size() - n, (int) n), 3.0)
                << fs << (studio ? " Studio" : " Live");
            // Pitch measured on every step-th sample: the vowel has nothing above 24 kHz to alias.
            const int step = std::max (1, (int) (fs / 48000.0));
            std::vector<float> tail;
            for (size_t i = out.left.size() - n; i < out.left.size(); i += (size_t) step)
                tail.push_back (out.left[i]);
            // The thinned signal runs at fs / step, 48 kHz for the higher rate. The window is
            // about 40 ms in both cases: 320 samples at 8 kHz and 1920 at 48 kHz.
            const double hz = medianPitch (tail, fs / step, 0, tail.size(), (int) (0.04 * fs / step));
            EXPECT_NEAR (vyr_test::centsBetween (noteToHz (57.0), hz), 0.0, 10.0) << fs << (studio ? " Studio" : " Live");
        }
    }
}

// The timer reports the latency that the audio thread's mode and voice switches and a host's
// prepare left, while both go on: nothing the timer reads is written unguarded on their threads.
TEST (TunerThreads, TheTimerReportsTheLatencyWhileModesSwitchAndTheHostPrepares)
{
    auto tuner = makeTuner();
    std::atomic<bool> running { true };
    // Plays both the audio thread and the host. It alone touches its buffer and MIDI list, so the
    // tuner is the only thing the two threads share besides the running flag.
    std::thread host ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        buffer.clear();
        for (int i = 0; running; ++i)
        {
            // Mode and voice cycle with periods 2 and 3, so six blocks go through all six pairs.
            setPlain (*tuner, "mode", (float) (i % 2));
            setPlain (*tuner, "voice", (float) (i % 3));
            tuner->processBlock (buffer, midi);
            // Every eighth block prepares again, in turn at 44.1 kHz (i = 7) and 48 kHz (i = 15),
            // so the latencies change with the rate as well.
            if (i % 8 == 7)
                tuner->prepareToPlay (i % 16 == 7 ? 44100.0 : 48000.0, 512);
        }
    });
    // Nothing is asserted in this loop; a data race would be reported by a tool such as
    // ThreadSanitizer. The pauses stretch the 400 calls over at least 80 ms.
    for (int i = 0; i < 400; ++i)
    {
        tuner->timerCallback();
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    running = false;
    // From here on a single thread uses the tuner, so the checks below have one definite result.
    host.join();

    setPlain (*tuner, "mode", 1.0f);
    setPlain (*tuner, "voice", 2.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    tuner->prepareToPlay (48000.0, 512);
    // Plants a value that is not voice 2's latency in either mode, so the check below passes only
    // if the timer really reports the new one.
    tuner->setLatencySamples (0);
    tuner->processBlock (buffer, midi);
    setPlain (*tuner, "mode", 0.0f);
    tuner->processBlock (buffer, midi);
    // processBlock takes up the mode switch and the timer then reports its latency, so the order
    // of these two calls matters.
    tuner->timerCallback();
    EXPECT_EQ (tuner->getLatencySamples(), tuner->getEngine (2).liveLatency);
    // Switches back as well, so the report is checked in both directions and not only for the
    // first change.
    setPlain (*tuner, "mode", 1.0f);
    tuner->processBlock (buffer, midi);
    tuner->timerCallback();
    EXPECT_EQ (tuner->getLatencySamples(), tuner->getEngine (2).studioLatency);
}
