/*
 * Checks the tuner processor without an editor: its catalog entry, texts, bus layouts, programs,
 * saved state, the key record on disk and the latency report across threads. Tests set parameters
 * as a host would, then call handlePendingChanges, followKeyRecord or timerCallback by hand, so
 * the deferred step happens at a known point. The twelve note switches are compared as one 12-bit
 * mask with C in bit 0. The key record is a file that a new processor reads while it is built, so
 * the fixture removes it after each test and gives each write its own modification time.
 */
#include "modules/common/KeyFile.h"
#include "rack/ModuleCatalog.h"
#include "rack/ModuleStandIns.h"
#include "tests/modules/intonacadra/CadraTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace cadra_test;

namespace
{
// Returns the state as raw bytes, so two states can be compared byte for byte with ==.
juce::MemoryBlock stateOf (juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

class CadraKeyRecord : public testing::Test
{
protected:
    juce::File file = mod_common::tuner::keyFilePath();
    // Starts 1000 s in the past and moves on 5 s per write, so the stamps differ even on a file
    // system that keeps whole seconds, and 200 writes fit before they reach the clock.
    juce::int64 stamp = juce::Time::currentTimeMillis() - 1000000;

    // The settings folder may not exist yet on a clean machine, and the write would fail without
    // it.
    void SetUp() override { file.getParentDirectory().createDirectory(); }
    // A record left behind would be read by the next processor built and could change its key.
    void TearDown() override { file.deleteFile(); }

    // Writes the record with a fresh modification time, as a new write would.
    void write (const juce::String& text)
    {
        // The null line ending keeps the \r\n of the text as it is. A failed assertion leaves
        // write, not the test that called it.
        ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
        stamp += 5000;
        file.setLastModificationTime (juce::Time (stamp));
    }

    // The root is text so that a test can pass something that is not a number. key stays 0 and
    // name stays X whatever the root, so a followed key or a toast text must come from root and
    // minor.
    static juce::String record (const juce::String& root, int minor, juce::int64 time)
    {
        return "key=0\r\nroot=" + root + "\r\nminor=" + juce::String (minor) + "\r\nname=X\r\nbpm=0.0\r\ntime=" + juce::String (time) + "\r\n";
    }
};
} // namespace

TEST (CadraProcessor, FreshInstanceFromTheCatalog)
{
    const auto* entry = ModuleCatalog::findByType ("INTONACADRA");
    ASSERT_NE (entry, nullptr);
    // createProcessor hands over a new object, which the unique_ptr deletes at the end of the
    // test.
    std::unique_ptr<juce::AudioProcessor> created (entry->createProcessor());
    EXPECT_FALSE (rack_standin::isStandIn (created.get()));
    auto* tuner = dynamic_cast<VyrIntonaAudioProcessor*> (created.get());
    ASSERT_NE (tuner, nullptr);

    EXPECT_EQ (tuner->getName(), "VYR-INTONA Cadra");
    EXPECT_EQ (getPlain (*tuner, "key"), 0.0f);
    EXPECT_EQ (getPlain (*tuner, "scale"), 0.0f);
    EXPECT_EQ (getPlain (*tuner, "voice"), 1.0f);
    EXPECT_EQ (getPlain (*tuner, "style"), 0.0f);
    // 4095 is 2^12 - 1: all twelve note switches are on.
    EXPECT_EQ (noteMaskOf (*tuner), 4095);
    EXPECT_EQ (tuner->getLatencySamples(), 154);
    EXPECT_TRUE (tuner->acceptsMidi());
    EXPECT_FALSE (tuner->producesMidi());
    // Valid program numbers are 0 to 12. The names asked for at 13 and -1 are one step outside and
    // must come back empty.
    EXPECT_EQ (tuner->getNumPrograms(), 13);
    EXPECT_EQ (tuner->getProgramName (10), "Monster (Octave Down)");
    EXPECT_EQ (tuner->getProgramName (13), "");
    EXPECT_EQ (tuner->getProgramName (-1), "");

    // The value texts a host shows.
    auto text = [tuner] (const char* id, float plain)
    {
        // getText takes the normalised 0 to 1 value, so the plain value is converted first. 32 is
        // the longest text allowed.
        auto* p = tuner->parameters.getParameter (id);
        return p->getText (p->convertTo0to1 (plain), 32);
    };
    EXPECT_EQ (text ("retune", 0.3f), "0 ms");
    EXPECT_EQ (text ("retune", 4.5f), "4.5 ms");
    EXPECT_EQ (text ("retune", 20.0f), "20 ms");
    EXPECT_EQ (text ("humanize", 40.0f), "40 %");
    EXPECT_EQ (text ("formant", 12.0f), "+12");
    EXPECT_EQ (text ("formant", 0.0f), "0");
    EXPECT_EQ (text ("formant", -7.0f), "-7");
    EXPECT_EQ (text ("mix", 55.0f), "55");
    // The number in a switch's id is the pitch class counted from C, so n1 is C#.
    EXPECT_EQ (tuner->parameters.getParameter ("n1")->getName (32), "Note C#");
}

TEST (CadraProcessor, LayoutsAreMonoOrStereoWithMatchingInput)
{
    VyrIntonaAudioProcessor tuner;
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    // One layout is reused: with() replaces both bus lists on each call, so nothing carries over
    // from the previous check.
    juce::AudioProcessor::BusesLayout layout;
    auto with = [&] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        layout.inputBuses = { in };
        layout.outputBuses = { out };
        return tuner.checkBusesLayoutSupported (layout);
    };
    EXPECT_TRUE (with (mono, mono));
    EXPECT_TRUE (with (stereo, stereo));
    EXPECT_FALSE (with (stereo, mono));
    EXPECT_FALSE (with (mono, stereo));
    // A disabled input is refused as well, so the tuner cannot be opened as an output-only
    // plug-in.
    EXPECT_FALSE (with (juce::AudioChannelSet::disabled(), stereo));
}

// A change of key or scale makes handlePendingChanges write the scale's notes into n0 to n11.
// After that the switches belong to the user until key or scale changes again.
TEST (CadraProcessor, KeyAndScaleRewriteTheNoteSwitchesWhichThenStayAsEdited)
{
    auto tuner = makeTuner();
    setKeyAndScale (*tuner, 2, 1);
    // The set bits are 1, 2, 4, 6, 7, 9 and 11: 2 + 4 + 16 + 64 + 128 + 512 + 2048 = 2774.
    EXPECT_EQ (noteMaskOf (*tuner), 2774) << "D major: D E F# G A B C#";

    tuner->setCustomNote (0, true);
    tuner->setCustomNote (99, false); // clamped to B
    tuner->handlePendingChanges();
    // Adding C (1) and removing B (2048) turns 2774 into 727. The pending update before this must
    // not bring the scale back.
    EXPECT_EQ (noteMaskOf (*tuner), (2774 | 1) & ~(1 << 11));

    setPlain (*tuner, "voice", 0.0f);
    tuner->handlePendingChanges();
    EXPECT_EQ (noteMaskOf (*tuner), (2774 | 1) & ~(1 << 11)) << "only key or scale rewrites the switches";

    setKeyAndScale (*tuner, 2, 0);
    EXPECT_EQ (noteMaskOf (*tuner), 4095);
    // setCustomNotes writes the twelve switches at once, so the mask can be read without a pending
    // update.
    tuner->setCustomNotes ((uint16_t) mod_intonacadra::scaleMask (9, 2));
    EXPECT_EQ (noteMaskOf (*tuner), mod_intonacadra::scaleMask (9, 2));
    // Scale numbers outside the table are accepted: below it they give the chromatic mask of scale
    // 0, above it the mask of scale 11.
    EXPECT_EQ (mod_intonacadra::scaleMask (0, -3), 4095);
    EXPECT_EQ (mod_intonacadra::scaleMask (0, 40), mod_intonacadra::scaleMask (0, 11));
}

// A program sets retune, humanize, mix and formant. Key, scale and voice are moved off their
// defaults first, so a program that reset them would be noticed.
TEST (CadraProcessor, ProgramsSetTheirFourValuesOnly)
{
    auto tuner = makeTuner();
    setKeyAndScale (*tuner, 4, 2);
    setPlain (*tuner, "voice", 2.0f);
    tuner->setCurrentProgram (10);
    EXPECT_EQ (tuner->getCurrentProgram(), 10);
    EXPECT_EQ (getPlain (*tuner, "retune"), 0.0f);
    EXPECT_EQ (getPlain (*tuner, "humanize"), 0.0f);
    EXPECT_EQ (getPlain (*tuner, "mix"), 100.0f);
    // The value passes through the normalised range as a float, so it is compared with a small
    // tolerance.
    EXPECT_NEAR (getPlain (*tuner, "formant"), -21.6f, 1e-4f);
    EXPECT_EQ (getPlain (*tuner, "key"), 4.0f);
    EXPECT_EQ (getPlain (*tuner, "scale"), 2.0f);
    EXPECT_EQ (getPlain (*tuner, "voice"), 2.0f);

    tuner->setCurrentProgram (12);
    EXPECT_EQ (getPlain (*tuner, "mix"), 50.0f);
    // Program numbers outside 0 to 12 are ignored here and 12 stays selected, whereas a saved
    // preset number out of range is clamped on restore.
    tuner->setCurrentProgram (-1);
    tuner->setCurrentProgram (13);
    EXPECT_EQ (tuner->getCurrentProgram(), 12);
}

TEST (CadraProcessor, StateRoundTripKeepsHandEditedSwitches)
{
    auto source = makeTuner();
    setKeyAndScale (*source, 2, 2);
    // C# is switched on by hand. It is bit 1, the | 2 in the expected mask further down.
    source->setCustomNote (1, true);
    source->setCurrentProgram (6);
    setPlain (*source, "style", 1.0f);
    const auto saved = stateOf (*source);

    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VYRINTONA");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.0.3");
    EXPECT_EQ (xml->getIntAttribute ("preset"), 6);

    auto restored = makeTuner();
    restored->setStateInformation (saved.getData(), (int) saved.getSize());
    // The restore moves key and scale from 0 to 2, which looks like an edit. If the pending update
    // took it for one, it would rewrite the switches from the scale and the hand-made choice could
    // be lost.
    restored->handlePendingChanges();
    EXPECT_EQ (noteMaskOf (*restored), mod_intonacadra::scaleMask (2, 2) | 2);
    EXPECT_EQ (getPlain (*restored, "style"), 1.0f);
    EXPECT_EQ (restored->getCurrentProgram(), 6);
    // Saving again must give identical bytes, which also covers the values not checked one by one.
    EXPECT_EQ (stateOf (*restored), saved);

    // preset out of range is clamped.
    xml->setAttribute ("preset", 15);
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);
    restored->setStateInformation (edited.getData(), (int) edited.getSize());
    EXPECT_EQ (restored->getCurrentProgram(), 12);

    // Another module's block, or bytes that are no block, change nothing.
    const auto before = stateOf (*restored);
    // The tag name alone tells the blocks apart: the attributes are still those of a valid tuner
    // state.
    xml->setTagName ("VYRTONIQ");
    juce::MemoryBlock other;
    juce::AudioProcessor::copyXmlToBinary (*xml, other);
    restored->setStateInformation (other.getData(), (int) other.getSize());
    // Begins like a state block but holds no complete XML. The two calls after it pass a block cut
    // in half and an empty one.
    const char junk[] = "VC2!\xff\xff\xff\x7f<VYRINTONA";
    restored->setStateInformation (junk, (int) sizeof (junk));
    restored->setStateInformation (before.getData(), (int) before.getSize() / 2);
    restored->setStateInformation (nullptr, 0);
    EXPECT_EQ (stateOf (*restored), before);
}

// A record is applied when its time field is newer than the last one taken. The file's
// modification time does not make it new.
TEST_F (CadraKeyRecord, NewerRecordsAreFollowedOnce)
{
    auto tuner = makeTuner();
    const auto now = juce::Time::currentTimeMillis();

    write (record ("9", 1, now));
    tuner->followKeyRecord (false);
    EXPECT_EQ (getPlain (*tuner, "key"), 9.0f);
    // Minor selects scale 2.
    EXPECT_EQ (getPlain (*tuner, "scale"), 2.0f);
    EXPECT_EQ (tuner->keyToastText, "A Minor");
    EXPECT_EQ (tuner->keyToastCount.load(), 1);
    tuner->handlePendingChanges();
    EXPECT_EQ (noteMaskOf (*tuner), mod_intonacadra::scaleMask (9, 2));

    // Moves the key away from the record's, so a second application of the same record would show
    // as 9.
    setPlain (*tuner, "key", 0.0f);
    write (record ("9", 1, now)); // touched again, same time field
    tuner->followKeyRecord (false);
    EXPECT_EQ (getPlain (*tuner, "key"), 0.0f);
    EXPECT_EQ (tuner->keyToastCount.load(), 1);

    // A root that is not a number is no record at all (it used to read as C).
    for (const char* root : { "x", "", "C", "3x" })
    {
        // The time is newer than the last record's, so the root is the sole reason to refuse it.
        write (record (root, 0, now + 5));
        tuner->followKeyRecord (false);
        EXPECT_EQ (tuner->keyToastCount.load(), 1) << root;
        // The key is already 0, so a root misread as C would not show there. The scale would,
        // since minor=0 means major and would move it from 2 to 1.
        EXPECT_EQ (getPlain (*tuner, "scale"), 2.0f) << root;
    }

    // Newer than the refused records too, and it must still be followed after them.
    write (record ("4", 0, now + 10));
    tuner->followKeyRecord (false);
    EXPECT_EQ (tuner->keyToastText, "E Major");
    EXPECT_EQ (getPlain (*tuner, "key"), 4.0f);
    EXPECT_EQ (tuner->keyToastCount.load(), 2);
}

TEST_F (CadraKeyRecord, AtConstructionOnlyARecentRecordIsApplied)
{
    const auto now = juce::Time::currentTimeMillis();
    {
        // Two minutes old is too old to apply at construction, while the 30 seconds used below is
        // recent enough.
        write (record ("7", 0, now - 120000));
        auto tuner = makeTuner();
        EXPECT_EQ (getPlain (*tuner, "key"), 0.0f);
        EXPECT_EQ (tuner->keyToastCount.load(), 0);
        // Gives the same text a new modification time. Assigning to stamp as well keeps the next
        // write later than this one.
        file.setLastModificationTime (juce::Time (stamp += 5000));
        tuner->followKeyRecord (false);
        EXPECT_EQ (tuner->keyToastCount.load(), 0) << "seen at start, never applied later";

        // Already a second old, but newer than the record seen at start, which is what counts once
        // the processor exists.
        write (record ("5", 1, now - 1000));
        tuner->followKeyRecord (false);
        EXPECT_EQ (tuner->keyToastText, "F Minor");
        EXPECT_EQ (getPlain (*tuner, "key"), 5.0f);
    }
    {
        write (record ("7", 0, now - 30000));
        // The key and the toast come from construction alone: followKeyRecord is not called in
        // this block.
        auto tuner = makeTuner();
        EXPECT_EQ (getPlain (*tuner, "key"), 7.0f);
        EXPECT_EQ (tuner->keyToastText, "G Major");
    }
}

// The timer reports the live latency that the audio thread's voice switches and a host's prepare
// left, while both go on: nothing the timer reads is written unguarded on their threads.
TEST (CadraThreads, TheTimerReportsTheLatencyWhileVoicesSwitchAndTheHostPrepares)
{
    auto tuner = makeTuner();
    // Atomic because the test thread clears it while the host thread reads it.
    std::atomic<bool> running { true };
    std::thread host ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        buffer.clear();
        for (int i = 0; running; ++i)
        {
            // Steps through voices 0, 1 and 2, so each block asks for a different voice than the
            // one before.
            setPlain (*tuner, "voice", (float) (i % 3));
            tuner->processBlock (buffer, midi);
            // Every eighth round prepares again: i = 7 at 44100, i = 15 at 48000, and so on in
            // turn. It shares a thread with processBlock because a host does not run the two at
            // once.
            if (i % 8 == 7)
                tuner->prepareToPlay (i % 16 == 7 ? 44100.0 : 48000.0, 512);
        }
    });
    // At least 80 ms of overlap. The loop asserts nothing itself: an unguarded access is for a
    // race detector to report.
    for (int i = 0; i < 400; ++i)
    {
        tuner->timerCallback();
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    running = false;
    // The thread uses locals of this test by reference, so it has to end before they do and before
    // the exact checks below.
    host.join();

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    // The host thread may have stopped at 44100, so the rate is set again before comparing
    // latencies.
    tuner->prepareToPlay (48000.0, 512);
    // The block makes the voice switch and the timer call then reports its latency, so the order
    // of these three calls matters.
    for (const int voice : { 0, 2 })
    {
        setPlain (*tuner, "voice", (float) voice);
        tuner->processBlock (buffer, midi);
        tuner->timerCallback();
        EXPECT_EQ (tuner->getLatencySamples(), tuner->getEngine (voice).liveLatency);
    }
}
