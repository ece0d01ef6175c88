#include "kit/KeyRecord.h"

#include "kit/DataFolder.h"

namespace vyr
{
namespace
{
// A whole decimal number as the C library reads one (an optional sign, then digits), and nothing
// after it; false for anything else or for more digits than a 64-bit value holds.
bool parseWholeNumber (const juce::String& text, juce::int64& value)
{
    auto digits = text;
    const bool negative = digits.startsWithChar ('-');
    if (negative || digits.startsWithChar ('+'))
        digits = digits.substring (1);
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 18)
        return false;
    value = digits.getLargeIntValue() * (negative ? -1 : 1);
    return true;
}
} // namespace

juce::File getKeyRecordFile()
{
    // The data folder's path without creating it: readers poll, they should not make folders.
    return getMakerFolder().getChildFile ("VYR").getChildFile ("vyr-toniq.txt");
}

KeyRecord readKeyRecord()
{
    const auto file = getKeyRecordFile();
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile() || file.getSize() > 4096)
        return {};

    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    juce::StringPairArray values (false);
    for (const auto& line : lines)
    {
        const int eq = line.indexOfChar ('=');
        const auto name = (eq < 0 ? line : line.substring (0, eq)).trim();
        if (name.isNotEmpty())
            values.set (name.toLowerCase(), eq < 0 ? juce::String() : line.substring (eq + 1).trim());
    }

    juce::int64 root = 0, time = 0, minor = 0;
    if (! parseWholeNumber (values["root"], root) || ! parseWholeNumber (values["time"], time))
        return {};
    if (root < 0 || root > 11 || time < 1)
        return {};
    // A record far ahead of the clock (a clock jump, a bad writer) would stay fresh for ever.
    if (std::abs (juce::Time::currentTimeMillis() - time) >= keyRecordMaxAgeMs)
        return {};
    const auto minorText = values["minor"];
    if (minorText.isNotEmpty() && ! parseWholeNumber (minorText, minor))
        return {};

    KeyRecord record;
    record.valid = true;
    record.root = (int) root;
    record.minor = minor != 0;
    record.time = time;
    return record;
}
} // namespace vyr
