/*
 * Exercises a RackProcessor through its capture ring, its module chain and its chain snapshot. The
 * capture tests push numbered samples through processBlock with no module added and read them back
 * with readCapture, so a lost, repeated or stale sample shows up as a wrong number. Two of them
 * run a second thread against the reader, one playing audio and one changing the sample rate. The
 * remaining tests drive the chain without audio, using ParamModule where a parameter or key must
 * be known beforehand.
 */
#include "rack/RackProcessor.h"

#include "RackTestModules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

using vyr_test::ParamModule;
using vyr_test::stateOf;

namespace
{
// Feeds stereo blocks whose mono mix is the running sample number plus one.
class CaptureFeeder
{
public:
    explicit CaptureFeeder (RackProcessor& r, double rate = 48000.0) : rack (r) { rack.prepareToPlay (rate, 512); }

    // Blocks stay at 500 samples or fewer, inside the 512 the rack was prepared for. The number in
    // next carries over between calls, so samples fed while capture is off still use up their
    // numbers.
    void feed (int numSamples)
    {
        juce::MidiBuffer midi;

        while (numSamples > 0)
        {
            const int n = std::min (numSamples, 500);
            juce::AudioBuffer<float> buffer (2, n);

            for (int i = 0; i < n; ++i)
            {
                // Sample 10 becomes 10 on the left and 12 on the right, mixing to 11. A capture of
                // one channel alone would read 10 or 12, and a plain sum 22.
                buffer.setSample (0, i, (float) (next + i));
                buffer.setSample (1, i, (float) (next + i + 2));
            }

            rack.processBlock (buffer, midi);
            next += n;
            numSamples -= n;
        }
    }

    RackProcessor& rack;
    int next = 0;
};

std::vector<float> drain (RackProcessor& rack, int maxCount)
{
    // At least one element is allocated, so data() is a real pointer even for a count of zero. The
    // resize then trims the vector to what was actually read.
    std::vector<float> out ((size_t) std::max (maxCount, 1));
    out.resize ((size_t) rack.getAudioPath().readCapture (out.data(), maxCount));
    return out;
}

// Takes the feeder's zero-based number of the first expected sample, hence the extra one: 2000
// means the first value is 2001. It stops at the first mismatch to avoid a flood of failures, and
// passes on an empty vector, so callers check the size themselves.
void expectRamp (const std::vector<float>& samples, int firstWritten)
{
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != (float) (firstWritten + (int) i + 1))
        {
            ADD_FAILURE() << "sample " << i << " is " << samples[i];
            return;
        }
}
} // namespace

TEST (RackCapture, HoldsExactly131071UnreadSamples)
{
    RackProcessor rack;
    CaptureFeeder feeder (rack);
    rack.getAudioPath().startCapture();
    feeder.feed (200000);

    const auto got = drain (rack, 200000);
    EXPECT_EQ (got.size(), 131071u);
    // A ramp from the very start shows that a full ring keeps the oldest samples and drops the new
    // ones.
    expectRamp (got, 0);
    EXPECT_EQ (rack.getAudioPath().readCapture (nullptr, 10), 0);
}

TEST (RackCapture, HoldsTheSameTimeAtEveryRate)
{
    // A message thread held up for 2.7 s loses nothing at any rate.
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        RackProcessor rack;
        CaptureFeeder feeder (rack, rate);
        rack.getAudioPath().startCapture();
        // At 48 kHz this is about 129600 samples, which fits in 131071, but at 192 kHz it is about
        // 518400, so the ring has to grow with the rate.
        const int held = (int) (2.7 * rate);
        feeder.feed (held + 1000);

        const auto got = drain (rack, held + 1000);
        EXPECT_GE ((int) got.size(), held) << rate;
        expectRamp (got, 0);
    }

    // Back at 48 kHz after a higher rate, the ring is its own size again.
    RackProcessor rack;
    CaptureFeeder feeder (rack, 192000.0);
    rack.prepareToPlay (48000.0, 512);
    rack.getAudioPath().startCapture();
    feeder.feed (200000);
    EXPECT_EQ (drain (rack, 200000).size(), 131071u);
}

TEST (RackCapture, ReadsAcrossTheEndOfTheRing)
{
    RackProcessor rack;
    CaptureFeeder feeder (rack);
    rack.getAudioPath().startCapture();

    // Reading 131000 samples moves the reader close to the end of the ring. The next 100 bring the
    // total to 131100, past the 131071 it can hold, so that write and its read must wrap.
    feeder.feed (131000);
    EXPECT_EQ (drain (rack, 131000).size(), 131000u);

    feeder.feed (100);
    const auto got = drain (rack, 65536);
    ASSERT_EQ (got.size(), 100u);
    expectRamp (got, 131000);
    EXPECT_TRUE (drain (rack, 65536).empty());
}

TEST (RackCapture, StartDiscardsAndStopKeepsWhatIsUnread)
{
    RackProcessor rack;
    CaptureFeeder feeder (rack);

    feeder.feed (1000);
    EXPECT_TRUE (drain (rack, 100).empty()); // not capturing yet

    rack.getAudioPath().startCapture();
    feeder.feed (1000);
    // A second start without a stop in between must throw away the 1000 samples just captured.
    rack.getAudioPath().startCapture();
    EXPECT_TRUE (drain (rack, 5000).empty());

    // Discarding moved the reader, not the writer: the ring still takes its full 131071.
    feeder.feed (140000);
    rack.getAudioPath().stopCapture();
    feeder.feed (500);

    const auto got = drain (rack, 200000);
    EXPECT_EQ (got.size(), 131071u);
    // Numbers 0 to 999 passed before capture and 1000 to 1999 were discarded by the restart, so
    // the first kept value is 2001.
    expectRamp (got, 2000);
}

TEST (RackCapture, RestartingWhileAudioRunsNeverReadsStaleSamples)
{
    // The audio thread writes blocks numbered 1, 2, 3, ...; whatever the message thread reads,
    // across any number of restarts, must never go back in that numbering.
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 512);
    rack.getAudioPath().startCapture();

    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // Numbering starts at one so that a zero can be told apart as a sample this thread never
        // wrote.
        float blockNumber = 1.0f;

        while (running)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), blockNumber, 512);

            rack.processBlock (buffer, midi);
            blockNumber += 1.0f;

            // Holding the number below 2^24 keeps it within the whole numbers a float stores
            // exactly, and a repeated number still counts as in order.
            if (blockNumber > 16000000.0f)
                blockNumber = 16000000.0f;
        }
    });

    std::vector<float> out (4096);
    float last = 0.0f;
    bool ordered = true;
    int samplesRead = 0;

    const auto giveUp = juce::Time::getMillisecondCounter() + 2000;

    // Runs until both the cycle and the sample target are met, unless the order breaks or the two
    // seconds run out. Failures leave by break rather than return, because destroying the audio
    // thread object unjoined would end the process.
    for (int cycle = 0; (cycle < 3000 || samplesRead < 200000) && ordered; ++cycle)
    {
        if (juce::Time::getMillisecondCounter() > giveUp)
            break;

        // Two cycles out of three read without restarting, which gives samples time to gather
        // between restarts.
        if (cycle % 3 == 0)
            rack.getAudioPath().startCapture();

        const int n = rack.getAudioPath().readCapture (out.data(), (int) out.size());
        samplesRead += n;

        for (int i = 0; i < n; ++i)
        {
            // Equal values are fine, since all 512 samples of a block carry the same number.
            if (out[(size_t) i] < last || out[(size_t) i] < 1.0f)
            {
                ADD_FAILURE() << "read " << out[(size_t) i] << " after " << last << " in cycle " << cycle;
                ordered = false;
                break;
            }

            last = out[(size_t) i];
        }
    }

    running = false;
    audio.join();
    // Fails a run that hit the deadline having read too little to prove anything.
    EXPECT_GE (samplesRead, 200000);
}

TEST (RackCapture, ReadsWhileAHostThreadPreparesAtAnotherRate)
{
    // A host may prepare on its own thread while the panel drains the ring on the message
    // thread: each rate change swaps the ring under the reader.
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 512);
    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        // The rack starts at 48 kHz and the first pass asks for 192 kHz, so every one of the 200
        // calls is a real rate change.
        for (int i = 0; i < 200; ++i)
            rack.prepareToPlay (i % 2 == 0 ? 192000.0 : 48000.0, 512);
        done = true;
    });

    std::vector<float> out (4096);
    int reads = 0;
    while (! done)
    {
        rack.getAudioPath().startCapture();
        EXPECT_EQ (rack.getAudioPath().readCapture (out.data(), (int) out.size()), 0) << "nothing was played";
        ++reads;
    }
    host.join();
    // Guards against the host thread finishing before the loop has read even once.
    EXPECT_GT (reads, 0);
}

TEST (RackMagic, BestKeyIsTheMostConfidentFoundOne)
{
    struct Case
    {
        std::vector<KeyResult> results;
        KeyResult expected;
    };

    // In order: higher confidence wins; a found key with zero confidence does not count; a tie
    // goes to the earlier slot; an unfound key loses even at 0.99; no key finder gives the default
    // result.
    const Case cases[] = {
        { { { true, 2, false, 0.6f }, { true, 7, true, 0.9f } }, { true, 7, true, 0.9f } },
        { { { true, 4, false, 0.0f } }, { false, 0, false, 0.0f } },
        { { { true, 5, false, 0.5f }, { true, 9, true, 0.5f } }, { true, 5, false, 0.5f } },
        { { { false, 3, true, 0.99f }, { true, 1, false, 0.2f } }, { true, 1, false, 0.2f } },
        { {}, { false, 0, false, 0.0f } },
    };

    for (const auto& c : cases)
    {
        RackProcessor rack;
        RackChain::SlotList list { rack.getChain().createSlot (*ModuleCatalog::findByType ("MURLE")) };

        for (const auto& r : c.results)
        {
            auto slot = rack.getChain().createSlot (vyr_test::testKeyFinder());
            // The cast holds because testKeyFinder's create function makes a ParamModule.
            static_cast<ParamModule*> (slot->processor.get())->key = r;
            list.push_back (slot);
        }

        rack.getChain().replaceChain (list);
        const auto best = rack.getChain().findBestKey();
        EXPECT_EQ (best.found, c.expected.found);
        EXPECT_EQ (best.root, c.expected.root);
        EXPECT_EQ (best.minor, c.expected.minor);
        EXPECT_EQ (best.confidence, c.expected.confidence);
    }

    // The catalog's key finder has found nothing yet.
    RackProcessor rack;
    rack.getChain().addSlot ("TONIQ");
    EXPECT_FALSE (rack.getChain().findBestKey().found);
}

TEST (RackMagic, PlanKeepsKeyFindersFirstAndCutsAtTen)
{
    RackProcessor rack;
    rack.getChain().addSlot ("MURLE");
    rack.getChain().addSlot ("TONIQ");
    rack.getChain().addSlot ("CARVO");
    const auto toniq = rack.getChain().getSlots()[1];
    rack.getChain().selectSlot (2);

    std::vector<juce::AudioProcessor*> released;
    rack.getChain().setSlotReleasedHandler ([&] (juce::AudioProcessor* p) { released.push_back (p); });
    const auto before = rack.getChain().getSlots();

    // Of these fifteen, both spellings of TONIQ give way to the instance already in the chain and
    // NOPE is unknown, while "murle" matches despite its case. That leaves twelve plus the kept
    // TONIQ, so the limit of ten drops REPLO, TWINA and BRAXE.
    const char* types[] = { "TONIQ", "toniq", "NOPE", "murle", "INTONAPRO", "CARVO", "EMBRA", "DENSO", "LISSO",
                            "NIMBRA", "CAPRO", "NEBRA", "REPLO", "TWINA", "BRAXE" };
    std::vector<magic::PlanItem> plan;

    for (const auto* t : types)
        plan.push_back ({ t, { { "gain", 1.0f } }, {}, {} });

    rack.getChain().applyPlan (plan, juce::CharPointer_UTF8 ("MAGIC \xc2\xb7 TRAP"));

    const auto after = rack.getChain().getSlots();
    juce::StringArray got;
    for (const auto& s : after)
        got.add (s->descriptor->type);

    EXPECT_EQ (got.joinIntoString (","), "TONIQ,MURLE,INTONAPRO,CARVO,EMBRA,DENSO,LISSO,NIMBRA,CAPRO,NEBRA");
    EXPECT_EQ (after[0], toniq); // the same instance keeps analysing
    EXPECT_EQ (rack.getChain().getChainName(), juce::String (juce::CharPointer_UTF8 ("MAGIC \xc2\xb7 TRAP")));
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 0);

    ASSERT_EQ (released.size(), 2u);
    EXPECT_EQ (released[0], before[0]->processor.get());
    // The old CARVO is released although the plan also names CARVO: only the key finder is carried
    // over, other modules are built anew.
    EXPECT_EQ (released[1], before[2]->processor.get());
    // The handler refers to the local vector, which is destroyed before the rack, so it must be
    // detached first.
    rack.getChain().setSlotReleasedHandler (nullptr);
}

TEST (RackMagic, ParameterValuesAreSnappedAndConverted)
{
    ParamModule module;
    // Gain moves in steps of 0.5, so 3.3 snaps to 3.5, and the unknown "missing" is ignored.
    RackChain::applyParameterValues (module, { { "gain", 3.3f }, { "mode", 2.0f }, { "missing", 5.0f },
                                                   { "GAIN2", 0.9f }, { "gain2", 0.25f } });

    EXPECT_FLOAT_EQ (module.gain->get(), 3.5f);
    EXPECT_EQ (module.mode->get(), 2);
    EXPECT_FLOAT_EQ (module.gainAgain->get(), 0.25f);

    // The later of two entries for one parameter wins, and out-of-range values are clamped: 99
    // becomes 10 and -4 becomes 0.
    RackChain::applyParameterValues (module, { { "gain", 1.0f }, { "gain", 99.0f }, { "mode", -4.0f } });
    EXPECT_FLOAT_EQ (module.gain->get(), 10.0f);
    EXPECT_EQ (module.mode->get(), 0);
}

TEST (RackMagic, ParameterValuesThatAreNotFiniteChangeNothingAndEachOtherIsOneGesture)
{
    struct HostSide : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
        int changes = 0, begins = 0, ends = 0;
    };

    ParamModule module;
    HostSide host;
    for (auto* p : module.getParameters())
        p->addListener (&host);

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    RackChain::applyParameterValues (module, { { "gain", nan }, { "mode", inf }, { "gain2", -inf } });
    EXPECT_FLOAT_EQ (module.gain->get(), 0.0f);
    EXPECT_EQ (module.mode->get(), 0);
    EXPECT_FLOAT_EQ (module.gainAgain->get(), 0.5f);
    // Not even an empty gesture may reach the host for a rejected value.
    EXPECT_EQ (host.changes + host.begins + host.ends, 0);

    RackChain::applyParameterValues (module, { { "gain", 2.0f }, { "mode", 1.0f } });
    EXPECT_EQ (host.changes, 2);
    EXPECT_EQ (host.begins, 2);
    EXPECT_EQ (host.ends, 2);

    for (auto* p : module.getParameters())
        p->removeListener (&host);
}

TEST (RackMagic, SnapshotBringsThePreviousChainBack)
{
    RackProcessor rack;
    rack.getChain().addSlot ("LEVRA");
    rack.getChain().addSlot ("NEBRA");
    rack.getChain().getSlots()[0]->processor->setCurrentProgram (3);
    const auto levraState = stateOf (*rack.getChain().getSlots()[0]);
    rack.getChain().setSlotBypassed (1, true);
    rack.getChain().setChainName ("Before MAGIC");

    rack.getChainStore().storeChainSnapshot();
    rack.getChain().applyPlan ({ { "CARVO", {}, {}, {} } }, "MAGIC");
    // Set after the snapshot was stored, to show that restoring also lifts the bypass.
    rack.getAudioPath().setRackBypassed (true);
    ASSERT_EQ (rack.getChain().getNumSlots(), 1);

    rack.getChainStore().restoreChainSnapshot();
    EXPECT_FALSE (rack.getAudioPath().isRackBypassed());
    EXPECT_EQ (rack.getChain().getChainName(), "Before MAGIC");
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 0);
    const auto slots = rack.getChain().getSlots();
    ASSERT_EQ (slots.size(), 2u);
    EXPECT_EQ (juce::String (slots[0]->descriptor->type), "LEVRA");
    EXPECT_EQ (stateOf (*slots[0]), levraState);
    EXPECT_TRUE (slots[1]->bypassed.load());

    // The snapshot is used up: a second restore only clears the rack-wide bypass.
    rack.getAudioPath().setRackBypassed (true);
    const int counter = rack.getChain().getChangeCount();
    rack.getChainStore().restoreChainSnapshot();
    EXPECT_FALSE (rack.getAudioPath().isRackBypassed());
    // Compares slot pointers, so modules rebuilt with identical settings would fail here.
    EXPECT_EQ (rack.getChain().getSlots(), slots);
    EXPECT_EQ (rack.getChain().getChangeCount(), counter);
}
