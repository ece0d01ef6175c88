#include "rack/StateText.h"

#include <gtest/gtest.h>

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
