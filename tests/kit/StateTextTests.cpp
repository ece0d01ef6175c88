#include "kit/StateText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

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

namespace
{
int depthOf (const juce::XmlElement& root)
{
    // Walked without recursion: the trees looked at here may be deep.
    int deepest = 0;
    std::vector<std::pair<const juce::XmlElement*, int>> stack { { &root, 1 } };

    while (! stack.empty())
    {
        const auto [e, d] = stack.back();
        stack.pop_back();
        deepest = std::max (deepest, d);

        for (const auto* child : e->getChildIterator())
            stack.push_back ({ child, d + 1 });
    }

    return deepest;
}

juce::String nested (int depth, const juce::String& open = "<a>", const juce::String& close = "</a>")
{
    return juce::String::repeatedString (open, depth) + juce::String::repeatedString (close, depth);
}
} // namespace

TEST (StateText, DeeplyNestedXmlIsRefusedBeforeTheParserRecursesIntoIt)
{
    // The parser, XmlElement's destructor and ValueTree::fromXml recurse once per level: this
    // many levels overflow the stack of the thread a host restores state on.
    const auto deep = nested (200000);
    EXPECT_EQ (statetext::parseXml (deep), nullptr);

    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt (deep.getNumBytesAsUTF8());
    out << deep;
    out.writeByte (0);
    EXPECT_EQ (statetext::xmlFromBinary (out.getData(), (int) out.getDataSize()), nullptr);

    // Hidden levels: attribute values, comments and entities cannot hide a level from the check.
    for (const auto& open : { juce::String ("<a x=\"</a>\">"), juce::String ("<a x='/>' y=\"&amp;</a>\">"),
                              juce::String ("<a><!-- </a> -->"),
                              juce::String ("<a><![CDATA[</a>]]>") })
        EXPECT_EQ (statetext::parseXml (nested (300, open)), nullptr) << open;

    // Nesting as deep as the limit still reads, one level more does not.
    const auto atLimit = statetext::parseXml (nested (256));
    ASSERT_NE (atLimit, nullptr);
    EXPECT_EQ (depthOf (*atLimit), 256);
    EXPECT_EQ (statetext::parseXml (nested (257)), nullptr);
}

TEST (StateText, PlainXmlReadsAsTheFrameworkReadsIt)
{
    juce::XmlElement root ("VYRCHAIN");
    root.setAttribute ("name", juce::CharPointer_UTF8 ("Lead <\"vocal\"> & 'air' \xc2\xb7 \t\r\n\x01"));
    auto* slot = root.createNewChildElement ("SLOT");
    slot->setAttribute ("type", "MURLE");
    slot->addTextElement ("text & <more>");
    root.createNewChildElement ("empty");

    const juce::String texts[] = {
        root.toString(),                                        // declaration, CR LF, indents
        root.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
        "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<A b = 'c' d=\"&#65;&#x42;&LT;\"><!-- x -->t<![CDATA[<not/>]]>t</A >",
        "< A/>",
        "<A></A>trailing text is never read </x></y>",
    };

    for (const auto& text : texts)
    {
        const auto ours = statetext::parseXml (text);
        const auto theirs = juce::parseXML (text);
        ASSERT_NE (ours, nullptr) << text;
        ASSERT_NE (theirs, nullptr) << text;
        EXPECT_TRUE (ours->isEquivalentTo (theirs.get(), false)) << text;
    }

    // Outside the plain form nothing is read, even where the framework would read something.
    const juce::String refused[] = {
        "<!DOCTYPE A [ <!ENTITY e \"<B/>\" > ]><A>&e;</A>",
        "<A b=\"&e;\"/>",
        "<A>&unknown;</A>",
        "<A b=\"&#;\"/>",
        "<A <!-- c --> b=\"1\"/>",
        "<A b=\"1\" <?pi?>/>",
        "<A b=1/>",
        "<A b/>",
        "<A><!B></A>",
        "<A b=\"unterminated/>",
        "<A><?pi?></A>",
        "<A><?pi?>text</A>", // the framework's parser never returns from this one
    };

    for (const auto& text : refused)
        EXPECT_EQ (statetext::parseXml (text), nullptr) << text;
}

TEST (StateText, NothingTheCheckPassesIsDeeperThanTheLimit)
{
    // Random nestings around the limit, full of places where a level could hide from a careless
    // count; whatever the check lets through must parse to at most 256 levels.
    const char* pieces[] = { "<a>", "<a>", "</a>", "<a/>", "<a x=\"</a>\">", "<a x='/>' y=\"&quot;</a>\">",
                             "&amp;", "&#12;", "<!-- </a> -->", "<![CDATA[</a>]]>", " ", "t", ">", "/>",
                             "<a x=\"&bad;</a>\">" };
    juce::Random random (1234);
    int accepted = 0, refused = 0;

    for (int i = 0; i < 400; ++i)
    {
        juce::String text = juce::String::repeatedString ("<a>", 150 + random.nextInt (100));

        for (int n = random.nextInt (300); --n >= 0;)
            text += pieces[random.nextInt ((int) std::size (pieces))];

        text += juce::String::repeatedString ("</a>", 600);

        if (const auto xml = statetext::parseXml (text))
        {
            ++accepted;
            EXPECT_LE (depthOf (*xml), 256);
        }
        else
        {
            ++refused;
        }
    }

    EXPECT_GT (accepted, 10);
    EXPECT_GT (refused, 10);
}
