/*
 * Converts module states to and from base-64 text and reads chain XML from text or from the host's
 * binary block. Input is checked before the framework's decoders see it, and both XML routes end
 * in the same UTF-8 check.
 */
#include "rack/StateText.h"

#include <cstring>
#include <limits>

namespace statetext
{
bool decode (const juce::String& text, juce::MemoryBlock& dest)
{
    dest.reset();

    const int dot = text.indexOfChar ('.');

    // At most ten digits may precede the dot, so the count below cannot overflow 64 bits.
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

    // Six characters after the dot carry 36 bits, so a count of 4 passes and 5 is refused.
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

namespace statetext
{
namespace
{
std::unique_ptr<juce::XmlElement> parseCheckedUtf8 (const char* utf8, int maxBytes)
{
    if (utf8 == nullptr || maxBytes <= 0)
        return {};

    // The text ends at its first zero, as the parser sees it.
    const auto numBytes = (int) strnlen (utf8, (size_t) maxBytes);

    if (numBytes == 0 || ! juce::CharPointer_UTF8::isValidString (utf8, numBytes))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (utf8, numBytes));
}
} // namespace

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text)
{
    return parseCheckedUtf8 (text.toRawUTF8(), std::numeric_limits<int>::max());
}

std::unique_ptr<juce::XmlElement> xmlFromBinary (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!" read little-endian

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return {};

    // The text follows an 8-byte header of marker and length. Taking the smaller size keeps a
    // length that is too large from reading past the block.
    return parseCheckedUtf8 (static_cast<const char*> (data) + 8, juce::jmin (sizeInBytes - 8, length));
}
} // namespace statetext
