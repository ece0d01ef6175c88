/*
 * Feeds a key-finding processor with synthetic chords or with stored state, then checks the key it
 * reports and that its audio passes unchanged. Results are read either as the analyzer's snapshot,
 * where the key runs from 0 to 23 and -1 means none, or through getKeyResult, which splits it into
 * root and mode. A stored key can be read at once, whereas a reset request waits for the next
 * processed block. The last test repeats both routes, audio and saved state, through a whole rack.
 */
#include "modules/toniq/ToniqProcessor.h"
#include "kit/ModuleFactories.h"
#include "rack/RackProcessor.h"
#include "tests/AllocationCounter.h"
#include "tests/modules/toniq/ToniqSignals.h"

#include <gtest/gtest.h>

#include <thread>

using namespace toniq_test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

void prepare (juce::AudioProcessor& p, int channels = 2)
{
    // The channel counts are set first, because prepareToPlay may size its work by them.
    p.setPlayConfigDetails (channels, channels, rate, blockSize);
    p.prepareToPlay (rate, blockSize);
}

// Plays a mono signal through the processor in stereo blocks; returns the largest difference
// between what went in and what came out.
float play (juce::AudioProcessor& p, const std::vector<float>& signal)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    float largest = 0.0f;
    // Only whole blocks are played; a remainder shorter than 512 samples is dropped, and a signal
    // shorter than one block would run nothing.
    for (size_t start = 0; start + blockSize <= signal.size(); start += blockSize)
    {
        // The right channel carries the signal at -0.5, so swapped or mixed channels would show up
        // as a difference. Their average is (1 - 0.5) / 2 = 0.25 of the signal.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, signal[start + (size_t) i] * (ch == 0 ? 1.0f : -0.5f));
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                largest = std::max (largest, std::abs (buffer.getSample (ch, i) - signal[start + (size_t) i] * (ch == 0 ? 1.0f : -0.5f)));
    }
    return largest;
}

// The extra text is pasted into the root tag as attributes, while both parameters keep fixed
// values. It must be well-formed XML, since the parse result is dereferenced without a check.
juce::MemoryBlock stateWith (const juce::String& extra)
{
    const juce::String xml = "<VYRTONIQ preset=\"Default\" version=\"1.0.0\" " + extra
                             + "><PARAM id=\"listen\" value=\"1.0\"/><PARAM id=\"source\" value=\"0.0\"/></VYRTONIQ>";
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    return block;
}

// Each chord is a root in semitones above C and a flag for minor, so this is C, F, G and C again,
// all major.
const std::vector<Chord> cMajor { { 0, false }, { 5, false }, { 7, false }, { 0, false } };
} // namespace

TEST (ToniqProcessor, PassesItsAudioUnchangedWhileItFindsTheKey)
{
    mod_toniq::ToniqProcessor p;
    prepare (p);
    EXPECT_EQ (p.getLatencySamples(), 0);
    // Compared with exactly zero: the samples must come back identical, not merely close.
    EXPECT_EQ (play (p, chordTake (cMajor, 10.0, rate)), 0.0f);
    // Left and right are averaged: the right channel's half-level inverted copy leaves a quarter.
    const auto result = mod_toniq::getKeyResult (&p);
    EXPECT_TRUE (result.found);
    EXPECT_EQ (result.root, 0);
    EXPECT_FALSE (result.minor);
    EXPECT_EQ (result.confidence, 1.0f) << "a locked key reports full confidence";
}

TEST (ToniqProcessor, ListenOffFreezesTheResultButStillCarriesOutAReset)
{
    mod_toniq::ToniqProcessor p;
    prepare (p);
    play (p, chordTake (cMajor, 8.0, rate));
    ASSERT_EQ (p.analyzer.readSnapshot().key, 0);

    p.parameters.getParameter ("listen")->setValueNotifyingHost (0.0f);
    // These chords, A minor, D minor and E major, point away from C major, so an analysis that was
    // still running could move the key.
    play (p, chordTake ({ { 9, true }, { 2, true }, { 4, false } }, 8.0, rate));
    EXPECT_EQ (p.analyzer.readSnapshot().key, 0) << "nothing analysed while not listening";

    p.resetRequested = true;
    // One block of silence is the least that play will process, and it is enough for the pending
    // reset, even with listening off.
    play (p, std::vector<float> (blockSize, 0.0f));
    EXPECT_EQ (p.analyzer.readSnapshot().key, -1);
    EXPECT_FALSE (p.resetRequested.load());
}

TEST (ToniqProcessor, AStoredKeyShowsBeforeAnyAudioAndSurvivesPrepare)
{
    mod_toniq::ToniqProcessor p;
    // Key 21 means root 21 % 12 = 9 in minor. The snapshot keeps the stored score of 0.8, while
    // getKeyResult reports 1 because the key is locked.
    const auto block = stateWith ("lastKey=\"21\" lastScore=\"0.8\" lastBpm=\"96.0\"");
    p.setStateInformation (block.getData(), (int) block.getSize());
    auto s = p.analyzer.readSnapshot();
    EXPECT_EQ (s.key, 21);
    EXPECT_TRUE (s.locked);
    EXPECT_FLOAT_EQ (s.confidence, 0.8f);
    EXPECT_FLOAT_EQ (s.bpm, 96.0f);
    const auto result = mod_toniq::getKeyResult (&p);
    EXPECT_TRUE (result.found);
    EXPECT_EQ (result.root, 9);
    EXPECT_TRUE (result.minor);
    EXPECT_EQ (result.confidence, 1.0f);

    // Saved again it writes the same key; prepared and run in silence it keeps it.
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("lastKey"), 21);
    // Preparing comes after the state here, as it may in a host, and must not wipe the seeded key.
    // The second of silence then runs 93 whole blocks, none of which may unlock it.
    prepare (p);
    play (p, std::vector<float> ((size_t) rate, 0.0f));
    EXPECT_EQ (p.analyzer.readSnapshot().key, 21);
    EXPECT_TRUE (p.analyzer.readSnapshot().locked);
}

TEST (ToniqProcessor, StoredKeysOutOfRangeOrDamagedSeedNothing)
{
    // The cases are one below and one above the range 0 to 23, a score that is not a number, an
    // infinite tempo, a huge key, a fractional key and no key at all. A bad tempo alone is enough
    // to reject an otherwise valid key.
    for (const auto* extra : { "lastKey=\"-1\" lastScore=\"0.8\"", "lastKey=\"24\" lastScore=\"0.8\"", "lastKey=\"3\" lastScore=\"nan\"",
                               "lastKey=\"3\" lastScore=\"0.5\" lastBpm=\"inf\"", "lastKey=\"1e30\" lastScore=\"0.8\"",
                               "lastKey=\"2.5\" lastScore=\"0.8\"", "" })
    {
        // A new processor for every case, so that a key seeded by one could not be blamed on the
        // next.
        mod_toniq::ToniqProcessor p;
        const auto block = stateWith (extra);
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (p.analyzer.readSnapshot().key, -1) << extra;
        EXPECT_FALSE (mod_toniq::getKeyResult (&p).found) << extra;
    }
}

// A tempo far beyond a float's range still seeds the key, at a finite tempo.
TEST (ToniqProcessor, AnAbsurdStoredTempoStaysFinite)
{
    mod_toniq::ToniqProcessor p;
    // 1e300 is finite as a double but far above a float's limit of about 3.4e38, so it has to be
    // limited before it is narrowed. Unlike a stored infinity, it does not cost the key.
    const auto block = stateWith ("lastKey=\"5\" lastScore=\"0.7\" lastBpm=\"1e300\"");
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (p.analyzer.readSnapshot().key, 5);
    EXPECT_TRUE (std::isfinite (p.analyzer.readSnapshot().bpm));
}

TEST (ToniqProcessor, ASeedFromAnotherThreadWhileAudioRunsIsTakenOverByTheAudioThread)
{
    mod_toniq::ToniqProcessor p;
    prepare (p);
    // Atomic because this thread clears it while the audio thread reads it in its loop.
    std::atomic<bool> running { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        while (running)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
        }
    });
    const auto block = stateWith ("lastKey=\"5\" lastScore=\"0.7\" lastBpm=\"100\"");
    // Many repeats make it likely that a seed lands in the middle of a running block.
    for (int i = 0; i < 200; ++i)
        p.setStateInformation (block.getData(), (int) block.getSize());
    // Read while the audio thread is still running, so the key must already be visible whether or
    // not a block has taken the seed over.
    EXPECT_EQ (p.analyzer.readSnapshot().key, 5);
    // Gives the audio thread time for many more blocks, so that the final checks see the state
    // after the takeover and not just the seed.
    juce::Thread::sleep (50);
    // Cleared before the join, which would otherwise wait forever for the loop to end.
    running = false;
    audio.join();
    const auto s = p.analyzer.readSnapshot();
    EXPECT_EQ (s.key, 5);
    EXPECT_TRUE (s.locked);
    EXPECT_FLOAT_EQ (s.bpm, 100.0f);
}

TEST (ToniqProcessor, ProgramsLayoutsAndMono)
{
    mod_toniq::ToniqProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 3);
    EXPECT_EQ (p.getProgramName (1), "Instrumental");
    // An index past the last program gives an empty name.
    EXPECT_EQ (p.getProgramName (3), "");
    p.setCurrentProgram (2);
    EXPECT_EQ (p.parameters.getRawParameterValue ("source")->load(), 2.0f);
    EXPECT_EQ (p.parameters.getRawParameterValue ("listen")->load(), 1.0f);
    // The program sets the parameters, but the processor goes on reporting program 0.
    EXPECT_EQ (p.getCurrentProgram(), 0);

    auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (p.isBusesLayoutSupported (layout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo())));
    EXPECT_TRUE (p.isBusesLayoutSupported (layout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono())));
    // Input and output must match, and only mono and stereo are accepted; 5.1 fails even though
    // its two sides are equal.
    EXPECT_FALSE (p.isBusesLayoutSupported (layout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono())));
    EXPECT_FALSE (p.isBusesLayoutSupported (layout (juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1())));

    // A mono layout analyses its one channel.
    mod_toniq::ToniqProcessor mono;
    mono.setPlayConfigDetails (1, 1, rate, blockSize);
    mono.prepareToPlay (rate, blockSize);
    // A minor, D minor, E major and A minor again, which makes the expected key 12 + 9 = 21.
    const auto take = chordTake ({ { 9, true }, { 2, true }, { 4, false }, { 9, true } }, 10.0, rate);
    juce::AudioBuffer<float> buffer (1, blockSize);
    juce::MidiBuffer midi;
    for (size_t start = 0; start + blockSize <= take.size(); start += blockSize)
    {
        buffer.copyFrom (0, 0, take.data() + start, blockSize);
        mono.processBlock (buffer, midi);
    }
    EXPECT_EQ (mono.analyzer.readSnapshot().key, 21);
}

TEST (ToniqProcessor, ProcessingAllocatesNothing)
{
    mod_toniq::ToniqProcessor p;
    prepare (p);
    // Long enough for frames, chords, pitch windows and several tempo estimates.
    const auto take = chordTake (cMajor, 9.0, rate);
    // The clicks every half second add sharp onsets to the chords, so that the tempo code has
    // something to work on.
    auto clicks = clickTrack (9.0, 0.5, rate);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    size_t allocations = 0;
    for (size_t start = 0; start + blockSize <= take.size(); start += blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, take[start + (size_t) i] + clicks[start + (size_t) i]);
        // Lives only for the rest of this loop pass, so filling the buffer above is not counted.
        // The count has to be read before the pass ends.
        const vyr_test::ScopedAllocationCounter counter;
        p.processBlock (buffer, midi);
        allocations += counter.getCount();
    }
    EXPECT_EQ (allocations, 0u);
    // Guards the zero above: it would mean little if the run had been too short to reach the tempo
    // code.
    EXPECT_GE (p.analyzer.getOnsetFrames(), 800) << "the tempo estimate ran several times";
}

TEST (ToniqInTheRack, TheKeyFoundIsTheRacksBestKeyAndComesBackWithTheRackState)
{
    RackProcessor rack;
    rack.setPlayConfigDetails (2, 2, rate, blockSize);
    rack.prepareToPlay (rate, blockSize);
    ASSERT_TRUE (rack.getChain().addSlot ("TONIQ"));
    // G, C, D and G, all major, so the rack is expected to report root 7.
    const auto take = chordTake ({ { 7, false }, { 0, false }, { 2, false }, { 7, false } }, 10.0, rate);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (size_t start = 0; start + blockSize <= take.size(); start += blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, take.data() + start, blockSize);
        rack.processBlock (buffer, midi);
    }
    const auto best = rack.getChain().findBestKey();
    EXPECT_TRUE (best.found);
    EXPECT_EQ (best.root, 7);
    EXPECT_FALSE (best.minor);

    juce::MemoryBlock state;
    rack.getStateInformation (state);
    // This rack is neither prepared nor given audio, so the key it reports can only come from the
    // saved state, handed down from the rack to its slot.
    RackProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    const auto again = restored.getChain().findBestKey();
    EXPECT_TRUE (again.found) << "before any audio runs";
    EXPECT_EQ (again.root, 7);
    EXPECT_FALSE (again.minor);
}
