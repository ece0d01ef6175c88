/*
 * Recognises state trees and preset files of the earlier eight-band format and converts them to
 * the present parameters. State trees are rewritten through their PARAM children before they are
 * applied, while presets are converted on the processor's live parameters afterwards; both paths
 * share the slope and placement rules. A conversion must run once and only on earlier data,
 * because its own output would be converted again: a cut slope of 0 becomes 1, then 3.
 */
#include "modules/carvo/CarvoState.h"

#include "kit/PresetManager.h"
#include "modules/carvo/BandModel.h"
#include "modules/carvo/CarvoParameters.h"
#include "modules/carvo/CarvoProcessor.h"

#include <climits>
#include <cmath>

namespace mod_carvo
{
namespace
{
// The integer a text starts with (0 when it starts with no digit), clamped to int.
int leadingInteger (const juce::String& text)
{
    // A sign counts only when a digit follows it, so "-3x" gives -3 and "-x" gives 0.
    const auto t = text.trimStart();
    if (t.isEmpty() || ! (juce::CharacterFunctions::isDigit (t[0]) || ((t[0] == '-' || t[0] == '+') && juce::CharacterFunctions::isDigit (t[1]))))
        return 0;
    return (int) juce::jlimit ((juce::int64) INT_MIN, (juce::int64) INT_MAX, t.getLargeIntValue());
}

int nearestInt (double v)
{
    if (! std::isfinite (v))
        return 0;
    // Clamping first keeps the rounded value within int; halves round away from zero, so 2.5 gives
    // 3.
    return (int) std::llround (juce::jlimit (-1.0e9, 1.0e9, v));
}

juce::ValueTree findParam (const juce::ValueTree& tree, const juce::String& id)
{
    // The returned tree is a handle on the shared node, so writing to it changes the parent's
    // child; an invalid tree means not found.
    for (const auto& child : tree)
        if (child.hasType ("PARAM") && child.getProperty ("id").toString() == id)
            return child;
    return {};
}

double readValue (const juce::ValueTree& tree, const juce::String& id, double fallback)
{
    const auto child = findParam (tree, id);
    return child.isValid() && child.hasProperty ("value") ? (double) child.getProperty ("value") : fallback;
}

void writeValue (juce::ValueTree& tree, const juce::String& id, double value)
{
    auto child = findParam (tree, id);
    if (! child.isValid())
    {
        child = juce::ValueTree ("PARAM");
        child.setProperty ("id", id, nullptr);
        tree.appendChild (child, nullptr);
    }
    child.setProperty ("value", value, nullptr);
}

int migratedSlope (int type, int oldSlope)
{
    // Only the cuts keep a choice of slope: old 0, 1 and 2 become 1, 3 and 5, and values outside
    // that range take the nearer end.
    if (type == lowCut || type == highCut)
        return oldSlope <= 0 ? 1 : (oldSlope == 1 ? 3 : 5);
    return 1;
}

int placementForOldMs (int ms) { return ms == 1 ? placeMid : (ms == 2 ? placeSide : placeStereo); }
} // namespace

bool isCurrentStateFormat (const juce::ValueTree& tree)
{
    const int format = tree.hasProperty ("format") ? leadingInteger (tree.getProperty ("format").toString()) : 1;
    const auto version = tree.getProperty ("version", "1.0.0").toString();
    const int major = leadingInteger (version.containsChar ('.') ? version.upToFirstOccurrenceOf (".", false, false) : version);
    if (format > 1 || major > 1)
        return true;
    // One of these ids is enough, so a tree without format or version marks can still be
    // recognised as current.
    for (const auto* probe : { "phase", "lpres", "scale", "b9_on", "b1_st" })
        if (findParam (tree, probe).isValid())
            return true;
    return false;
}

void migrateStateTree (juce::ValueTree& tree)
{
    // Read before the loop because the global mode is zeroed at the end, once the first eight
    // bands carry its placement themselves.
    const int ms = nearestInt (readValue (tree, "ms", 0.0));
    for (int b = 0; b < 8; ++b)
    {
        const auto id = [b] (const char* suffix) { return bandParamId (b, suffix); };
        const int type = nearestInt (readValue (tree, id ("type"), 0.0));
        const int oldSlope = nearestInt (readValue (tree, id ("slope"), 1.0));
        writeValue (tree, id ("slope"), migratedSlope (type, oldSlope));
        if (readValue (tree, id ("dyn"), 0.0) > 0.5 && isGainType (type))
        {
            // The gain must be copied to the range before it is cleared: a dynamic band with gain
            // -6 ends with gain 0 and range -6.
            writeValue (tree, id ("drng"), readValue (tree, id ("gain"), 0.0));
            writeValue (tree, id ("gain"), 0.0);
            writeValue (tree, id ("dauto"), 1.0);
            writeValue (tree, id ("datk"), 3.0);
            writeValue (tree, id ("drel"), 60.0);
        }
        writeValue (tree, id ("st"), placementForOldMs (ms));
    }
    for (int b = 8; b < numBands; ++b)
        writeValue (tree, bandParamId (b, "on"), 0.0);
    writeValue (tree, "ms", 0.0);
}

bool isEarlierPresetFile (const juce::XmlElement& root)
{
    // Text that starts with no number reads as 0 and so counts as earlier, like "1.9", which reads
    // as 1.
    return ! root.hasAttribute ("carvo") || leadingInteger (root.getStringAttribute ("carvo")) < 2;
}

void migratePresetParameters (CarvoProcessor& processor)
{
    auto& tree = processor.parameters;
    const auto param = [&tree] (const juce::String& id) -> juce::RangedAudioParameter& { return *tree.getParameter (id); };
    const auto get = [&] (const juce::String& id) { return vyr::getParameterPlainValue (param (id)); };
    const auto set = [&] (const juce::String& id, float plain) { vyr::setParameterPlainValue (param (id), plain); };
    const auto reset = [&] (const juce::String& id)
    {
        // The default is stored normalised while the setter takes a plain value, hence the
        // conversion.
        auto& p = param (id);
        vyr::setParameterPlainValue (p, p.convertFrom0to1 (p.getDefaultValue()));
    };

    const int ms = nearestInt (get ("ms"));
    for (int b = 0; b < 8; ++b)
    {
        const auto id = [b] (const char* suffix) { return bandParamId (b, suffix); };
        // The reset has to come before the dynamic branch, which overwrites drng, datk and drel;
        // done later, it would wipe those values.
        for (const auto* suffix : { "dthr", "drng", "datk", "drel", "dauto", "dsc" })
            reset (id (suffix));
        const int type = nearestInt (get (id ("type")));
        set (id ("slope"), (float) migratedSlope (type, nearestInt (get (id ("slope")))));
        if (get (id ("dyn")) > 0.5f && isGainType (type))
        {
            set (id ("drng"), get (id ("gain")));
            set (id ("gain"), 0.0f);
            set (id ("datk"), 3.0f);
            set (id ("drel"), 60.0f);
        }
        set (id ("st"), (float) placementForOldMs (ms));
    }
    for (int b = 8; b < numBands; ++b)
        set (bandParamId (b, "on"), 0.0f);
    set ("ms", 0.0f);
}
} // namespace mod_carvo
