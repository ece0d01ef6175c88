#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace statetext
{
/** Decodes a module state written by juce::MemoryBlock::toBase64Encoding ("<byte count>.<data>").
    Refuses, leaving dest empty, a text without the dot, a count that is not plain decimal digits,
    or a count larger than the characters after the dot can carry: the framework's own decoder
    would allocate whatever the count says. */
bool decode (const juce::String& text, juce::MemoryBlock& dest);

/** The framework's base-64 text form of a block. */
juce::String encode (const juce::MemoryBlock& block);

/** Parses XML text that came from outside (a file, a host). Text that is not valid UTF-8 is
    refused: the framework's parser steps over a broken multi-byte sequence without looking,
    and at the end of the text that walks past the terminating zero. */
std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text);

/** Like juce::AudioProcessor::getXmlFromBinary ("VC2!", length, UTF-8 text), with the text
    checked as parseXml does. Null when the block is not such a state. */
std::unique_ptr<juce::XmlElement> xmlFromBinary (const void* data, int sizeInBytes);

/** Largest XML file (chain, preset) read: far beyond any real one, small enough to read at once. */
constexpr juce::int64 maxXmlFileBytes = 16 * 1024 * 1024;

/** Largest one-line settings file (theme, window size) read. */
constexpr juce::int64 maxSettingsFileBytes = 64 * 1024;

enum class FileText
{
    read,
    missing,
    tooLarge
};

/** Reads a whole text file as loadFileAsString does, but never more than maxBytes of it: a larger
    file (or a device that never ends) is refused and text left empty. */
FileText readTextFile (const juce::File& file, juce::int64 maxBytes, juce::String& text);

/** The words a refused file is reported with, such as "16 MB". */
juce::String sizeLimitText (juce::int64 maxBytes);
} // namespace statetext
