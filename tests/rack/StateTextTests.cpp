#include "rack/StateText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstring>

TEST (StateText, RoundTripsBlocksOfEverySizeClass)
{
    juce::Random random (7);

    for (const int size : { 0, 1, 2, 3, 4, 5, 63, 64, 1000 })
    {
        juce::MemoryBlock block ((size_t) size);

        for (int i = 0; i < size; ++i)
            block[(size_t) i] = (char) random.nextInt (256);

        const auto text = statetext::encode (block);
        EXPECT_EQ (text, block.toBase64Encoding());

        juce::MemoryBlock decoded;
        ASSERT_TRUE (statetext::decode (text, decoded)) << size;
        EXPECT_EQ (decoded, block) << size;
    }
}

TEST (StateText, RefusesCountsTheTextCannotCarry)
{
    const char* refused[] = {
        "",                   // nothing
        "AAAA",               // no dot
        ".AAAA",              // no count
        "-1.AAAA",            // negative: the framework would ask for SIZE_MAX bytes
        "2000000000.AAAA",    // far more than the text holds
        "99999999999.AAAA",   // more digits than any real block
        "4.AAAA",             // four characters carry three bytes
        "+3.AAAA",            // signs and blanks are not part of the form
        " 3.AAAA",
        "3 .AAAA",
        "0x3.AAAA",
    };

    for (const auto* text : refused)
    {
        juce::MemoryBlock dest ("stale", 5);
        EXPECT_FALSE (statetext::decode (text, dest)) << text;
        EXPECT_EQ (dest.getSize(), 0u) << text;
    }

    juce::MemoryBlock dest;
    EXPECT_TRUE (statetext::decode ("3.AAAA", dest));
    EXPECT_EQ (dest.getSize(), 3u);
    EXPECT_TRUE (statetext::decode ("0.", dest));
    EXPECT_EQ (dest.getSize(), 0u);
}

namespace
{
juce::MemoryBlock binaryXml (const char* text, int declaredLength = -1)
{
    const auto length = (juce::uint32) std::strlen (text);
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) (declaredLength < 0 ? length : (juce::uint32) declaredLength));
    out.write (text, length);
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace

TEST (StateText, XmlFromOutsideMustBeValidUtf8)
{
    // A broken multi-byte sequence just before the end makes the framework's parser step over
    // the terminating zero and read past the text.
    const char* broken[] = {
        "<VYRRACK name=\"ab\xf7",
        "<VYRRACK name=\"ab\xf7\"/>",
        "<VYRRACK name=\"\xc3\"/>",
        "<VYRRACK name=\"\xff\xff\xff\"/>",
        "<VYRRACK><SLOT type=\"MURLE\xe2\x82\"/></VYRRACK>",
    };

    for (const auto* text : broken)
    {
        EXPECT_EQ (statetext::parseXml (juce::String::fromUTF8 (text)), nullptr) << text;
        const auto block = binaryXml (text);
        EXPECT_EQ (statetext::xmlFromBinary (block.getData(), (int) block.getSize()), nullptr) << text;
    }

    const auto* good = "<VYRRACK name=\"MAGIC \xc2\xb7 TRAP\"><SLOT type=\"MURLE\"/></VYRRACK>";
    const auto parsed = statetext::parseXml (juce::String::fromUTF8 (good));
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getStringAttribute ("name"), juce::String (juce::CharPointer_UTF8 ("MAGIC \xc2\xb7 TRAP")));

    // Valid blocks read exactly as the framework reads them; its framing rules are kept.
    const auto block = binaryXml (good);
    const auto fromBinary = statetext::xmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (fromBinary, nullptr);
    EXPECT_TRUE (fromBinary->isEquivalentTo (juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()).get(), false));

    const auto shortLength = binaryXml ("<A/>trailing", 4);
    EXPECT_NE (statetext::xmlFromBinary (shortLength.getData(), (int) shortLength.getSize()), nullptr);

    const auto zeroLength = binaryXml ("<A/>", 0);
    auto badMagic = binaryXml ("<A/>");
    badMagic[0] = 'X';

    EXPECT_EQ (statetext::xmlFromBinary (zeroLength.getData(), (int) zeroLength.getSize()), nullptr);
    EXPECT_EQ (statetext::xmlFromBinary (badMagic.getData(), (int) badMagic.getSize()), nullptr);
    EXPECT_EQ (statetext::xmlFromBinary (block.getData(), 8), nullptr);
    EXPECT_EQ (statetext::xmlFromBinary (nullptr, 100), nullptr);
}
