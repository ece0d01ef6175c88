/*
 * Builds the parameter set of a 24-band equaliser and the ID strings by which other code finds
 * those parameters. createCarvoParameterLayout walks the bands, forms each band ID through
 * bandParamId, and then adds the globals. The ID lists and the layout are written out separately,
 * so a parameter that is added, removed or moved has to be changed in both. Float parameters go
 * through makeFloat, which joins a range, a default and a text function.
 */
#include "modules/carvo/CarvoParameters.h"

#include "kit/ValueText.h"
#include "modules/carvo/BandModel.h"

#include <cmath>

namespace mod_carvo
{
// The index counts from 0 but the ID from 1, so index 0 with "freq" gives b1_freq. Saved states
// and presets find values by these strings, so another format would no longer match them.
juce::String bandParamId (int bandIndex, const juce::String& suffix)
{
    return "b" + juce::String (bandIndex + 1) + "_" + suffix;
}

const juce::StringArray& bandParamSuffixes()
{
    // Built on the first call and then shared, so the returned reference stays valid. The order
    // follows the layout.add calls in the band loop below.
    static const juce::StringArray suffixes { "on", "type", "freq", "gain", "q", "slope", "dyn", "solo",
                                              "byp", "st", "dthr", "drng", "datk", "drel", "dauto", "dsc" };
    return suffixes;
}

const juce::StringArray& globalParamIds()
{
    static const juce::StringArray ids { "autogain", "ms", "output", "phase", "lpres", "scale" };
    return ids;
}

float defaultBandFrequency (int bandIndex)
{
    static constexpr float firstEight[] = { 60.0f, 150.0f, 400.0f, 1000.0f, 2500.0f, 5000.0f, 9000.0f, 14000.0f };
    if (bandIndex < 8)
        return firstEight[juce::jmax (0, bandIndex)];
    // Indices 8 to 23 are spread evenly by ratio: index 8 gives 50 · 300^0 = 50 Hz and index 23
    // gives 50 · 300^1 = 15000 Hz. The 15.0 matters, because integer division would give 50 Hz for
    // every index below 23.
    return (float) (50.0 * std::pow (300.0, (bandIndex - 8) / 15.0));
}

namespace
{
// Plain min·(max/min)^x, without snapping.
juce::NormalisableRange<float> logRange (float lo, float hi)
{
    // The first function turns 0..1 into a value and the second is its inverse. For 20 to 20000,
    // 0.5 gives 20 · 1000^0.5, about 632 Hz, so each decade takes a third of the travel. lo must
    // be above 0 and differ from hi, or the ratio and its logarithm break down.
    return { lo, hi,
             [] (float start, float end, float x) { return start * std::pow (end / start, x); },
             // Values at or below the start (from a damaged state) read as the start, not NaN.
             [] (float start, float end, float v) { return v > start ? std::log (v / start) / std::log (end / start) : 0.0f; } };
}

using Float = juce::AudioParameterFloat;
using Attributes = juce::AudioParameterFloatAttributes;

// The version becomes the hint in the ParameterID, which affects parameter order in Audio Unit
// hosts, so an existing parameter should keep its number.
std::unique_ptr<Float> makeFloat (const juce::String& id, int version, const juce::String& name,
                                  juce::NormalisableRange<float> range, float def,
                                  std::function<juce::String (float, int)> text)
{
    return std::make_unique<Float> (juce::ParameterID { id, version }, name, range, def,
                                    Attributes().withStringFromValueFunction (std::move (text)));
}

juce::String dbText (float v, int) { return vyr::formatDb (v, 1); }
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createCarvoParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    juce::StringArray slopes;
    for (int i = 0; i < 8; ++i)
        slopes.add (juce::String (slopeDbPerOct (i)) + " dB/oct");
    // The position in this list is the stored value. Factory presets write it as a number (3 for
    // Low Cut, 7 for Tilt Shelf) and bandTypeLabel uses the same order, so entries must not be
    // moved.
    const juce::StringArray types { "Bell", "Low Shelf", "High Shelf", "Low Cut", "High Cut", "Notch", "Band Pass", "Tilt Shelf" };
    const juce::StringArray placements { "Stereo", "Left", "Right", "Mid", "Side" };

    for (int b = 0; b < numBands; ++b)
    {
        const auto id = [b] (const char* suffix) { return bandParamId (b, suffix); };
        const auto name = [b] (const char* suffix) { return "Band " + juce::String (b + 1) + " " + suffix; };

        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id ("on"), 1 }, name ("On"), false));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id ("type"), 1 }, name ("Type"), types, 0));
        layout.add (makeFloat (id ("freq"), 1, name ("Freq"), logRange (20.0f, 20000.0f), defaultBandFrequency (b),
                               [] (float v, int) { return vyr::formatFrequency (v); }));
        layout.add (makeFloat (id ("gain"), 1, name ("Gain"), { -18.0f, 18.0f, 0.1f }, 0.0f, dbText));
        layout.add (makeFloat (id ("q"), 1, name ("Q"), logRange (0.1f, 18.0f), 1.0f,
                               [] (float v, int) { return juce::String (v, 2); }));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id ("slope"), 1 }, name ("Slope"), slopes, 1));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id ("dyn"), 1 }, name ("Dynamic"), false));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id ("solo"), 1 }, name ("Solo"), false));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id ("byp"), 1 }, name ("Bypass"), false));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id ("st"), 2 }, name ("Stereo"), placements, 0));
        layout.add (makeFloat (id ("dthr"), 2, name ("Threshold"), { -60.0f, 0.0f, 0.1f }, -30.0f, dbText));
        layout.add (makeFloat (id ("drng"), 2, name ("Range"), { -18.0f, 18.0f, 0.1f }, 0.0f, dbText));
        layout.add (makeFloat (id ("datk"), 2, name ("Attack"), logRange (0.5f, 100.0f), 5.0f, [] (float v, int) { return vyr::formatMillisecondsFine (v); }));
        layout.add (makeFloat (id ("drel"), 2, name ("Release"), logRange (10.0f, 1000.0f), 80.0f, [] (float v, int) { return vyr::formatMillisecondsFine (v); }));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id ("dauto"), 2 }, name ("Auto Threshold"), true));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id ("dsc"), 2 }, name ("External Sidechain"), false));
    }

    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "autogain", 1 }, "Auto Gain", false));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "ms", 1 }, "M/S", juce::StringArray { "OFF", "MID", "SIDE" }, 0));
    layout.add (makeFloat ("output", 1, "Output", { -18.0f, 18.0f, 0.1f }, 0.0f, dbText));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "phase", 2 }, "Phase Mode",
                                                              juce::StringArray { "Zero Latency", "Linear Phase" }, 0));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "lpres", 2 }, "Linear Phase Resolution",
                                                              juce::StringArray { "Low", "Medium", "High", "Max" }, 2));
    // In percent: readBandState divides by 100, so the default becomes a factor of 1 and 200 a
    // factor of 2.
    layout.add (makeFloat ("scale", 2, "Gain Scale", { 0.0f, 200.0f, 1.0f }, 100.0f,
                           [] (float v, int) { return vyr::formatWhole (v, "%"); }));
    return layout;
}
} // namespace mod_carvo
