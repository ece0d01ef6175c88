/*
 * Exercises the noise reduction processor from the outside: parameters, presets, reported latency,
 * saved state and the audio callback. The helpers form a small toolkit: one pair reads and writes
 * plain parameter values, one group turns state into XML and back, and the rest push audio through
 * and fetch the noise print. Requests to the engine are flags that take effect while a block is
 * processed, so the tests set a flag or load a state, run audio, and then look at the result.
 * State tests compare whole memory blocks or whole prints, so a change to the saved format shows
 * up here first.
 */
#include "kit/ValueText.h"
#include "kit/ModuleFactories.h"
#include "modules/murle/MurleProcessor.h"
#include "rack/RackProcessor.h"
#include "tests/AllocationCounter.h"
#include "tests/modules/murle/MurleTestHelpers.h"

#include <gtest/gtest.h>

using mod_murle::MurleEngine;
using mod_murle::MurleProcessor;

namespace
{
// Takes the value in the parameter's own unit, such as dB or percent, so tests needn't convert to
// the 0 to 1 range a host uses. The id must exist because the looked-up pointer is dereferenced
// without a check.
void setPlain (MurleProcessor& p, const char* id, float v)
{
    vyr::setParameterPlainValue (*p.parameters.getParameter (id), v);
}

float plain (MurleProcessor& p, const char* id)
{
    return vyr::getParameterPlainValue (*p.parameters.getParameter (id));
}

juce::MemoryBlock stateOf (juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Gives null when the block doesn't hold XML in JUCE's binary wrapping, so a caller that expects
// damage has to check the pointer.
std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// Wraps the XML as a host would deliver it, which lets a test edit one attribute of a saved state
// and feed it back through the normal loading path.
void load (juce::AudioProcessor& p, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// Runs seconds of a signal (both channels) through the processor in 512-sample blocks.
void runProcessor (juce::AudioProcessor& p, const std::vector<float>& signal)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // A tail shorter than 512 samples is dropped: 48000 samples give 93 blocks and leave 384
    // unplayed. A signal under 512 samples processes nothing at all.
    for (size_t start = 0; start + 512 <= signal.size(); start += 512)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, signal.data() + start, 512);
        p.processBlock (buffer, midi);
    }
}

// Three seconds of noise must outlast the learning pass, and the assertion confirms that it did. A
// failing ASSERT returns from this helper only, so the calling test carries on.
void learnPrint (MurleProcessor& p)
{
    p.engine.learnRequested = true;
    runProcessor (p, murle_test::pinkNoise (48000 * 3, 0.01f));
    ASSERT_TRUE (p.engine.printLearned.load());
}

// Uses EXPECT because ASSERT can't be used in a function that returns a value. If there is no
// print, the caller gets the zero-filled one after the failure is recorded.
MurleEngine::Print exported (const MurleProcessor& p)
{
    MurleEngine::Print print {};
    EXPECT_TRUE (p.engine.copyExportedPrint (print));
    return print;
}
} // namespace

TEST (MurleProcessor, IdentityParametersAndBuses)
{
    MurleProcessor p;
    EXPECT_EQ (p.getName(), "VYR-MURLE");
    EXPECT_EQ (p.getStateTag(), "VYRMURLE");
    EXPECT_EQ (p.getLatencySamples(), 512);
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi() || p.producesMidi() || p.isMidiEffect());

    struct Row { const char* id; const char* name; float min, max, def; };
    // The row order is part of the check: row i is compared with parameter i, so reordering the
    // parameters fails even when their ids stay the same. Minimum, maximum and default are in
    // plain units.
    const Row rows[] = { { "reduction", "Reduction", 0, 40, 18 },     { "threshold", "Threshold", -80, -20, -52 },
                         { "sensitivity", "Sensitivity", 0, 100, 60 }, { "smooth", "Smooth", 0, 100, 35 },
                         { "breath", "Breath", 0, 100, 80 },           { "keepBreaths", "Keep Breaths", 0, 1, 1 },
                         { "listen", "Listen Noise", 0, 1, 0 },        { "humCut", "Low Hum Cut", 0, 1, 1 },
                         { "auto", "Auto", 0, 1, 1 },                  { "quality", "Latency", 0, 1, 0 } };
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 10);
    for (int i = 0; i < 10; ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), rows[i].id);
        EXPECT_EQ (ranged->getName (100), rows[i].name);
        // JUCE uses the version hint to order parameters in Audio Unit hosts, so changing it can
        // disturb existing automation.
        EXPECT_EQ (ranged->getVersionHint(), 1);
        const auto& range = ranged->getNormalisableRange();
        EXPECT_EQ (range.start, rows[i].min) << rows[i].id;
        EXPECT_EQ (range.end, rows[i].max) << rows[i].id;
        // The default is stored normalised, so it has to go back through the range first. The
        // round trip can cost a little precision, hence the float comparison instead of exact
        // equality.
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (ranged->getDefaultValue()), rows[i].def) << rows[i].id;
    }
    EXPECT_EQ (p.parameters.getParameter ("quality")->getText (1.0f, 100), "STUDIO");

    using BL = juce::AudioProcessor::BusesLayout;
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out) { BL l; l.inputBuses.add (in); l.outputBuses.add (out); return l; };
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (stereo, stereo)));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (mono, mono)));
    // Input and output must match in width: mono to mono passes, but widening mono to stereo is
    // refused.
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (mono, stereo)));
}

TEST (MurleProcessor, ValueTexts)
{
    const auto minus = vyr::minusSign();
    // The two threshold rows pin the edge of OFF: -79.5 still reads OFF, which agrees with the
    // reference engine, whose gate works only above -79.5. The 59.6 row pins rounding to the
    // nearest percent.
    const std::pair<juce::String, juce::String> rows[] = {
        { mod_murle::reductionText (18.0f), minus + "18 dB" }, { mod_murle::reductionText (0.0f), "0 dB" },
        { mod_murle::thresholdText (-80.0f), "OFF" },           { mod_murle::thresholdText (-79.5f), "OFF" },
        { mod_murle::thresholdText (-52.0f), minus + "52 dB" }, { vyr::formatPercent (59.6f), "60 %" },
        { mod_murle::breathText (80.0f), "KEEP 80 %" },
    };
    for (const auto& [got, want] : rows)
        EXPECT_EQ (got, want);
    MurleProcessor p;
    // Checks that the formatter is really attached to the parameter, since the rows above call the
    // text functions directly.
    EXPECT_EQ (p.parameters.getParameter ("reduction")->getCurrentValueAsText(), minus + "18 dB");
}

TEST (MurleProcessor, FactoryPresets)
{
    MurleProcessor p;
    const char* names[] = { "Default", "Home Studio Clean", "Noisy Room", "Fan / AC Hiss", "Podcast Voice",
                            "Rap Tight", "Gentle Touch", "Live Stage", "Studio Polish" };
    ASSERT_EQ (p.getNumPrograms(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (p.getProgramName (i), names[i]);
    // One past the last index gives an empty name instead of reading beyond the list.
    EXPECT_EQ (p.getProgramName (9), "");

    // Moves the three switches away from their defaults first; otherwise the recall could pass
    // without having written anything.
    setPlain (p, "humCut", 0.0f);
    setPlain (p, "auto", 0.0f);
    setPlain (p, "listen", 1.0f);
    p.setCurrentProgram (8);
    EXPECT_EQ (plain (p, "quality"), 1.0f);
    EXPECT_EQ (plain (p, "reduction"), 16.0f);
    EXPECT_EQ (plain (p, "threshold"), -56.0f);
    EXPECT_EQ (plain (p, "humCut"), 1.0f);
    EXPECT_EQ (plain (p, "auto"), 1.0f);
    EXPECT_EQ (plain (p, "listen"), 1.0f) << "listen is never part of a preset";
    EXPECT_EQ (p.presets.currentName, "Studio Polish");
    // Goes from a preset with quality 1 to one with quality 0, so a value left over from the
    // previous preset would be caught.
    p.setCurrentProgram (6);
    EXPECT_EQ (plain (p, "threshold"), -80.0f);
    EXPECT_EQ (plain (p, "quality"), 0.0f);
}

TEST (MurleProcessor, LatencyFollowsQualityAndRate)
{
    MurleProcessor p;
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.getLatencySamples(), 512);
    setPlain (p, "quality", 1.0f);
    // One silent block lets the processor act on the new quality, while the reported latency must
    // stay put until updateLatency runs.
    runProcessor (p, std::vector<float> (512, 0.0f));
    EXPECT_EQ (p.getLatencySamples(), 512) << "the host hears of it on the timer";
    p.updateLatency();
    EXPECT_EQ (p.getLatencySamples(), 1024);
    // Preparing at a new rate refreshes the reported latency without a call to updateLatency. The
    // studio setting survives it: 1024 samples at 48 kHz become 2048 at 96 kHz, about 21 ms in
    // both cases.
    p.prepareToPlay (96000.0, 512);
    EXPECT_EQ (p.getLatencySamples(), 2048);
    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (p.getLatencySamples(), 1024);
}

TEST (MurleProcessor, TheRackSumFollowsAQualitySwitchWithinATimerTick)
{
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (rack.getChain().addSlot ("MURLE"));
    auto* murle = dynamic_cast<MurleProcessor*> (rack.getChain().getSlots()[0]->processor.get());
    ASSERT_NE (murle, nullptr);
    // JUCE delivers timers and asynchronous messages from the message loop, so the test has to run
    // it for the rack to catch up.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (rack.getLatencySamples(), 512);

    setPlain (*murle, "quality", 1.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    rack.processBlock (buffer, midi);
    // Long enough for a timer tick to pass the new latency from the module to the rack. Without
    // running the loop both would still report the old value.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (160);
    EXPECT_EQ (murle->getLatencySamples(), 1024);
    EXPECT_EQ (rack.getLatencySamples(), 1024);
}

TEST (MurleProcessor, StateCarriesTheNoisePrint)
{
    MurleProcessor p;
    p.prepareToPlay (48000.0, 512);
    {
        auto xml = xmlOf (stateOf (p));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "VYRMURLE");
        // The attribute has to be present even when there is no print, and then it is empty.
        EXPECT_TRUE (xml->hasAttribute ("noiseprint"));
        EXPECT_EQ (xml->getStringAttribute ("noiseprint"), "");
        EXPECT_EQ (xml->getStringAttribute ("version"), "1.0.1");
        // Attribute positions are pinned because states are compared as raw bytes further down,
        // where a different order would count as a difference.
        EXPECT_EQ (xml->getAttributeName (0), "preset");
        EXPECT_EQ (xml->getAttributeName (1), "noiseprint");
        EXPECT_EQ (xml->getAttributeName (2), "version");
    }

    learnPrint (p);
    setPlain (p, "reduction", 25.0f);
    const auto saved = stateOf (p);
    const auto text = xmlOf (saved)->getStringAttribute ("noiseprint");
    EXPECT_TRUE (text.startsWith ("512."));
    // 128 floats are 512 bytes, or 4096 bits. At 6 bits a character that takes 683 characters, and
    // the prefix "512." brings the length to 687.
    EXPECT_EQ (text.length(), 687);

    MurleProcessor second;
    second.prepareToPlay (48000.0, 512);
    second.setStateInformation (saved.getData(), (int) saved.getSize());
    // Loading only leaves the print waiting; the engine takes it over in the next processed block,
    // which is why one block of silence follows before the flag is checked again.
    EXPECT_FALSE (second.engine.printLearned.load());
    runProcessor (second, std::vector<float> (512, 0.0f));
    EXPECT_TRUE (second.engine.printLearned.load());
    EXPECT_EQ (plain (second, "reduction"), 25.0f);
    EXPECT_EQ (stateOf (second), saved) << "byte for byte";

    // A state without a print keeps the one the engine has.
    MurleProcessor blank;
    const auto blankState = stateOf (blank);
    second.setStateInformation (blankState.getData(), (int) blankState.getSize());
    runProcessor (second, std::vector<float> (512, 0.0f));
    EXPECT_TRUE (second.engine.printLearned.load());
    EXPECT_EQ (exported (second), exported (p));
}

TEST (MurleProcessor, DamagedNoisePrintTextsLeaveThePrintAsItWas)
{
    MurleProcessor p;
    p.prepareToPlay (48000.0, 512);
    learnPrint (p);
    const auto print = exported (p);
    const auto good = xmlOf (stateOf (p))->getStringAttribute ("noiseprint");

    MurleEngine::Print nanPrint = print;
    // Both altered prints encode to well-formed texts of the right size, so they can be refused
    // only by looking at the decoded values.
    nanPrint[3] = std::numeric_limits<float>::quiet_NaN();
    MurleEngine::Print negative = print;
    negative[0] = -1.0f;
    // 508 bytes are 127 floats, one short of a full print, in an otherwise valid encoding.
    juce::MemoryBlock bytes (508, true);
    const juce::String texts[] = {
        "2000000000." + good.fromFirstOccurrenceOf (".", false, false), // a count that would size a huge buffer
        "-1." + good.fromFirstOccurrenceOf (".", false, false),         // one the framework's decoder throws on
        "512." + good.fromFirstOccurrenceOf (".", false, false).dropLastCharacters (5),
        good + "AAAA",
        "0512." + good.fromFirstOccurrenceOf (".", false, false).substring (1),
        bytes.toBase64Encoding(),
        "512." + juce::String::repeatedString ("!", 683),
        mod_murle::encodeNoisePrint (nanPrint),
        mod_murle::encodeNoisePrint (negative),
        "garbage",
    };
    // The texts go into the same processor one after another, so the print must survive the whole
    // series. The "0512." and "!" rows have the correct length of 687, which means a length check
    // alone would let them through.
    for (const auto& text : texts)
    {
        MurleEngine::Print decoded {};
        EXPECT_FALSE (mod_murle::decodeNoisePrint (text, decoded)) << text.substring (0, 20);
        // Starts from a fresh valid state and swaps only the print text, so nothing else in the
        // XML can be the reason for the result.
        auto xml = xmlOf (stateOf (p));
        xml->setAttribute ("noiseprint", text);
        load (p, *xml);
        runProcessor (p, std::vector<float> (1024, 0.0f));
        EXPECT_TRUE (p.engine.printLearned.load());
        EXPECT_EQ (exported (p), print) << text.substring (0, 20);
    }
    // The counter-check: the undamaged text decodes to exactly the same floats, so the refusals
    // above don't come from a decoder that refuses everything.
    MurleEngine::Print decoded {};
    EXPECT_TRUE (mod_murle::decodeNoisePrint (good, decoded));
    EXPECT_EQ (decoded, print);
}

TEST (MurleProcessor, ProcessBlockDoesNotAllocate)
{
    MurleProcessor p;
    p.prepareToPlay (48000.0, 512);
    const auto track = murle_test::noisyVoice (48000.0, 3.0, 0.05f, 0.003f, 0.001f);
    runProcessor (p, std::vector<float> (track.mix.begin(), track.mix.begin() + 48000));

    // A learn pass with its export, a quality switch, an import and a clear, all inside the count.
    MurleProcessor source;
    learnPrint (source);
    const auto saved = stateOf (source);
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    p.engine.learnRequested = true;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Counting starts after the buffers, the signal and the saved state exist, so their
    // allocations stay out of the result. Anything added inside the loop is counted as well.
    vyr_test::ScopedAllocationCounter counter;
    for (size_t start = 0, b = 0; start + 512 <= track.mix.size(); start += 512, ++b)
    {
        // Block 200 leaves room for the learning pass to end first: two seconds at 48 kHz are
        // 96000 samples, or 187.5 blocks. Writing the raw value skips the parameter notifications
        // that setPlain could trigger inside the count.
        if (b == 200)
            *p.parameters.getRawParameterValue ("quality") = 1.0f;
        // The signal must hold at least 251 blocks, 128512 samples, for the clear to be reached.
        // The flag checks after the loop show that both the switch and the clear took effect.
        if (b == 250)
            p.engine.clearRequested = true;
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, track.mix.data() + start, 512);
        p.processBlock (buffer, midi);
    }
    EXPECT_EQ (counter.getCount(), 0u);
    EXPECT_TRUE (p.engine.isStudio());
    EXPECT_FALSE (p.engine.printLearned.load());
}

TEST (MurleProcessor, ChannelsAndEmptyBlocks)
{
    MurleProcessor p;
    p.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> empty (2, 0);
    // No assertion follows: the test is that a block of zero samples returns normally.
    p.processBlock (empty, midi);

    // A buffer wider than the buses: the extra channel is cleared.
    juce::AudioBuffer<float> wide (3, 512);
    for (int ch = 0; ch < 3; ++ch)
        juce::FloatVectorOperations::fill (wide.getWritePointer (ch), 0.25f, 512);
    p.processBlock (wide, midi);
    EXPECT_EQ (wide.getMagnitude (2, 0, 512), 0.0f);
}
