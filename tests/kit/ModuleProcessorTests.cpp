/*
 * Checks the processor shell without an editor: programs, saved state, refusal of bad blocks and
 * bus layouts. Most tests save with stateOf(), load with restore() and compare whole blocks, so a
 * change to any stored value or to the preset name shows as a byte difference. Blocks are also
 * built by hand where a valid save could not produce the wanted bytes. State carries all
 * parameters, whereas presets leave out the excluded ones.
 */
#include "tests/kit/KitTestModule.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// The size is passed as int, as JUCE's interface demands. An empty block arrives with size 0.
void restore (juce::AudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

TEST (ModuleProcessorShell, ProgramsAreTheFactoryTable)
{
    kit_test::TestModuleProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 3);
    EXPECT_EQ (processor.getProgramName (1), "Bright");
    // There are three programs, 0 to 2, so 3 and -1 lie just outside and give an empty name.
    EXPECT_EQ (processor.getProgramName (3), "");
    EXPECT_EQ (processor.getProgramName (-1), "");

    processor.setCurrentProgram (1);
    EXPECT_EQ (processor.presets.currentName, "Bright");
    EXPECT_FLOAT_EQ (processor.plain ("mode"), 2.0f);
    // The index stays 0 even after program 1 was applied; the preset in use is known by
    // currentName instead.
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    // An edited gain tells an ignored program change from one that applies "Bright" again, which
    // would put it back to -1.5.
    processor.set ("gain", 5.0f);
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.presets.currentName, "Bright");
    EXPECT_FLOAT_EQ (processor.plain ("gain"), 5.0f);
    EXPECT_EQ (processor.getProgramName (0), "Warm");
}

TEST (ModuleProcessorShell, StateBlockCarriesTreePresetAndVersion)
{
    kit_test::TestModuleProcessor processor;
    processor.setCurrentProgram (0);
    processor.set ("out", -3.0f);

    const auto block = stateOf (processor);
    // The smallest frame is 9 bytes: 4 for the marker, 4 for the text length and 1 for the closing
    // zero.
    ASSERT_GE (block.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) block.getData(), 4), "VC2!");

    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VYRTESTMOD");
    EXPECT_EQ (xml->getStringAttribute ("preset"), "Warm");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.0.0");
    ASSERT_NE (xml->getChildByAttribute ("id", "out"), nullptr);  // excluded from presets, not from state
    EXPECT_DOUBLE_EQ (xml->getChildByAttribute ("id", "out")->getDoubleAttribute ("value"), -3.0);
}

TEST (ModuleProcessorShell, StateRoundTripIsByteIdenticalInAFreshInstance)
{
    kit_test::TestModuleProcessor first;
    first.set ("gain", -7.5f);
    first.set ("freq", 3333.3f);  // skewed range: must not drift through save and restore
    first.set ("mode", 0.0f);
    first.set ("hpf", 1.0f);
    first.set ("out", 1.25f);
    // A name that matches no factory preset, so it can only come back from the block.
    first.presets.currentName = "From file";
    const auto written = stateOf (first);

    kit_test::TestModuleProcessor second;
    restore (second, written);
    EXPECT_EQ (second.presets.currentName, "From file");
    EXPECT_FLOAT_EQ (second.plain ("gain"), -7.5f);
    // Compared with what the first instance reports rather than with 3333.3, as conversion through
    // the skewed range may already round it.
    EXPECT_FLOAT_EQ (second.plain ("freq"), first.plain ("freq"));
    EXPECT_FLOAT_EQ (second.plain ("hpf"), 1.0f);

    EXPECT_EQ (stateOf (second), written);

    // A second generation, saved from a restored instance, shows that repeated saving does not
    // drift either.
    kit_test::TestModuleProcessor third;
    restore (third, stateOf (second));
    EXPECT_EQ (stateOf (third), written);
}

TEST (ModuleProcessorShell, UserPresetNameSurvivesTheStateBlock)
{
    kit_test::TestModuleProcessor processor;
    auto& presets = processor.presets;
    processor.set ("gain", 2.0f);
    ASSERT_TRUE (presets.savePreset ("Night Take"));
    // Moves the gain to -1.5 and the name to "Bright", so the 2.0 and "Night Take" checked below
    // must come from the file.
    presets.applyFactoryPreset (1);
    ASSERT_TRUE (presets.loadFile (presets.getPresetsFolder().getChildFile ("Night Take.vyrp")));

    kit_test::TestModuleProcessor restored;
    restore (restored, stateOf (processor));
    EXPECT_EQ (restored.presets.currentName, "Night Take");
    EXPECT_FLOAT_EQ (restored.plain ("gain"), 2.0f);
    presets.getPresetsFolder().deleteRecursively();
}

TEST (ModuleProcessorShell, ForeignOrDamagedBlocksChangeNothing)
{
    // The same parameters under another tag, so the root element name is the one thing that marks
    // this block as foreign.
    kit_test::TestModuleProcessor other ("VYRNEBRA");
    other.set ("gain", 20.0f);
    other.presets.currentName = "Other module";

    kit_test::TestModuleProcessor processor;
    processor.setCurrentProgram (0);
    processor.set ("out", 2.0f);
    const auto before = stateOf (processor);

    // The length field says 0x40 = 64 bytes, but of the 16 bytes taken 8 are the frame's start,
    // leaving 8 of text.
    juce::MemoryBlock garbage ("VC2!\x40\0\0\0<VYRTESTMOD", 16);
    juce::MemoryBlock plainXml;
    // Well-formed XML with the right tag, but without the binary frame in front.
    plainXml.append ("<VYRTESTMOD preset=\"X\"/>", 24);

    for (const auto& block : { stateOf (other), garbage, plainXml, juce::MemoryBlock() })
    {
        restore (processor, block);
        EXPECT_EQ (stateOf (processor), before);
        EXPECT_EQ (processor.presets.currentName, "Warm");
    }

    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (stateOf (processor), before);
}

TEST (ModuleProcessorShell, BlockWithoutPresetNameMeansDefaultAndTagCaseIsIgnored)
{
    kit_test::TestModuleProcessor processor;
    // Set to something else first, so the expected "Default" shows that a missing name resets it
    // rather than keeping the old one.
    processor.presets.currentName = "Bright";

    // A lower-case tag; the shell must still accept it as its own.
    juce::XmlElement xml ("vyrtestmod");
    auto* param = xml.createNewChildElement ("PARAM");
    param->setAttribute ("id", "gain");
    param->setAttribute ("value", 6.0);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);

    restore (processor, block);
    EXPECT_EQ (processor.presets.currentName, "Default");
    EXPECT_FLOAT_EQ (processor.plain ("gain"), 6.0f);
}

TEST (ModuleProcessorShell, BusRules)
{
    using Set = juce::AudioChannelSet;
    auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    // The column plain is the result for equal input and output, upmix the result when mono into
    // stereo is allowed as well. Mono into stereo is the one row where they differ. Three matching
    // channels and a disabled input are refused by both.
    struct Case { Set in, out; bool plain, upmix; };
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true, true },
        { Set::mono(), Set::mono(), true, true },
        { Set::mono(), Set::stereo(), false, true },
        { Set::stereo(), Set::mono(), false, false },
        { Set::createLCR(), Set::createLCR(), false, false },
        { Set::disabled(), Set::stereo(), false, false },
    };

    kit_test::TestModuleProcessor processor;
    for (const auto& c : cases)
    {
        const auto l = layout (c.in, c.out);
        EXPECT_EQ (vyr::isLayoutSupported (l, vyr::BusRule::sameInAndOut()), c.plain) << c.in.getDescription() << " -> " << c.out.getDescription();
        // The processor was given no bus rule of its own, so it must agree with the plain column.
        EXPECT_EQ (processor.isBusesLayoutSupported (l), c.plain);
        EXPECT_EQ (vyr::isLayoutSupported (l, vyr::BusRule::withMonoIntoStereo()), c.upmix) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}
} // namespace

namespace
{
// A state block in the framework's binary XML form ("VC2!", text length, text, zero) whose text
// is given byte for byte.
juce::MemoryBlock rawStateBlock (const char* text, int length)
{
    // The length is written little-endian and counts the text without its zero, so a block is
    // length + 9 bytes long.
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt (length);
    out.write (text, (size_t) length);
    out.writeByte (0);
    return out.getMemoryBlock();
}

TEST (ModuleProcessorShell, BlocksWithBrokenTextOrValuesAreRefused)
{
    // The framework's XML parser steps over a broken multi-byte sequence without looking; at the
    // end of the text that walks past the terminating zero into the heap.
    const std::string brokenInside = "<VYRTESTMOD preset=\"Bad\xe1zz\"><PARAM id=\"gain\" value=\"9.0\"/></VYRTESTMOD>";
    // 0xF7 has the bit pattern of a four-byte lead, and the text ends right there. With the frame,
    // the block is 32 bytes long.
    const std::string brokenAtEnd = "<VYRTESTMOD preset=\"Ba\xf7";   // 23 bytes: no slack after the zero

    kit_test::TestModuleProcessor processor;
    processor.setCurrentProgram (0);
    const auto before = stateOf (processor);

    for (const auto& text : { brokenInside, brokenAtEnd })
    {
        restore (processor, rawStateBlock (text.data(), (int) text.size()));
        EXPECT_EQ (stateOf (processor), before);
        EXPECT_EQ (processor.presets.currentName, "Warm");
    }

    // A value that is no number would reach the audio as NaN: that value keeps what it was, the
    // rest of the block loads.
    for (const std::string value : { "nan", "inf", "-inf" })
    {
        // Every round begins from "Warm" again, because the round before left freq at 2000 and the
        // name "Bad".
        restore (processor, before);
        const auto gainBefore = processor.plain ("gain");
        const auto text = "<VYRTESTMOD preset=\"Bad\"><PARAM id=\"freq\" value=\"2000.0\"/><PARAM id=\"gain\" value=\"" + value + "\"/></VYRTESTMOD>";
        // The sound freq stands before the bad gain, and both it and the preset name must be taken
        // over.
        restore (processor, rawStateBlock (text.data(), (int) text.size()));
        EXPECT_FLOAT_EQ (processor.plain ("gain"), gainBefore) << value;
        EXPECT_NEAR (processor.plain ("freq"), 2000.0f, 0.5f) << value;
        EXPECT_EQ (processor.presets.currentName, "Bad") << value;
    }

    // The same text with a proper two-byte character is an ordinary state.
    const std::string valid = "<VYRTESTMOD preset=\"Caf\xc3\xa9\"><PARAM id=\"gain\" value=\"9.0\"/></VYRTESTMOD>";
    // 0xC3 0xA9 is one character in two bytes. The size counts bytes, as the length field
    // requires.
    restore (processor, rawStateBlock (valid.data(), (int) valid.size()));
    EXPECT_EQ (processor.presets.currentName, juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9")));
    EXPECT_FLOAT_EQ (processor.plain ("gain"), 9.0f);
}
} // namespace
