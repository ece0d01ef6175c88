#include "kit/StateText.h"

#include <cstring>
#include <limits>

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

namespace statetext
{
namespace
{
// Follows the framework's XML parser over plain XML (what its writer produces, plus comments
// between tags and instructions before the root) and reports whether the elements nest no deeper than
// maxDepth. The parser, the XmlElement destructor and ValueTree::fromXml all recurse once per
// level, so a few hundred kilobytes of "<a><a><a>..." overflow the stack of whichever thread the
// host restores state on. Text outside the plain form (a DTD, a comment inside a tag, an entity
// other than the five named ones and character references) is refused as well: there the
// parser's path is not worth following, and nothing this system writes looks like that.
class PlainXmlScanner
{
public:
    PlainXmlScanner (const char* text, int numBytes) : p (text), end (text + numBytes) {}

    bool nestsWithin (int maxDepth)
    {
        // Before the root: blanks, comments, the declaration.
        if (! skipBlanksCommentsAndInstructions() || p == end)
            return true; // the parser finds no root and returns nothing

        if (*p != '<' || startsWith ("<!"))
            return false;

        int depth = 0;

        for (;;)
        {
            // p is at '<' that opens a start tag.
            bool selfClosing = false;

            if (! readStartTag (selfClosing))
                return false;

            if (! selfClosing && ++depth > maxDepth)
                return false;

            if (depth == 0)
                return true; // the root closed itself: the parser reads no further

            // Content up to the next start tag, closing tags taking levels off.
            for (;;)
            {
                if (! readText())
                    return false;

                if (p == end)
                    return true; // unterminated: the parser gives up

                if (startsWith ("</"))
                {
                    p += 2;
                    while (p < end && *p != '>')
                        ++p;

                    if (p == end || --depth == 0)
                        return true;

                    ++p;
                    continue;
                }

                // Inside an element the parser loops forever on an instruction followed by
                // text ("<a><?x?>t"): it skips the instruction, sees text, rolls back to before
                // the instruction and starts again. Nothing here writes one there.
                if (startsWith ("<?"))
                    return false;

                if (startsWith ("<!--"))
                {
                    if (! skipPast ("-->", 4))
                        return true;
                    continue;
                }

                if (startsWith ("<![CDATA["))
                {
                    if (! skipPast ("]]>", 9))
                        return true;
                    continue;
                }

                if (startsWith ("<!"))
                    return false;

                break; // another start tag
            }
        }
    }

private:
    static bool isBlank (char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

    static bool isNameChar (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || c == '_' || c == '-' || c == ':' || c == '.';
    }

    bool startsWith (const char* s) const noexcept
    {
        const auto n = (std::ptrdiff_t) std::strlen (s);
        return end - p >= n && std::memcmp (p, s, (size_t) n) == 0;
    }

    bool startsWithIgnoringCase (const char* s) const noexcept
    {
        const auto n = (std::ptrdiff_t) std::strlen (s);
        if (end - p < n)
            return false;

        for (std::ptrdiff_t i = 0; i < n; ++i)
            if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) p[i]) != (juce::juce_wchar) s[i])
                return false;

        return true;
    }

    // Moves past the first `terminator` after `skip` bytes; false (at the end) when there is none.
    bool skipPast (const char* terminator, int skip) noexcept
    {
        const auto n = (std::ptrdiff_t) std::strlen (terminator);
        for (auto* q = p + skip; end - q >= n; ++q)
            if (std::memcmp (q, terminator, (size_t) n) == 0)
            {
                p = q + n;
                return true;
            }

        p = end;
        return false;
    }

    bool skipBlanksCommentsAndInstructions() noexcept
    {
        for (;;)
        {
            while (p < end && isBlank (*p))
                ++p;

            if (startsWith ("<!--"))
            {
                if (! skipPast ("-->", 4))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (! skipPast ("?>", 2))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    // At '&': only what the parser turns into one character and leaves right after the ';'.
    bool readEntity() noexcept
    {
        ++p;

        for (const auto* named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            if (startsWithIgnoringCase (named))
            {
                p += std::strlen (named);
                return true;
            }

        if (p == end || *p != '#')
            return false;

        ++p;
        const bool hex = p < end && (*p == 'x' || *p == 'X');
        if (hex)
            ++p;

        int digits = 0;
        while (p < end && (hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) *p) >= 0
                               : (*p >= '0' && *p <= '9')))
        {
            ++p;
            ++digits;
        }

        if (digits == 0 || digits > (hex ? 8 : 12) || p == end || *p != ';')
            return false;

        ++p;
        return true;
    }

    // Character data up to the next '<' (or the end).
    bool readText() noexcept
    {
        while (p < end && *p != '<')
        {
            if (*p == '&')
            {
                if (! readEntity())
                    return false;
            }
            else
            {
                ++p;
            }
        }

        return true;
    }

    bool skipTagBlanks() noexcept
    {
        while (p < end && isBlank (*p))
            ++p;

        // The parser would skip a comment or instruction here too; such text is not plain.
        return ! (startsWith ("<!--") || startsWith ("<?"));
    }

    bool readName() noexcept
    {
        const auto* start = p;
        while (p < end && isNameChar (*p))
            ++p;
        return p != start;
    }

    bool readStartTag (bool& selfClosing) noexcept
    {
        ++p; // '<'

        if (! skipTagBlanks() || ! readName())
            return false;

        for (;;)
        {
            if (! skipTagBlanks() || p == end)
                return false;

            if (startsWith ("/>"))
            {
                p += 2;
                selfClosing = true;
                return true;
            }

            if (*p == '>')
            {
                ++p;
                selfClosing = false;
                return true;
            }

            if (! readName() || ! skipTagBlanks() || p == end || *p != '=')
                return false;

            ++p;

            if (! skipTagBlanks() || p == end || (*p != '"' && *p != '\''))
                return false;

            const char quote = *p++;

            while (p < end && *p != quote)
            {
                if (*p == '&')
                {
                    if (! readEntity())
                        return false;
                }
                else
                {
                    ++p;
                }
            }

            if (p == end)
                return false;

            ++p;
        }
    }

    const char* p;
    const char* const end;
};

// Deeper than any state or chain this system writes, shallow enough for any host thread's stack.
constexpr int maxXmlDepth = 256;

std::unique_ptr<juce::XmlElement> parseCheckedUtf8 (const char* utf8, int maxBytes)
{
    if (utf8 == nullptr || maxBytes <= 0)
        return {};

    // The text ends at its first zero, as the parser sees it.
    const auto numBytes = (int) strnlen (utf8, (size_t) maxBytes);

    if (numBytes == 0 || ! juce::CharPointer_UTF8::isValidString (utf8, numBytes))
        return {};

    if (! PlainXmlScanner (utf8, numBytes).nestsWithin (maxXmlDepth))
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

    return parseCheckedUtf8 (static_cast<const char*> (data) + 8, juce::jmin (sizeInBytes - 8, length));
}

FileText readTextFile (const juce::File& file, juce::int64 maxBytes, juce::String& text)
{
    text = {};
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return FileText::missing;

    // Read through the limit rather than trusting the size the file system reports, which is 0
    // for a device or a pipe.
    juce::MemoryBlock block;
    if (in.getTotalLength() > maxBytes || in.readIntoMemoryBlock (block, (ssize_t) maxBytes + 1) > (size_t) maxBytes)
        return FileText::tooLarge;

    text = juce::String::createStringFromData (block.getData(), (int) block.getSize());
    return FileText::read;
}

juce::String sizeLimitText (juce::int64 maxBytes)
{
    return maxBytes >= 1024 * 1024 ? juce::String (maxBytes / (1024 * 1024)) + " MB"
                                   : juce::String (maxBytes / 1024) + " KB";
}
} // namespace statetext
