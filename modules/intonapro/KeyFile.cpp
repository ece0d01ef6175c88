#include "modules/intonapro/KeyFile.h"

#include "rack/DataFolder.h"

#include <limits>
#include <map>

namespace mod_intonapro
{
namespace
{
// A record stamped further ahead than this is refused (clocks of two processes on one machine agree).
constexpr juce::int64 maxClockAheadMs = 60000;

struct CaseInsensitiveLess
{
    bool operator() (const juce::String& a, const juce::String& b) const { return a.compareIgnoreCase (b) < 0; }
};

// Leading decimal integer after optional white space and sign; 0 when there are no digits.
juce::int64 leadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    juce::int64 value = 0;
    for (; p.isDigit(); ++p)
    {
        if (value > (std::numeric_limits<juce::int64>::max() - 9) / 10)
            break;
        value = value * 10 + (juce::int64) (*p - '0');
    }
    return negative ? -value : value;
}
} // namespace

juce::File keyFilePath()
{
    // The data folder's path without creating it: a poll every 400 ms should not make folders.
    return vyr::getMakerFolder().getChildFile ("VYR").getChildFile ("vyr-toniq.txt");
}

KeyFileRecord readKeyFile()
{
    const auto file = keyFilePath();
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return {};
    if (file.getSize() > 4096)
        return {};

    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());

    std::map<juce::String, juce::String, CaseInsensitiveLess> values;
    for (const auto& line : lines)
    {
        const int eq = line.indexOfChar ('=');
        const auto name = (eq < 0 ? line : line.substring (0, eq)).trim();
        if (name.isEmpty())
            continue;
        values[name] = eq < 0 ? juce::String() : line.substring (eq + 1).trim();
    }

    const auto rootText = values["root"];
    const auto timeText = values["time"];
    if (rootText.isEmpty() || timeText.isEmpty())
        return {};

    // Only a record as the key finder writes it: plain digits, a root in range, and a time that is
    // not ahead of the clock (a future time would hide every later record from the tuners).
    if (! rootText.containsOnly ("0123456789") || ! timeText.containsOnly ("0123456789") || timeText.length() > 18)
        return {};
    const auto root = leadingInteger (rootText);
    const auto time = leadingInteger (timeText);
    if (root < 0 || root > 11 || time <= 0 || time > juce::Time::currentTimeMillis() + maxClockAheadMs)
        return {};

    KeyFileRecord record;
    record.valid = true;
    record.root = (int) root;
    record.minor = leadingInteger (values["minor"]) != 0;
    record.time = time;
    return record;
}
} // namespace mod_intonapro
