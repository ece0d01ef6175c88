// The state block: round trip, completion with defaults, format detection, the conversion of the
// earlier eight-band blocks and preset files, the factory chain's block, and hostile blocks.

#include "CarvoTestHelpers.h"

#include "modules/carvo/CarvoState.h"
#include "rack/RackProcessor.h"
#include "tests/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace carvo_test;
using namespace mod_carvo;

namespace
{
// Yields a bare run of PARAM elements with no root, which is not parseable XML until a caller
// wraps it in a tag. An empty list gives an empty string. Ids go in unescaped, so they must hold
// no XML special characters.
juce::String params (std::initializer_list<std::pair<const char*, double>> values)
{
    juce::String text;
    for (const auto& [id, v] : values)
        text << "<PARAM id=\"" << id << "\" value=\"" << juce::String (v) << "\"/>";
    return text;
}

// The default attributes carry no format and a version below 2, so whether such a block counts as
// earlier rests on its body. A body holding b1_st, scale or b9_on would be taken as current and
// skip the conversion; see FormatDetection.
juce::String oldBlock (const juce::String& body, const juce::String& attributes = "preset=\"Old\" version=\"1.0.0\"")
{
    return "<VYRCARVO " + attributes + ">" + body + "</VYRCARVO>";
}
} // namespace

TEST (CarvoState, RoundTripWithPresetAndName)
{
    CarvoProcessor a;
    edit (a, "b3_on", 1.0f);
    edit (a, "b3_gain", -4.5f);
    edit (a, "b3_type", 7.0f);
    edit (a, "scale", 150.0f);
    a.presets.currentName = "Mine";
    a.setInstanceName ("Lead");
    juce::MemoryBlock block;
    a.getStateInformation (block);

    // The block is decoded to XML here so that the attributes are checked as written. Comparing
    // two instances alone would miss a wrong attribute that the writer and the reader agree on.
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VYRCARVO");
    EXPECT_EQ (xml->getStringAttribute ("version"), "2.0.0");
    EXPECT_EQ (xml->getStringAttribute ("format"), "2");
    EXPECT_EQ (xml->getStringAttribute ("iname"), "Lead");
    EXPECT_EQ (xml->getStringAttribute ("preset"), "Mine");

    CarvoProcessor b;
    load (b, block);
    EXPECT_EQ (b.captureSnapshot(), a.captureSnapshot());
    EXPECT_EQ (b.presets.currentName, "Mine");
    EXPECT_EQ (b.getInstanceName(), "Lead");
    juce::MemoryBlock again;
    b.getStateInformation (again);
    // Byte equality is stricter than equal snapshots: it also needs the same attributes, element
    // order and number formatting on a second save.
    EXPECT_EQ (again, block);

    // A current block without some parameters sets those to their defaults.
    edit (b, "b5_gain", 7.0f);
    // Both edits move parameters off their defaults before a block that names neither. Without
    // them, a load that merely left absent parameters alone would pass the checks below.
    edit (b, "b3_q", 9.0f);
    load (b, blockOf ("<VYRCARVO preset=\"P\" version=\"2.0.0\" format=\"2\">" + params ({ { "b3_gain", 2.0 } }) + "</VYRCARVO>"));
    EXPECT_NEAR (plain (b, "b3_gain"), 2.0f, 1.0e-4f);
    EXPECT_NEAR (plain (b, "b5_gain"), 0.0f, 1.0e-4f);
    EXPECT_NEAR (plain (b, "b3_q"), 1.0f, 1.0e-4f);
    // The block has no iname, so the name "Lead" from the previous load must go too. The expected
    // number is read from the instance because other live instances affect which number it gets.
    EXPECT_EQ (b.getInstanceName(), "VYR-CARVO " + juce::String (b.instanceNumber()));
}

TEST (CarvoState, FormatDetection)
{
    // The rows vary one clue at a time. Rows two and three differ by just b1_st, and that flips
    // the answer from earlier to current; in row five, format 2 wins over version 1.0.0 with an
    // empty body.
    struct Row { const char* attributes; juce::String body; bool current; };
    const Row rows[] = {
        { "version=\"2.0.0\"", params ({ { "b1_gain", 1 } }), true },                  // no format, version 2
        { "version=\"1.0.0\"", params ({ { "b1_gain", 1 } }), false },                 // no format, no probe
        { "version=\"1.0.0\"", params ({ { "b1_gain", 1 }, { "b1_st", 0 } }), true },  // a probe id
        { "", params ({ { "b1_gain", 1 } }), false },                                  // nothing at all
        { "format=\"2\" version=\"1.0.0\"", "", true },
        { "format=\"1\" version=\"3\"", "", true },                                     // version without a dot
        { "version=\"1.9.9\"", params ({ { "scale", 100 } }), true },
        { "version=\"1.9.9\"", params ({ { "b9_on", 0 } }), true },
    };
    for (const auto& r : rows)
    {
        // ValueTree::fromXml stores attributes as strings, so the detection sees format and
        // version as text here, as it does with a block decoded from a host.
        auto xml = juce::parseXML ("<VYRCARVO " + juce::String (r.attributes) + ">" + r.body + "</VYRCARVO>");
        EXPECT_EQ (isCurrentStateFormat (juce::ValueTree::fromXml (*xml)), r.current) << r.attributes << " " << r.body;
    }
}

TEST (CarvoState, EarlierBlocksAreConverted)
{
    CarvoProcessor eq;
    load (eq, blockOf (oldBlock (params ({ { "b1_on", 1 }, { "b1_type", 3 }, { "b1_slope", 2 },       // Low Cut, old 2 -> 48 dB/oct
                                           { "b2_on", 1 }, { "b2_type", 0 }, { "b2_dyn", 1 }, { "b2_gain", -4 },
                                           { "b3_on", 1 }, { "b3_type", 5 }, { "b3_dyn", 1 }, { "b3_gain", 3 }, // dynamic Notch
                                           { "b4_on", 1 }, { "b4_type", 0 }, { "b4_slope", 3 },
                                           { "b5_on", 1 }, { "b5_type", 4 }, { "b5_slope", 0 },
                                           { "b6_type", 4 }, { "b6_slope", 1 },
                                           { "b12_on", 1 }, { "ms", 2 }, { "autogain", 1 } }))));
    // For the two cut types, old slopes 0, 1 and 2 become 1, 3 and 5, as b5, b6 and b1 show. Band
    // 4 is type 0, and its stored 3 becomes 1 instead. Band 6 has no b6_on in the block, so the
    // slope conversion does not depend on the band being switched on.
    EXPECT_EQ (plain (eq, "b1_slope"), 5.0f);
    // An earlier dynamic band kept its range in the gain parameter. The conversion moves that -4
    // to b2_drng, zeroes the static gain, and fills in automatic threshold mode, attack 3 and
    // release 60, which the old block does not carry.
    EXPECT_NEAR (plain (eq, "b2_drng"), -4.0f, 1.0e-4f);
    EXPECT_NEAR (plain (eq, "b2_gain"), 0.0f, 1.0e-4f);
    EXPECT_EQ (plain (eq, "b2_dauto"), 1.0f);
    EXPECT_NEAR (plain (eq, "b2_datk"), 3.0f, 1.0e-4f);
    EXPECT_NEAR (plain (eq, "b2_drel"), 60.0f, 1.0e-3f);
    // Type 5 is the exception: although b3_dyn is set, the gain of 3 stays where it was and the
    // range stays 0.
    EXPECT_NEAR (plain (eq, "b3_gain"), 3.0f, 1.0e-4f);
    EXPECT_NEAR (plain (eq, "b3_drng"), 0.0f, 1.0e-4f);
    EXPECT_EQ (plain (eq, "b4_slope"), 1.0f);
    EXPECT_EQ (plain (eq, "b5_slope"), 1.0f);
    EXPECT_EQ (plain (eq, "b6_slope"), 3.0f);
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ (plain (eq, bandParamId (b, "st")), 4.0f) << b; // old M/S SIDE
    for (int b = 8; b < 24; ++b)
        EXPECT_EQ (plain (eq, bandParamId (b, "on")), 0.0f) << b;
    // The old global M/S choice now lives in the per-band st values, so ms itself must return to 0
    // or the choice would be held in two places.
    EXPECT_EQ (plain (eq, "ms"), 0.0f);
    EXPECT_EQ (plain (eq, "autogain"), 1.0f);
    EXPECT_EQ (eq.presets.currentName, "Old");

    // Here the body names no band at all, yet band 8 still gets its st value: ms 1 becomes 3,
    // where ms 2 above became 4.
    load (eq, blockOf (oldBlock (params ({ { "ms", 1 } }))));
    EXPECT_EQ (plain (eq, "b8_st"), 3.0f);
}

TEST (CarvoState, FactoryChainOneCarvoBlockMigrates)
{
    RackProcessor rack;
    rack.getChainStore().loadFactoryChain (0);
    const auto slots = rack.getChain().getSlots();
    ASSERT_GT (slots.size(), 3u);
    // The size check above makes index 3 valid, and the cast gives null if the factory chain holds
    // another module in that slot.
    auto* eq = dynamic_cast<CarvoProcessor*> (slots[3]->processor.get());
    ASSERT_NE (eq, nullptr);
    EXPECT_EQ (eq->presets.currentName, "Pop Air");
    EXPECT_EQ (plain (*eq, "b1_type"), 3.0f);
    EXPECT_NEAR (plain (*eq, "b1_freq"), 90.0f, 0.01f);
    EXPECT_EQ (plain (*eq, "b1_slope"), 3.0f);
    EXPECT_NEAR (plain (*eq, "b4_gain"), 4.5f, 1.0e-4f);
    for (int b = 8; b < 24; ++b)
        EXPECT_EQ (plain (*eq, bandParamId (b, "on")), 0.0f);
    for (int b = 0; b < 24; ++b)
        EXPECT_EQ (plain (*eq, bandParamId (b, "st")), 0.0f);
    EXPECT_EQ (plain (*eq, "autogain"), 1.0f);
}

TEST (CarvoState, ARackStateWithTheEqualiserComesBackByteForByte)
{
    RackProcessor first;
    first.getChain().addSlot ("CARVO");
    auto* eq = dynamic_cast<CarvoProcessor*> (first.getChain().getSlots()[0]->processor.get());
    ASSERT_NE (eq, nullptr);
    // A program and a name are set so that the saved rack differs from a freshly added slot.
    // Otherwise a restore that dropped the equaliser's state could still compare equal.
    eq->setCurrentProgram (11);
    eq->setInstanceName ("Lead");
    juce::MemoryBlock saved;
    first.getStateInformation (saved);

    RackProcessor second;
    second.setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock again;
    second.getStateInformation (again);
    EXPECT_EQ (again, saved);
}

TEST (CarvoState, HostileBlocksLeaveThePreviousState)
{
    CarvoProcessor eq;
    edit (eq, "b2_on", 1.0f);
    edit (eq, "b2_gain", 6.0f);
    eq.presets.currentName = "Kept";
    const auto before = eq.captureSnapshot();

    juce::MemoryBlock good;
    eq.getStateInformation (good);
    juce::MemoryBlock truncated (good.getData(), good.getSize() / 2);

    // These fail at different stages: a well-formed block with the wrong root tag, a real block
    // cut in half, a short header with no XML after it, plain text, and no data. The first carries
    // a valid b2_gain, so accepting it would show up as a gain of 1 instead of 6.
    const juce::MemoryBlock refused[] = {
        blockOf ("<VYRMURLE version=\"2.0.0\">" + params ({ { "b2_gain", 1 } }) + "</VYRMURLE>"),
        truncated,
        juce::MemoryBlock ("VC2!\xff\xff\xff\x7f", 8),
        juce::MemoryBlock ("garbage", 7),
        juce::MemoryBlock(),
    };
    for (const auto& block : refused)
    {
        load (eq, block);
        EXPECT_EQ (eq.captureSnapshot(), before);
        EXPECT_EQ (eq.presets.currentName, "Kept");
    }
    // A null pointer with a non-zero size checks that the size alone is not enough to start
    // reading.
    eq.setStateInformation (nullptr, 100);
    EXPECT_EQ (eq.captureSnapshot(), before);

    // A damaged value costs only itself: in the equaliser's own block it keeps what it was, and in
    // a fresh one it takes the default while band 2 still comes on at +6 dB.
    const std::pair<const char*, const char*> damages[] = { { "b2_gain", "nan" }, { "b2_gain", "inf" }, { "b2_freq", "-inf" } };
    for (const auto& [id, bad] : damages)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (good.getData(), (int) good.getSize());
        ASSERT_NE (xml, nullptr);
        xml->getChildByAttribute ("id", id)->setAttribute ("value", bad);
        juce::MemoryBlock damaged;
        juce::AudioProcessor::copyXmlToBinary (*xml, damaged);

        load (eq, damaged);
        // The rest of the block matches the instance's current state, so any difference in the
        // snapshot can come just from the damaged value.
        EXPECT_EQ (eq.captureSnapshot(), before) << id << " " << bad;
        EXPECT_EQ (eq.presets.currentName, "Kept");

        CarvoProcessor fresh;
        const auto defaultValue = plain (fresh, id);
        load (fresh, damaged);
        EXPECT_EQ (plain (fresh, "b2_on"), 1.0f) << id << " " << bad;
        EXPECT_FLOAT_EQ (plain (fresh, id), defaultValue) << id << " " << bad;
        // When b2_gain is the damaged entry, the fresh instance holds its default rather than 6,
        // so this check applies to the b2_freq row.
        if (juce::String (id) != "b2_gain")
            EXPECT_FLOAT_EQ (plain (fresh, "b2_gain"), 6.0f);
    }

    // Huge and out-of-range numbers land inside the ranges; the engine gets finite values.
    load (eq, blockOf ("<VYRCARVO format=\"2\">"
                       + params ({ { "b1_on", 1 }, { "b1_freq", -5 }, { "b1_q", 1e30 }, { "b1_type", 1e12 }, { "b1_slope", -1e12 },
                                   { "b1_gain", 1e38 }, { "scale", -3 }, { "b1_datk", 0 }, { "b1_drel", 1e9 }, { "ms", 99 } })
                       + "</VYRCARVO>"));
    for (auto* p : eq.getParameters())
        EXPECT_TRUE (std::isfinite (p->getValue()) && p->getValue() >= 0.0f && p->getValue() <= 1.0f);
    EXPECT_NEAR (plain (eq, "b1_freq"), 20.0f, 1.0e-3f);
    EXPECT_NEAR (plain (eq, "b1_q"), 18.0f, 1.0e-3f);
    // 1e12 is beyond the range of a 32-bit int, so a choice has to be limited before it is
    // converted to an integer. The type ends on its last index, 7, and the slope of -1e12 on 0.
    EXPECT_EQ (plain (eq, "b1_type"), 7.0f);
    EXPECT_EQ (plain (eq, "b1_slope"), 0.0f);
    const auto state = eq.readBandState();
    EXPECT_TRUE (std::isfinite (state.bands[0].freqHz) && std::isfinite (state.bands[0].q));
    // The limited values are also run through real processing, since parameters inside their
    // ranges do not by themselves prove that the filters stay finite.
    eq.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < 256; ++i)
        buffer.setSample (0, i, std::sin (0.1f * (float) i)), buffer.setSample (1, i, 0.5f);
    eq.processBlock (buffer, midi);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
}

TEST (CarvoState, EarlierPresetFilesConvertAsOneUndoStepAndSaveAsCurrent)
{
    const auto home = juce::File::createTempFile ("carvo-presets");
    home.createDirectory();
    const auto file = home.getChildFile ("Old.vyrp");
    // With no carvo attribute on the root, the file is read as an earlier one. It also names no
    // ms, b10 or b1_dauto, which the edits below set on the instance.
    file.replaceWithText ("<VYRPRESET product=\"VYR-CARVO\">"
                          "<P id=\"b1_on\" v=\"1\"/><P id=\"b1_type\" v=\"2\"/><P id=\"b1_dyn\" v=\"1\"/><P id=\"b1_gain\" v=\"5\"/>"
                          "<P id=\"b1_slope\" v=\"2\"/><P id=\"b2_on\" v=\"1\"/><P id=\"b2_type\" v=\"3\"/><P id=\"b2_slope\" v=\"1\"/>"
                          "</VYRPRESET>");

    CarvoProcessor eq;
    double now = 1000.0;
    // The processor reads its time from this variable, so the test can step past the edits without
    // sleeping.
    eq.clock = [&now] { return now; };
    edit (eq, "b10_on", 1.0f);
    edit (eq, "b1_dauto", 0.0f);
    edit (eq, "ms", 1.0f);
    now += 1000.0;
    const auto depth = eq.getUndoDepth();
    ASSERT_TRUE (eq.presets.loadFile (file));
    // The load changes many parameters, but one undo must take them back together; an entry per
    // parameter would raise the depth by more than 1.
    EXPECT_EQ (eq.getUndoDepth(), depth + 1);
    EXPECT_NEAR (plain (eq, "b1_drng"), 5.0f, 1.0e-4f);
    EXPECT_NEAR (plain (eq, "b1_gain"), 0.0f, 1.0e-4f);
    EXPECT_NEAR (plain (eq, "b1_datk"), 3.0f, 1.0e-4f);
    EXPECT_NEAR (plain (eq, "b1_drel"), 60.0f, 1.0e-3f);
    EXPECT_EQ (plain (eq, "b1_dauto"), 1.0f); // back to its default
    EXPECT_EQ (plain (eq, "b1_slope"), 1.0f);
    EXPECT_EQ (plain (eq, "b2_slope"), 3.0f);
    EXPECT_EQ (plain (eq, "b1_st"), 3.0f);     // the instance's own M/S was MID
    EXPECT_EQ (plain (eq, "b10_on"), 0.0f);
    EXPECT_EQ (plain (eq, "ms"), 0.0f);

    // Saved again, the file says it is current and loads without conversion.
    auto xml = eq.presets.createPresetXml();
    // The test calls the save hook itself because it writes the file by hand. Without the marker
    // checked next, the file would be converted again on loading, and slopes already in the new
    // numbering would be remapped.
    eq.presets.onSaveExtra (*xml);
    EXPECT_EQ (xml->getStringAttribute ("carvo"), "2");
    EXPECT_FALSE (isEarlierPresetFile (*xml));
    const auto current = home.getChildFile ("Current.vyrp");
    ASSERT_TRUE (xml->writeTo (current));
    edit (eq, "b1_slope", 6.0f);
    edit (eq, "b10_on", 1.0f);
    ASSERT_TRUE (eq.presets.loadFile (current));
    EXPECT_EQ (plain (eq, "b1_slope"), 1.0f);
    EXPECT_EQ (plain (eq, "b10_on"), 0.0f);
    edit (eq, "b9_on", 1.0f);
    file.replaceWithText ("<VYRPRESET product=\"VYR-CARVO\" carvo=\"2\"><P id=\"b1_type\" v=\"3\"/><P id=\"b1_slope\" v=\"2\"/></VYRPRESET>");
    ASSERT_TRUE (eq.presets.loadFile (file));
    // Type 3 with slope 2 would become 5 under the conversion, so a result of 2 proves that the
    // marker prevented it.
    EXPECT_EQ (plain (eq, "b1_slope"), 2.0f);
    // Band 9 stays on because a current preset file leaves absent parameters alone. A current
    // state block resets them to defaults instead, and an earlier preset file switched b10 off
    // above.
    EXPECT_EQ (plain (eq, "b9_on"), 1.0f);
    home.deleteRecursively();
}
