#include "rack/StateText.h"

namespace statetext
{
bool decode (const juce::String& text, juce::MemoryBlock& dest)
{
    dest.reset();

    const int dot = text.indexOfChar ('.');

    if (dot <= 0 || dot > 10)
        return false;

    juce::int64 count = 0;

    for (int i = 0; i < dot; ++i)
    {
        const auto c = text[i];

        if (c < '0' || c > '9')
            return false;

        count = count * 10 + (c - '0');
    }

    // Every character after the dot carries at most 6 bits.
    const auto capacity = ((juce::int64) (text.length() - dot - 1) * 6) / 8;

    if (count > capacity)
        return false;

    if (! dest.fromBase64Encoding (text))
    {
        dest.reset();
        return false;
    }

    return true;
}

juce::String encode (const juce::MemoryBlock& block)
{
    return block.toBase64Encoding();
}
} // namespace statetext
